#include "common/rtsp_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace tools {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kRequestTime{8000};   // for a response; connecting included
constexpr milliseconds kTearDownTime{250};
constexpr size_t kMaxDatagram = 65536;
constexpr int kMostDatagrams = 512;  // between two looks at everything else

/** What there is to say of a response, and what the user can do. */
struct Answer {
    long least, most;
    const char *what, *advice;
};
constexpr Answer kAnswers[] = {
    {300, 399, "the stream has moved", "play the address that the server names"},
    {401, 401, "wrong user or password", "rtsp://USER:PASSWORD@HOST/PATH, --password-file or ZVPLAY_RTSP_PASSWORD"},
    {403, 403, "the server forbids it", "this user may not see this stream; ask who runs the server"},
    {404, 404, "no such stream on the server", "check the path; the camera's manual names it"},
    {453, 453, "the server has no bandwidth left", "close other clients, or take the camera's second stream"},
    {454, 454, "the server has dropped the session", "try again"},
    {461, 461, "the server does not send this way", "try --rtsp udp, or --rtsp tcp"},
    {500, 599, "the server failed", "try again; does its own log say why?"},
    {0, 999, "the server refused", "is it an RTSP server, and the path right?"},
};

struct Trouble {
    CURLcode code;
    const char *what, *advice;
};
constexpr Trouble kTroubles[] = {
    {CURLE_COULDNT_RESOLVE_HOST, "the host has no address", "check the host's name and the network"},
    {CURLE_COULDNT_CONNECT, "no connection to the server", "is it running, and is the port right? The usual one is 554"},
    {CURLE_OPERATION_TIMEDOUT, "the server does not answer", "is it an RTSP server? Is the network up?"},
    {CURLE_WRITE_ERROR, "the server's response is too long", "is it an RTSP server?"},
};

const char *kNonsense = "the server's response makes no sense";

/** Whether control packets (RFC 3550, a compound of them) say goodbye. */
bool HasBye(Bytes packet) {
    while (packet.size() >= 4) {
        if (packet[1] == 203) return true;
        const size_t length = (size_t{packet[2]} << 8 | packet[3]) * 4 + 4;
        packet = packet.subspan(std::min(length, packet.size()));
    }
    return false;
}

int BoundSocket(bool six, uint16_t port, uint16_t *bound) {
    sockaddr_storage place = {};
    auto *four = reinterpret_cast<sockaddr_in *>(&place);
    auto *long_one = reinterpret_cast<sockaddr_in6 *>(&place);
    place.ss_family = six ? AF_INET6 : AF_INET;
    (six ? long_one->sin6_port : four->sin_port) = htons(port);
    socklen_t size = six ? sizeof *long_one : sizeof *four;
    const int fd = socket(place.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (bind(fd, reinterpret_cast<sockaddr *>(&place), size) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&place), &size) != 0) {
        close(fd);
        return -1;
    }
    *bound = ntohs(six ? long_one->sin6_port : four->sin_port);
    const int room = 4 << 20;  // key pictures come in one burst; the kernel gives what it allows
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    return fd;
}

/** The address of a sender, as libcurl writes that of its peer. */
std::string Figures(const sockaddr_storage &from) {
    char text[INET6_ADDRSTRLEN] = {};
    const void *address = from.ss_family == AF_INET6
                              ? static_cast<const void *>(&reinterpret_cast<const sockaddr_in6 &>(from).sin6_addr)
                              : &reinterpret_cast<const sockaddr_in &>(from).sin_addr;
    inet_ntop(from.ss_family, address, text, sizeof text);
    return text;
}

}  // namespace

RtpSockets::~RtpSockets() {
    for (const int fd : fds_) {
        if (fd >= 0) close(fd);
    }
}

bool RtpSockets::Open(bool six) {
    for (int attempt = 0; attempt < 64 && fds_[1] < 0; ++attempt) {
        if (fds_[0] >= 0) close(fds_[0]);
        uint16_t next = 0;
        fds_[0] = BoundSocket(six, 0, &port_);
        if (fds_[0] >= 0 && port_ % 2 == 0) fds_[1] = BoundSocket(six, static_cast<uint16_t>(port_ + 1), &next);
    }
    return fds_[1] >= 0;
}

RtspClient::RtspClient(const RtspUrl &url, bool udp, CURLM *multi, const std::atomic<bool> *stop, TakePacket take)
    : url_(url), udp_(udp), multi_(multi), stop_(stop), take_(std::move(take)), easy_(curl_easy_init()) {
    if (udp) datagram_.resize(kMaxDatagram);
    CURL *easy = easy_.get();
    if (easy == nullptr) return;
    curl_easy_setopt(easy, CURLOPT_URL, url_.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "rtsp");
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);  // nobody waits for a name server
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L << 10);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "zvplay");
    if (!url_.user.empty() || !url_.password.empty()) {
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, CURLAUTH_BASIC | CURLAUTH_DIGEST);
        curl_easy_setopt(easy, CURLOPT_USERNAME, url_.user.c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, url_.password.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_INTERLEAVEFUNCTION, OnInterleaved);
    curl_easy_setopt(easy, CURLOPT_INTERLEAVEDATA, this);
}

RtspClient::~RtspClient() { Leave(); }

size_t RtspClient::OnHeader(char *data, size_t size, size_t count, void *client) {
    auto *self = static_cast<RtspClient *>(client);
    const std::string_view line(data, size * count);
    if (line.starts_with("RTSP/")) {  // a refusal, whose login libcurl then sends, has a head of its own
        self->head_ = {};
        self->body_.clear();
    }
    self->head_.Take(line);
    return self->head_.lines <= kMaxHeadLines ? size * count : 0;
}

size_t RtspClient::OnBody(char *data, size_t size, size_t count, void *client) {
    std::string &body = static_cast<RtspClient *>(client)->body_;
    if (size * count > kMaxSdpBytes - std::min(body.size(), kMaxSdpBytes)) return 0;
    body.append(data, size * count);
    return size * count;
}

size_t RtspClient::OnInterleaved(char *data, size_t size, size_t count, void *client) {
    auto *self = static_cast<RtspClient *>(client);
    const Bytes packet(reinterpret_cast<const uint8_t *>(data), size * count);
    if (packet.size() < 4) return size * count;
    const uint8_t kind = self->channels_[packet[1]];
    if (kind != 0) self->Take(packet.subspan(4), kind == 2);
    return size * count;
}

void RtspClient::Take(Bytes packet, bool control) {
    if (control) {
        bye_ = bye_ || HasBye(packet);
    } else if (packet.size() >= 12 && packet[0] >> 6 == 2) {
        take_(packet);
    }
}

void RtspClient::Begin(long request, const std::string &url) {
    head_ = {};
    body_.clear();
    result_ = CURLE_OK;
    curl_easy_setopt(easy_.get(), CURLOPT_RTSP_REQUEST, request);
    curl_easy_setopt(easy_.get(), CURLOPT_RTSP_STREAM_URI, url.c_str());
    active_ = curl_multi_add_handle(multi_, easy_.get()) == CURLM_OK;
    if (!active_) result_ = CURLE_FAILED_INIT;
}

void RtspClient::Leave() {
    if (active_) curl_multi_remove_handle(multi_, easy_.get());
    active_ = false;
}

/** Works on the request, and takes datagrams. @return whether the request is done */
bool RtspClient::Wait(Clock::time_point until) {
    int running = 0, messages = 0;
    curl_multi_perform(multi_, &running);
    while (const CURLMsg *message = curl_multi_info_read(multi_, &messages)) {
        if (message->msg != CURLMSG_DONE) continue;
        result_ = message->data.result;
        Leave();
        return true;
    }
    std::vector<curl_waitfd> extra;
    for (const RtpSockets &pair : sockets_) {
        for (const int fd : pair.Descriptors()) extra.push_back({fd, CURL_WAIT_POLLIN, 0});
    }
    const auto left = std::chrono::ceil<milliseconds>(until - Clock::now()).count();
    curl_multi_poll(multi_, extra.data(), static_cast<unsigned>(extra.size()), static_cast<int>(std::max<long>(left, 0)),
                    nullptr);
    if (playing_) TakeDatagrams();
    return false;
}

/** Of the server's alone: the ports are open to everybody. */
void RtspClient::TakeDatagrams() {
    for (const RtpSockets &pair : sockets_) {
        for (const int fd : pair.Descriptors()) {
            for (int i = 0; i < kMostDatagrams; ++i) {
                sockaddr_storage from = {};
                socklen_t size = sizeof from;
                const ssize_t length = recvfrom(fd, datagram_.data(), datagram_.size(), 0,
                                                reinterpret_cast<sockaddr *>(&from), &size);
                if (length < 0) break;
                if (Figures(from) != peer_) continue;
                Take({datagram_.data(), static_cast<size_t>(length)}, fd == pair.Descriptors()[1]);
            }
        }
    }
}

bool RtspClient::Explain(Failure *failure) const {
    const std::string begin = url_.url + ": ";
    *failure = {kExitSource, begin + kNonsense, "is it an RTSP server?"};
    for (const Trouble &row : kTroubles) {
        if (row.code == result_) *failure = {kExitSource, begin + row.what, row.advice};
    }
    if (result_ != CURLE_OK) return false;
    long code = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &code);
    const Answer *row = std::find_if(std::begin(kAnswers), std::end(kAnswers) - 1,
                                     [code](const Answer &each) { return code >= each.least && code <= each.most; });
    *failure = {kExitSource, begin + row->what + " (" + std::to_string(code) + ")", row->advice};
    if (!head_.moved_to.empty()) failure->what += ": " + head_.moved_to;
    return false;
}

bool RtspClient::Ask(long request, const std::string &url, milliseconds time, Failure *failure) {
    const Clock::time_point end = Clock::now() + time;
    Leave();
    if (easy_ == nullptr) return false;
    Begin(request, url);
    while (active_ && !Wait(end)) {
        if (Stopped() && request != CURL_RTSPREQ_TEARDOWN) break;
        if (Clock::now() < end) continue;
        result_ = CURLE_OPERATION_TIMEDOUT;
        break;
    }
    Leave();
    alive_ = Clock::now();
    long code = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &code);
    if (result_ == CURLE_OK && code >= 200 && code < 300) return true;
    return Explain(failure);
}

bool RtspClient::Describe(Sdp *sdp, Failure *failure) {
    // Who refuses OPTIONS may still describe; what matters is that there is an answer.
    if (!Ask(CURL_RTSPREQ_OPTIONS, url_.url, kRequestTime, failure) && (result_ != CURLE_OK || Stopped())) return false;
    has_get_parameter_ = head_.has_get_parameter;
    if (!Ask(CURL_RTSPREQ_DESCRIBE, url_.url, kRequestTime, failure)) return false;
    base_ = head_.base.empty() ? url_.url : ControlUrl(url_.url, WithoutLogin(head_.base));
    char *peer = nullptr;
    curl_easy_getinfo(easy_.get(), CURLINFO_PRIMARY_IP, &peer);
    peer_ = peer != nullptr ? peer : "";
    if (ParseSdp(body_, sdp)) return true;
    *failure = {kExitSource, url_.url + ": the server's description of the stream makes no sense", "is the path right?"};
    return false;
}

bool RtspClient::SetUp(const std::string &url, size_t index, Failure *failure) {
    std::string transport = "RTP/AVP/TCP;unicast;interleaved=";
    size_t number = index * 2;
    if (udp_) {
        if (!sockets_.emplace_back().Open(peer_.find(':') != std::string::npos)) {
            *failure = {kExitSource, "no UDP ports are free", "try --rtsp tcp"};
            return false;
        }
        transport = "RTP/AVP;unicast;client_port=";
        number = sockets_.back().Port();
    }
    transport += std::to_string(number) + "-" + std::to_string(number + 1);
    curl_easy_setopt(easy_.get(), CURLOPT_RTSP_TRANSPORT, transport.c_str());
    if (!Ask(CURL_RTSPREQ_SETUP, url, kRequestTime, failure)) return false;
    const size_t channel = head_.channel >= 0 ? static_cast<size_t>(head_.channel) : index * 2;
    channels_[channel] = 1;
    if (channel < 255) channels_[channel + 1] = 2;
    alive_every_ = milliseconds(std::clamp<uint32_t>(head_.timeout, 2, 120) * 500);
    return true;
}

bool RtspClient::Play(const std::string &control, const std::vector<SdpTrack> &tracks, Failure *failure) {
    session_url_ = ControlUrl(base_, control);
    for (size_t i = 0; i < tracks.size(); ++i) {
        if (!SetUp(ControlUrl(session_url_, tracks[i].control), i, failure)) return false;
    }
    curl_easy_setopt(easy_.get(), CURLOPT_RANGE, "npt=0.000-");
    playing_ = Ask(CURL_RTSPREQ_PLAY, session_url_, kRequestTime, failure);
    curl_easy_setopt(easy_.get(), CURLOPT_RANGE, nullptr);
    return playing_;
}

/** The answer doesn't matter, as long as one comes: servers refuse what they don't know and live on. */
bool RtspClient::KeepAlive(Failure *failure) {
    const long request = has_get_parameter_ ? CURL_RTSPREQ_GET_PARAMETER : CURL_RTSPREQ_OPTIONS;
    long code = 0;
    if (Ask(request, session_url_, kRequestTime, failure)) return true;
    curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &code);
    return result_ == CURLE_OK && code != 454 && !Stopped();
}

bool RtspClient::Receive(milliseconds time, Failure *failure) {
    const Clock::time_point end = Clock::now() + time;
    do {
        // Between two receipts only: libcurl does one thing at a time on a connection.
        if (!active_ && Clock::now() - alive_ > alive_every_ && !KeepAlive(failure)) return false;
        if (!active_ && !udp_) Begin(CURL_RTSPREQ_RECEIVE, session_url_);
        if (Wait(end) && result_ != CURLE_OK) return Explain(failure);
    } while (!Stopped() && !bye_ && Clock::now() < end);
    return true;
}

void RtspClient::TearDown() {
    Failure ignored;
    if (playing_ && !active_) Ask(CURL_RTSPREQ_TEARDOWN, session_url_, kTearDownTime, &ignored);
    playing_ = false;
}

}  // namespace tools

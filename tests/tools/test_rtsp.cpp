// RTSP: descriptions and addresses read, zvplay against GStreamer's server, and against servers that mean no good.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/rtsp_text.h"
#include "common/sdp.h"
#include "support/elapsed.h"
#include "support/net_peer.h"
#include "tools/program.h"

namespace {

using tools::Coding;

const char kSdp[] =
    "v=0\r\na=control:*\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
    "a=fmtp:96 packetization-mode=1; sprop-parameter-sets=Z0IAHg==,aM48gA==\r\na=control:trackID=1\r\n"
    "m=application 0 RTP/AVP 107\r\na=control:data\r\nm=audio 0 RTP/AVP 98\r\na=rtpmap:98 mpeg4-generic/44100/2\r\n"
    "a=fmtp:98 mode=AAC-hbr;config=1210;sizelength=13\r\na=control:rtsp://camera:hidden@host/sound\r\n";

/** zvplay without a window. */
std::unique_ptr<Program> Play(std::vector<std::string> words) {
    words.insert(words.begin(), {"--headless", "--stats", "json"});
    return std::make_unique<Program>("zvplay", words);
}

/** GStreamer's RTSP server on a port of its own; ends with the object. */
class GstServer {
 public:
    explicit GstServer(const char *method, uint16_t port = support::FreeTcpPort()) : port_(port) {
        const std::string script = std::string(std::getenv("ZELVANE_SOURCE")) + "/tests/support/rtsp_server.py";
        int says[2] = {};
        if (pipe(says) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(says[1], STDOUT_FILENO);
            execl(script.c_str(), script.c_str(), std::to_string(port).c_str(), method, nullptr);
            _exit(127);
        }
        close(says[1]);
        char ready = 0;
        ready_ = read(says[0], &ready, 1) == 1;
        close(says[0]);
    }
    ~GstServer() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    GstServer(const GstServer &) = delete;
    GstServer &operator=(const GstServer &) = delete;

    bool Ready() const { return ready_; }
    uint16_t Port() const { return port_; }
    std::string Url(const std::string &path, const std::string &login = "") const {
        return "rtsp://" + login + "127.0.0.1:" + std::to_string(port_) + path;
    }

 private:
    uint16_t port_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

/** A server that gives each request the next answer, and behind the last one does what it is told. */
class ScriptServer {
 public:
    enum End { kStall, kClose, kReset };
    ScriptServer(std::vector<std::string> answers, End end)
        : answers_(std::move(answers)), end_(end), thread_([this] { Serve(); }) {}
    ~ScriptServer() { thread_.join(); }
    ScriptServer(const ScriptServer &) = delete;
    ScriptServer &operator=(const ScriptServer &) = delete;

    std::string Url() const { return "rtsp://127.0.0.1:" + std::to_string(server_.Port()) + "/x"; }
    bool IsThrough() const { return through_; }

 private:
    bool ReadRequest(const support::Socket &client, std::string *sequence) {
        std::string request;
        char byte = 0;
        while (!request.ends_with("\r\n\r\n")) {
            if (recv(client.Fd(), &byte, 1, 0) != 1) return false;
            request += byte;
        }
        const size_t at = request.find("CSeq: ") + 6;
        *sequence = request.substr(at, request.find('\r', at) - at);
        return true;
    }
    void Serve() {
        support::Socket client = server_.Accept();
        std::string sequence;
        for (std::string answer : answers_) {
            if (!ReadRequest(client, &sequence)) break;
            if (const size_t at = answer.find('#'); at != std::string::npos) answer.replace(at, 1, sequence);
            client.Send({reinterpret_cast<const uint8_t *>(answer.data()), answer.size()});
        }
        if (end_ == kStall) {
            through_ = true;
            char byte;
            while (recv(client.Fd(), &byte, 1, 0) > 0) continue;  // until the client gives up
        }
        if (end_ == kReset) client.Reset();
        through_ = true;
    }

    const std::vector<std::string> answers_;
    const End end_;
    support::TcpServer server_;
    std::atomic<bool> through_{false};
    std::thread thread_;
};

const std::string kOk = "RTSP/1.0 200 OK\r\nCSeq: #\r\nSession: 7;timeout=2\r\n";
const std::string kEmpty = kOk + "\r\n";

std::string Described(const std::string &sdp) {
    return kOk + "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
}

}  // namespace

TEST(Sdp, ReadsTracksAndTheirParameters) {
    tools::Sdp sdp;
    ASSERT_TRUE(tools::ParseSdp(kSdp, &sdp));
    ASSERT_EQ(sdp.tracks.size(), 2u);
    EXPECT_EQ(sdp.tracks[0].coding, Coding::kH264);
    const std::vector<uint8_t> sets = {0, 0, 0, 1, 0x67, 0x42, 0, 0x1E, 0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80};
    EXPECT_EQ(sdp.tracks[0].sets, sets);
    EXPECT_EQ(sdp.tracks[0].control, "trackID=1") << "the control of what is left out is not the video's";
    EXPECT_EQ(sdp.tracks[1].coding, Coding::kAac);
    EXPECT_EQ(sdp.tracks[1].clock, 44100u);
    EXPECT_EQ(sdp.tracks[1].aac, (tools::AacConfig{2, 4, 2}));
    for (size_t cut = 0; cut < sizeof kSdp; ++cut) tools::ParseSdp({kSdp, cut}, &sdp);  // for the sanitizers
}

TEST(Sdp, ReadsWhatServersMakeOfIt) {
    const struct {
        const char *lines;
        Coding coding;
        uint32_t clock;
        size_t sets;
        tools::AacConfig aac;
    } cases[] = {
        {"m=audio 0 RTP/AVP 0", Coding::kG711U, 8000, 0, {}},
        {"m=audio 0 RTP/AVP 8", Coding::kG711A, 8000, 0, {}},
        {"m=video 0 RTP/AVP 26", Coding::kJpeg, 90000, 0, {}},
        {"m=audio 0 RTP/AVP 0\na=rtpmap:0 L16/8000", Coding::kUnknown, 8000, 0, {}},
        {"m=video 0 RTP/AVP 99\na=rtpmap:98 H264/90000", Coding::kUnknown, 0, 0, {}},
        {"m=video 0 RTP/AVP 97\na=rtpmap:97 h265/90000\na=fmtp:97 sprop-pps=RAE=;sprop-sps=QgE=;sprop-vps=QAE=",
         Coding::kH265, 90000, 18, {}},
        {"m=video 0 RTP/AVP 97\na=rtpmap:97 H264/90000\na=fmtp:97 sprop-parameter-sets=,Z0I!,aM4=", Coding::kH264, 90000,
         6, {}},
        {"m=audio 0 RTP/AVP 97\na=rtpmap:97 MPEG4-GENERIC/24000\na=fmtp:97 config=2B098800", Coding::kAac, 24000, 0,
         {2, 6, 1}},
        {"m=audio 0 RTP/AVP 97\na=rtpmap:97 MPEG4-GENERIC/4294967296\na=fmtp:97 config=FFFF", Coding::kAac, 0, 0, {}},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.lines);
        tools::Sdp sdp;
        ASSERT_TRUE(tools::ParseSdp(std::string("v=0\n") + row.lines, &sdp));
        ASSERT_EQ(sdp.tracks.size(), 1u);
        EXPECT_EQ(sdp.tracks[0].coding, row.coding);
        EXPECT_EQ(sdp.tracks[0].clock, row.clock);
        EXPECT_EQ(sdp.tracks[0].sets.size(), row.sets);
        EXPECT_EQ(sdp.tracks[0].aac, row.aac);
    }
}

TEST(RtspText, KeepsLoginsToItself) {
    const struct {
        const char *source, *shown, *user, *password;
    } cases[] = {
        {"rtsp://host/a", "rtsp://host/a", "", ""},
        {"rtsp://me:p%40%2F@host:8554/a?b=c", "rtsp://host:8554/a?b=c", "me", "p@/"},
        {"rtsp://me:p@ss@host/a", "rtsp://host/a", nullptr, nullptr},  // no address, and yet not to be shown
        {"RTSP://me@[::1]:554/a", "rtsp://[::1]:554/a", "me", ""},
        {"rtsp://host:554/a@b", "rtsp://host:554/a@b", "", ""},
        {"rtsp://me:p/ss@host/a", "rtsp://host/a", nullptr, nullptr},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.source);
        std::string argument = row.source;
        tools::EraseLogin(argument.data());
        EXPECT_EQ(tools::WithoutLogin(row.source), row.shown);
        EXPECT_STREQ(argument.c_str() + 7, row.shown + 7);
        EXPECT_EQ(argument.find("p@"), std::string::npos) << "behind the end too";
        tools::RtspUrl url;
        tools::Failure failure;
        const bool fits = tools::ParseRtspUrl(row.source, &url, &failure);
        ASSERT_EQ(fits, row.user != nullptr) << failure.what;
        EXPECT_EQ(failure.what.find("ss@"), std::string::npos) << failure.what;
        if (!fits) continue;
        EXPECT_EQ(url.url, row.shown);
        EXPECT_EQ(url.user, row.user);
        EXPECT_EQ(url.password, row.password);
    }
}

TEST(RtspText, ReadsHeadsAndJoinsAddresses) {
    tools::RtspHead head;
    for (const char *line : {"Session: 1;timeout=30\r\n", "transport: RTP/AVP/TCP;unicast;interleaved=4-5\r\n",
                             "Public: OPTIONS, GET_PARAMETER\r\n", "Content-Base: rtsp://h/a/\r\n", "Location: a b\r\n"}) {
        head.Take(line);
    }
    EXPECT_EQ(head.timeout, 30u);
    EXPECT_EQ(head.channel, 4);
    EXPECT_TRUE(head.has_get_parameter);
    EXPECT_EQ(head.base, "rtsp://h/a/");
    EXPECT_EQ(head.moved_to, "") << "no word";
    head.Take("Session: 1;timeout=99999999999");
    head.Take("Transport: interleaved=256");
    EXPECT_EQ(head.timeout, 30u);
    EXPECT_EQ(head.channel, 4);
    EXPECT_EQ(tools::ControlUrl("rtsp://h/a", "t=1"), "rtsp://h/a/t=1");
    EXPECT_EQ(tools::ControlUrl("rtsp://h/a/", "*"), "rtsp://h/a/");
    EXPECT_EQ(tools::ControlUrl("rtsp://h/a", "rtsp://me:p@h/b"), "rtsp://h/b");
}

TEST(Rtsp, PlaysGStreamersStreams) {
    GstServer server("none");
    ASSERT_TRUE(server.Ready()) << "see scripts/setup";
    const struct {
        const char *path, *video, *audio;
        bool udp;
    } cases[] = {{"/h264", "H.264", "", false},          {"/h265", "H.265", "", false},
                 {"/h265", "H.265", "", true},           {"/mjpeg", "JPEG", "", false},
                 {"/pcmu", "H.264", "G.711 mu-law", false},
                 {"/pcma", "H.264", "G.711 A-law", true}, {"/aac", "H.264", "AAC", false},
                 {"/aac", "H.264", "AAC", true}};
    std::vector<std::unique_ptr<Program>> runs;
    for (const auto &row : cases) {
        runs.push_back(Play({"--seconds", "2", "--rtsp", row.udp ? "udp" : "tcp", server.Url(row.path)}));
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(cases[i].path);
        EXPECT_EQ(runs[i]->Wait(), 0) << runs[i]->Err();
        const std::string out = runs[i]->Out();
        EXPECT_GT(std::atoi(Last(out, "pictures").c_str()), 10);
        EXPECT_EQ(Last(out, "state"), "\"playing\"");
        EXPECT_EQ(Last(out, "video"), std::string("\"") + cases[i].video + "\"");
        EXPECT_EQ(Last(out, "audio"), std::string("\"") + cases[i].audio + "\"");
        EXPECT_EQ(runs[i]->Err(), "");
    }
}

TEST(Rtsp, SaysWhatIsWrong) {
    GstServer basic("basic"), digest("digest");
    ASSERT_TRUE(basic.Ready() && digest.Ready());
    const struct {
        std::string url;
        int code;
        const char *says;
    } cases[] = {
        {basic.Url("/h264", "camera:s3cret%2F%40%3A@"), 0, ""},
        {digest.Url("/h264", "camera:s3cret%2F%40%3A@"), 0, ""},
        {basic.Url("/h264", "camera:wrong@"), 2, "(401)"},
        {digest.Url("/h264"), 2, "(401)"},
        {digest.Url("/none", "camera:s3cret%2F%40%3A@"), 2, "(404)"},
        {digest.Url("/vp8", "camera:s3cret%2F%40%3A@"), 2, "VP8"},
        {"rtsp://127.0.0.1:" + std::to_string(support::FreeTcpPort()) + "/", 2, "no connection"},
        {"rtsp://camera:s3/cret@127.0.0.1/", 1, "no address"},
    };
    std::vector<std::unique_ptr<Program>> runs;
    for (const auto &row : cases) runs.push_back(Play({"--seconds", "1", "--log", "log", row.url}));
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(cases[i].says);
        EXPECT_EQ(runs[i]->Wait(), cases[i].code);
        const std::string all = runs[i]->Err() + runs[i]->Out() + ReadText(runs[i]->Folder() + "/log");
        EXPECT_NE(all.find(cases[i].says), std::string::npos) << all;
        EXPECT_EQ(all.find("cret"), std::string::npos) << all;
        EXPECT_EQ(all.find("wrong@"), std::string::npos) << all;
    }
}

TEST(Rtsp, PlaysOnWhenTheServerComesBack) {
    auto server = std::make_unique<GstServer>("none");
    const uint16_t port = server->Port();
    const auto run = Play({server->Url("/h264")});
    const auto state = [&] { return Last(run->Out(), "state"); };
    ASSERT_TRUE(Soon([&] { return Last(run->Out(), "pictures") > "1"; })) << run->Err();
    server.reset();
    ASSERT_TRUE(Soon([&] { return state() == "\"reconnecting\""; })) << run->Out();
    const int before = std::atoi(Last(run->Out(), "pictures").c_str());
    server = std::make_unique<GstServer>("none", port);
    EXPECT_TRUE(Soon([&] {
        return state() == "\"playing\"" && std::atoi(Last(run->Out(), "pictures").c_str()) > before;
    })) << run->Out();
    run->Interrupt();
    EXPECT_EQ(run->Wait(), 0);
    EXPECT_EQ(Last(run->Out(), "reconnects"), "1");
}

TEST(Rtsp, EndsWithTheStreamIfToldSo) {
    GstServer server("none");
    const auto run = Play({"--reconnect", "no", server.Url("/short")});
    EXPECT_EQ(run->Wait(), 0) << run->Err();
    EXPECT_GT(std::atoi(Last(run->Out(), "pictures").c_str()), 10);
}

// Stalls in each phase, and the user who leaves.
TEST(Rtsp, IsLeftAtOnceWhereverTheServerStalls) {
    const std::string half = std::string("$\0\xFF\xFFhalf", 8);
    const std::vector<std::string> whole = {kEmpty, Described(kSdp), kEmpty, kEmpty, kEmpty + half};
    for (size_t answers = 0; answers <= whole.size(); ++answers) {
        SCOPED_TRACE(answers);
        ScriptServer server({whole.begin(), whole.begin() + static_cast<long>(answers)}, ScriptServer::kStall);
        const auto run = Play({server.Url()});
        ASSERT_TRUE(Soon([&] { return server.IsThrough(); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto begun = std::chrono::steady_clock::now();
        run->Interrupt();
        run->Wait();
        EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(4));
    }
}

TEST(Rtsp, BelievesNoLie) {
    std::string endless = "RTSP/1.0 200 OK\r\n";
    for (int i = 0; i < 1000; ++i) endless += "X: y\r\n";
    const struct {
        const char *what;
        std::vector<std::string> answers;
        ScriptServer::End end;
    } cases[] = {
        {"nothing", {}, ScriptServer::kClose},
        {"reset", {kEmpty}, ScriptServer::kReset},
        {"another protocol", {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi"}, ScriptServer::kClose},
        {"noise", {std::string("\0\1\2\3\r\n\r\n$$$$", 12)}, ScriptServer::kClose},
        {"headers without end", {endless}, ScriptServer::kStall},
        {"a long description", {kEmpty, kOk + "Content-Length: 99999999\r\n\r\n" + std::string(200000, 'v')}, ScriptServer::kStall},
        {"no description", {kEmpty, Described("hello")}, ScriptServer::kStall},
        {"no tracks", {kEmpty, Described("v=0\r\n")}, ScriptServer::kStall},
        {"moved", {kEmpty, "RTSP/1.0 302 Moved\r\nCSeq: #\r\nLocation: rtsp://me:hidden@x/\r\n\r\n"}, ScriptServer::kStall},
        {"another number", {"RTSP/1.0 200 OK\r\nCSeq: 9#\r\n\r\n"}, ScriptServer::kStall},
        {"no transport", {kEmpty, Described(kSdp), "RTSP/1.0 461 No\r\nCSeq: #\r\n\r\n"}, ScriptServer::kStall},
    };
    std::vector<std::unique_ptr<ScriptServer>> servers;
    std::vector<std::unique_ptr<Program>> runs;  // at once: each waits for the time that a server has to answer
    for (const auto &row : cases) {
        servers.push_back(std::make_unique<ScriptServer>(row.answers, row.end));
        runs.push_back(Play({servers.back()->Url()}));
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(runs[i]->Wait(), 2) << runs[i]->Err();
        EXPECT_NE(runs[i]->Err().find(servers[i]->Url()), std::string::npos) << runs[i]->Err();
        EXPECT_EQ(runs[i]->Err().find("hidden"), std::string::npos) << runs[i]->Err();
    }
}

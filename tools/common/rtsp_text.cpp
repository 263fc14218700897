#include "common/rtsp_text.h"

#include <curl/curl.h>

#include <cstring>
#include <memory>

#include "common/text_fields.h"

namespace tools {
namespace {

constexpr std::string_view kScheme = "rtsp://";

/** Whether a host and its port stand there, so that an "@" behind them is the path's. */
bool IsHostAndPort(std::string_view text) {
    const std::string_view port = text.substr(std::min(text.rfind(':'), text.size()));
    return port.ends_with(']') || std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= ':'; });
}

/** Where the host begins: behind the login, or behind the scheme. */
size_t HostAt(std::string_view source) {
    const size_t path = std::min(source.find_first_of("/?#", kScheme.size()), source.size());
    const std::string_view front = source.substr(0, path);
    size_t at = front.rfind('@');
    // A password with "/" in it makes no address, but must not be shown either.
    if (at == std::string_view::npos && !IsHostAndPort(front.substr(kScheme.size()))) at = source.rfind('@');
    return at == std::string_view::npos ? kScheme.size() : at + 1;
}

struct FreeUrl {
    void operator()(CURLU *url) const { curl_url_cleanup(url); }
};

std::string Part(CURLU *url, CURLUPart part, unsigned flags) {
    char *text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK) return "";
    const std::string copy = text;
    curl_free(text);
    return copy;
}

/** "RTP/AVP/TCP;unicast;interleaved=2-3" */
void ReadTransport(std::string_view value, RtspHead *head) {
    while (!value.empty()) {
        std::string_view part = TakeField(&value, ';');
        uint32_t channel = 0;
        if (!SameWord(Trim(TakeField(&part, '=')), "interleaved")) continue;
        if (LeadingNumber(Trim(part), 255, &channel)) head->channel = static_cast<int>(channel);
    }
}

/** "12345678;timeout=60" */
void ReadSession(std::string_view value, RtspHead *head) {
    TakeField(&value, ';');
    while (!value.empty()) {
        std::string_view part = TakeField(&value, ';');
        uint32_t seconds = 0;
        if (!SameWord(Trim(TakeField(&part, '=')), "timeout")) continue;
        if (LeadingNumber(Trim(part), 86400, &seconds) && seconds > 0) head->timeout = seconds;
    }
}

void ReadMethods(std::string_view value, RtspHead *head) {
    while (!value.empty()) {
        if (SameWord(Trim(TakeField(&value, ',')), "GET_PARAMETER")) head->has_get_parameter = true;
    }
}

/** Addresses of the server's go into requests and messages: whole words of printable characters only. */
std::string Address(std::string_view value) {
    const bool plain = std::all_of(value.begin(), value.end(), [](char c) { return c > ' ' && c <= '~'; });
    return plain && value.size() <= 1024 ? std::string(value) : "";
}

void ReadBase(std::string_view value, RtspHead *head) { head->base = Address(value); }
void ReadLocation(std::string_view value, RtspHead *head) { head->moved_to = WithoutLogin(Address(value)); }
void ReadContentLocation(std::string_view value, RtspHead *head) {
    if (head->base.empty()) head->base = Address(value);
}

constexpr struct {
    const char *name;
    void (*read)(std::string_view value, RtspHead *head);
} kHeaders[] = {
    {"Content-Base", ReadBase}, {"Content-Location", ReadContentLocation}, {"Location", ReadLocation},
    {"Public", ReadMethods},    {"Session", ReadSession},                  {"Transport", ReadTransport},
};

}  // namespace

bool IsRtsp(std::string_view source) {
    return source.size() >= kScheme.size() && SameWord(source.substr(0, kScheme.size()), kScheme);
}

std::string WithoutLogin(std::string_view source) {
    if (!IsRtsp(source)) return std::string(source);
    return std::string(kScheme) + std::string(source.substr(HostAt(source)));
}

void EraseLogin(char *source) {
    if (!IsRtsp(source)) return;
    const size_t length = std::strlen(source), host = HostAt(source), left = length - host;
    std::memmove(source + kScheme.size(), source + host, left);
    std::memset(source + kScheme.size() + left, 0, length - kScheme.size() - left);
}

bool ParseRtspUrl(const std::string &source, RtspUrl *url, Failure *failure) {
    const std::unique_ptr<CURLU, FreeUrl> parts(curl_url());
    const CURLUcode code = curl_url_set(parts.get(), CURLUPART_URL, source.c_str(), 0);
    if (code != CURLUE_OK) {
        *failure = {kExitUsage, WithoutLogin(source) + ": no address: " + curl_url_strerror(code),
                    "an address is rtsp://USER:PASSWORD@HOST:PORT/PATH; / : @ in a password are %2F %3A %40, "
                    "or see --password-file"};
        return false;
    }
    url->user = Part(parts.get(), CURLUPART_USER, CURLU_URLDECODE);
    url->password = Part(parts.get(), CURLUPART_PASSWORD, CURLU_URLDECODE);
    curl_url_set(parts.get(), CURLUPART_USER, nullptr, 0);
    curl_url_set(parts.get(), CURLUPART_PASSWORD, nullptr, 0);
    curl_url_set(parts.get(), CURLUPART_FRAGMENT, nullptr, 0);
    url->url = Part(parts.get(), CURLUPART_URL, 0);
    return true;
}

void RtspHead::Take(std::string_view line) {
    ++lines;
    if (line.size() > kMaxHeadLine || line.find(':') == std::string_view::npos) return;
    const std::string_view name = Trim(TakeField(&line, ':'));
    for (const auto &row : kHeaders) {
        if (SameWord(name, row.name)) row.read(Trim(line), this);
    }
}

std::string ControlUrl(const std::string &base, const std::string &control) {
    if (IsRtsp(control)) return WithoutLogin(control);
    if (control.empty() || control == "*") return base;
    const bool joined = base.ends_with('/') || control.starts_with('/');
    return base + (joined ? "" : "/") + control;
}

}  // namespace tools

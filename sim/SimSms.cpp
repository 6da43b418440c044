/*
 * Reads a kick-off SMS into the call it asks for, and runs a loopback TCP listener on its own
 * thread that hands each received line to a callback as one SMS text. smsKickOff needs no state;
 * an SmsInbox is started once, and serve then polls until the destructor sets the stop flag and
 * joins the thread.
 */
#include "SimSms.h"

#include "SimTcp.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <string>
#include <vector>


namespace kr::sim {

namespace {

// The controller's own bounds of its retry interval (seconds).
constexpr int kMinRetrySeconds = 5;
constexpr int kMaxRetrySeconds = 300;
constexpr std::size_t kMaxSmsLine = 1024;

// The whole text must be digits of an int: "12x", "" or a value beyond int range give -1, which
// the callers refuse.
int number(std::string_view v) {
    int n = 0;
    const auto r = std::from_chars(v.data(), v.data() + v.size(), n);
    return r.ec == std::errc() && r.ptr == v.data() + v.size() ? n : -1;
}

}  // namespace

std::optional<GoNow> smsKickOff(std::string_view text, std::string_view passcode) {
    if (passcode.empty() || text.size() <= passcode.size() || text.substr(0, passcode.size()) != passcode)
        return std::nullopt;
    const char sep = text[passcode.size()];
    std::vector<std::string_view> parts;
    for (std::string_view rest = text.substr(passcode.size() + 1);;) {
        const auto at = rest.find(sep);
        parts.push_back(rest.substr(0, at));
        if (at == std::string_view::npos) break;
        rest.remove_prefix(at + 1);
    }
    if (parts.empty() || parts[0] != "60743") return std::nullopt;
    GoNow g;
    int retry = -1;
    // After the code, parts are read as item/value pairs; a trailing item without a value is
    // ignored and a repeated item keeps its last value.
    for (std::size_t i = 1; i + 1 < parts.size(); i += 2) {
        const std::string_view item = parts[i], value = parts[i + 1];
        if (item == "841") g.host = std::string(value);
        if (item == "843") g.port = number(value);
        if (item == "803") retry = number(value);
    }
    // A kick-off needs an address and a port in 1..65535; a non-numeric port reads as -1 and is
    // refused.
    if (g.host.empty() || g.port <= 0 || g.port > 65535) return std::nullopt;
    // The first call comes once the retry interval has passed; a value the controller does
    // not take leaves its own default.
    g.delaySeconds = retry >= kMinRetrySeconds && retry <= kMaxRetrySeconds ? retry : 15;
    return g;
}

SmsInbox::~SmsInbox() {
    // The flag is set before the join because serve checks it after each 50 ms poll, both while
    // waiting for a connection and inside one; the listening socket is closed only once the thread
    // has stopped.
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
}

bool SmsInbox::start(int port, std::string& error) {
    int bound = 0;
    // openLoopbackListener fills error on failure; the prefix names the option the port came from.
    if ((fd_ = openLoopbackListener(SOCK_STREAM, port, bound, error)) < 0) {
        error = "--sms-listen: " + error;
        return false;
    }
    // The thread uses this, so the inbox must stay alive while it runs; the destructor's join
    // keeps that.
    thread_ = std::thread([this] { serve(); });
    return true;
}

void SmsInbox::serve() {
    while (!stop_.load()) {
        pollfd p{fd_, POLLIN, 0};
        // Poll timeouts and poll errors alike loop back to the stop check.
        if (::poll(&p, 1, 50) <= 0) continue;
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        std::string line;
        char buf[512];
        // One delivery per connection: its lines, until the network closes it.
        while (!stop_.load()) {
            pollfd q{c, POLLIN, 0};
            if (::poll(&q, 1, 50) <= 0) continue;
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            for (ssize_t i = 0; i < n; ++i) {
                // CR, LF and CRLF all end a line; empty lines are skipped, so CRLF gives one SMS,
                // not two.
                if (buf[i] == '\n' || buf[i] == '\r') {
                    if (!line.empty() && onSms_) onSms_(line);
                    line.clear();
                } else if (line.size() < kMaxSmsLine) {
                    line += buf[i];
                }
            }
        }
        // A last line without a line end is still delivered when the peer closes or the inbox
        // stops.
        if (!line.empty() && onSms_) onSms_(line);
        ::close(c);
    }
}

}  // namespace kr::sim

// The HTTP client's bounds: a server that trickles its answer cannot hold the caller past
// the request's total time, and an answer larger than the cap is refused, not kept.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/HttpClient.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Answers one request on loopback: the head, then `bodyBytes` bytes in pieces of `piece`,
// one piece every `pause`, until the client goes.
class TrickleServer {
public:
    TrickleServer(std::size_t bodyBytes, std::size_t piece, std::chrono::milliseconds pause) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this, bodyBytes, piece, pause] {
            pollfd p{fd_, POLLIN, 0};
            while (!stop_ && ::poll(&p, 1, 50) == 0) {
            }
            if (stop_) return;
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            char buf[4096];
            (void)!::recv(c, buf, sizeof buf, 0);
            const std::string head =
                "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(bodyBytes) + "\r\n\r\n";
            bool open = ::send(c, head.data(), head.size(), MSG_NOSIGNAL) > 0;
            const std::string chunk(piece, 'x');
            for (std::size_t sent = 0; open && !stop_ && sent < bodyBytes; sent += piece) {
                open = ::send(c, chunk.data(), std::min(piece, bodyBytes - sent), MSG_NOSIGNAL) > 0;
                std::this_thread::sleep_for(pause);
            }
            ::close(c);
        });
    }
    ~TrickleServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        ::close(fd_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    int fd_ = -1, port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(HttpClient, SlowAndHugeAnswersEndInTheirLimits) {
    struct Case {
        const char* name;
        std::size_t body, piece;
        std::chrono::milliseconds pause;
        bool ok;
        const char* error;
    };
    for (const Case c : {
             Case{"small and quick", 100, 100, 0ms, true, ""},
             Case{"a byte every 100 ms", 1000, 1, 100ms, false, "no complete answer from 127.0.0.1"},
             Case{"64 MB at full speed", 64u << 20, 64u << 10, 0ms, false, "longer than 1048576 bytes"},
         }) {
        SCOPED_TRACE(c.name);
        TrickleServer server(c.body, c.piece, c.pause);
        kr::platform::HttpOptions o;
        o.totalTimeout = 1s;  // every read is well inside the read time-out
        const auto t0 = Clock::now();
        const kr::platform::HttpAnswer a = kr::platform::httpGet(server.url(), o);
        EXPECT_LT(Clock::now() - t0, 5s);
        EXPECT_EQ(a.ok, c.ok) << a.error;
        EXPECT_NE(a.error.find(c.error), std::string::npos) << a.error;
        if (c.ok) {
            EXPECT_EQ(a.status, 200);
            EXPECT_EQ(a.body, std::string(c.body, 'x'));
        } else {
            EXPECT_TRUE(a.body.empty());
        }
    }
}

}  // namespace

// A port nobody listens on: the message says what happened, not the library's error name.
TEST(HttpClient, ARefusedConnectionIsCalledSo) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
    ::close(fd);  // bound once, so the port is free and closed
    const kr::platform::HttpAnswer r =
        kr::platform::httpGet("http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/", {});
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("connection refused"), std::string::npos) << r.error;
    EXPECT_EQ(r.error.find(": Connection"), std::string::npos) << r.error;
}

// The production pipe server: its two answers, a bad request, and the local socket it
// listens on.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "manufacturing/ManfPipe.h"
#include "platform/LocalServer.h"

namespace {

namespace fs = std::filesystem;
using kr::manf::ManfPipe;
using kr::manf::manfPipeReply;
using kr::platform::askLocalServer;

TEST(ManfPipeReply, VersionForCommand1000AndMinusOneForAnythingElse) {
    const std::string version = "ID:7\nMANFRESPONSE=1000\nSTRVAL1=1.2.3\n\n";
    const std::string refused = "ID:7\nMANFRESPONSE=-1\n\n";
    const struct {
        const char* request;
        bool complete;
        const std::string& reply;
    } cases[] = {
        {"MANFCOMMAND=1000\n", true, version},
        {"OTHER=x\n MANFCOMMAND = 1000 \nSTRVAL1=y\n", true, version},
        {"MANFCOMMAND=1000\n", false, refused},  // cut for its size
        {"MANFCOMMAND=7\n", true, refused},
        {"MANFCOMMAND=-1000\n", true, refused},
        {"MANFCOMMAND=1000x\n", true, refused},
        {"MANFCOMMAND=\n", true, refused},
        {"MANFCOMMAND=99999999999999999999999\n", true, refused},
        {"MANFCOMMANDX=1000\n", true, refused},
        {"", true, refused},
        {"garbage without equals\n", true, refused},
    };
    for (const auto& c : cases) EXPECT_EQ(manfPipeReply(c.request, c.complete, 7, "1.2.3"), c.reply) << c.request;
}

// Sends `text`, says it has no more, and returns everything the server sent until it closed.
std::string exchangeAll(const std::string& path, const std::string& text) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    std::string got;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size())) {
        ::shutdown(fd, SHUT_WR);
        char buf[256];
        for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return got;
}

// A connected client socket; -1 when nothing serves the path.
int connectTo(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    ::close(fd);
    return -1;
}

class ManfPipeServer : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("kr-pipe-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        if (old) old_ = old;
        hadOld_ = old != nullptr;
        ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        if (hadOld_)
            ::setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        fs::remove_all(dir_);
    }
    fs::path dir_;
    std::string old_;
    bool hadOld_ = false;
};

TEST_F(ManfPipeServer, AnswersCountsAndSignalsEachConnection) {
    ManfPipe pipe("0.1.0");
    std::atomic<int> connections{0};
    pipe.setOnConnection([&] { ++connections; });
    std::string error, reply;
    ASSERT_TRUE(pipe.start("station1", error)) << error;
    EXPECT_TRUE(pipe.listening());
    EXPECT_EQ(pipe.path(), (dir_ / "kyrenlink" / "station1").string());
    struct stat st {};
    ASSERT_EQ(::stat(pipe.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((dir_ / "kyrenlink").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ASSERT_TRUE(askLocalServer("station1", "MANFCOMMAND=1000\r\n\r\n", reply, error)) << error;
    EXPECT_EQ(reply, "ID:1\nMANFRESPONSE=1000\nSTRVAL1=0.1.0\n\n");
    ASSERT_TRUE(askLocalServer("station1", "MANFCOMMAND=3\n\n", reply, error)) << error;
    EXPECT_EQ(reply, "ID:2\nMANFRESPONSE=-1\n\n");
    EXPECT_EQ(pipe.requestCount(), 2u);
    EXPECT_EQ(connections.load(), 2);
    EXPECT_EQ(pipe.connectionCount(), 2u);

    // The name is taken while this server listens.
    ManfPipe second("0.1.0");
    EXPECT_FALSE(second.start("station1", error));
    EXPECT_NE(error.find("already serves"), std::string::npos) << error;

    pipe.stop();
    EXPECT_FALSE(pipe.listening());
    EXPECT_FALSE(fs::exists(dir_ / "kyrenlink" / "station1"));
    EXPECT_FALSE(askLocalServer("station1", "MANFCOMMAND=1000\n\n", reply, error));
    // A socket left behind by a server that is gone is replaced.
    ASSERT_TRUE(second.start("station1", error)) << error;
}

TEST_F(ManfPipeServer, BadNamesAndOversizedRequestsAreRefused) {
    ManfPipe pipe("0.1.0");
    std::string error;
    for (const char* bad : {"", "a/b", "..", "x..y", "/etc/passwd", "sp ace", "\x01"}) {
        EXPECT_FALSE(pipe.start(bad, error)) << bad;
        EXPECT_FALSE(error.empty());
    }
    ASSERT_TRUE(pipe.start("big", error)) << error;
    std::string reply;
    const std::string huge = "MANFCOMMAND=1000\n" + std::string(kr::platform::LocalServer::kMaxRequest + 10, 'x');
    ASSERT_TRUE(askLocalServer("big", huge, reply, error)) << error;
    EXPECT_EQ(reply, "ID:1\nMANFRESPONSE=-1\n\n");
    // Two requests on one connection get two replies; a last one without its empty line is
    // answered when the client stops sending.
    EXPECT_EQ(exchangeAll(pipe.path(), "MANFCOMMAND=1000\n\nMANFCOMMAND=5"),
              "ID:2\nMANFRESPONSE=1000\nSTRVAL1=0.1.0\n\nID:3\nMANFRESPONSE=-1\n\n");
}

// The tooling polls while other clients hang on: one that connects and stays silent and one
// that sends a byte now and then delay nobody's request, and each is dropped once its
// request has not come whole in time.
TEST_F(ManfPipeServer, SilentAndTricklingClientsDelayNobody) {
    using Clock = std::chrono::steady_clock;
    using namespace std::chrono_literals;
    ManfPipe pipe("0.1.0");
    std::string error, reply;
    ASSERT_TRUE(pipe.start("busy", error)) << error;
    const int silent = connectTo(pipe.path());
    const int trickle = connectTo(pipe.path());
    ASSERT_GE(silent, 0);
    ASSERT_GE(trickle, 0);
    std::atomic<bool> stop{false};
    const auto t0 = Clock::now();
    std::thread trickler([&] {
        const char* text = "MANFCOMMAND=1000";
        for (int i = 0; !stop; i = (i + 1) % 16) {
            if (::send(trickle, text + i, 1, MSG_NOSIGNAL) != 1) break;
            for (int w = 0; w < 20 && !stop; ++w) std::this_thread::sleep_for(50ms);  // a byte a second
        }
    });
    for (int i = 0; i < 3; ++i) {
        const auto asked = Clock::now();
        ASSERT_TRUE(askLocalServer("busy", "MANFCOMMAND=1000\n\n", reply, error)) << error;
        EXPECT_EQ(reply, fmt::format("ID:{}\nMANFRESPONSE=1000\nSTRVAL1=0.1.0\n\n", i + 1));
        EXPECT_LT(Clock::now() - asked, 1s);
    }
    // The silent one is closed after the time-out; nothing was sent to it.
    timeval tv{15, 0};
    ::setsockopt(silent, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char c = 0;
    EXPECT_EQ(::recv(silent, &c, 1, 0), 0);
    const auto silentFor = Clock::now() - t0;
    EXPECT_GE(silentFor, kr::platform::LocalServer::kIdleTimeout - 100ms);
    EXPECT_LT(silentFor, kr::platform::LocalServer::kIdleTimeout + 3s);
    // The trickling one is closed too, for all its bytes: its sends fail soon after.
    ::setsockopt(trickle, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    EXPECT_EQ(::recv(trickle, &c, 1, 0), 0);
    EXPECT_LT(Clock::now() - t0, kr::platform::LocalServer::kIdleTimeout + 3s);
    stop = true;
    trickler.join();
    ::close(silent);
    ::close(trickle);
}

}  // namespace

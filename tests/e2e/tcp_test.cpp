// kyrenctl over the three network methods against kyren-sim on loopback: login and a call
// point round trip, a controller that drops the connection mid-upload, a wrong adapter
// password, nobody at the address, and the adapter search.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "support/NetworkSite.h"

using namespace kr::test;

namespace {

const std::string kCtl = kCtlProgram;
const std::string kCallPoints = KR_SOURCE_DIR "/tests/shell/files/callpoints.txt";
const std::string kPass = "24680";

std::vector<std::string> rowsOf(const std::string& text) {
    std::vector<std::string> rows;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);  // the title carries the controller's serial number
    while (std::getline(in, line)) rows.push_back(line);
    return rows;
}

using Site = NetworkSite;

class NetworkMethod : public ::testing::TestWithParam<const char*> {};

TEST_P(NetworkMethod, CallPointsGoAndComeBack) {
    Site site;
    ASSERT_TRUE(site.start(GetParam(), kPass));
    const RunResult up = site.ctl({"upload", "callpoints", "-i", kCallPoints});
    ASSERT_EQ(up.code, 0) << up.out << up.err;
    EXPECT_NE(up.out.find("Uploaded"), std::string::npos);
    const std::string back = (site.dir.path / "back.txt").string();
    const RunResult down = site.ctl({"download", "callpoints", "-o", back});
    ASSERT_EQ(down.code, 0) << down.out << down.err;
    EXPECT_EQ(rowsOf(readBytes(back)), rowsOf(readBytes(kCallPoints)));
}

TEST_P(NetworkMethod, ControllerDroppingMidUploadIsAFailure) {
    Site site;
    ASSERT_TRUE(site.start(GetParam(), kPass, {"--drop-after-lines", "12"}));
    const RunResult up = site.ctl({"upload", "callpoints", "-i", kCallPoints});
    EXPECT_EQ(up.code, 1) << up.out << up.err;
    EXPECT_EQ(up.out.find("Uploaded"), std::string::npos) << up.out;
}

// The passcode, right or wrong, and the adapter's password appear nowhere the user or
// another user can read: not in the log file (made readable by its owner only), not on
// stderr with -v, not in a failure message. The login itself is logged as the mask.
TEST_P(NetworkMethod, SecretsStayOutOfLogsAndMessages) {
    Site site;
    ASSERT_TRUE(site.start(GetParam(), "555777"));
    site.env.push_back(kFastEngineClock);  // the wrong passcode's retries, sooner
    struct Case {
        const char* passcode;
        int code;
    };
    for (const Case c : {Case{"555777", 0}, Case{"555778", 1}}) {
        SCOPED_TRACE(c.passcode);
        site.passcode = c.passcode;
        const std::string logFile = site.file(std::string("link-") + c.passcode + ".log");
        const RunResult r = site.ctl({"-v", "--log-file", logFile, "connect"});
        ASSERT_EQ(r.code, c.code) << r.out << r.err;
        const std::string log = readBytes(logFile);
        EXPECT_NE(log.find("****"), std::string::npos) << log;
        for (const std::string secret : {c.passcode, "secret"}) {
            EXPECT_EQ(log.find(secret), std::string::npos) << log;
            EXPECT_EQ(r.err.find(secret), std::string::npos) << r.err;
            EXPECT_EQ(r.out.find(secret), std::string::npos) << r.out;
        }
        using P = std::filesystem::perms;
        EXPECT_EQ(std::filesystem::status(logFile).permissions() & (P::group_all | P::others_all), P::none);
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, NetworkMethod, ::testing::Values("tcp-server", "tcp-client", "joe"),
                         [](const auto& info) {
                             std::string n = info.param;
                             std::erase(n, '-');
                             return n;
                         });

TEST(NetworkFailures, WrongAdapterPasswordAndNobodyThere) {
    Site site;
    ASSERT_TRUE(site.start("joe", kPass));
    const RunResult wrong = site.ctl({"--adapter-password", "guess", "connect"});
    EXPECT_EQ(wrong.code, 1) << wrong.out << wrong.err;

    // Nobody listens: refused at once, well inside the wait.
    const std::string port = std::to_string(freeLoopbackPort());
    for (const char* method : {"tcp-client", "joe"}) {
        SCOPED_TRACE(method);
        const auto t0 = std::chrono::steady_clock::now();
        const RunResult r = run({kCtl, "--method", method, "--host", "127.0.0.1", "--tcp-port", port, "-c", kPass,
                                 "connect"},
                                ProcessOptions().withEnv(site.env).withDeadline(60s));
        EXPECT_EQ(r.code, 1) << r.out << r.err;
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
    }
    // A bad address is refused before anything is sent.
    const RunResult bad = run({kCtl, "--method", "tcp-client", "--host", "192.168.1.300", "-c", kPass, "connect"},
                              ProcessOptions().withEnv(site.env));
    EXPECT_EQ(bad.code, 2) << bad.err;
}

// Connects to the PC's server on loopback as a controller that never greets, and keeps
// what the server sends until it closes the connection (or 60 s pass).
std::string silentPeer(int port) {
    int fd = -1;
    for (int i = 0; i < 200 && fd < 0; ++i) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            fd = -1;
            std::this_thread::sleep_for(50ms);
        }
    }
    if (fd < 0) return "(no server)";
    timeval tv{60, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string got;
    char buf[256];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) {
        got.append(buf, static_cast<std::size_t>(n));
        if (got.find("\r") != std::string::npos) break;  // the passcode's line: enough
    }
    ::close(fd);
    return got;
}

// A peer that connects and sends no login prompt: after the wait it is sent the passcode
// (controllers that connect without greeting) and the log names its address; with
// --require-prompt it is dropped and gets nothing.
TEST(NetworkServer, SilentPeerGetsThePasscodeOnlyWhenNoPromptIsRequired) {
    for (const bool require : {false, true}) {
        SCOPED_TRACE(require ? "--require-prompt" : "default");
        TempDir dir;
        const int port = freeLoopbackPort();
        const std::string log = (dir.path / "link.log").string();
        std::vector<std::string> args = {kCtl, "--method", "tcp-server", "--host", "127.0.0.1", "--listen-port",
                                         std::to_string(port), "--phone", "0", "-c", "555777", "--log-file", log};
        if (require) args.push_back("--require-prompt");
        args.push_back("connect");
        Process ctl(args, ProcessOptions()
                              .withEnv({"XDG_CONFIG_HOME=" + dir.path.string(), "HOME=" + dir.path.string(), kFastEngineClock})
                              .withDeadline(120s));
        ASSERT_TRUE(ctl.started()) << ctl.error();
        const std::string got = silentPeer(port);
        EXPECT_EQ(ctl.wait(), 1) << ctl.out() << ctl.err();
        const std::string logged = readBytes(log);
        EXPECT_NE(logged.find("no login prompt received from 127.0.0.1:"), std::string::npos) << logged;
        if (require) {
            EXPECT_EQ(got.find("555777"), std::string::npos) << got;
            EXPECT_NE(logged.find("no passcode sent"), std::string::npos) << logged;
        } else {
            EXPECT_NE(got.find("555777"), std::string::npos) << got;
        }
        EXPECT_EQ(logged.find("555777"), std::string::npos) << logged;
    }
}

TEST(AdapterDiscovery, FindsTheSimulatedAdapter) {
    Site site;
    ASSERT_TRUE(site.start("joe", kPass));
    const std::string discovery = site.sim.readLine();
    ASSERT_NE(discovery.find("discovery 127.0.0.1:"), std::string::npos) << discovery;
    const RunResult r = run({kCtl, "discover", "--broadcast", "127.0.0.1", "--port", std::to_string(listenPortOf(discovery))},
                            ProcessOptions().withEnv(site.env).withDeadline(60s));
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "127.0.0.1:" + site.method.back() + "        (Possible Lantronix XPort)\n");

    // Nobody answers on another port.
    const RunResult none = run({kCtl, "discover", "--broadcast", "127.0.0.1", "--port", std::to_string(freeLoopbackPort())},
                               ProcessOptions().withEnv(site.env).withDeadline(60s));
    EXPECT_EQ(none.code, 3);
    EXPECT_EQ(none.out, "No devices found\n");
}

}  // namespace

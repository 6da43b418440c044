// kyrenctl over the three network methods against kyren-sim on loopback: login and a call
// point round trip, a controller that drops the connection mid-upload, a wrong adapter
// password, nobody at the address, and the adapter search.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>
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

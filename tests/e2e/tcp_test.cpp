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

#include "support/LoopbackPort.h"
#include "support/Process.h"
#include "support/TestFiles.h"

using namespace kr::test;

namespace {

const std::string kSim = kSimProgram;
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

// "tcp 127.0.0.1:PORT" -> PORT
int portOf(const std::string& line) {
    const auto colon = line.rfind(':');
    return colon == std::string::npos ? 0 : std::stoi(line.substr(colon + 1));
}

struct Method {
    const char* name;
    std::vector<std::string> sim;  // the simulator's transport
    std::vector<std::string> ctl;  // kyrenctl's method options ("{port}" filled in)
};

struct Site {
    TempDir dir;
    std::vector<std::string> env;
    Process sim;
    std::vector<std::string> method;

    // Starts the simulator for a method; extra are fault options.
    bool start(const std::string& name, std::vector<std::string> extra = {}) {
        env = {"XDG_CONFIG_HOME=" + dir.path.string(), "HOME=" + dir.path.string(), "KYREN_ADAPTER_PASSWORD=secret"};
        std::vector<std::string> args = {kSim, "--passcode", kPass, "--firmware", "3.120"};
        args.insert(args.end(), extra.begin(), extra.end());
        if (name == "tcp-server") {
            const std::string port = std::to_string(freeLoopbackPort());
            args.insert(args.end(), {"--tcp-connect", "127.0.0.1:" + port});
            method = {"--method", "tcp-server", "--host", "127.0.0.1", "--listen-port", port, "--phone", "0"};
        } else if (name == "tcp-client") {
            args.insert(args.end(), {"--tcp-listen", "0"});
        } else {
            args.insert(args.end(), {"--adapter-listen", "0", "--adapter-password", "secret", "--discovery-port", "0"});
        }
        if (!sim.start(args, ProcessOptions().withEnv(env).withDeadline(120s))) return false;
        const std::string first = sim.readLine();
        if (name == "tcp-client") method = {"--method", "tcp-client", "--host", "127.0.0.1", "--tcp-port",
                                            std::to_string(portOf(first))};
        if (name == "joe") method = {"--method", "joe", "--host", "127.0.0.1", "--tcp-port", std::to_string(portOf(first))};
        return !first.empty();
    }
    RunResult ctl(std::vector<std::string> command) {
        std::vector<std::string> args = {kCtl};
        args.insert(args.end(), method.begin(), method.end());
        args.insert(args.end(), {"-c", kPass});
        args.insert(args.end(), command.begin(), command.end());
        return run(args, ProcessOptions().withEnv(env).withDeadline(90s));
    }
};

class NetworkMethod : public ::testing::TestWithParam<const char*> {};

TEST_P(NetworkMethod, CallPointsGoAndComeBack) {
    Site site;
    ASSERT_TRUE(site.start(GetParam()));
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
    ASSERT_TRUE(site.start(GetParam(), {"--drop-after-lines", "12"}));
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
    ASSERT_TRUE(site.start("joe"));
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
    ASSERT_TRUE(site.start("joe"));
    const std::string discovery = site.sim.readLine();
    ASSERT_NE(discovery.find("discovery 127.0.0.1:"), std::string::npos) << discovery;
    const RunResult r = run({kCtl, "discover", "--broadcast", "127.0.0.1", "--port", std::to_string(portOf(discovery))},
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

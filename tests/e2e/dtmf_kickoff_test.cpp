// kyrenctl's TCP/IP server method with a DTMF kick-off against kyren-sim: the PC's GSM
// modem (the simulator's, on a pseudo-terminal) calls the controller, tells menu 357 where
// the PC's server listens on loopback, and the controller calls in; then a download runs
// over IP. A wrong passcode fails clearly, with the call hung up.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/LoopbackPort.h"
#include "support/Process.h"
#include "support/SimScenario.h"
#include "support/TestFiles.h"

using namespace kr::test;

namespace {

const std::string kPass = "24680";
const std::string kCallPoints = KR_SOURCE_DIR "/tests/shell/files/callpoints.txt";

// The controller is told to call one second after "go now", not the usual fifteen.
void quickStart(const TempDir& dir) {
    std::filesystem::create_directories(dir.path / "Brevanta");
    writeBytes(dir.path / "Brevanta" / "kyRENlink.ini", "[Communication\\TCPserver]\nTCPpublicRetryInterval=1\n");
}

std::vector<std::string> kickOff(const std::string& port, std::vector<std::string> command) {
    std::vector<std::string> args = {"--method", "tcp-server", "--host",  "127.0.0.1", "--listen-port",
                                     port,       "--kick-off", "dtmf",    "--phone",   "07700900123"};
    args.insert(args.end(), command.begin(), command.end());
    return args;
}

TEST(DtmfKickOffE2e, ControllerCallsInAndADownloadRunsOverIp) {
    TempDir dir;
    quickStart(dir);
    const auto runs =
        runAgainstSim(dir.path.string(), kPass,
                      {"--pty", "--pc-modem", "sim800", "--menu357", "--firmware", "3.120", "--call-points", kCallPoints},
                      {kickOff(std::to_string(freeLoopbackPort()), {"download", "callpoints", "-o", "@/back.txt"})}, {},
                      {kFastEngineClock});
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].code, 0) << runs[0].out << runs[0].err;
    EXPECT_NE(runs[0].log.find("OK: go data over IP response received"), std::string::npos);
    EXPECT_NE(runs[0].log.find("TCP/IP server: client connected"), std::string::npos) << runs[0].log;
    EXPECT_EQ(rowsAfterTitle(readBytes(dir.path / "back.txt")), rowsAfterTitle(readBytes(kCallPoints)));
}

TEST(DtmfKickOffE2e, WrongPinFailsClearlyWithTheCallHungUp) {
    TempDir dir;
    quickStart(dir);
    const auto runs = runAgainstSim(dir.path.string(), kPass,
                                    {"--pty", "--pc-modem", "sim800", "--menu357", "--menu357-wrong-pin"},
                                    {kickOff(std::to_string(freeLoopbackPort()), {"connect"})}, {},
                                    {kFastEngineClock});
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].code, 1) << runs[0].out << runs[0].err;
    EXPECT_NE(runs[0].err.find("kick-off failed"), std::string::npos) << runs[0].err;
    EXPECT_NE(runs[0].err.find("passcode"), std::string::npos) << runs[0].err;
    EXPECT_NE(runs[0].log.find("OK: DTMF modem hangup completed"), std::string::npos) << runs[0].log;
    EXPECT_EQ(runs[0].log.find("TCP/IP server: listening"), std::string::npos) << runs[0].log;
}

// Nothing is dialled when the controller could not be told where to call.
TEST(DtmfKickOffE2e, AnAddressNoControllerCanCallIsAUsageError) {
    TempDir dir;
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + dir.path.string(), "HOME=" + dir.path.string()};
    struct Case {
        const char* name;
        std::vector<std::string> extra;
    };
    const std::vector<Case> cases{
        {"bound to every address", {"--kick-off", "dtmf", "--host", "0.0.0.0"}},
        {"bad advertise", {"--kick-off", "dtmf", "--host", "127.0.0.1", "--advertise", "127.0.0.1"}},
        {"advertise without kick-off", {"--host", "127.0.0.1", "--advertise", "1.2.3.4:80"}},
        {"public address by a call", {"--kick-off", "dtmf", "--host", "127.0.0.1", "--advertise", "public:4000"}},
        {"public address without a port", {"--kick-off", "sms", "--sms-service", "web", "--advertise", "public:"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {kCtlProgram, "-p", "/dev/null", "-c", kPass, "--method", "tcp-server",
                                         "--listen-port", "4000", "--phone", "0770"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        args.push_back("connect");
        const RunResult r = run(args, ProcessOptions().withEnv(env).withDeadline(std::chrono::seconds(20)));
        EXPECT_EQ(r.code, 2) << r.out << r.err;
    }
}

}  // namespace

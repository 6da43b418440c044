// kyrenctl against kyren-sim through a pseudo-terminal: the real programs, the real serial
// port code, real time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Process.h"
#include "support/TestFiles.h"

using namespace kr::test;

namespace {

// Paths of the two programs under test: each scenario starts kSim as the controller and runs kCtl
// against it.
const std::string kSim = kSimProgram;
const std::string kCtl = kCtlProgram;
// The simulator is started with this passcode, so a run that gives kyrenctl any other one, as the
// "wrong" scenario does with 11111, is refused.
const std::string kPass = "97531";

// If the simulator gives no terminal path, scenario returns at once: code stays -1, simPath and
// the other strings stay empty, and the first assertion of a test reports it.
struct Result {
    int code = -1;
    std::string out, err, log, simPath;
};

// An empty settings folder, so the user's own settings play no part.
std::vector<std::string> testEnvironment(const std::string& dir) {
    // XDG_CONFIG_HOME and HOME both point at the run's own temporary folder, so neither program
    // can read settings from outside it; kFastEngineClock goes in as a third variable.
    return {"XDG_CONFIG_HOME=" + dir, "HOME=" + dir, kFastEngineClock};
}

// Starts a simulated controller with simArgs, runs kyrenctl with ctlArgs (PTY stands for
// the terminal path) and input on its standard input, then stops the controller.
Result scenario(std::vector<std::string> simArgs, std::vector<std::string> ctlArgs, const std::string& input = {}) {
    Result r;
    TempDir dir;
    const auto env = testEnvironment(dir.path.string());
    // The simulator gets the same environment as kyrenctl, so both see the same empty settings
    // folder.
    SimProcess sim(kSim, simArgs, ProcessOptions().withEnv(env));
    r.simPath = sim.path();
    if (r.simPath.empty()) return r;

    const std::string logFile = (dir.path / "connection.log").string();
    std::vector<std::string> args = {kCtl, "--log-file", logFile};
    // Each literal "PTY" becomes the simulator's terminal path, so {"-p", "PTY", "connect"}
    // becomes {"-p", "/dev/pts/…", "connect"}; other arguments pass through unchanged after the
    // --log-file pair.
    for (auto& a : ctlArgs) args.push_back(a == "PTY" ? r.simPath : a);
    const RunResult ctl = run(args, ProcessOptions().withEnv(env).withInput(input));
    r.code = ctl.code;
    r.out = ctl.out;
    r.err = ctl.err;
    // kyrenctl has already exited, so its log file is complete; the tests look in it for the
    // port's " closed" line and the masked passcode.
    sim.stop();
    r.log = readBytes(logFile);
    return r;
}

// Each run starts its own simulated controller. ctest runs every test as a process of its
// own, side by side, so the slow ones (a wrong passcode waits out 40 s of the login's time-outs)
// do not add up.
class Kyrenctl : public ::testing::Test {
protected:
    // Maps a scenario name to simulator and kyrenctl arguments and runs it at once; any name not
    // listed, such as "terminal", falls through to the terminal run, which types "7" and a newline
    // on kyrenctl's input.
    static Result get(const std::string& name) {
        const std::vector<std::string> login = {"-p", "PTY", "-c", kPass, "connect"};
        if (name == "prompt") return scenario({"--passcode", kPass}, login);
        // --start log and --start pc make the simulator begin away from the passcode prompt, so
        // login must either step back or see that it is already in.
        if (name == "submenu") return scenario({"--passcode", kPass, "--start", "log"}, login);
        if (name == "pcmenu") return scenario({"--passcode", kPass, "--start", "pc"}, login);
        if (name == "wrong") return scenario({"--passcode", kPass}, {"-p", "PTY", "-c", "11111", "connect"});
        if (name == "silent") return scenario({"--passcode", kPass, "--silent-after", "start"}, login);
        // A blank controller is started and connected without any passcode; --diag 42 is the word
        // the test expects back in kyrenctl's output.
        if (name == "blank") return scenario({"--blank", "--diag", "42"}, {"-p", "PTY", "connect", "--blank"});
        return scenario({"--passcode", kPass}, {"-p", "PTY", "-c", kPass, "terminal", "--quiet-ms", "500"}, "7\n");
    }
    static bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }
};

TEST_F(Kyrenctl, ConnectsFromThePasscodePromptAndLogsOut) {
    const Result r = get("prompt");
    // rfind(prefix, 0) returns 0 only when simPath begins with /dev/pts/, so this passes only when
    // the simulator opened a real pseudo-terminal.
    ASSERT_EQ(r.simPath.rfind("/dev/pts/", 0), 0u) << r.simPath;
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Logged in to the controller on " + r.simPath + "\n");
    EXPECT_TRUE(has(r.log, "OK: not logged in yet")) << r.log;
    EXPECT_TRUE(has(r.log, "OK: connected to machine menu")) << r.log;
    EXPECT_TRUE(has(r.log, " 991<0D>\n")) << r.log;
    EXPECT_TRUE(has(r.log, r.simPath + " closed")) << r.log;
    // The passcode went over the line; the log shows only the mask.
    EXPECT_TRUE(has(r.log, " ****\n")) << r.log;
    // The masked line is not enough on its own: the passcode's digits must appear nowhere in the
    // log.
    EXPECT_FALSE(has(r.log, kPass)) << r.log;
}

TEST_F(Kyrenctl, ConnectsFromInsideASubMenuBySteppingBack) {
    const Result r = get("submenu");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(has(r.out, "Logged in")) << r.out;
    EXPECT_TRUE(has(r.log, "OK: backed out of menu by 1 step")) << r.log;
}

TEST_F(Kyrenctl, ConnectsWhenThePcMenuIsAlreadyOpen) {
    const Result r = get("pcmenu");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(has(r.log, "OK: already logged in")) << r.log;
    // With the PC menu already open, no passcode is sent at all.
    EXPECT_FALSE(has(r.log, "OK: sending passcode")) << r.log;
}

TEST_F(Kyrenctl, WrongPasscodeFailsWithTheTimeOutMessages) {
    const Result r = get("wrong");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    // Both time-outs are reported in a single line, joined by "; ".
    EXPECT_TRUE(has(r.err, "ERR: no response to login; ERR: no response to machine menu")) << r.err;
    EXPECT_TRUE(has(r.err, "did not accept the passcode")) << r.err;
    EXPECT_TRUE(has(r.log, r.simPath + " closed")) << r.log;
    // Unlike the prompt test's log, this one must not hold 991, because nothing is sent after a
    // refused passcode.
    EXPECT_FALSE(has(r.log, "991")) << r.log;
}

TEST_F(Kyrenctl, SilentControllerFailsWithTheTimeOutMessages) {
    const Result r = get("silent");
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(has(r.err, "ERR: no response to login; ERR: no response to machine menu")) << r.err;
    EXPECT_TRUE(has(r.err, "nothing was received from the controller")) << r.err;
    EXPECT_TRUE(has(r.log, "OK: logging in")) << r.log;
    EXPECT_TRUE(has(r.log, r.simPath + " closed")) << r.log;
}

TEST_F(Kyrenctl, ConnectsToABlankController) {
    const Result r = get("blank");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Logged in to the uninitialised controller on " + r.simPath + " (diagnostics word 42)\n");
    EXPECT_TRUE(has(r.log, "OK: connected (uninitialised)")) << r.log;
}

TEST_F(Kyrenctl, TerminalPassesInputAndOutput) {
    const Result r = get("terminal");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(has(r.out, "\nMAIN MENU\n")) << r.out;
    EXPECT_TRUE(has(r.out, "\nSYSTEM TEST AND INFO MENU\n")) << r.out;  // the "7" typed
    // Carriage returns from the controller must not reach kyrenctl's standard output.
    EXPECT_FALSE(has(r.out, "\r")) << r.out;
    EXPECT_TRUE(has(r.log, "OK: menu exit")) << r.log;
}

TEST(KyrenctlUsage, MissingPortOrPasscodeIsAUsageError) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Each case must exit with 2 and show its message on standard error; 12345 is a baud rate
    // kyrenctl refuses, and the last case repeats the third with the options placed after the
    // command.
    const std::vector<Case> cases = {
        {{"-c", "1", "connect"}, "port"},
        {{"-p", "/dev/null", "connect"}, "serial number or full passcode"},
        {{"-p", "/dev/null", "-c", "1", "-b", "12345", "connect"}, "baud"},
        {{"connect", "--bogus"}, "bogus"},
        // Global options after the command are the same options.
        {{"connect", "-p", "/dev/null", "-c", "1", "-b", "12345"}, "baud"},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh settings folder, so no case can leave settings behind for the
        // next one.
        TempDir dir;
        std::vector<std::string> args = {kCtl};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = run(args, ProcessOptions().withEnv(testEnvironment(dir.path.string())).withDeadline(20s));
        EXPECT_EQ(r.code, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST(KyrenctlUsage, HelpNamesTheCommandsAndOptions) {
    TempDir dir;
    const RunResult r = run({kCtl, "--help"}, ProcessOptions().withEnv(testEnvironment(dir.path.string())).withDeadline(20s));
    EXPECT_EQ(r.code, 0);
    for (const char* word : {"connect", "terminal", "--port", "--baud", "--passcode", "--verbose", "--log-file"})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
}

TEST(KyrenctlUsage, VersionFlagAndCommandPrintTheVersion) {
    TempDir dir;
    // The flag and the command must both print the version; SCOPED_TRACE shows which of the two
    // failed.
    for (const char* how : {"--version", "version"}) {
        SCOPED_TRACE(how);
        const RunResult r =
            run({kCtl, how}, ProcessOptions().withEnv(testEnvironment(dir.path.string())).withDeadline(20s));
        EXPECT_EQ(r.code, 0) << r.err;
        // Only the leading "kyrenctl " is checked; the version text that follows is not.
        EXPECT_EQ(r.out.rfind("kyrenctl ", 0), 0u) << r.out;
    }
}

}  // namespace

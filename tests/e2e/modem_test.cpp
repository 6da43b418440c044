// kyrenctl --method gsm|landline against kyren-sim with a modem in front of the controller,
// on a pseudo-terminal in real time: a data call, the login and transfers over it, the
// hang-up at the end; and the failures (busy line, mute modem, no answer, carrier lost
// mid-upload), which end with exit code 1 and no call left up. Every run starts when the
// suite starts, side by side; each test waits for its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/Process.h"
#include "support/TestFiles.h"

using namespace kr::test;

namespace {

const std::string kCallPoints = KR_SOURCE_DIR "/tests/shell/files/callpoints.txt";
const std::string kPass = "24680";
const std::string kPhone = "01614960123";

std::vector<std::string> rowsOf(const std::string& text) {
    std::vector<std::string> rows;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);  // the title carries the controller's serial number
    while (std::getline(in, line)) rows.push_back(line);
    return rows;
}

std::string fullCallPoints() {
    std::string s = "KY-REN\tSER:102345\tERASE\tTower\r\nGROUP\tID\tNAME\tSMS\tMATCH\tALERT\tDIAL1\tRING1\tTIMES1\tMEDIA1\r\n";
    for (int i = 1; i <= 2000; ++i)
        s += std::to_string(1 + i / 100) + "\t" + std::to_string(1000 + i) + "\tFlat " + std::to_string(i) +
             "\t0\t0\t0\t0161" + std::to_string(4960000 + i) + "\t30\tALL\tA\r\n";
    return s + "END\r\n";
}

struct Command {
    int code = -1;
    std::string out, err;
    std::string file;  // @out.txt when written
};

struct CallRun {
    std::vector<Command> commands;
    std::string simLog;  // the simulator's byte log
};

struct Scenario {
    std::vector<std::string> sim;                    // modem and fault options
    std::string method;                              // gsm or landline
    std::vector<std::vector<std::string>> commands;  // "@out.txt" and "@full.txt" are files of the run
};

CallRun run(const Scenario& sc) {
    CallRun r;
    TempDir dir;
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + dir.path.string(), "HOME=" + dir.path.string(),
                                         kFastEngineClock};
    writeBytes(dir.path / "full.txt", fullCallPoints());
    std::vector<std::string> simArgs = {"--passcode", kPass, "--firmware", "3.120", "-v"};
    simArgs.insert(simArgs.end(), sc.sim.begin(), sc.sim.end());
    SimProcess sim(kSimProgram, simArgs, ProcessOptions().withEnv(env).withDeadline(600s));
    if (sim.path().empty()) return r;
    for (const auto& command : sc.commands) {
        std::vector<std::string> args = {kCtlProgram, "--method", sc.method, "--phone", kPhone,
                                         "-p",        sim.path(), "-c",      kPass};
        for (auto a : command) args.push_back(a[0] == '@' ? (dir.path / a.substr(1)).string() : a);
        const RunResult res = kr::test::run(args, ProcessOptions().withEnv(env).withDeadline(300s));
        Command c{res.code, res.out, res.err, {}};
        if (std::filesystem::exists(dir.path / "out.txt")) {
            c.file = readBytes(dir.path / "out.txt");
            std::filesystem::remove(dir.path / "out.txt");
        }
        r.commands.push_back(std::move(c));
    }
    sim.stop();
    r.simLog = sim.process().err();
    return r;
}

const std::map<std::string, Scenario>& scenarios() {
    static const std::map<std::string, Scenario> all = {
        {"gsm round",
         {{"--pc-modem", "sim800"},
          "gsm",
          {{"upload", "callpoints", "-i", kCallPoints}, {"download", "callpoints", "-o", "@out.txt"}, {"info"}}}},
        {"landline round",
         {{"--pc-modem", "landline"},
          "landline",
          {{"upload", "callpoints", "-i", kCallPoints}, {"verify", "callpoints", "-i", kCallPoints}}}},
        {"busy", {{"--pc-modem", "sim800", "--pc-modem-busy"}, "gsm", {{"info"}}}},
        {"mute", {{"--pc-modem", "sim800", "--pc-modem-mute"}, "gsm", {{"info"}}}},
        {"no answer", {{"--pc-modem", "landline", "--pc-modem-no-answer"}, "landline", {{"info"}}}},
        {"carrier lost", {{"--pc-modem", "sim7600", "--pc-modem-carrier-lost-after", "4000"}, "gsm",
                          {{"upload", "callpoints", "-i", "@full.txt"}}}},
        {"no hangup answer", {{"--pc-modem", "landline", "--pc-modem-ignore-hangup"}, "landline", {{"info"}}}},
    };
    return all;
}

std::shared_future<CallRun> start(const std::string& name) {
    static std::map<std::string, std::shared_future<CallRun>> runs;
    auto it = runs.find(name);
    if (it == runs.end()) it = runs.emplace(name, std::async(std::launch::async, run, scenarios().at(name)).share()).first;
    return it->second;
}

const CallRun& result(const std::string& name) { return start(name).get(); }

int count(const std::string& text, const std::string& needle) {
    int n = 0;
    for (auto p = text.find(needle); p != std::string::npos; p = text.find(needle, p + needle.size())) ++n;
    return n;
}

bool modemSaw(const CallRun& r, const std::string& what) { return r.simLog.find("modem: " + what + "\n") != std::string::npos; }

// Every call the modem made has ended, and the port was closed.
bool noCallLeft(const CallRun& r) {
    return count(r.simLog, "modem: call up") == count(r.simLog, "modem: call ended") &&
           r.simLog.find("client gone") != std::string::npos;
}

// The modem's view of the end of a data call: the escape, then ATH, and the call ended.
bool hungUp(const CallRun& r) {
    return count(r.simLog, "modem: call up") > 0 && modemSaw(r, "escape to command mode") && modemSaw(r, "ATH") &&
           noCallLeft(r);
}

class ModemEndToEnd : public ::testing::Test {
protected:
    // A run of the whole suite starts every scenario side by side; a test run on its own
    // (as ctest runs each) starts only the scenario it looks at.
    static void SetUpTestSuite() {
        if (::testing::GTEST_FLAG(filter) != "*") return;
        for (const auto& [name, sc] : scenarios()) start(name);
    }
};

TEST_F(ModemEndToEnd, GsmDataCallUploadsDownloadsAndHangsUp) {
    const CallRun& r = result("gsm round");
    ASSERT_EQ(r.commands.size(), 3u);
    for (const auto& c : r.commands) ASSERT_EQ(c.code, 0) << c.err;
    EXPECT_NE(r.commands[0].out.find("Uploaded"), std::string::npos) << r.commands[0].out;
    EXPECT_EQ(rowsOf(r.commands[1].file), rowsOf(readBytes(kCallPoints)));
    EXPECT_TRUE(modemSaw(r, "AT+CBST=71,0,1"));
    EXPECT_TRUE(modemSaw(r, "ATD" + kPhone));
    EXPECT_EQ(count(r.simLog, "modem: call up"), 3);  // one call per command
    EXPECT_TRUE(hungUp(r));
}

TEST_F(ModemEndToEnd, LandlineDialsThePasscodeAndVerifies) {
    const CallRun& r = result("landline round");
    ASSERT_EQ(r.commands.size(), 2u);
    for (const auto& c : r.commands) ASSERT_EQ(c.code, 0) << c.err;
    EXPECT_TRUE(modemSaw(r, "ATDT" + kPhone + ";"));
    EXPECT_TRUE(modemSaw(r, "ATDT" + kPass));
    EXPECT_TRUE(hungUp(r));
}

TEST_F(ModemEndToEnd, FailuresExitOneWithTheReasonAndNoCallUp) {
    const std::vector<std::pair<std::string, std::string>> cases{{"busy", "busy line"},
                                                                 {"mute", "no response to modem init"},
                                                                 {"no answer", "no carrier from the remote modem"},
                                                                 {"carrier lost", "connection"}};
    for (const auto& [name, reason] : cases) {
        SCOPED_TRACE(name);
        const CallRun& r = result(name);
        ASSERT_EQ(r.commands.size(), 1u);
        EXPECT_EQ(r.commands[0].code, 1) << r.commands[0].out << r.commands[0].err;
        EXPECT_NE(r.commands[0].err.find(reason), std::string::npos) << r.commands[0].err;
        EXPECT_EQ(r.commands[0].out.find("Uploaded"), std::string::npos);
        EXPECT_TRUE(noCallLeft(r));
    }
}

TEST_F(ModemEndToEnd, AnUnansweredHangupStillEndsTheSession) {
    const CallRun& r = result("no hangup answer");
    ASSERT_EQ(r.commands.size(), 1u);
    EXPECT_EQ(r.commands[0].code, 0) << r.commands[0].err;
    EXPECT_TRUE(modemSaw(r, "ATH"));
    // The port's close is the modem's DTR drop: the call ends there.
    EXPECT_TRUE(noCallLeft(r));
}

TEST(ModemCommandLine, RefusesANumberTheModemCannotDialBeforeAnythingIsSent) {
    TempDir dir;
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + dir.path.string(), "HOME=" + dir.path.string()};
    for (const std::string phone : {"0161;ATH", "0161 496", "+44(161)"}) {
        SCOPED_TRACE(phone);
        const RunResult r = run({kCtlProgram, "--method", "gsm", "--phone", phone, "-p", "/dev/null", "-c", kPass, "info"},
                                ProcessOptions().withEnv(env).withDeadline(30s));
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_NE(r.err.find("refused"), std::string::npos) << r.err;
    }
    const RunResult r = run({kCtlProgram, "--method", "landline", "--phone", kPhone, "-p", "/dev/null", "-c", "12;34", "info"},
                            ProcessOptions().withEnv(env).withDeadline(30s));
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("passcode refused"), std::string::npos) << r.err;
}

}  // namespace

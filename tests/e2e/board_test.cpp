// `kyrenctl board ...` against `kyren-sim --board ...` on a pseudo-terminal: each dialogue
// of a production board with the real programs. Every run starts at once; each test waits
// for its own. The engine's clock runs faster: several runs wait out a time-out, and none
// measures time.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/SimScenario.h"

using namespace kr::test;

namespace {

// The same passcode goes to every run. TestImagesRunWithoutLoginAndPass asserts that the "d pass"
// log never contains it, so its absence shows that no login took place.
const std::string kPass = "13579";

// Each scenario gets a TempDir of its own, local to this call, so runs started side by side never
// share a directory. Every scenario uses the same passcode and the same engine-clock option; only
// its simulator arguments and commands differ.
std::vector<CtlRun> scenario(const SimScenario& s) {
    TempDir dir;
    return runAgainstSim(dir.path.string(), kPass, s.simArgs, s.commands, {}, {kFastEngineClock});
}

// Each single-command scenario lists one of these two lists, so it yields exactly one CtlRun. The
// tests check this with ASSERT_EQ(size, 1) before indexing.
const std::vector<std::string> kDfile = {"board", "dfile"};
const std::vector<std::string> kEfile = {"board", "efile"};

// Tests look up results by these names. A scenario's commands run in order against one simulator,
// so later commands see what earlier ones left. In "blank board", init-serial "12a" is refused
// first, the login reads the self-test word, and init-serial 120042 initialises the board and
// restarts it. flash-serial, model, dfsec1 and time then meet a controller, and the last
// init-serial finds the board no longer blank.
const std::map<std::string, SimScenario> kScenarios = {
    {"d pass", {{"--board", "d", "--board-dots", "5", "--board-split"}, {kDfile}}},
    {"d fail", {{"--board", "d", "--board-result", "fail"}, {kDfile}}},
    {"d detect", {{"--board", "d", "--board-result", "detect"}, {kDfile}}},
    {"d erase", {{"--board", "d", "--board-result", "erase"}, {kDfile}}},
    {"d flash", {{"--board", "d", "--board-result", "flash"}, {kDfile}}},
    {"e pass", {{"--board", "e", "--board-max", "120", "--board-dots", "4"}, {kEfile}}},
    {"e fail", {{"--board", "e", "--board-result", "fail"}, {kEfile}}},
    {"e no result", {{"--board", "e", "--board-no-result", "--board-dots", "2"}, {kEfile}}},
    {"no board", {{"--board", "none"}, {kDfile}}},
    {"blank board",
     {{"--board", "run-blank", "--diag", "524288", "--init-dot-ms", "2"},
       {{"board", "init-serial", "12a"},
        {"board", "login", "--blank"},
        {"board", "init-serial", "120042"},
        {"board", "flash-serial"},
        {"board", "model", "--set", "7"},
        {"board", "dfsec1"},
        {"board", "time"},
        {"board", "init-serial", "555"}}}},
    {"faulty controller",
     {{"--no-dfsec1", "--model-ignored"}, {{"board", "login"}, {"board", "dfsec1"}, {"board", "model", "--set", "9"}}}},
    {"blank flash serial",
     {{"--board", "run-blank", "--flash-serial", "990011"}, {{"board", "flash-serial", "--blank"}}}},
    {"revision 69", {{"--firmware", "3.69"}, {{"board", "time"}}}},
    {"init stall", {{"--board", "run-blank", "--init-stall", "--init-dot-ms", "2"}, {{"board", "init-serial", "777"}}}},
};

// This is a function-local static, built on the first call. The start-up hook and every test
// therefore reach the same ScenarioRuns, whichever of them calls first.
ScenarioRuns<std::vector<CtlRun>>& runs() {
    static ScenarioRuns<std::vector<CtlRun>> r(kScenarios, scenario);
    return r;
}

// The pointer's initialiser runs during static initialisation, so the lambda is handed over before
// any test body runs. startAll then sets every scenario going together.
const auto* const kStartAll = startBeforeTheFirstTest([] { runs().startAll(); });

// This is a plain substring test, so an empty part always matches.
bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// The simulator's flags come back in the report: "--board-dots 5" gives "5 dots", and "--board-max
// 120" with "--board-dots 4" gives "120 announced, 4 dots".
TEST(BoardE2E, TestImagesRunWithoutLoginAndPass) {
    const auto& d = runs().get("d pass");
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].code, 0) << d[0].err;
    EXPECT_EQ(d[0].out, "D file passed (250 announced, 5 dots)\n");
    EXPECT_TRUE(has(d[0].log, "<0D>D:1<0D>")) << d[0].log;
    EXPECT_FALSE(has(d[0].log, kPass)) << d[0].log;  // no login
    const auto& e = runs().get("e pass");
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].code, 0) << e[0].err;
    EXPECT_EQ(e[0].out, "E file passed (120 announced, 4 dots)\n");
}

// Each failing scenario must exit with 1, leave stdout empty, and carry its reason on stderr. The
// "no board" scenario expects the raw "ERR: no response" text passed through.
TEST(BoardE2E, EachFailureOfATestImageIsReportedWithExitOne) {
    const std::map<std::string, std::string> expected = {
        {"d fail", "D file failed: the test image's run failed"},
        {"d detect", "D file failed: the D file did not detect the voice chip"},
        {"d erase", "D file failed: the D file could not erase the voice chip"},
        {"d flash", "D file failed: the D file could not flash the voice chip"},
        {"e fail", "E file failed: the test image's run failed"},
        {"e no result", "E file failed: the test image's run failed, or it stopped answering"},
        {"no board", "D file failed: ERR: no response from D file"},
    };
    for (const auto& [name, text] : expected) {
        // Every check in the loop sits on the same lines, so the trace names the scenario whose
        // expectation failed.
        SCOPED_TRACE(name);
        const auto& r = runs().get(name);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].code, 1);
        EXPECT_EQ(r[0].out, "");
        EXPECT_TRUE(has(r[0].err, text)) << r[0].err;
    }
}

TEST(BoardE2E, BlankBoardReportsItsSelfTestWordTakesItsSerialAndIsThenAController) {
    const auto& c = runs().get("blank board");
    // There are eight commands, so there are eight results, in the order kScenarios lists them.
    ASSERT_EQ(c.size(), 8u);
    EXPECT_EQ(c[0].code, 2);  // refused before the lead is opened
    EXPECT_EQ(c[0].log, "");
    EXPECT_EQ(c[1].code, 0) << c[1].err;
    // The word from "--diag 524288" is printed in decimal and in hex: 524288 = 2^19 = 0x80000.
    EXPECT_TRUE(has(c[1].out, "self-test word 524288 (0x80000)")) << c[1].out;
    EXPECT_EQ(c[2].code, 0) << c[2].err;
    // The serial is the one given by the second init-serial (120042), not the refused "12a".
    EXPECT_TRUE(has(c[2].out, "Serial number 120042 given; memory initialised (71 units)")) << c[2].out;
    EXPECT_TRUE(has(c[2].log, "OK: restart after memory initialisation")) << c[2].log;
    // Restarted, it logs in as a controller that holds the serial number it was given.
    EXPECT_EQ(c[3].code, 0) << c[3].err;
    EXPECT_EQ(c[3].out, "Flash serial number: 120042\n");
    EXPECT_EQ(c[4].code, 0) << c[4].err;
    EXPECT_EQ(c[4].out, "Model: 7\n");
    EXPECT_TRUE(has(c[4].log, "23<0D>7<0D>")) << c[4].log;
    EXPECT_EQ(c[5].code, 0) << c[5].err;
    EXPECT_TRUE(has(c[5].out, "DFSEC1: ")) << c[5].out;
    EXPECT_EQ(c[6].code, 0) << c[6].err;
    EXPECT_TRUE(has(c[6].out, "Time: ")) << c[6].out;
    // The firmware is 3.82: the time goes with its seconds.
    EXPECT_TRUE(has(c[6].log, "OK: time set (with seconds)")) << c[6].log;
    // Exit 1 here contrasts with the 2 of c[0]. This refusal comes from the board's state ("not
    // blank"), not from checking the argument.
    EXPECT_EQ(c[7].code, 1);
    EXPECT_TRUE(has(c[7].err, "the board is not blank")) << c[7].err;
}

// The firmware is set to 3.69, one revision below the 3.82 of "blank board".
TEST(BoardE2E, BeforeRevision70TheTimeIsSetWithoutSeconds) {
    const auto& c = runs().get("revision 69");
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].code, 0) << c[0].err;
    // The log line may end in either line ending, so both are accepted. The next check makes sure
    // the seconds form appears nowhere.
    EXPECT_TRUE(has(c[0].log, "OK: time set\n") || has(c[0].log, "OK: time set\r")) << c[0].log;
    EXPECT_FALSE(has(c[0].log, "with seconds")) << c[0].log;
}

// "--no-dfsec1" and "--model-ignored" leave the login working (serial 123456), but the later two
// commands fail with exit 1. The model read back is 12, not the 9 just set.
TEST(BoardE2E, AFinishedControllerLogsInButAMissingDfsec1AndAModelNotTakenFail) {
    const auto& c = runs().get("faulty controller");
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].code, 0) << c[0].err;
    EXPECT_TRUE(has(c[0].out, "; serial number 123456\n")) << c[0].out;
    EXPECT_EQ(c[1].code, 1);
    EXPECT_EQ(c[1].out, "");
    EXPECT_TRUE(has(c[1].err, "held no DFSEC1 line")) << c[1].err;
    EXPECT_EQ(c[2].code, 1);
    EXPECT_TRUE(has(c[2].err, "the controller reads back model 12 after 9 was set")) << c[2].err;
}

// "--flash-serial 990011" comes back unchanged from a board that reports itself as uninitialised
// in the log.
TEST(BoardE2E, ABlankBoardTellsTheSerialNumberHeldInItsFlash) {
    const auto& c = runs().get("blank flash serial");
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].code, 0) << c[0].err;
    EXPECT_EQ(c[0].out, "Flash serial number: 990011\n");
    EXPECT_TRUE(has(c[0].log, "OK: connected (uninitialised)")) << c[0].log;
}

// "--init-stall" stops the initialisation part-way. The command fails with exit 1, and the
// simulator logs its time-out.
TEST(BoardE2E, AnInitialisationThatStopsHalfWayFails) {
    const auto& c = runs().get("init stall");
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].code, 1);
    EXPECT_TRUE(has(c[0].err, "did not finish initialising its memory")) << c[0].err;
    EXPECT_TRUE(has(c[0].log, "ERR: memory initialisation timeout")) << c[0].log;
}

}  // namespace

// `kyrenctl can scan` and `kyrenctl can move` against `kyren-sim`'s CAN bus on a
// pseudo-terminal paced like J1 at 9600 baud: the real programs and real time. The runs
// start side by side when the suite starts; each test waits for its own.
#include <gtest/gtest.h>

#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "support/Process.h"
#include "support/SimScenario.h"
#include "support/TestFiles.h"

using namespace kr::test;

namespace {

const std::string kSim = kSimProgram;
const std::string kCtl = kCtlProgram;
const std::string kPass = "13579";

// One simulated controller (9600 baud line) and kyrenctl commands against it, in order.
std::vector<RunResult> scenario(std::vector<std::string> simArgs, std::vector<std::vector<std::string>> commands) {
    std::vector<RunResult> out;
    TempDir dir;
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + dir.path.string(), "HOME=" + dir.path.string()};
    simArgs.insert(simArgs.begin(), {"--passcode", kPass, "--line-rate", "873"});
    SimProcess sim(kSim, simArgs, ProcessOptions().withEnv(env));
    if (sim.path().empty()) {
        ADD_FAILURE() << "kyren-sim did not start: " << sim.process().err();
        return out;
    }
    for (auto& c : commands) {
        std::vector<std::string> args = {kCtl, "-p", sim.path(), "-b", "9600", "-c", kPass};
        args.insert(args.end(), c.begin(), c.end());
        out.push_back(kr::test::run(args, ProcessOptions().withEnv(env)));
    }
    sim.stop();
    return out;
}

std::future<std::vector<RunResult>> start(std::vector<std::string> simArgs, std::vector<std::vector<std::string>> commands) {
    return std::async(std::launch::async, scenario, std::move(simArgs), std::move(commands));
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Each scenario starts when a test first asks for it; a run of the whole program starts
// them all at once, before the first test, so that they overlap. A test run on its own
// (as ctest runs each) starts only its own scenario.
using Run = std::shared_future<std::vector<RunResult>>;
const Run& full() {
    static const Run r = start({"--can-modules", "40"}, {{"can", "scan"}, {"can", "scan", "--json"}});
    return r;
}
const Run& moves() {
    static const Run r = start({}, {{"can", "move", "--from", "1:0", "--to", "2:1"},
                                    {"can", "move", "--from", "1:0", "--to", "3:7"},
                                    {"can", "scan"}});
    return r;
}
const Run& faults() {
    static const Run r = start({"--can-duplicate", "--can-lose-reply", "10"}, {{"can", "scan"}});
    return r;
}
const Run& damaged() {
    static const Run r = start({"--can-bad-crc", "3"}, {{"can", "scan"}});
    return r;
}
const auto* const kStartAll = startBeforeTheFirstTest([] { full(), moves(), faults(), damaged(); });

TEST(CanE2E, FullBusOfFortyModules) {
    const auto r = full().get();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].code, 0) << r[0].err;
    const auto l = lines(r[0].out);
    ASSERT_EQ(l.size(), 41u) << r[0].out;
    EXPECT_EQ(l[0], "No.  CAN ID  Panel  Index  Type  H/W  PCB  F/W     Device description");
    EXPECT_NE(r[0].out.find("Switch inputs (buttons/codepad)"), std::string::npos);
    EXPECT_NE(r[0].out.find("Tavro LCD char 2L x 16C"), std::string::npos);
    EXPECT_EQ(count(r[0].out, "CLASH"), 0);
    EXPECT_EQ(r[1].code, 0) << r[1].err;
    EXPECT_EQ(count(r[1].out, "\"no\":"), 40);
}

TEST(CanE2E, ClashRefusedThenAllowedMoveCarriedOutAndSeen) {
    const auto r = moves().get();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].code, 2);
    EXPECT_NE(r[0].out.find("Index 0 -> 1: Err: this would cause duplicate\nIDs on current system"), std::string::npos)
        << r[0].out;
    EXPECT_NE(r[0].err.find("move refused"), std::string::npos);
    EXPECT_EQ(r[0].out.find("changed."), std::string::npos);

    EXPECT_EQ(r[1].code, 0) << r[1].err;
    EXPECT_NE(r[1].out.find("Index 0 -> 7: Index 7 is normally reserved for Norvix"), std::string::npos) << r[1].out;
    EXPECT_NE(r[1].out.find("Device panel number changed.\nDevice index number changed."), std::string::npos);

    EXPECT_EQ(r[2].code, 0) << r[2].err;
    EXPECT_NE(r[2].out.find(" 035f    3      7      13    1 "), std::string::npos) << r[2].out;
    EXPECT_EQ(r[2].out.find(" 0348 "), std::string::npos) << "nothing answers from the old identifier";
}

TEST(CanE2E, LostOrDamagedRepliesFailClearly) {
    const auto f = faults().get();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].code, 1);
    EXPECT_NE(f[0].err.find("kyrenctl: CAN bus scan failed: no reply to filter request"), std::string::npos) << f[0].err;
    EXPECT_EQ(count(f[0].out, "CLASH"), 2) << f[0].out;
    EXPECT_NE(f[0].out.find("Warning: there appear to be conflicting devices on this CANbus"), std::string::npos);

    const auto d = damaged().get();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].code, 1);
    EXPECT_NE(d[0].err.find("damaged frame was dropped"), std::string::npos) << d[0].err;
}

}  // namespace

// `kyrenctl dtag configure` against `kyren-sim`'s display tags on a pseudo-terminal: a Tavro
// LCD is switched to a tag, four tags are pressed over two panels, and the call points and
// panel offsets end up on the simulated controller; a tag that is never pressed ends the run
// at its time-out with the controller left out of pass-through.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/Process.h"
#include "support/SimScenario.h"
#include "support/TestFiles.h"

using namespace kr::test;

namespace {

const std::string kPass = "31415";

constexpr const char* kBus =
    "9 42 1 1.00 0 4\n"   // a Tavro LCD in LCD mode
    "13 43 1 1.00 0 1\n"  // display tags
    "13 43 1 1.00 0 2\n"
    "13 43 1 1.00 0 3\n"
    "13 1 3 1.05 5 0\n";  // a keypad, left alone

// `files` sees the runs while the folder still exists (to read the files they wrote).
std::vector<CtlRun> scenario(std::vector<std::string> simArgs, const std::vector<std::vector<std::string>>& commands,
                             const std::function<void(TempDir&, std::vector<CtlRun>&)>& files = {}) {
    TempDir dir;
    writeBytes(dir.path / "bus.txt", kBus);
    simArgs.insert(simArgs.end(), {"--can-bus", "@/bus.txt"});
    auto runs = runAgainstSim(dir.path.string(), kPass, simArgs, commands, {}, {kFastEngineClock});
    if (files && runs.size() == commands.size()) files(dir, runs);
    return runs;
}

TEST(DtagE2E, TwoPanelsBroughtIntoService) {
    const auto r = scenario({}, {{"dtag", "configure", "--tags-per-panel", "1=2", "--tags-per-panel", "2=2", "--yes"},
                                 {"ee", "get", "CPOFFSET2"},
                                 {"ee", "get", "CPOFFSET3"},
                                 {"download", "callpoints", "-o", "@/cp.txt"},
                                 {"can", "scan", "--json"}});
    ASSERT_EQ(r.size(), 5u);
    for (const auto& c : r) ASSERT_EQ(c.code, 0) << c.err << c.out;
    const std::string& out = r[0].out;
    EXPECT_NE(out.find("Tavro LCDCs to switch to Dtags: 1"), std::string::npos) << out;
    EXPECT_NE(out.find("press the next tag: panel 2 index 1"), std::string::npos) << out;
    EXPECT_NE(out.find("panel 1: 2 tags assigned"), std::string::npos) << out;
    EXPECT_NE(out.find("panel 2: 2 tags assigned"), std::string::npos) << out;
    EXPECT_NE(out.find("panel offsets written: 0,0,2,4,0,0,0,0"), std::string::npos) << out;
    EXPECT_EQ(r[1].out, "2\n");
    EXPECT_EQ(r[2].out, "4\n");
    EXPECT_NE(r[3].out.find("4 call points"), std::string::npos) << r[3].out;
    // The tags now answer from the panels and indexes they took.
    std::set<std::pair<int, int>> places;
    const auto scan = nlohmann::json::parse(r[4].out);
    for (const auto& m : scan["modules"])
        if (m["hw"] == 43) places.insert({m["panel"].get<int>(), m["index"].get<int>()});
    EXPECT_EQ(places, (std::set<std::pair<int, int>>{{1, 0}, {1, 1}, {2, 0}, {2, 1}})) << r[4].out;
}

// A controller holding a site's call points: the run counts them first and, without
// --replace-call-points, stops before anything is sent (--yes does not cover it); with it,
// the tags' call points replace them.
TEST(DtagE2E, SiteCallPointsReplacedOnlyWhenAsked) {
    const std::vector<std::string> configure = {"dtag", "configure", "--tags-per-panel", "1=2", "--yes"};
    std::vector<std::string> replace = configure;
    replace.push_back("--replace-call-points");
    const auto r = scenario({"--call-points", KR_SOURCE_DIR "/tests/shell/files/callpoints.txt"},
                            {{"download", "callpoints", "-o", "@/before.txt"},
                             configure,
                             {"download", "callpoints", "-o", "@/after.txt"},
                             {"can", "scan", "--json"},
                             replace,
                             {"download", "callpoints", "-o", "@/tags.txt"}},
                            [](TempDir& dir, std::vector<CtlRun>& runs) {
                                runs[0].out = readBytes(dir.path / "before.txt");
                                runs[2].out = readBytes(dir.path / "after.txt");
                                runs[5].out = readBytes(dir.path / "tags.txt");
                            });
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[1].code, 2) << r[1].out << r[1].err;
    EXPECT_NE(r[1].err.find("The controller holds 5 call points"), std::string::npos) << r[1].err;
    EXPECT_NE(r[1].err.find("--replace-call-points"), std::string::npos) << r[1].err;
    EXPECT_EQ(r[1].out.find("Connecting to CANbus"), std::string::npos) << r[1].out;
    EXPECT_EQ(r[2].code, 0) << r[2].err;
    EXPECT_EQ(r[2].out, r[0].out);
    // Nothing reached the bus: the Tavro LCD is still in LCD mode.
    EXPECT_NE(r[3].out.find("\"hw\": 42"), std::string::npos) << r[3].out;

    EXPECT_EQ(r[4].code, 0) << r[4].out << r[4].err;
    EXPECT_NE(r[4].out.find("The controller holds 5 call points; the display tags' call points will replace them"),
              std::string::npos)
        << r[4].out;
    // Four tags on the bus, two given to panel 1: the assignment ends with panel 1.
    EXPECT_NE(r[4].out.find("panel 1: 2 tags assigned"), std::string::npos) << r[4].out;
    EXPECT_EQ(r[4].out.find("panel 2:"), std::string::npos) << r[4].out;
    EXPECT_NE(r[4].out.find("Login ok"), std::string::npos) << r[4].out;
    EXPECT_EQ(r[4].out.find("Already logged in"), std::string::npos) << r[4].out;
    EXPECT_EQ(r[5].out.find("Flat 1"), std::string::npos) << r[5].out;
    EXPECT_NE(r[5].out.find("Button:  2"), std::string::npos) << r[5].out;
}

TEST(DtagE2E, TagNeverPressedTimesOut) {
    const auto r = scenario({"--dtag-unpressed", "2"},
                            {{"dtag", "configure", "--tags-per-panel", "1=7", "--timeout", "8", "--yes"}, {"info"}});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].code, 1) << r[0].out;
    EXPECT_NE(r[0].err.find("stopped at assign tags: - Assign tags timeout -"), std::string::npos) << r[0].err;
    EXPECT_NE(r[0].out.find("call points made: 3 (uploaded)"), std::string::npos) << r[0].out;
    EXPECT_EQ(r[1].code, 0) << r[1].err;  // the controller was left in its menu
}

TEST(DtagE2E, SwitchedDisplayThatNeverComesBack) {
    TempDir dir;
    writeBytes(dir.path / "bus.txt", "9 42 1 1.00 0 4\n");
    const auto r = runAgainstSim(dir.path.string(), kPass, {"--can-bus", "@/bus.txt", "--dtag-no-return"},
                                 {{"dtag", "configure", "--yes"}, {"info"}}, {}, {kFastEngineClock});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].code, 1) << r[0].out;
    EXPECT_NE(r[0].err.find("stopped at list after switch: Err: no Dtags to config"), std::string::npos) << r[0].err;
    EXPECT_NE(r[0].out.find("call points made: 0"), std::string::npos) << r[0].out;
    EXPECT_EQ(r[1].code, 0) << r[1].err;
}

}  // namespace

// `kyrenctl netscan` against `kyren-sim`: the PC's SIM800 modem and the controller's GSM
// module (through the J1 pass-through) list their cells; noise lines are no cells, a scan
// with none heard exits 3 and a module that refuses the scan exits 1.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/SimScenario.h"

using namespace kr::test;

namespace {

// Given as the passcode to runAgainstSim in every scenario below.
const std::string kPass = "24680";

// Each call makes its own TempDir and hands its path to runAgainstSim, so scenarios running side
// by side never share a directory.
std::vector<CtlRun> scenario(const SimScenario& s) {
    TempDir dir;
    return runAgainstSim(dir.path.string(), kPass, s.simArgs, s.commands);
}

// The tests fetch these by key. Each controller scenario runs info after netscan, so a zero exit
// from info shows the controller answered once the scan through the module was over.
const std::map<std::string, SimScenario> kScenarios = {
    {"pc modem", {{"--pc-modem", "sim800", "--pc-modem-netscan-garbage"}, {{"netscan", "--via", "pc-modem", "--json"}}}},
    {"pc modem hears nothing",
     {{"--pc-modem", "sim800", "--pc-modem-netscan-cells", "0"}, {{"netscan", "--via", "pc-modem"}}}},
    {"controller", {{"--gsm-netscan-cells", "2"}, {{"netscan", "--via", "controller"}, {"info"}}}},
    {"controller refuses", {{"--gsm-error-command", "AT+CNETSCAN=1"}, {{"netscan", "--via", "controller"}, {"info"}}}},
};

ScenarioRuns<std::vector<CtlRun>>& runs() {
    static ScenarioRuns<std::vector<CtlRun>> r(kScenarios, scenario);
    return r;
}
// The pointer is kept only so that its initializer runs; the lambda asks runs() to start every
// scenario in kScenarios.
const auto* const kStartAll = startBeforeTheFirstTest([] { runs().startAll(); });

TEST(NetScanE2E, PcModemListsItsCellsAndNoiseIsNoCell) {
    const auto& c = runs().get("pc modem");
    ASSERT_EQ(c.size(), 1u);
    ASSERT_EQ(c[0].code, 0) << c[0].err << c[0].log;
    // The --json output is one document. The simulator also sent noise lines, yet exactly three
    // cells come back, so the noise produced no entries.
    const auto j = nlohmann::json::parse(c[0].out);
    ASSERT_EQ(j["cells"].size(), 3u);
    EXPECT_EQ(j["cells"][0]["operator"], "Vodafone UK");
    EXPECT_EQ(j["cells"][0]["cell"], "1A2B");
    EXPECT_EQ(j["cells"][0]["bsic"], "003F");
    EXPECT_EQ(j["cells"][2]["rxlev"], 41);
    EXPECT_NE(c[0].log.find("OK: network scan started"), std::string::npos);

    const auto& none = runs().get("pc modem hears nothing");
    ASSERT_EQ(none.size(), 1u);
    // No cell heard means exit code 3 and nothing at all on stdout, not an empty list.
    EXPECT_EQ(none[0].code, 3) << none[0].err;
    EXPECT_TRUE(none[0].out.empty());
}

TEST(NetScanE2E, ControllerModuleThroughThePassThrough) {
    const auto& c = runs().get("controller");
    ASSERT_EQ(c.size(), 2u);
    ASSERT_EQ(c[0].code, 0) << c[0].err << c[0].log;
    // The text form gives one line per cell, with fields separated by two spaces. There are two
    // lines because the simulator was given two cells.
    EXPECT_EQ(c[0].out,
              "Vodafone UK  MCC 234  MNC 15  Rxlev 30  Cell 1A2B  Arfcn 12  LAC 1234  BSIC 003F\n"
              "O2 - UK  MCC 234  MNC 10  Rxlev 22  Cell 0C41  Arfcn 75  LAC 2310  BSIC 0011\n");
    EXPECT_EQ(c[1].code, 0) << c[1].err;  // the module was left: the controller answers again

    const auto& refused = runs().get("controller refuses");
    ASSERT_EQ(refused.size(), 2u);
    // The module's ERROR to AT+CNETSCAN=1 ends this command with code 1. The info that follows
    // still exits 0.
    EXPECT_EQ(refused[0].code, 1);
    EXPECT_NE(refused[0].err.find("answered ERROR, or nothing, to the network scan"), std::string::npos)
        << refused[0].err;
    EXPECT_NE(refused[0].log.find("ERR: could not set network scan type"), std::string::npos);
    EXPECT_EQ(refused[1].code, 0) << refused[1].err;
}

}  // namespace

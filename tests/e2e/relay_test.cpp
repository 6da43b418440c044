// `kyrenctl relay|ee|gi` against `kyren-sim` on a pseudo-terminal: the real programs and
// real time. A run is one simulated controller and kyrenctl commands against it, in order.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "support/Process.h"
#include "support/TestFiles.h"

using namespace kr::test;

namespace {

const std::string kPass = "24680";

struct Command {
    int code = -1;
    std::string out, err;
};

std::vector<Command> scenario(std::vector<std::string> simArgs, const std::vector<std::vector<std::string>>& commands) {
    std::vector<Command> done;
    TempDir dir;
    const std::string d = dir.path.string();
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + d, "HOME=" + d, kFastEngineClock};
    simArgs.insert(simArgs.begin(), {"--passcode", kPass, "--gi-period-ms", "200", "--firmware", "3.121"});
    SimProcess sim(kSimProgram, simArgs, ProcessOptions().withEnv(env));
    if (sim.path().empty()) {
        ADD_FAILURE() << "kyren-sim did not start: " << sim.process().err();
        return done;
    }
    for (const auto& c : commands) {
        std::vector<std::string> args = {kCtlProgram, "-p", sim.path(), "-b", "115200", "-c", kPass};
        args.insert(args.end(), c.begin(), c.end());
        const RunResult r = run(args, ProcessOptions().withEnv(env).withDeadline(std::chrono::seconds(90)));
        done.push_back({r.code, r.out, r.err});
    }
    sim.stop();
    return done;
}

TEST(RelayE2E, ListOperateEeAndMonitor) {
    const auto r = scenario({}, {{"relay", "list", "--json"},
                                 {"relay", "operate", "0:2:A", "latch"},
                                 {"relay", "list", "--json"},
                                 {"ee", "set", "TAGOFFSET", "-7"},
                                 {"ee", "get", "TAGOFFSET"},
                                 {"gi", "monitor", "--seconds", "2"},
                                 {"relay", "set", "0:1:B", "--override", "40000"}});
    ASSERT_EQ(r.size(), 7u);
    for (std::size_t i = 0; i + 1 < r.size(); ++i) ASSERT_EQ(r[i].code, 0) << i << ": " << r[i].err;

    const auto before = nlohmann::json::parse(r[0].out);
    ASSERT_EQ(before["panels"].size(), 2u);
    EXPECT_EQ(before["panels"][0]["panel"], 0);
    EXPECT_EQ(before["panels"][0]["slots"], 2);
    ASSERT_EQ(before["relays"].size(), 4u);  // the dual relay module gives sides A and B
    EXPECT_EQ(before["relays"][1]["side"], "B");
    EXPECT_EQ(before["relays"][2]["type_name"], "Latching relay");
    EXPECT_EQ(before["relays"][2]["contact"], "idle");

    EXPECT_NE(r[1].out.find("latched (1)"), std::string::npos) << r[1].out;
    const auto after = nlohmann::json::parse(r[2].out);
    EXPECT_EQ(after["relays"][2]["contact"], "latched");

    EXPECT_EQ(r[4].out, "-7\n");

    int readings = 0;
    for (std::size_t at = 0; (at = r[5].out.find('\n', at)) != std::string::npos; ++at) ++readings;
    EXPECT_GE(readings, 3) << r[5].out;
    EXPECT_NE(r[5].out.find("#~B D"), std::string::npos);

    EXPECT_EQ(r[6].code, 2);  // beyond 31999 seconds: refused before anything is sent
}

// The monitoring decoded: input 11 changes with every reading, the engineer's changes reach
// the controller and come back in its readings, and a relay operated shows in them.
TEST(RelayE2E, GateInterrogatorMonitorJson) {
    const auto r = scenario({}, {{"gi", "input", "12", "--observe", "off", "--name", "Side gate"},
                                 {"gi", "relay", "1", "latch"},
                                 {"gi", "monitor", "--seconds", "2", "--json"},
                                 {"gi", "input", "10", "--observe", "on"},
                                 {"gi", "relay", "5", "pulse"},
                                 {"gi", "input", "11", "--name", "a\"b"},
                                 {"gi", "input", "35", "--observe", "off"}});
    ASSERT_EQ(r.size(), 7u);
    // An input the controller never reports: watched for, then refused with nothing set.
    EXPECT_EQ(r[6].code, 2) << r[6].out << r[6].err;
    EXPECT_NE(r[6].err.find("input 35 (panel 3, input 5) is not among the inputs the controller reports"),
              std::string::npos)
        << r[6].err;
    EXPECT_EQ(r[6].out, "");
    for (std::size_t i = 0; i < 3; ++i) ASSERT_EQ(r[i].code, 0) << i << ": " << r[i].err;
    for (std::size_t i = 3; i < 6; ++i) EXPECT_EQ(r[i].code, 2) << i;  // refused, nothing sent

    std::vector<nlohmann::json> updates;
    std::size_t from = 0;
    for (std::size_t at; (at = r[2].out.find('\n', from)) != std::string::npos; from = at + 1)
        updates.push_back(nlohmann::json::parse(r[2].out.substr(from, at - from)));
    ASSERT_GE(updates.size(), 3u) << r[2].out;
    std::vector<bool> states11;
    for (const auto& u : updates) {
        ASSERT_EQ(u["inputs"].size(), 3u) << u.dump();
        const auto& in11 = u["inputs"][0];
        EXPECT_EQ(in11["number"], 11);
        EXPECT_EQ(in11["name"], "Gate 1");
        states11.push_back(in11["active"].get<bool>());
        EXPECT_EQ(u["inputs"][1]["name"], "Side gate");
        EXPECT_EQ(u["inputs"][1]["observed"], false);
        EXPECT_EQ(u["state"], "active");
    }
    EXPECT_NE(states11[0], states11[1]);
    const auto& relays = updates.back()["relays"];
    ASSERT_EQ(relays.size(), 4u) << relays.dump();  // dual relay A and B, latching relay, power relay
    EXPECT_EQ(relays[0]["number"], 1);
    EXPECT_EQ(relays[0]["on"], true);
    EXPECT_EQ(relays[1]["side"], "B");
    EXPECT_EQ(relays[3]["number"], 21);
}

TEST(RelayE2E, FaultsAreFailures) {
    // A module that never answers: the engine's time-out ends the connection.
    const auto silent = scenario({"--relay-silent-module", "2:0"}, {{"relay", "list"}});
    ASSERT_EQ(silent.size(), 1u);
    EXPECT_EQ(silent[0].code, 1);
    EXPECT_NE(silent[0].err.find("connection ended"), std::string::npos) << silent[0].err;

    // Answers without their code: reported, and the link is kept (the logout succeeds).
    const auto bad = scenario({"--relay-malformed", "--gi-garbage"},
                              {{"relay", "list"}, {"ee", "get", "NOSUCH"}, {"gi", "monitor", "--seconds", "1"}});
    ASSERT_EQ(bad.size(), 3u);
    EXPECT_EQ(bad[0].code, 1);
    EXPECT_NE(bad[0].err.find("missing or malformed"), std::string::npos) << bad[0].err;
    EXPECT_EQ(bad[1].code, 1);
    EXPECT_EQ(bad[2].code, 0) << bad[2].err;
    EXPECT_EQ(bad[2].out.find("Q#~"), std::string::npos);  // garbage is not passed off as a reading
    EXPECT_NE(bad[2].err.find("garbled"), std::string::npos);
}

}  // namespace

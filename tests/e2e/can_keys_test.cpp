// `kyrenctl can keys|touch|leds|beep|subtype` against `kyren-sim`'s keypads on a
// pseudo-terminal paced like J1 at 9600 baud: one scenario of writes, refusals and reads,
// and one with a lost reply. Each command leaves pass-through and logs out.
#include <gtest/gtest.h>

#include <future>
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

constexpr const char* kBus =
    "13 1 3 1.05 1 0\n"   // keypad with 8 call inputs, sub-type group 1 / 51
    "13 45 1 1.00 1 1\n"  // norvix mkII: rows from 2, beeper
    "13 6 1 1.02 1 3\n"   // touch
    "13 27 1 1.00 1 4\n"; // indicator LEDs

// A key-code file: the norvix keypad's first row (module row 1) and its last key.
constexpr const char* kKeyFile =
    "KY-REN\tSER:102345\t\tMain Street\r\n"
    "DEVICE\tKEYIN\tKEYROW\tKEYCOL\tOPCODE\tOPNUM\tKEYNAME\r\n"
    "45\tMATRIX\t1\t0\t10\t03\tTRADE\r\n"
    "45\tMATRIX\t5\t2\t03\t07\tGROUP 7\r\n"
    "END\r\n";

std::vector<RunResult> scenario(std::vector<std::string> simArgs, std::vector<std::vector<std::string>> commands) {
    std::vector<RunResult> out;
    TempDir dir;
    writeBytes(dir.path / "bus.txt", kBus);
    writeBytes(dir.path / "keys.txt", kKeyFile);
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + dir.path.string(), "HOME=" + dir.path.string()};
    simArgs.insert(simArgs.begin(), {"--passcode", kPass, "--line-rate", "873", "--can-bus", (dir.path / "bus.txt").string()});
    SimProcess sim(kSim, simArgs, ProcessOptions().withEnv(env));
    if (sim.path().empty()) {
        ADD_FAILURE() << "kyren-sim did not start: " << sim.process().err();
        return out;
    }
    for (auto& c : commands) {
        std::vector<std::string> args = {kCtl, "-p", sim.path(), "-b", "9600", "-c", kPass};
        for (std::string& a : c)
            if (a == "@keys") a = (dir.path / "keys.txt").string();
        args.insert(args.end(), c.begin(), c.end());
        out.push_back(kr::test::run(args, ProcessOptions().withEnv(env)));
    }
    sim.stop();
    return out;
}

using Run = std::shared_future<std::vector<RunResult>>;
using Commands = std::vector<std::vector<std::string>>;
// Three groups, each against a controller of its own and side by side (each command takes
// seconds at 9600 baud); their results in the order listed.
const Run& work() {
    static const Run r = std::async(std::launch::async, [] {
        auto group = [](Commands c) { return std::async(std::launch::async, scenario, std::vector<std::string>{}, std::move(c)); };
        auto keys = group({{"can", "keys", "1:0", "--set", "2=CALL 12", "--json"},
                           {"can", "keys", "1:0", "--set", "2=CALL 300"},
                           {"can", "keys", "1:1", "--load", "@keys"},
                           {"can", "keys", "1:0", "--load", "@keys"},
                           {"can", "keys", "1:0", "--json"}});
        auto panel = group({{"can", "touch", "1:3", "--sensitivity", "120", "--gain", "7,3=2.5"},
                            {"can", "touch", "1:3", "--separation", "51"},
                            {"can", "leds", "1:4", "--led", "2", "--mode", "blink", "--period", "500"},
                            {"can", "beep", "1:1"}});
        auto subtype = group({{"can", "subtype", "1:0", "--to", "4"}, {"can", "subtype", "1:0", "--to", "51"}});
        std::vector<RunResult> all;
        for (auto* g : {&keys, &panel, &subtype})
            for (auto& one : g->get()) all.push_back(std::move(one));
        return all;
    }).share();
    return r;
}
const Run& lost() {
    // Four modules' five scan replies each, then the third reply to the key chain.
    static const Run r = std::async(std::launch::async, scenario, std::vector<std::string>{"--can-lose-reply", "23"},
                                    std::vector<std::vector<std::string>>{{"can", "keys", "1:0"}, {"can", "keys", "1:0"}});
    return r;
}
const Run& presses() {
    static const Run r = std::async(std::launch::async, scenario, std::vector<std::string>{"--can-key-press", "400"},
                                    std::vector<std::vector<std::string>>{{"can", "keys", "1:1", "--watch", "2"}});
    return r;
}
const auto* const kStartAll = startBeforeTheFirstTest([] { work(), lost(), presses(); });

TEST(CanKeysE2E, WritesRefusalsAndReadsOfEachGroup) {
    const auto r = work().get();
    ASSERT_EQ(r.size(), 11u);
    // keys: the write is answered and the whole keypad printed as JSON.
    EXPECT_EQ(r[0].code, 0) << r[0].err;
    EXPECT_NE(r[0].out.find("\"input\": 2,\n      \"name\": \"CALL 12\",\n      \"number\": 12,\n      \"opcode\": 1"),
              std::string::npos)
        << r[0].out;
    EXPECT_EQ(r[1].code, 2);
    EXPECT_NE(r[1].err.find("\"CALL 300\" is not a key name"), std::string::npos) << r[1].err;
    // A loaded file lands on the keypad's own rows.
    EXPECT_EQ(r[2].code, 0) << r[2].err;
    EXPECT_NE(r[2].out.find("15 key codes of "), std::string::npos) << r[2].out;
    EXPECT_EQ(r[2].err, "") << "the file was saved from the keypad's own version";
    EXPECT_NE(r[2].out.find("Row 2 Col 1         10      03      TRADE"), std::string::npos) << r[2].out;
    EXPECT_NE(r[2].out.find("Row 6 Col 3         03      07      GROUP 7"), std::string::npos) << r[2].out;
    // A file of another layout (rows from 2, no call inputs) is refused: the keypad with
    // call inputs keeps every code, the one written above included.
    EXPECT_EQ(r[3].code, 2) << r[3].out;
    EXPECT_NE(r[3].err.find("saved from hardware version 45"), std::string::npos) << r[3].err;
    EXPECT_NE(r[3].err.find("(version 1)"), std::string::npos) << r[3].err;
    EXPECT_EQ(r[4].code, 0) << r[4].err;
    const auto keysOf = [](const std::string& json) { return json.substr(0, json.find("\"module\"")); };
    EXPECT_EQ(keysOf(r[4].out), keysOf(r[0].out));
    // touch: set and read back; out of range refused with nothing sent.
    EXPECT_EQ(r[5].code, 0) << r[5].err;
    EXPECT_NE(r[5].out.find("Sensitivity: 120 (5 to 150)"), std::string::npos) << r[5].out;
    EXPECT_NE(r[5].out.find("Gains row 7: 1.00 1.00 2.50"), std::string::npos) << r[5].out;
    EXPECT_EQ(r[6].code, 2);
    EXPECT_NE(r[6].err.find("is 1 to 50; 51 is out of range"), std::string::npos) << r[6].err;
    // leds and beep.
    EXPECT_EQ(r[7].code, 0) << r[7].err;
    EXPECT_NE(r[7].out.find("LED 2 (door open): blink, lit"), std::string::npos) << r[7].out;
    EXPECT_EQ(r[8].code, 0) << r[8].err;
    EXPECT_NE(r[8].out.find("Beep sent"), std::string::npos);
    // subtype: outside the group refused; inside it changed and seen by the scan.
    EXPECT_EQ(r[9].code, 2);
    EXPECT_NE(r[9].err.find("can be set to sub-type 1 or 51 only"), std::string::npos) << r[9].err;
    EXPECT_EQ(r[10].code, 0) << r[10].err;
    EXPECT_NE(r[10].out.find("Sub-type now 51: Sub Type 51: QF-KEY-17 keypad"), std::string::npos) << r[10].out;
}

TEST(CanKeysE2E, LostReplyFailsNamingTheModuleAndTheLinkIsLeftUsable) {
    const auto r = lost().get();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].code, 1);
    EXPECT_NE(r[0].err.find("no reply from module Switch inputs (buttons/codepad) (ID 0348) to the read of call input 3"),
              std::string::npos)
        << r[0].err;
    // The controller was handed back at its PC menu: the next command works.
    EXPECT_EQ(r[1].code, 0) << r[1].err;
    EXPECT_NE(r[1].out.find("Input 8             04      01      INPUT 1"), std::string::npos) << r[1].out;
}

TEST(CanKeysE2E, LiveKeyPressesOfTheOpenModuleOnly) {
    const auto r = presses().get();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].code, 0) << r[0].err;
    // The norvix keypad's first key; the other keypads press theirs too, unseen.
    EXPECT_NE(r[0].out.find("Key pressed: 1 (02, 31)\nKey released: 1 (02, 31)"), std::string::npos) << r[0].out;
    EXPECT_EQ(r[0].out.find("CALL 1"), std::string::npos) << r[0].out;
}

}  // namespace

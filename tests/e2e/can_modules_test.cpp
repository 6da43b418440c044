// `kyrenctl can light|contrast|audio|relays|relay|din-test|rfid` against `kyren-sim`'s CAN
// bus on a pseudo-terminal paced like J1 at 9600 baud: one run of commands per group, and a
// lost reply that fails the command, names the module and still leaves the pass-through.
#include <gtest/gtest.h>

#include <fstream>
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
// The same passcode goes to the simulator as "--passcode" and to every kyrenctl run as "-c".
const std::string kPass = "13579";

// Keypad 1:0, display 1:1, router with pots 1:2, relay board (revision 7) 1:3, DIN relay
// board 1:4, RFID reader 2:0.
const char* const kBus =
    "13 1 3 1.05 1 0\n"
    "9 46 1 2.00 1 1\n"
    "7 26 3 1.02 1 2\n"
    "15 33 3 1.07 1 3\n"
    "15 34 1 1.00 1 4\n"
    "5 15 1 1.00 2 0\n";

// Each call brings up its own simulator with its own temporary directory and bus file, so
// scenarios run in parallel share nothing. The commands run one after another against that one
// simulator, so each sees the state earlier ones left.
std::vector<RunResult> scenario(std::vector<std::string> simArgs, std::vector<std::vector<std::string>> commands) {
    std::vector<RunResult> out;
    TempDir dir;
    const std::string bus = (dir.path / "bus.txt").string();
    // The temporary ofstream is destroyed at the end of this statement, which flushes and closes
    // the file before the simulator is started.
    std::ofstream(bus) << kBus;
    // Both the simulator and each kyrenctl run get these variables. Any settings looked up through
    // them therefore land in the temporary directory.
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + dir.path.string(), "HOME=" + dir.path.string()};
    // The fixed arguments go in front, so a scenario's own arguments follow them.
    simArgs.insert(simArgs.begin(), {"--passcode", kPass, "--line-rate", "873", "--can-bus", bus});
    SimProcess sim(kSim, simArgs, ProcessOptions().withEnv(env));
    // An empty pseudo-terminal path means the simulator never came up. The empty result then fails
    // each test's ASSERT_EQ on the size before anything is indexed.
    if (sim.path().empty()) {
        ADD_FAILURE() << "kyren-sim did not start: " << sim.process().err();
        return out;
    }
    for (auto& c : commands) {
        // Each listed command is put after "can", so the lists below omit it.
        std::vector<std::string> args = {kCtl, "-p", sim.path(), "-b", "9600", "-c", kPass, "can"};
        args.insert(args.end(), c.begin(), c.end());
        out.push_back(kr::test::run(args, ProcessOptions().withEnv(env)));
    }
    // The simulator is stopped only after every command of the scenario has finished.
    sim.stop();
    return out;
}

using Run = std::shared_future<std::vector<RunResult>>;
Run start(std::vector<std::string> simArgs, std::vector<std::vector<std::string>> commands) {
    // std::launch::async starts the scenario on its own thread at once. share() lets several tests
    // wait on one result: rfid() is read by two tests.
    return std::async(std::launch::async, scenario, std::move(simArgs), std::move(commands)).share();
}

// This is a substring test; an empty "what" always matches.
bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

using Commands = std::vector<std::vector<std::string>>;
// Groups of commands, each against a controller of its own and side by side (each command
// takes seconds at 9600 baud); the results in the order the groups list them.
Run inParallel(std::vector<Commands> groups) {
    // Every group is started before any get(), so the groups overlap even though they are
    // collected in list order. Results are appended group by group. In lightsAndAudio, the light
    // command is r[0], contrast is r[1], the two audio commands are r[2] and r[3], and the light
    // on 1:3 is r[4].
    return std::async(std::launch::async, [groups = std::move(groups)] {
               std::vector<Run> runs;
               for (const auto& g : groups) runs.push_back(start({}, g));
               std::vector<RunResult> all;
               for (auto& r : runs)
                   for (const auto& one : r.get()) all.push_back(one);
               return all;
           })
        .share();
}

const Run& lightsAndAudio() {
    // Group four aims "light" at 1:3, the relay board, so that a module without light channels is
    // refused.
    static const Run r = inParallel({{{"light", "1:0", "--channel", "5", "--level", "150", "--keep"}},
                                     {{"contrast", "1:1", "--level", "30", "--keep"}},
                                     {{"audio", "1:2", "--route", "on", "--mic-level", "7", "--tone", "2", "--seconds", "1"},
                                      {"audio", "1:2", "--mic-level", "12"}},
                                     {{"light", "1:3"}}});
    return r;
}
// The two commands of group two share a controller, so "relays --json" reads back the 300 and 45
// that the command before it wrote.
const Run& relays() {
    static const Run r = inParallel({{{"relay", "1:3", "2:A", "pulse"}},
                                     {{"relay", "1:3", "1:B", "--pulse-time", "300", "--latch-time", "45", "--retrigger", "on"},
                                      {"relays", "1:3", "--json"}},
                                     {{"din-test", "1:3"}},
                                     {{"din-test", "1:4"}}});
    return r;
}
// The DIN board is found only once the controller's CAN side started afresh: on the third
// entry of the pass-through (found), or never within the test's three lists.
const Run& dinLate() {
    // Here the two scenarios run one after the other, because each get() returns before the next
    // start(). Entry 3 gives r[0]; entry 4 gives r[1]. at(0) throws if that scenario returned no
    // results, and get() rethrows the exception in the test.
    static const Run r = std::async(std::launch::async, [] {
                             std::vector<RunResult> all = start({"--can-din-from-entry", "3"}, {{"din-test", "1:4"}}).get();
                             all.push_back(start({"--can-din-from-entry", "4"}, {{"din-test", "1:4"}}).get().at(0));
                             return all;
                         }).share();
    return r;
}
const Run& rfid() {
    // All five commands share one reader. The "rf=on" run therefore still shows the gain of 1000
    // set before it, and the last two are refused on range alone.
    static const Run r = start(
        {}, {{"rfid", "2:0", "--monitor", "2", "--sampling", "auto", "--test", "on"},
             {"rfid", "2:0", "--set", "gain=1000", "--set", "low-pass=3kHz", "--set", "high-pass=160Hz", "--set",
              "hysteresis=on", "--set", "rf=off", "--set", "stop-time=700", "--set", "logic0-time=300", "--set",
              "logic1-time=400", "--set", "low-field-time=3", "--set", "phase=12"},
             {"rfid", "2:0", "--set", "rf=on"},
             {"rfid", "2:0", "--set", "stop-time=65536"},
             {"rfid", "2:0", "--set", "gain=300"}});
    return r;
}
// Six identity and 24 filter replies list the bus; the 31st is the board's slot count.
const Run& lost() {
    // A second "relays" run on the same simulator shows whether the link still works after the
    // lost reply.
    static const Run r = start({"--can-lose-reply", "31"}, {{"relays", "1:3"}, {"relays", "1:3"}});
    return r;
}
// Calling each accessor creates its static future, which starts its thread, so every scenario is
// under way before the first test. The comma operator discards the values.
const auto* const kStartAll = startBeforeTheFirstTest([] { lightsAndAudio(), relays(), rfid(), lost(), dinLate(); });

TEST(CanModulesE2E, LightsContrastAndAudio) {
    const auto r = lightsAndAudio().get();
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0].code, 0) << r[0].err;
    EXPECT_TRUE(has(r[0].out, "Channel 5 written and kept")) << r[0].out;
    EXPECT_TRUE(has(r[0].out, "5        backlight   key row 0 col 0 red              on (200)")) << r[0].out;

    EXPECT_EQ(r[1].code, 0) << r[1].err;
    EXPECT_TRUE(has(r[1].out, "Contrast: 30")) << r[1].out;

    EXPECT_EQ(r[2].code, 0) << r[2].err;
    EXPECT_TRUE(has(r[2].out, "Tone 2 \"Ringing (repeat)\" played and stopped")) << r[2].out;
    EXPECT_TRUE(has(r[2].out, "Route: on\nMic: on\nMic level: 7\nSpeaker pot: 600 (indicator 5)\n"
                              "Mic pot: 1200 (indicator 9)")) << r[2].out;

    // Exit 2 marks a refused argument: mic level 12 is outside 0 to 9.
    EXPECT_EQ(r[3].code, 2);
    EXPECT_TRUE(has(r[3].err, "--mic-level is 0 to 9")) << r[3].err;
    EXPECT_EQ(r[4].code, 2) << "a relay board has no lights";
    EXPECT_TRUE(has(r[4].err, "has no light channels")) << r[4].err;
}

TEST(CanModulesE2E, RelayBoardActionsAndTheDinTest) {
    const auto r = relays().get();
    ASSERT_EQ(r.size(), 5u);
    // Slot 2 holds a latching relay, so "pulse" is refused with exit 2 before anything is written.
    EXPECT_EQ(r[0].code, 2);
    EXPECT_TRUE(has(r[0].err, "slot 2 is a latching relay: it cannot pulse")) << r[0].err;

    EXPECT_EQ(r[1].code, 0) << r[1].err;
    EXPECT_TRUE(has(r[1].out, "Slot 1 relay B: pulse time 300 s\nSlot 1 relay B: latch time 45 min\n"
                              "Slot 1 relay B: maximum latch retrigger on")) << r[1].out;

    EXPECT_EQ(r[2].code, 0) << r[2].err;
    EXPECT_TRUE(has(r[2].out, "\"name\": \"Dual opto relay \"")) << r[2].out;
    EXPECT_TRUE(has(r[2].out, "\"latchTime\": 45")) << r[2].out;
    EXPECT_TRUE(has(r[2].out, "\"pulseTime\": 300")) << r[2].out;
    EXPECT_TRUE(has(r[2].out, "\"name\": \"Latching relay\"")) << r[2].out;

    // The board at 1:3 is not a DIN relay board, so "din-test" refuses it and prints no Pulse
    // lines.
    EXPECT_EQ(r[3].code, 2);
    EXPECT_TRUE(has(r[3].err, "is not a DIN relay board (relay board of version 34): nothing was pulsed")) << r[3].err;
    EXPECT_FALSE(has(r[3].out, "Pulse"));

    EXPECT_EQ(r[4].code, 0) << r[4].err;
    EXPECT_TRUE(has(r[4].out, "Pulse slot 1 relay A\nPulse slot 2 relay A\nPulse slot 3 relay A\n"
                              "Pulse slot 3 relay B\nPulse slot 4 relay A\nDIN relay test done")) << r[4].out;
}

// With "--can-din-from-entry 3", the first two lists miss the board and the third finds it. That
// gives exactly two "leaving the CAN bus and listing again" lines. With 4, all three lists miss
// it, and the command fails without pulsing.
TEST(CanModulesE2E, DinTestLeavesTheBusBetweenItsLists) {
    const auto r = dinLate().get();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].code, 0) << r[0].err;
    int again = 0;
    for (std::size_t at = r[0].out.find("leaving the CAN bus and listing again"); at != std::string::npos;
         at = r[0].out.find("leaving the CAN bus and listing again", at + 1))
        ++again;
    EXPECT_EQ(again, 2) << r[0].out;
    EXPECT_TRUE(has(r[0].out, "DIN relay test done")) << r[0].out;
    EXPECT_NE(r[1].code, 0) << r[1].out;
    EXPECT_TRUE(has(r[1].err, "no module at panel 1 index 4")) << r[1].err;
    EXPECT_FALSE(has(r[1].out, "Pulse")) << r[1].out;
}

TEST(CanModulesE2E, RfidReaderMonitor) {
    const auto r = rfid().get();
    ASSERT_EQ(r.size(), 5u);
    // The first read-out is followed by one each second for "--monitor 2". That gives three
    // "Phase:" lines.
    EXPECT_EQ(r[0].code, 0) << r[0].err;
    EXPECT_TRUE(has(r[0].out, "Page 0: 5 (gain 200, high-pass 40Hz, low-pass 6kHz)")) << r[0].out;
    EXPECT_TRUE(has(r[0].out, "Manual sampling: auto")) << r[0].out;
    EXPECT_TRUE(has(r[0].out, "Phase: 21 (118.125 degrees)  Sampling: 18  Antenna: ok\n"
                              "Phase: 22 (123.750 degrees)")) << r[0].out;
    int lines = 0;
    for (std::size_t at = r[0].out.find("Phase:"); at != std::string::npos; at = r[0].out.find("Phase:", at + 1)) ++lines;
    EXPECT_EQ(lines, 3) << "the first read-out and one a second for 2 s";
}

// Every reader setting is written and read back; RF enable rewrites page 1 with only its
// bit changed; values out of range are refused before anything is sent.
TEST(CanModulesE2E, RfidReaderSettingsWrittenAndReadBack) {
    const auto r = rfid().get();
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[1].code, 0) << r[1].err;
    EXPECT_TRUE(has(r[1].out, "Page 0: e (gain 1000, high-pass 160Hz, low-pass 3kHz)")) << r[1].out;
    EXPECT_TRUE(has(r[1].out, "Page 1: 3 (hysteresis on, RF disabled)")) << r[1].out;
    EXPECT_TRUE(has(r[1].out, "Stop time: 700  Logic-0 time: 300  Logic-1 time: 400  Low-field time: 3")) << r[1].out;
    EXPECT_TRUE(has(r[1].out, "Manual sampling: 12")) << r[1].out;
    EXPECT_EQ(r[2].code, 0) << r[2].err;
    EXPECT_TRUE(has(r[2].out, "Page 1: 2 (hysteresis on, RF enabled)")) << r[2].out;
    EXPECT_TRUE(has(r[2].out, "Page 0: e (gain 1000")) << r[2].out;
    // Both out-of-range settings exit with 2 and print nothing on stdout, so no read-back took
    // place.
    for (std::size_t i : {3u, 4u}) {
        EXPECT_EQ(r[i].code, 2) << r[i].out;
        EXPECT_EQ(r[i].out, "");
    }
    EXPECT_TRUE(has(r[3].err, "stop-time is 0 to 65535")) << r[3].err;
    EXPECT_TRUE(has(r[4].err, "gain takes 100, 200, 500 or 1000")) << r[4].err;
}

TEST(CanModulesE2E, LostReplyFailsNamingTheModuleAndLeavesThePassThrough) {
    const auto r = lost().get();
    ASSERT_EQ(r.size(), 2u);
    // The lost 31st reply makes the first run fail with exit 1. The second run, against the same
    // simulator, must succeed and list the latching relay.
    EXPECT_EQ(r[0].code, 1);
    EXPECT_TRUE(has(r[0].err, "no reply from module Relay/Input")) << r[0].err;
    EXPECT_TRUE(has(r[0].err, "to the request for its slot count")) << r[0].err;
    EXPECT_EQ(r[1].code, 0) << "the controller is back at its menus: " << r[1].err;
    EXPECT_TRUE(has(r[1].out, "Latching relay")) << r[1].out;
}

}  // namespace

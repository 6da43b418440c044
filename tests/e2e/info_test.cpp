// `kyrenctl info` and `kyrenctl set-clock` against `kyren-sim` on a pseudo-terminal: the
// real programs and real time. Every run starts when the suite starts, side by side; each
// test waits for its own. A run is one simulated controller and one or more kyrenctl
// commands against it, in order.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/Process.h"
#include "support/TestFiles.h"

using namespace kr::test;

namespace {

const std::string kSim = kSimProgram;
const std::string kCtl = kCtlProgram;
const std::string kPass = "24680";

struct Command {
    int code = -1;
    std::string out, err, log;
};

struct SimRun {
    std::vector<Command> commands;
    std::string simErr;
};

// Starts a simulated controller with simArgs, runs each of the kyrenctl command lines in
// turn against it (with an empty settings folder), then stops the controller.
SimRun scenario(std::vector<std::string> simArgs, std::vector<std::vector<std::string>> commands, bool fastClock) {
    SimRun run;
    TempDir dir;
    std::vector<std::string> env = {"XDG_CONFIG_HOME=" + dir.path.string(), "HOME=" + dir.path.string()};
    if (fastClock) env.push_back(kFastEngineClock);
    simArgs.insert(simArgs.begin(), {"--passcode", kPass});
    SimProcess sim(kSim, simArgs, ProcessOptions().withEnv(env));
    if (sim.path().empty()) {
        run.simErr = sim.process().err();
        return run;
    }
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const std::string log = (dir.path / ("ctl" + std::to_string(i) + ".log")).string();
        std::vector<std::string> args = {kCtl, "--log-file", log, "-p", sim.path(), "-c", kPass};
        args.insert(args.end(), commands[i].begin(), commands[i].end());
        const RunResult r = kr::test::run(args, ProcessOptions().withEnv(env));
        run.commands.push_back({r.code, r.out, r.err, readBytes(log)});
    }
    sim.stop();
    run.simErr = sim.process().err();
    return run;
}

// "Name: value" lines into a map; a line without ": " is kept under its whole text.
std::map<std::string, std::string> fields(const std::string& out) {
    std::map<std::string, std::string> m;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        const auto at = line.find(": ");
        m[line.substr(0, at)] = at == std::string::npos ? std::string() : line.substr(at + 2);
    }
    return m;
}

// A controller with every reading set on the command line.
std::vector<std::string> fullController(const std::string& firmware) {
    return {"--serial", "987654", "--firmware", firmware, "--pcb", "KR-MB9", "--tts", "2.1",
            "--modem-model", "SIMCOM_SIM7600G-H", "--modem-firmware", "LE20B04", "--imei", "861234567890123",
            "--sim-id", "8944110000000000099", "--bridge", "GSM bridge rev B", "--module-type", "KR-GSM7",
            "--clock", "2031-05-17 10:20:30", "--active-tps", "259", "--in-tps", "17", "--voltages",
            "13.75/11.98", "--temperature", "31.5C", "--humidity", "61%", "--gsm-operator", "EE",
            "--rssi", "-85dBm (2)", "--cp-in-use", "1999", "--ic-in-use", "1300", "--ec-in-use", "0",
            "--disp-msgs", "64", "--product-model", "7"};
}

const std::vector<std::string> kInfo = {"info"};

struct Scenario {
    std::vector<std::string> sim;
    std::vector<std::vector<std::string>> commands;
    bool fastClock = false;  // the run ends in a time-out: kFastEngineClock
};

const std::map<std::string, Scenario>& scenarios() {
    static const std::map<std::string, Scenario> all = [] {
        std::vector<std::string> landline = fullController("3.94");
        for (const auto& [option, value] : std::map<std::string, std::string>{
                 {"--bridge", "Landline"}, {"--module-type", ""}, {"--humidity", ""}, {"--temperature", "N/A"}}) {
            for (std::size_t i = 0; i + 1 < landline.size(); ++i)
                if (landline[i] == option) landline[i + 1] = value;
        }
        landline.insert(landline.end(), {"--modem", ""});
        const std::vector<std::string> setFixed = {"set-clock", "--time", "2031-05-17 10:20:30"};
        std::map<std::string, Scenario> m;
        for (const char* fw : {"3.82", "3.83", "3.81", "3.80", "2.94", "4.10"}) m[fw] = {fullController(fw), {kInfo}};
        m["landline"] = {landline, {kInfo}};
        m["clock 3.70"] = {{"--firmware", "3.70", "--clock", "2020-01-01 00:00:00"}, {setFixed, kInfo}};
        m["clock 3.69"] = {{"--firmware", "3.69", "--clock", "2020-01-01 00:00:00"}, {setFixed, kInfo}};
        m["clock now"] = {{"--clock", "2020-01-01 00:00:00"}, {{"set-clock"}}};
        m["clock bad"] = {{}, {{"set-clock", "--time", "2024-02-30 10:00:00"}}};
        m["silent"] = {{"--silent-after", "16"}, {kInfo}, true};
        return m;
    }();
    return all;
}

// Each test starts the runs it looks at side by side (ctest runs every test in a process
// of its own, so nothing is started for a test that does not need it).
class KyrenctlInfo : public ::testing::Test {
protected:
    void start(const std::vector<std::string>& names) {
        for (const auto& name : names) {
            const Scenario& sc = scenarios().at(name);
            runs_[name] = std::async(std::launch::async, scenario, sc.sim, sc.commands, sc.fastClock).share();
        }
    }
    SimRun get(const std::string& name) {
        if (!runs_.count(name)) start({name});
        return runs_.at(name).get();
    }
    static bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

    std::map<std::string, std::shared_future<SimRun>> runs_;
};

// What `info` prints for fullController(firmware) when the GSM queries are asked.
std::map<std::string, std::string> expectedFull(const std::string& firmware, const std::string& ver,
                                                const std::string& rev) {
    return {
        {"Serial number", "987654"},
        {"PCB", "KR-MB9"},
        {"Firmware", firmware},
        {"Firmware version", ver},
        {"Firmware revision", rev},
        {"TTS", "2.1"},
        {"Modem", "GSM"},
        {"Modem model", "SIMCOM_SIM7600G-H"},
        {"Modem type", "GSM"},
        {"Modem firmware", "LE20B04"},
        {"Modem IMEI", "861234567890123"},
        {"Modem SIM", "8944110000000000099"},
        {"Bridge", "GSM bridge rev B"},
        {"Telephony", "GSM"},
        {"Module type", "KR-GSM7"},
        {"Time and date", "10:20  Sat, 17/May/2031"},
        {"Time", "10:20"},
        {"Date", "17/05/2031"},
        {"Active time periods", "259"},
        {"In time periods", "17"},
        {"Voltages", "13.75/11.98"},
        {"Temperature", "31.5C"},
        {"Humidity", "61%"},
        {"GSM operator", "EE"},
        {"GSM signal", "-85dBm"},
        {"GSM bars", "2"},
        {"Call points in use", "1999"},
        {"Incoming numbers in use", "1300"},
        {"Entry codes in use", "0"},
        {"Display messages", "64"},
        {"Model number", "7"},
        {"DFSEC1", "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF"},
    };
}

std::map<std::string, std::string> withoutGsm(std::map<std::string, std::string> m) {
    m["GSM operator"] = m["GSM signal"] = m["GSM bars"] = "-";
    return m;
}

// The controller's clock runs while the programs start: the minute may have moved on.
void expectClockNear(std::map<std::string, std::string>& got, const std::string& time) {
    if (got["Time"] == "10:21") {
        got["Time"] = time;
        got["Time and date"].replace(0, 5, time);
    }
}

// Firmware thresholds of the GSM queries: version 3 or more and revision 82 or more.
TEST_F(KyrenctlInfo, PrintsEveryFieldOnEitherSideOfTheGsmFirmwareThreshold) {
    const struct {
        const char* run;
        const char* ver;
        const char* rev;
        bool gsm;
    } cases[] = {
        {"3.82", "3", "82", true},  {"3.83", "3", "83", true},   {"3.81", "3", "81", false},
        {"3.80", "3", "80", false}, {"2.94", "2", "94", false},  {"4.10", "4", "10", false},
    };
    for (const auto& c : cases) start({c.run});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.run);
        const SimRun r = get(c.run);
        ASSERT_EQ(r.commands.size(), 1u) << r.simErr;
        const Command& info = r.commands[0];
        EXPECT_EQ(info.code, 0) << info.err;
        auto got = fields(info.out);
        expectClockNear(got, "10:20");
        const auto want = expectedFull(c.run, c.ver, c.rev);
        EXPECT_EQ(got, c.gsm ? want : withoutGsm(want)) << info.out;
        // The engine asked the GSM questions exactly when it should.
        EXPECT_EQ(has(info.log, "OK: requesting GSM operator"), c.gsm);
    }
}

TEST_F(KyrenctlInfo, LandlineControllerWithoutOptionalReadings) {
    const SimRun r = get("landline");
    ASSERT_EQ(r.commands.size(), 1u);
    const Command& info = r.commands[0];
    EXPECT_EQ(info.code, 0) << info.err;
    auto got = fields(info.out);
    expectClockNear(got, "10:20");
    auto want = withoutGsm(expectedFull("3.94", "3", "94"));
    want["Bridge"] = "Landline";
    want["Telephony"] = "PSTN";
    want["Module type"] = want["Humidity"] = "-";
    want["Temperature"] = "N/A";
    for (const char* k : {"Modem", "Modem model", "Modem type", "Modem firmware", "Modem IMEI", "Modem SIM"})
        want[k] = "-";
    EXPECT_EQ(got, want) << info.out;
    EXPECT_TRUE(has(info.log, "OK: module type name not available")) << info.log;
}

// Revision 70 and later take the seconds; the clock is read back by set-clock and by a
// later info.
TEST_F(KyrenctlInfo, SetClockChangesTheControllersClockOnEitherSideOfRevision70) {
    start({"clock 3.70", "clock 3.69"});
    for (const char* run : {"clock 3.70", "clock 3.69"}) {
        SCOPED_TRACE(run);
        const SimRun r = get(run);
        ASSERT_EQ(r.commands.size(), 2u) << r.simErr;
        const Command& set = r.commands[0];
        EXPECT_EQ(set.code, 0) << set.err << set.log;
        EXPECT_TRUE(set.out == "Time: 10:20\nDate: 17/05/2031\n" || set.out == "Time: 10:21\nDate: 17/05/2031\n")
            << set.out;
        const bool seconds = std::string(run) == "clock 3.70";
        EXPECT_EQ(has(set.log, "<08><08><08><08><08>102030<0D>"), seconds) << set.log;
        EXPECT_EQ(has(set.log, "<08><08><08><08><08>10:20<0D>"), !seconds) << set.log;
        EXPECT_TRUE(has(set.log, "<08><08><08><08><08><08><08><08><08><08>17/05/2031<0D>")) << set.log;

        auto later = fields(r.commands[1].out);
        EXPECT_EQ(later["Date"], "17/05/2031");
        EXPECT_TRUE(later["Time"] == "10:20" || later["Time"] == "10:21") << later["Time"];
    }
}

// The PC's local time as minutes counted like a calendar without zones, so that a reading
// of the controller can be placed between two readings of the PC.
long localMinutes(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    return static_cast<long>(timegm(&local) / 60);
}

// "hh:mm" and "dd/mm/yyyy" as such minutes; -1 when they do not read.
long readMinutes(const std::string& time, const std::string& date) {
    std::tm tm{};
    char tail = 0;
    if (std::sscanf(time.c_str(), "%d:%d%c", &tm.tm_hour, &tm.tm_min, &tail) != 2 ||
        std::sscanf(date.c_str(), "%d/%d/%d%c", &tm.tm_mday, &tm.tm_mon, &tm.tm_year, &tail) != 3)
        return -1;
    tm.tm_mon -= 1;
    tm.tm_year -= 1900;
    return static_cast<long>(timegm(&tm) / 60);
}

// What the controller reads back lies between the PC's time before and after the run, as
// one instant, so the test holds when it runs across midnight.
TEST_F(KyrenctlInfo, SetClockDefaultsToThePcsLocalTime) {
    const long before = localMinutes(std::time(nullptr));
    const SimRun r = get("clock now");
    const long after = localMinutes(std::time(nullptr));
    ASSERT_EQ(r.commands.size(), 1u);
    const Command& set = r.commands[0];
    EXPECT_EQ(set.code, 0) << set.err;
    const auto got = fields(set.out);
    const long read = readMinutes(got.at("Time"), got.at("Date"));
    EXPECT_GE(read, before) << set.out;
    EXPECT_LE(read, after) << set.out;
}

TEST_F(KyrenctlInfo, FailuresHaveTheirExitCodes) {
    start({"clock bad", "silent"});
    const Command bad = get("clock bad").commands.at(0);
    EXPECT_EQ(bad.code, 2);
    EXPECT_TRUE(has(bad.err, "--time \"2024-02-30 10:00:00\" is not a date and time")) << bad.err;
    EXPECT_EQ(bad.out, "");

    // The controller stops answering in the middle of the information queries.
    const Command silent = get("silent").commands.at(0);
    EXPECT_EQ(silent.code, 1);
    EXPECT_EQ(silent.out, "");
    EXPECT_TRUE(has(silent.err, "kyrenctl: ")) << silent.err;
    EXPECT_TRUE(has(silent.log, "ERR: no response to")) << silent.log;
}

}  // namespace

// `kyrenctl info` and `kyrenctl set-clock` against `kyren-sim` on a pseudo-terminal: the
// real programs and real time. Every run starts when the suite starts, side by side; each
// test waits for its own. A run is one simulated controller and one or more kyrenctl
// commands against it, in order.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ShellCommand.h"
#include "support/TestFiles.h"

using namespace kr::test;

namespace {

const std::string kSim = KR_BINARY_DIR "/kyren-sim";
const std::string kCtl = KR_BINARY_DIR "/kyrenctl";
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
SimRun scenario(std::vector<std::string> simArgs, std::vector<std::vector<std::string>> commands) {
    SimRun run;
    char dirTemplate[] = "/tmp/kr_e2e_info_XXXXXX";
    if (!::mkdtemp(dirTemplate)) return run;
    const std::string dir = dirTemplate;
    const std::string env = "XDG_CONFIG_HOME=" + quoted(dir) + " HOME=" + quoted(dir);
    const std::string tty = dir + "/tty";

    const std::string simCmd = env + " " + quoted(kSim) + " --pty --link " + quoted(tty) + " --passcode " + kPass +
                               joined(simArgs) + " >/dev/null 2>" + quoted(dir + "/sim.err") + " & echo $! >" +
                               quoted(dir + "/sim.pid");
    if (std::system(simCmd.c_str()) != 0) return run;
    struct stat st {};
    for (int i = 0; i < 500 && ::lstat(tty.c_str(), &st) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    for (std::size_t i = 0; i < commands.size(); ++i) {
        Command c;
        const std::string base = dir + "/ctl" + std::to_string(i);
        const std::string ctlCmd = env + " " + quoted(kCtl) + " --log-file " + quoted(base + ".log") + " -p " +
                                   quoted(tty) + " -c " + kPass + joined(commands[i]) + " >" + quoted(base + ".out") +
                                   " 2>" + quoted(base + ".err");
        const int status = std::system(ctlCmd.c_str());
        c.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        c.out = readBytes(base + ".out");
        c.err = readBytes(base + ".err");
        c.log = readBytes(base + ".log");
        run.commands.push_back(std::move(c));
    }

    const pid_t sim = static_cast<pid_t>(std::atol(readBytes(dir + "/sim.pid").c_str()));
    if (sim > 0) ::kill(sim, SIGTERM);
    for (int i = 0; i < 500 && ::lstat(tty.c_str(), &st) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    run.simErr = readBytes(dir + "/sim.err");
    std::system(("rm -rf " + quoted(dir)).c_str());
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
        m["silent"] = {{"--silent-after", "16"}, {kInfo}};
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
            runs_[name] = std::async(std::launch::async, scenario, sc.sim, sc.commands).share();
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

TEST_F(KyrenctlInfo, SetClockDefaultsToThePcsLocalTime) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char today[16];
    std::strftime(today, sizeof today, "%d/%m/%Y", &local);
    const SimRun r = get("clock now");
    ASSERT_EQ(r.commands.size(), 1u);
    const Command& set = r.commands[0];
    EXPECT_EQ(set.code, 0) << set.err;
    const auto got = fields(set.out);
    EXPECT_EQ(got.at("Date"), today);  // (fails only when run across midnight)
    EXPECT_NE(got.at("Time"), "00:00");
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

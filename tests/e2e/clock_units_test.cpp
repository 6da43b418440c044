// kyrenctl clock-units against kyren-sim's GSM modem with clock units behind its data calls,
// on a pseudo-terminal in real time: a list with a good unit, a wrong pin and a silent unit
// gives each its result line and exit code 1; --save writes the readings back; a bad list is
// refused with its line before anything is dialled.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Process.h"
#include "support/TestFiles.h"

using namespace kr::test;

namespace {

const std::string kHeading = "Enable,Phone Number,Access Pin,Before,After\r\n";

struct ListRun {
    RunResult ctl;
    std::string saved;   // the list after the run
    std::string simLog;  // the simulated modem's command log
};

ListRun runList(const std::string& list, const std::vector<std::string>& extra = {}) {
    ListRun r;
    TempDir dir;
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + dir.path.string(), "HOME=" + dir.path.string(),
                                         kFastEngineClock};
    writeBytes(dir.path / "units.csv", list);
    SimProcess sim(kSimProgram,
                   {"--passcode", "24680", "--pc-modem", "sim7600", "-v", "--clock-unit", "0700900001:4321",
                    "--clock-unit", "0700900002:8765", "--clock-unit", "0700900003:1111:silent"},
                   ProcessOptions().withEnv(env).withDeadline(300s));
    if (sim.path().empty()) return r;
    std::vector<std::string> args = {kCtlProgram, "clock-units", (dir.path / "units.csv").string(), "-p", sim.path()};
    args.insert(args.end(), extra.begin(), extra.end());
    r.ctl = kr::test::run(args, ProcessOptions().withEnv(env).withDeadline(240s));
    r.saved = readBytes(dir.path / "units.csv");
    sim.stop();
    r.simLog = sim.process().err();
    return r;
}

TEST(ClockUnitsEndToEnd, GoodWrongPinAndSilentUnitsEachGetTheirResult) {
    const ListRun r = runList(kHeading + "1,0700900001,4321,,\r\n1,0700900002,9999,,\r\n0,0700900009,1,,\r\n"
                                     "1,0700900003,1111,,\r\n",
                          {"--save"});
    EXPECT_EQ(r.ctl.code, 1) << r.ctl.err;
    const std::vector<std::string> lines = [&] {
        std::vector<std::string> v;
        std::size_t at = 0;
        for (std::size_t nl; (nl = r.ctl.out.find('\n', at)) != std::string::npos; at = nl + 1)
            v.push_back(r.ctl.out.substr(at, nl - at));
        return v;
    }();
    ASSERT_EQ(lines.size(), 3u) << r.ctl.out;
    EXPECT_EQ(lines[0].rfind("0700900001: set (before 01/01/20 00:00, after ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "0700900002: not set: no response to Access Pin");
    EXPECT_EQ(lines[2], "0700900003: not set: no login prompt received");
    EXPECT_NE(r.ctl.err.find("clock unit 3/3: calling 0700900003"), std::string::npos) << r.ctl.err;
    // The unticked unit is never dialled; every call ends.
    EXPECT_EQ(r.simLog.find("ATD0700900009"), std::string::npos);
    EXPECT_NE(r.simLog.find("ATD0700900003"), std::string::npos);
    // Saved: the set unit unticked with its readings, the others ticked for the next run.
    EXPECT_EQ(r.saved.rfind(kHeading + "0,0700900001,4321,01/01/20 00:00,", 0), 0u) << r.saved;
    EXPECT_NE(r.saved.find("\r\n1,0700900002,9999,,\r\n0,0700900009,1,,\r\n1,0700900003,1111,,\r\n"), std::string::npos)
        << r.saved;
}

TEST(ClockUnitsEndToEnd, ABadListIsRefusedWithItsLineAndNothingIsDialled) {
    const ListRun r = runList(kHeading + "1,0700900001,4321,,\r\n1,0700;ATH,4321,,\r\n");
    EXPECT_EQ(r.ctl.code, 2);
    EXPECT_NE(r.ctl.err.find("units.csv: line 3: phone number \"0700;ATH\" cannot be dialled"), std::string::npos)
        << r.ctl.err;
    EXPECT_EQ(r.simLog.find("ATD"), std::string::npos);
}

}  // namespace

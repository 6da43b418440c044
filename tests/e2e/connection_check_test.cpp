// kyrenctl against kyren-sim through a site's connection file (-C), the activity log saved
// with its title line and sections, and kyrenctl check on a clean and a damaged file of
// every kind.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/Process.h"
#include "support/TestFiles.h"

using namespace kr::test;

namespace {

// Test data root; every path in kKinds starts with a slash and is appended to it.
const std::string kData = KR_TEST_DATA_DIR;
const std::string kPass = "24680";
// The same serial goes into the connection file's title line and the simulator's --serial, and
// forms the expected file names (102345t.txt, 102345tp.txt) and the log title, so all of these
// must agree.
const std::string kSerial = "102345";

// A J1 connection file for the simulator's terminal; PASS only when given.
std::string connectionFile(const std::string& port, const std::string& pass) {
    // Every title ends with a tab, but the row's last cell (SVRPORT) does not. When a passcode is
    // given, the four added tabs close SVRPORT, PANEL, PHONE and SERIAL, all empty, so the
    // passcode lands in the fifth added column, under PASS.
    std::string titles = "METHOD\tPORT\tBAUD\tPARITY\tDATA\tSTOP\tTIME\tJOIPADDR\tJOIPPORT\tJOIPPASS\tSVRADDR\tSVRPORT\t";
    std::string row = "J1\t" + port + "\t115200\tnone\t8\t2\t0\t\t\t\t\t";
    if (!pass.empty()) {
        titles += "PANEL\tPHONE\tSERIAL\tPASS\t";
        row += "\t\t\t\t" + pass;
    }
    // Title line, column titles, one row and END, each ended by CRLF.
    return "REN-LINK\tSER:" + kSerial + "\t\tMain Street\r\n" + titles + "\r\n" + row + "\r\nEND\r\n";
}

// Members are built in declaration order: dir first, then env from dir.path, then sim from env.
// Moving a member above the one it reads would use it before it exists.
struct Bench {
    Bench()
        : env{"XDG_CONFIG_HOME=" + dir.path.string(), "HOME=" + dir.path.string()},
          sim(kSimProgram, {"--passcode", kPass, "--serial", kSerial, "--firmware", "3.120", "--log-entries", "4"},
              ProcessOptions().withEnv(env)) {}
    // Args is taken by value so the program can be put in front without changing the caller's
    // list; every run shares the bench's environment and gets an empty input.
    RunResult ctl(std::vector<std::string> args) {
        args.insert(args.begin(), kCtlProgram);
        return run(args, ProcessOptions().withEnv(env).withInput(""));
    }
    TempDir dir;
    std::vector<std::string> env;
    SimProcess sim;
};

TEST(ConnectionFileEndToEnd, DownloadAllReachesTheSiteTheWayItsFileSays) {
    Bench b;
    ASSERT_FALSE(b.sim.path().empty());
    const auto site = b.dir.path / "site";
    std::filesystem::create_directories(site);
    const auto cn = b.dir.path / "sitecn.txt";
    writeBytes(cn, connectionFile(b.sim.path(), kPass));

    // No -p or -c is given, so both the port and the passcode can only come from the connection
    // file.
    RunResult r = b.ctl({"-C", cn.string(), "download-all", "-d", site.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(site / (kSerial + "t.txt"))) << r.out;
    EXPECT_TRUE(std::filesystem::exists(site / (kSerial + "tp.txt"))) << r.out;
    EXPECT_EQ(r.err.find(kPass), std::string::npos) << "the passcode is never printed";

    // A wrong passcode in the file; the one on the command line wins.
    writeBytes(cn, connectionFile(b.sim.path(), "11111"));
    // The file now holds a wrong passcode, so an exit of 0 here shows the -c value was the one
    // used.
    r = b.ctl({"-C", cn.string(), "-c", kPass, "download", "summary-log", "-o", (site / "log.txt").string(), "--from",
               "1", "--to", "4"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string log = readBytes(site / "log.txt");
    EXPECT_EQ(log.rfind("KY-REN\tSER:" + kSerial + "\t\t", 0), 0u) << log;
    EXPECT_NE(log.find("\r\n--- Start of log ---\r\n"), std::string::npos) << log;
    // "--- End of log ---" is 18 characters plus CRLF, 20 in all, so the file must end exactly on
    // that line.
    EXPECT_EQ(log.substr(log.size() - 20), "--- End of log ---\r\n");
    EXPECT_EQ(log.find("PC["), std::string::npos) << "only the title line and the sections are kept";

    // A connection file that cannot be read is a usage error; nothing is connected.
    r = b.ctl({"-C", (b.dir.path / "missing.txt").string(), "info"});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("not a usable connection file"), std::string::npos) << r.err;
}

struct KindFiles {
    const char* clean;
    const char* damaged;
};
// One clean and one damaged file for each kind the check command reads.
const KindFiles kKinds[] = {
    {"/callpoints/golden_tags.txt", "/callpoints/unknown_columns.txt"},
    {"/incoming/golden.txt", "/incoming/cli_without_digits.txt"},
    {"/entrycodes/golden.txt", "/entrycodes/rejected_row.txt"},
    {"/timeperiods/golden.txt", "/check/timeperiods_damaged.txt"},
    {"/check/messages_clean.txt", "/messages/mixed.txt"},
    {"/alerts/golden.txt", "/alerts/damaged.txt"},
    {"/keycodes/golden.txt", "/keycodes/damaged.txt"},
    {"/sysparams/golden.txt", "/sysparams/damaged.txt"},
    {"/connection/golden_gsm.txt", "/connection/damaged.txt"},
};

TEST(CheckEndToEnd, CleanFilesExitZeroAndEveryProblemNamesItsFileAndLine) {
    TempDir dir;
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + dir.path.string(), "HOME=" + dir.path.string()};
    for (const KindFiles& k : kKinds) {
        const std::string clean = kData + k.clean, damaged = kData + k.damaged;
        RunResult r = run({kCtlProgram, "check", clean}, ProcessOptions().withEnv(env));
        EXPECT_EQ(r.code, 0) << clean << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find("no problems"), std::string::npos) << r.out;

        r = run({kCtlProgram, "check", damaged}, ProcessOptions().withEnv(env));
        EXPECT_EQ(r.code, 2) << damaged << "\n" << r.out;
        std::istringstream lines(r.out);
        int problems = 0;
        // The counter steps once per line read, so problems ends equal to the number of output
        // lines, and every one of them must begin with the damaged file's path.
        for (std::string line; std::getline(lines, line); ++problems)
            EXPECT_EQ(line.rfind(damaged + ": line ", 0), 0u) << line;
        EXPECT_GT(problems, 0) << damaged;
    }
    // A folder: every file in it, and the worst result.
    const RunResult all = run({kCtlProgram, "check", kData + "/alerts"}, ProcessOptions().withEnv(env));
    EXPECT_EQ(all.code, 2);
    EXPECT_NE(all.out.find("golden.txt: 3 alerts, no problems"), std::string::npos) << all.out;
}

}  // namespace

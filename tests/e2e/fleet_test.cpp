// `kyrenctl fleet run` against two simulated controllers and one site whose port does not
// open: one row per site, the good sites backed up under their serial numbers, exit 1; an
// interrupted run still leaves the report of what was done.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/Process.h"
#include "support/TestFiles.h"

using namespace kr::test;

namespace {

// Passcode given to every simulated controller and to kyrenctl through KYREN_PASSCODE; the first
// test checks that it never appears in the CSV report.
const std::string kPass = "24680";

// Builds a tab-separated, CRLF-ended connection file with a header line, a column-name line and
// one row whose second field is the serial port path; the site list names these files.
std::string connectionFile(const std::string& port) {
    return "REN-LINK\tSER:\t\tsite\r\n"
           "METHOD\tPORT\tBAUD\tPARITY\tDATA\tSTOP\tTIME\tJOIPADDR\tJOIPPORT\tJOIPPASS\tSVRADDR\tSVRPORT\t\r\n"
           "J1\t" + port + "\t115200\tnone\t8\t2\t0\t\t\t\t\t\r\nEND\r\n";
}

// Fixture for the first two tests: a private config and home folder, two simulated controllers
// with serials 111111 and 222222, and a three-entry list in which the unreachable site sits
// between the two good ones, so a failure mid-list must not stop the later site.
struct Bench {
    Bench()
        : env{"XDG_CONFIG_HOME=" + dir.path.string(), "HOME=" + dir.path.string(), "KYREN_PASSCODE=" + kPass},
          north(kSimProgram, {"--passcode", kPass, "--serial", "111111"}, ProcessOptions().withEnv(env)),
          south(kSimProgram, {"--passcode", kPass, "--serial", "222222"}, ProcessOptions().withEnv(env)) {
        // Each site is reported by its file name without "cn.txt": "Northcn.txt" becomes the North
        // row the tests look for.
        writeBytes(dir.path / "Northcn.txt", connectionFile(north.path()));
        writeBytes(dir.path / "Southcn.txt", connectionFile(south.path()));
        // A port path that does not exist, so only this site fails when its port is opened.
        writeBytes(dir.path / "Gonecn.txt", connectionFile("/dev/no-such-port"));
        // The "#" line must be skipped as a comment; North, Gone, South is the order the rows are
        // expected in.
        writeBytes(dir.path / "sites.txt", "# tonight\nNorthcn.txt\nGonecn.txt\nSouthcn.txt\n");
    }
    // Returns the argv for `fleet run` on the list with the caller's arguments appended; whatever
    // follows "--" in them is the command run at each site.
    std::vector<std::string> fleet(std::vector<std::string> args) {
        std::vector<std::string> argv = {kCtlProgram, "fleet", "run", (dir.path / "sites.txt").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }
    // dir is declared before env and the simulators because the constructor's initializer list
    // reads dir.path for both; members are built in declaration order, so moving dir down would
    // read an unbuilt TempDir.
    TempDir dir;
    std::vector<std::string> env;
    SimProcess north, south;
};

TEST(FleetEndToEnd, BacksUpEveryReachableSiteAndReportsTheOther) {
    Bench b;
    ASSERT_FALSE(b.north.path().empty());
    ASSERT_FALSE(b.south.path().empty());
    const auto csv = b.dir.path / "night.csv";
    const std::string backups = (b.dir.path / "backups").string();
    // "{site}" and "{serial}" are filled in per site, so North's files land under
    // backups/North-111111.
    const RunResult r = run(b.fleet({"--report", csv.string(), "--", "download-all", "-d", backups + "/{site}-{serial}"}),
                            ProcessOptions().withEnv(b.env));
    // Exit 1 because one of the three sites failed, even though the other two finished.
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("North\t111111\tok"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("South\t222222\tok"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Gone\t-\tfailed"), std::string::npos) << r.out;
    // The failed row carries the underlying error text, which names the missing port.
    EXPECT_NE(r.out.find("/dev/no-such-port"), std::string::npos) << "the engine's words";
    EXPECT_NE(r.out.find("3 sites: 2 done, 1 failed"), std::string::npos) << r.out;
    // Four files per reachable site, named serial plus suffix: for North,
    // backups/North-111111/111111tp.txt is one of them.
    for (const char* site : {"North-111111/111111", "South-222222/222222"})
        for (const char* suffix : {"t", "i", "p", "tp"})
            EXPECT_TRUE(std::filesystem::exists(backups + "/" + site + suffix + ".txt")) << site << suffix;

    const std::string report = readBytes(csv);
    // CSV columns start site, serial, result and a number that is 0 for the good site and 1 for
    // the failed one; Gone has an empty serial because its controller was never reached.
    EXPECT_NE(report.find("North,111111,ok,0,"), std::string::npos) << report;
    EXPECT_NE(report.find("Gone,,failed,1,"), std::string::npos) << report;
    EXPECT_EQ(report.find(kPass), std::string::npos) << "no passcode in the report";
}

TEST(FleetEndToEnd, AnInterruptedRunLeavesTheReportOfWhatWasDone) {
    Bench b;
    ASSERT_FALSE(b.north.path().empty());
    const auto json = b.dir.path / "night.json";
    Process p(b.fleet({"--report", json.string(), "--", "info"}), ProcessOptions().withEnv(b.env));
    ASSERT_TRUE(p.started()) << p.error();
    // Waits up to 60 s for North's row, so at least one site is known to be finished before the
    // interrupt is sent.
    EXPECT_NE(p.readLine(60s).find("North\t111111\tok"), std::string::npos);
    ::kill(p.pid(), SIGINT);
    // SIGINT ends the run with exit 1, and the JSON report must still have been written.
    EXPECT_EQ(p.wait(), 1) << p.out() << p.err();
    // North is done; the site running when the interrupt came (if any) ended cleanly as
    // interrupted, and no site was started after it.
    const auto report = nlohmann::json::parse(readBytes(json));
    const auto& sites = report.at("sites");
    ASSERT_GE(sites.size(), 1u);
    EXPECT_EQ(sites[0].at("site"), "North");
    EXPECT_EQ(sites[0].at("result"), "ok");
    // Gone may or may not have been started when the interrupt came; South, if it has a row at
    // all, must say interrupted.
    for (std::size_t i = 1; i < sites.size(); ++i)
        if (sites[i].at("site") == "South") {
            EXPECT_EQ(sites[i].at("error"), "interrupted") << report.dump();
        }
    // The summary's count equals the number of rows, so only sites actually handled are listed.
    EXPECT_EQ(report.at("summary").at("sites"), sites.size());
}

// Controllers listening for the PC as TCP/IP client, named by list lines that give the link
// themselves; the passcode comes from the environment.
struct IpSites {
    // Starts count simulators listening on TCP port 0, so the system picks each port, with serials
    // 300001 upward; each one's first output line ends in ":" and the chosen port, e.g. "…:41235"
    // gives "--tcp-port 41235" in that site's list line.
    explicit IpSites(int count, std::vector<std::string> extra = {}) {
        env = {"XDG_CONFIG_HOME=" + dir.path.string(), "HOME=" + dir.path.string(), "KYREN_PASSCODE=" + kPass};
        for (int i = 0; i < count; ++i) {
            std::vector<std::string> args = {kSimProgram, "--passcode", kPass, "--serial", std::to_string(300001 + i),
                                             "--tcp-listen", "0"};
            args.insert(args.end(), extra.begin(), extra.end());
            sims.push_back(std::make_unique<Process>(args, ProcessOptions().withEnv(env).withDeadline(240s)));
            // Blocks until the simulator prints its listening line, so the port is known before
            // the list line is written.
            const std::string first = sims.back()->readLine();
            lines += fmt(i) + ": --method tcp-client --host 127.0.0.1 --tcp-port " +
                     first.substr(first.rfind(':') + 1) + "\n";
        }
    }
    // Names are 1-based: fmt(0) is "Ip1", which pairs with serial 300001.
    static std::string fmt(int i) { return "Ip" + std::to_string(i + 1); }
    TempDir dir;
    std::vector<std::string> env;
    std::vector<std::unique_ptr<Process>> sims;
    std::string lines;
};

// IP sites run together, two list lines on one serial port one after the other (they would
// fail to share it), and the lines come in the list's order.
TEST(FleetEndToEnd, JobsRunIpSitesTogetherAndNeverShareAPort) {
    IpSites ip(3);
    SimProcess lead(kSimProgram, {"--passcode", kPass, "--serial", "111111"}, ProcessOptions().withEnv(ip.env));
    ASSERT_FALSE(lead.path().empty());
    // LeadA and LeadB use the same pseudo-terminal of one simulator, so even with --jobs 4 they
    // must run one after the other; the three IP sites sit between them.
    writeBytes(ip.dir.path / "sites.txt",
               "LeadA: -p " + lead.path() + "\n" + ip.lines + "LeadB: -p " + lead.path() + "\n");
    const RunResult r = run({kCtlProgram, "fleet", "run", (ip.dir.path / "sites.txt").string(), "--jobs", "4", "--",
                             "info"},
                            ProcessOptions().withEnv(ip.env).withDeadline(180s));
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    const std::vector<std::string> expected = {"LeadA\t111111\tok", "Ip1\t300001\tok", "Ip2\t300002\tok",
                                               "Ip3\t300003\tok", "LeadB\t111111\tok"};
    // Each search starts at the previous match, so the rows must appear in list order although the
    // sites run together.
    std::size_t at = 0;
    for (const auto& line : expected) {
        at = r.out.find(line, at);
        EXPECT_NE(at, std::string::npos) << line << " in order in\n" << r.out;
        if (at == std::string::npos) break;
    }
    EXPECT_NE(r.out.find("5 sites: 5 done, 0 failed"), std::string::npos) << r.out;
}

// Ctrl+C while two sites run: no further site starts, the running ones log out and end
// (interrupted, not killed), and the report holds them.
TEST(FleetEndToEnd, CtrlCWithJobsLetsTheRunningSitesLogOut) {
    // --answer-delay 150 slows every answer so the downloads last long enough to be interrupted
    // while running.
    IpSites ip(4, {"--answer-delay", "150"});
    writeBytes(ip.dir.path / "sites.txt", ip.lines);
    const auto json = ip.dir.path / "night.json";
    // -v makes each site's output appear on stderr prefixed "IpN: ", which the loop below watches;
    // --jobs 2 lets only Ip1 and Ip2 start at first.
    Process p({kCtlProgram, "-v", "fleet", "run", (ip.dir.path / "sites.txt").string(), "--jobs", "2", "--report",
               json.string(), "--", "download", "callpoints", "-o", (ip.dir.path / "{site}.txt").string()},
              ProcessOptions().withEnv(ip.env).withDeadline(120s));
    ASSERT_TRUE(p.started()) << p.error();
    // Both running sites are logged in once their children say so on stderr.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // Polls every 50 ms for up to 60 s until both running sites have written to stderr.
    while (std::chrono::steady_clock::now() < deadline &&
           !(p.err().find("Ip1: ") != std::string::npos && p.err().find("Ip2: ") != std::string::npos))
        std::this_thread::sleep_for(50ms);
    // An extra half second so both sites are well into their work when SIGINT arrives.
    std::this_thread::sleep_for(500ms);
    ::kill(p.pid(), SIGINT);
    EXPECT_EQ(p.wait(), 1) << p.out() << p.err();
    const auto report = nlohmann::json::parse(readBytes(json));
    const auto& sites = report.at("sites");
    // Exactly two rows: Ip3 and Ip4 were never started.
    ASSERT_EQ(sites.size(), 2u) << report.dump();
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(sites[i].at("site"), IpSites::fmt(static_cast<int>(i)));
        EXPECT_LT(sites[i].at("exitCode").get<int>(), 128) << "ended by itself, not by a signal: " << report.dump();
    }
    EXPECT_NE(p.out().find("2 sites: "), std::string::npos) << p.out();
    EXPECT_NE(p.out().find("(interrupted)"), std::string::npos) << p.out();
    // Ip3 would have been the next to start, so no "Ip3: " output proves nothing began after the
    // interrupt.
    EXPECT_EQ(p.err().find("Ip3: "), std::string::npos) << "no site started after Ctrl+C";
}

TEST(FleetEndToEnd, ABadListRunsNothing) {
    TempDir dir;
    writeBytes(dir.path / "sites.txt", "missingcn.txt\n");
    const RunResult r = run({kCtlProgram, "fleet", "run", (dir.path / "sites.txt").string(), "--", "info"},
                            ProcessOptions().withEnv({"XDG_CONFIG_HOME=" + dir.path.string()}));
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("line 1"), std::string::npos) << r.err;
}

}  // namespace

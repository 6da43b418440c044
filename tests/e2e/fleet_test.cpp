// `kyrenctl fleet run` against two simulated controllers and one site whose port does not
// open: one row per site, the good sites backed up under their serial numbers, exit 1; an
// interrupted run still leaves the report of what was done.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/Process.h"
#include "support/TestFiles.h"

using namespace kr::test;

namespace {

const std::string kPass = "24680";

std::string connectionFile(const std::string& port) {
    return "REN-LINK\tSER:\t\tsite\r\n"
           "METHOD\tPORT\tBAUD\tPARITY\tDATA\tSTOP\tTIME\tJOIPADDR\tJOIPPORT\tJOIPPASS\tSVRADDR\tSVRPORT\t\r\n"
           "J1\t" + port + "\t115200\tnone\t8\t2\t0\t\t\t\t\t\r\nEND\r\n";
}

struct Bench {
    Bench()
        : env{"XDG_CONFIG_HOME=" + dir.path.string(), "HOME=" + dir.path.string(), "KYREN_PASSCODE=" + kPass},
          north(kSimProgram, {"--passcode", kPass, "--serial", "111111"}, ProcessOptions().withEnv(env)),
          south(kSimProgram, {"--passcode", kPass, "--serial", "222222"}, ProcessOptions().withEnv(env)) {
        writeBytes(dir.path / "Northcn.txt", connectionFile(north.path()));
        writeBytes(dir.path / "Southcn.txt", connectionFile(south.path()));
        writeBytes(dir.path / "Gonecn.txt", connectionFile("/dev/no-such-port"));
        writeBytes(dir.path / "sites.txt", "# tonight\nNorthcn.txt\nGonecn.txt\nSouthcn.txt\n");
    }
    std::vector<std::string> fleet(std::vector<std::string> args) {
        std::vector<std::string> argv = {kCtlProgram, "fleet", "run", (dir.path / "sites.txt").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }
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
    const RunResult r = run(b.fleet({"--report", csv.string(), "--", "download-all", "-d", backups + "/{site}-{serial}"}),
                            ProcessOptions().withEnv(b.env));
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("North\t111111\tok"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("South\t222222\tok"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Gone\t-\tfailed"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("/dev/no-such-port"), std::string::npos) << "the engine's words";
    EXPECT_NE(r.out.find("3 sites: 2 done, 1 failed"), std::string::npos) << r.out;
    for (const char* site : {"North-111111/111111", "South-222222/222222"})
        for (const char* suffix : {"t", "i", "p", "tp"})
            EXPECT_TRUE(std::filesystem::exists(backups + "/" + site + suffix + ".txt")) << site << suffix;

    const std::string report = readBytes(csv);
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
    EXPECT_NE(p.readLine(60s).find("North\t111111\tok"), std::string::npos);
    ::kill(p.pid(), SIGINT);
    EXPECT_EQ(p.wait(), 1) << p.out() << p.err();
    // North is done; the site running when the interrupt came (if any) ended cleanly as
    // interrupted, and no site was started after it.
    const auto report = nlohmann::json::parse(readBytes(json));
    const auto& sites = report.at("sites");
    ASSERT_GE(sites.size(), 1u);
    EXPECT_EQ(sites[0].at("site"), "North");
    EXPECT_EQ(sites[0].at("result"), "ok");
    for (std::size_t i = 1; i < sites.size(); ++i)
        if (sites[i].at("site") == "South") {
            EXPECT_EQ(sites[i].at("error"), "interrupted") << report.dump();
        }
    EXPECT_EQ(report.at("summary").at("sites"), sites.size());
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

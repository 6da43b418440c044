// Fleet runs over a scripted site runner: the list's forms and faults, one failure never
// stopping the run, retries after the others, the report's rows, an interrupted run.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "shell/Fleet.h"
#include "support/TestFiles.h"

namespace kr::test {
namespace {

using namespace kr::shell;

struct ScriptedRunner final : ISiteRunner {
    std::map<std::string, std::vector<bool>> outcomes;  // per site, per attempt; default ok
    std::vector<std::string> calls;
    std::vector<std::vector<std::string>> commands;
    SiteResult run(const FleetSite& site, const std::vector<std::string>& command,
                   std::optional<std::chrono::seconds>) override {
        calls.push_back(site.name);
        commands.push_back(command);
        auto& plan = outcomes[site.name];
        const std::size_t n = std::count(calls.begin(), calls.end(), site.name);
        SiteResult r;
        r.ok = n > plan.size() || plan[n - 1];
        r.serial = r.ok ? "10" + std::to_string(calls.size()) : "";
        r.error = r.ok ? "" : "ERR: no response to login";
        r.exitCode = r.ok ? 0 : 1;
        return r;
    }
};

TEST(Fleet, ListFileAndFolder) {
    TempDir dir;
    writeBytes(dir.path / "Main Streetcn.txt", "x");
    writeBytes(dir.path / "Depotcn.txt", "x");
    writeBytes(dir.path / "Depott.txt", "x");  // call points: not a site
    writeBytes(dir.path / "sites.txt", "# the night's sites\nMain Streetcn.txt\n\n  Depotcn.txt  # the depot\n");
    const KrFileSetNames names;
    FleetList l = readFleetList(dir.path / "sites.txt", names);
    ASSERT_TRUE(l.ok) << l.error;
    ASSERT_EQ(l.sites.size(), 2u);
    EXPECT_EQ(l.sites[0].name, "Main Street");
    EXPECT_EQ(l.sites[1].name, "Depot");
    l = readFleetList(dir.path, names);
    ASSERT_TRUE(l.ok) << l.error;
    ASSERT_EQ(l.sites.size(), 2u);
    EXPECT_EQ(l.sites[0].name, "Depot");  // name order

    writeBytes(dir.path / "bad.txt", "Main Streetcn.txt\nmissingcn.txt\n");
    l = readFleetList(dir.path / "bad.txt", names);
    EXPECT_FALSE(l.ok);
    EXPECT_NE(l.error.find("line 2"), std::string::npos) << l.error;
    writeBytes(dir.path / "empty.txt", "# nothing\n");
    EXPECT_FALSE(readFleetList(dir.path / "empty.txt", names).ok);
    EXPECT_FALSE(readFleetList(dir.path / "nofile.txt", names).ok);
}

TEST(Fleet, FailuresAreRecordedRetriedAfterTheOthersAndReported) {
    const std::vector<FleetSite> sites = {{"a", "a.txt"}, {"b", "b.txt"}, {"c", "c.txt"}};
    ScriptedRunner runner;
    runner.outcomes["a"] = {false, true};   // a succeeds on its second try
    runner.outcomes["b"] = {false, false};  // b never does
    FleetOptions o;
    o.retries = 1;
    std::size_t reports = 0;
    o.onReport = [&](const std::vector<SiteResult>&) { ++reports; };
    const auto rows = runFleet(sites, {"download-all", "-d", "backups/{site}/{serial}"}, runner, o);
    EXPECT_EQ(runner.calls, (std::vector<std::string>{"a", "b", "c", "a", "b"}));
    EXPECT_EQ(runner.commands[0], (std::vector<std::string>{"download-all", "-d", "backups/a/{serial}"}));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[0].ok);
    EXPECT_EQ(rows[0].attempts, 2);
    EXPECT_FALSE(rows[1].ok);
    EXPECT_EQ(rows[1].error, "ERR: no response to login");
    EXPECT_TRUE(rows[2].ok);
    EXPECT_EQ(reports, 5u);  // the report is rewritten after every attempt
    EXPECT_EQ(fleetSummary(rows), "3 sites: 2 done, 1 failed");

    const std::string csv = fleetReportCsv(rows);
    EXPECT_EQ(csv.substr(0, csv.find('\r')), "site,serial,result,exit code,seconds,attempts,error");
    EXPECT_NE(csv.find("b,,failed,1,0.0,2,ERR: no response to login"), std::string::npos) << csv;
    const std::string json = fleetReportJson(rows);
    EXPECT_NE(json.find("\"failed\": 1"), std::string::npos) << json;
}

TEST(Fleet, ASiteWithoutSerialFailsAndAnInterruptStopsTheRun) {
    struct NoSerial final : ISiteRunner {
        SiteResult run(const FleetSite&, const std::vector<std::string>&, std::optional<std::chrono::seconds>) override {
            SiteResult r;
            r.ok = true;
            r.exitCode = 0;
            return r;
        }
    } noSerial;
    auto rows = runFleet({{"a", "a.txt"}}, {"info"}, noSerial, {});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(rows[0].ok);
    EXPECT_NE(rows[0].error.find("serial number"), std::string::npos);

    ScriptedRunner runner;
    FleetOptions o;
    o.interrupted = [&] { return runner.calls.size() >= 1; };
    rows = runFleet({{"a", "a.txt"}, {"b", "b.txt"}}, {"info"}, runner, o);
    EXPECT_EQ(rows.size(), 1u);  // the report holds what was done
}

TEST(Fleet, CsvFieldsAreQuoted) {
    SiteResult r;
    r.site = "Smith, \"North\"";
    r.error = "line one\nline two";
    const std::string csv = fleetReportCsv({r});
    EXPECT_NE(csv.find("\"Smith, \"\"North\"\"\""), std::string::npos) << csv;
    EXPECT_NE(csv.find("\"line one\nline two\""), std::string::npos) << csv;
}

}  // namespace
}  // namespace kr::test

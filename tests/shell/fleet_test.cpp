// Fleet runs over a scripted site runner: the list's forms and faults, one failure never
// stopping the run, retries after the others, the report's rows, an interrupted run.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "shell/Fleet.h"
#include "shell/PlatformServices.h"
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
    const std::vector<FleetSite> sites = {{"a", "a.txt", {}, {}}, {"b", "b.txt", {}, {}}, {"c", "c.txt", {}, {}}};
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
    auto rows = runFleet({{"a", "a.txt", {}, {}}}, {"info"}, noSerial, {});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(rows[0].ok);
    EXPECT_NE(rows[0].error.find("serial number"), std::string::npos);

    ScriptedRunner runner;
    FleetOptions o;
    o.interrupted = [&] { return runner.calls.size() >= 1; };
    rows = runFleet({{"a", "a.txt", {}, {}}, {"b", "b.txt", {}, {}}}, {"info"}, runner, o);
    EXPECT_EQ(rows.size(), 1u);  // the report holds what was done
}

// Several sites at once: a runner that notes which endpoints are busy, how many sites run
// together and in which order the results are handed on. The first sites take longest, so
// later ones finish first and must wait for them to be reported. A site first waits (up to
// half a second) for `together` sites to be running, so that a loaded machine, slow to start
// the threads, still shows how many the run lets go at once.
struct ConcurrentRunner final : ISiteRunner {
    std::mutex m;
    std::condition_variable cv;
    std::multiset<std::string> busy;
    int running = 0, most = 0, shared = 0, together = 0;
    SiteResult run(const FleetSite& site, const std::vector<std::string>&, std::optional<std::chrono::seconds>) override {
        {
            std::unique_lock g(m);
            if (!site.endpoint.empty() && busy.count(site.endpoint)) ++shared;
            busy.insert(site.endpoint);
            most = std::max(most, ++running);
            cv.notify_all();
            cv.wait_for(g, std::chrono::milliseconds(500), [&] { return running >= together; });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(60 - 5 * static_cast<int>(site.name.back() - 'a')));
        const std::lock_guard g(m);
        busy.erase(busy.find(site.endpoint));
        --running;
        SiteResult r;
        r.ok = true;
        r.serial = "1" + site.name;
        return r;
    }
};

TEST(Fleet, JobsRunTogetherButNeverOnOneEndpointAndReportInTheListsOrder) {
    struct Case {
        const char* what;
        std::vector<std::string> endpoints;  // one site each, named a, b, c...
        int jobs;
        int most;  // sites running together at the most
    };
    const std::string tcp = "tcp 127.0.0.1:", ser = "serial /dev/ttyS";
    const Case cases[] = {
        {"IP sites, N at a time", {tcp + "1", tcp + "2", tcp + "3", tcp + "4", tcp + "5", tcp + "6"}, 3, 3},
        {"one serial port: one after another", {ser + "0", ser + "0", ser + "0", ser + "0"}, 4, 1},
        {"two ports and two IP sites", {ser + "0", ser + "0", ser + "1", ser + "1", tcp + "1", tcp + "2"}, 8, 4},
        {"one address twice", {tcp + "1", tcp + "1", tcp + "2"}, 4, 2},
        {"the PC's server is one", {"the PC's TCP/IP server", "the PC's TCP/IP server", tcp + "1"}, 4, 2},
        {"one job", {tcp + "1", tcp + "2", ser + "0"}, 1, 1},
        {"unknown endpoints are not held back", {"", "", ""}, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<FleetSite> sites;
        for (const auto& e : c.endpoints) sites.push_back({std::string(1, static_cast<char>('a' + sites.size())), "", {}, e});
        ConcurrentRunner runner;
        runner.together = c.most;
        FleetOptions o;
        o.jobs = c.jobs;
        std::vector<std::string> handedOn;
        o.onSite = [&](const SiteResult& r) { handedOn.push_back(r.site); };
        const auto rows = runFleet(sites, {"info"}, runner, o);
        EXPECT_EQ(runner.shared, 0) << "an endpoint was shared";
        EXPECT_EQ(runner.most, c.most);
        ASSERT_EQ(rows.size(), sites.size());
        for (std::size_t i = 0; i < sites.size(); ++i) {
            EXPECT_EQ(rows[i].site, sites[i].name);
            EXPECT_EQ(handedOn[i], sites[i].name);
            EXPECT_TRUE(rows[i].ok);
        }
    }
}

TEST(Fleet, AnInterruptWithJobsLetsTheRunningSitesEndAndStartsNoMore) {
    std::vector<FleetSite> sites;
    for (char n : std::string("abcde")) sites.push_back({std::string(1, n), "", {}, "tcp 127.0.0.1:" + std::string(1, n)});
    ConcurrentRunner runner;
    FleetOptions o;
    o.jobs = 2;
    o.retries = 2;
    std::atomic<int> asked{0};
    o.interrupted = [&] { return ++asked > 2; };  // two sites start, then Ctrl+C
    const auto rows = runFleet(sites, {"info"}, runner, o);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].site, "a");
    EXPECT_EQ(rows[1].site, "b");
    EXPECT_TRUE(rows[0].ok && rows[1].ok) << "the running sites end as they do";
}

// Many sites, each a child program, eight at a time: the run leaves no thread and no
// descriptor behind (each site's thread is joined, each child's pipes closed).
TEST(Fleet, ManySitesLeaveNoThreadsOrDescriptorsBehind) {
    struct ChildRunner final : ISiteRunner {
        SiteResult run(const FleetSite&, const std::vector<std::string>&, std::optional<std::chrono::seconds>) override {
            shell::ChildOptions o;
            o.onOutLine = [](const std::string&) {};
            const auto c = shell::runChild({"/bin/sh", "-c", "echo hello; echo there >&2"}, o);
            SiteResult r;
            r.ok = c.started && c.exitCode == 0;
            r.serial = "1";
            return r;
        }
    } runner;
    const auto count = [](const char* folder) {
        int n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
        return n;
    };
    std::vector<FleetSite> sites;
    for (int i = 0; i < 120; ++i) sites.push_back({"s" + std::to_string(i), "", {}, "tcp 127.0.0.1:" + std::to_string(i % 40)});
    FleetOptions o;
    o.jobs = 8;
    // A first round starts what a process starts once (ThreadSanitizer's own background
    // thread), so that the counts before and after compare like with like.
    runFleet(std::vector<FleetSite>(sites.begin(), sites.begin() + 8), {"info"}, runner, o);
    const int fds = count("/proc/self/fd"), threads = count("/proc/self/task");
    const auto rows = runFleet(sites, {"info"}, runner, o);
    EXPECT_EQ(count("/proc/self/fd"), fds);
    EXPECT_EQ(count("/proc/self/task"), threads);
    ASSERT_EQ(rows.size(), sites.size());
    for (const auto& r : rows) EXPECT_TRUE(r.ok) << r.site;
}

// A list line that gives the link itself: its options go to the site's command, its
// endpoint decides what it may run beside; anything but a link option, above all a
// passcode, refuses the list without repeating what followed the option.
TEST(Fleet, ListLinesGivingTheLinkAndTheirEndpoints) {
    TempDir dir;
    const KrFileSetNames names;
    data::TKyRen settings;
    writeBytes(dir.path / "ttyFAKE0", "");
    std::filesystem::create_symlink(dir.path / "ttyFAKE0", dir.path / "lead");
    writeBytes(dir.path / "Northcn.txt",
               "REN-LINK\tSER:\t\tsite\r\n"
               "METHOD\tPORT\tBAUD\tPARITY\tDATA\tSTOP\tTIME\tJOIPADDR\tJOIPPORT\tJOIPPASS\tSVRADDR\tSVRPORT\t\r\n"
               "J1\t" + (dir.path / "lead").string() + "\t115200\tnone\t8\t2\t0\t\t\t\t\t\r\nEND\r\n");
    const std::string port = (dir.path / "ttyFAKE0").string();
    writeBytes(dir.path / "sites.txt",
               "Depot: --method tcp-client --host 10.0.0.7 --tcp-port 4001 -s 123456  # by serial number\n"
               "Gate : --method joe --host=10.0.0.8 --tcp-port=23\n"
               "Lead: -p " + port + "\n"
               "Modem: --method gsm --port " + port + " --phone 0123\n"
               "Northcn.txt\n");
    const FleetList l = readFleetList(dir.path / "sites.txt", names);
    ASSERT_TRUE(l.ok) << l.error;
    ASSERT_EQ(l.sites.size(), 5u);
    EXPECT_EQ(l.sites[0].name, "Depot");
    EXPECT_EQ(l.sites[0].linkOptions, (std::vector<std::string>{"--method", "tcp-client", "--host", "10.0.0.7",
                                                                "--tcp-port", "4001", "--serial", "123456"}));
    EXPECT_TRUE(l.sites[0].file.empty());
    EXPECT_EQ(l.sites[1].name, "Gate");
    const std::string serialPort = "serial " + std::filesystem::canonical(port).string();
    const std::vector<std::string> endpoints = {"tcp 10.0.0.7:4001", "tcp 10.0.0.8:23", serialPort, serialPort,
                                                serialPort};  // the connection file's lead is a link to the port
    for (std::size_t i = 0; i < endpoints.size(); ++i) EXPECT_EQ(siteEndpoint(l.sites[i], settings), endpoints[i]) << i;

    struct Bad {
        const char* line;
        const char* says;
    };
    for (const Bad& b : {Bad{"X: --method tcp-client -c 97531", "-c: a passcode never comes from the list"},
                         Bad{"X: -c97531", "-c: a passcode"},
                         Bad{"X: --passcode=97531", "--passcode: a passcode"},
                         Bad{"X: --adapter-password 97531", "a passcode"},
                         Bad{"X: -p97531", "-p: give its value after a blank"},
                         Bad{"X: --log-file /tmp/x", "--log-file is not a link option"},
                         Bad{"X: --host", "--host needs a value"},
                         Bad{"X: --host -c 97531", "--host needs a value"},
                         Bad{"X: --host h 97531", "a value without its option"},
                         Bad{"X: --method ftp", "unknown method ftp"},
                         Bad{" : --host h", "no name"}}) {
        SCOPED_TRACE(b.line);
        writeBytes(dir.path / "bad.txt", std::string("# first\n") + b.line + "\n");
        const FleetList bad = readFleetList(dir.path / "bad.txt", names);
        EXPECT_FALSE(bad.ok);
        EXPECT_NE(bad.error.find("line 2: "), std::string::npos) << bad.error;
        EXPECT_NE(bad.error.find(b.says), std::string::npos) << bad.error;
        EXPECT_EQ(bad.error.find("97531"), std::string::npos) << bad.error;
    }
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

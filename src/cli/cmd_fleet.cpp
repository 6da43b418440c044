// `kyrenctl fleet run LIST [--jobs N] -- COMMAND...`: one command over many sites, with a
// report.
//
// Each site runs as a child kyrenctl with `-C SITE` (or the list line's link options) and
// the command, so a failure at one site (even a crash) never stops the run, and the port is
// closed and the controller logged out before the next site on that port starts. With
// --jobs N up to N sites run at once, never two on one serial port, on the PC's TCP/IP
// server or at one address and port; the lines and the report keep the list's order. "{site}" in the command is the connection file's name;
// "{serial}" is replaced by the command itself once it has logged in and read the
// controller's serial number. Passcodes come from the connection files or the environment,
// never from the list, and never reach the report.
#include <fmt/core.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/Cli.h"
#include "cli/LinkSession.h"
#include "data/settings/SettingsFiles.h"
#include "shell/Fleet.h"
#include "shell/FileSet.h"
#include "shell/PlatformServices.h"

namespace {

using namespace kr;
using namespace kr::cli;
namespace fs = std::filesystem;

struct FleetArgs {
    std::string list;
    std::vector<std::string> command;
    std::string report;
    int retries = 0;
    int timeoutPerSite = 0;
    int jobs = 1;
};

// Runs the command for a site as a child kyrenctl; what it prints goes to stderr with the
// site's name in front, so standard output keeps one line per site.
class ChildSiteRunner final : public shell::ISiteRunner {
public:
    explicit ChildSiteRunner(const GlobalOptions& opts) : opts_(opts) {}

    shell::SiteResult run(const shell::FleetSite& site, const std::vector<std::string>& command,
                          std::optional<std::chrono::seconds> timeout) override {
        shell::SiteResult r;
        // One report file per child: several may run at once.
        const fs::path report =
            fs::temp_directory_path() / fmt::format("kyrenctl-fleet-{}-{}.json", ::getpid(), ++children_);
        std::error_code ec;
        fs::remove(report, ec);
        std::vector<std::string> argv = {shell::selfExecutable()};
        if (site.file.empty())
            argv.insert(argv.end(), site.linkOptions.begin(), site.linkOptions.end());
        else
            argv.insert(argv.end(), {"-C", site.file.string()});
        argv.insert(argv.end(), {"--session-report", report.string()});
        if (opts_.verbose) argv.push_back("-v");
        argv.insert(argv.end(), command.begin(), command.end());
        std::string firstError;
        shell::ChildOptions o;
        if (timeout) o.deadline = std::chrono::duration_cast<std::chrono::milliseconds>(*timeout);
        o.interrupted = [] { return LinkSession::interrupted(); };
        o.onOutLine = [&](const std::string& line) { std::fprintf(stderr, "%s: %s\n", site.name.c_str(), line.c_str()); };
        o.onErrLine = [&](const std::string& line) {
            std::fprintf(stderr, "%s: %s\n", site.name.c_str(), line.c_str());
            if (firstError.empty() && line.rfind("kyrenctl: ", 0) == 0 && line.find("warning:") == std::string::npos)
                firstError = line.substr(10);
        };
        const auto start = std::chrono::steady_clock::now();
        const shell::ChildResult c = shell::runChild(argv, o);
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        r.exitCode = c.exitCode;
        if (!c.started) {
            r.error = c.error;
            return r;
        }
        std::ifstream in(report);
        if (in) {
            const nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
            if (j.is_object()) {
                r.serial = j.value("serial", "");
                const std::string why = j.value("error", "");
                if (!why.empty()) firstError = why;  // the engine's own words come first
            }
        }
        fs::remove(report, ec);
        r.ok = c.exitCode == kExitOk && !c.timedOut;
        if (!r.ok && LinkSession::interrupted())
            r.error = "interrupted";
        else if (c.timedOut)
            r.error = fmt::format("stopped after {} s", timeout ? timeout->count() : 0);
        else if (!r.ok)
            r.error = firstError.empty() ? fmt::format("exit code {}", c.exitCode) : firstError;
        return r;
    }

private:
    const GlobalOptions& opts_;
    std::atomic<unsigned> children_{0};
};

// The report as the file's extension asks (.csv or .json), written in one step so an
// interrupted run still leaves a readable report of the sites that finished.
bool writeReport(const std::string& path, const std::vector<shell::SiteResult>& rows) {
    const bool json = fs::path(path).extension() == ".json";
    const std::string text = json ? shell::fleetReportJson(rows) : shell::fleetReportCsv(rows);
    if (const auto st = shell::writeFileAtomic(path, text, 0644); !st.ok) {
        std::fprintf(stderr, "kyrenctl: %s: %s\n", path.c_str(), st.error.c_str());
        return false;
    }
    return true;
}

int runFleetCommand(const CliContext& ctx, const FleetArgs& a) {
    if (a.command.empty()) {
        std::fprintf(stderr, "kyrenctl: no command to run: give it after --\n");
        return kExitUsage;
    }
    if (a.command.front() == "fleet") {
        std::fprintf(stderr, "kyrenctl: a fleet run cannot run another fleet run\n");
        return kExitUsage;
    }
    if (!a.report.empty()) {
        const auto ext = fs::path(a.report).extension();
        if (ext != ".csv" && ext != ".json") {
            std::fprintf(stderr, "kyrenctl: --report: the file must end in .csv or .json\n");
            return kExitUsage;
        }
    }
    const data::LoadedSettings loaded = data::loadUserSettings(data::SettingsContext::fromEnvironment());
    shell::FleetList list = shell::readFleetList(a.list, shell::fileSetNames(loaded.state.kr));
    if (!list.ok) {
        std::fprintf(stderr, "kyrenctl: %s; nothing was run\n", list.error.c_str());
        return kExitUsage;
    }
    for (auto& site : list.sites) site.endpoint = shell::siteEndpoint(site, loaded.state.kr);
    LinkSession::installSignalHandlers();
    ChildSiteRunner runner(ctx.opts);
    shell::FleetOptions o;
    o.jobs = a.jobs;
    o.retries = a.retries;
    if (a.timeoutPerSite > 0) o.timeoutPerSite = std::chrono::seconds(a.timeoutPerSite);
    o.interrupted = [] { return LinkSession::interrupted(); };
    o.onSite = [](const shell::SiteResult& r) {
        fmt::print("{}\t{}\t{}\t{:.1f} s\t{}\n", r.site, r.serial.empty() ? "-" : r.serial, r.ok ? "ok" : "failed",
                   r.seconds, r.error);
        std::fflush(stdout);
    };
    if (!a.report.empty()) o.onReport = [&a](const std::vector<shell::SiteResult>& rows) { writeReport(a.report, rows); };
    const auto rows = shell::runFleet(list.sites, a.command, runner, o);
    fmt::print("{}{}\n", shell::fleetSummary(rows), LinkSession::interrupted() ? " (interrupted)" : "");
    if (!a.report.empty() && !writeReport(a.report, rows)) return kExitLinkFailed;
    const bool allOk = rows.size() == list.sites.size() &&
                       std::all_of(rows.begin(), rows.end(), [](const shell::SiteResult& r) { return r.ok; });
    return allOk ? kExitOk : kExitLinkFailed;
}

void setupFleet(CLI::App& app, CliContext& ctx) {
    auto* fleet = app.add_subcommand("fleet", "Run one command over many sites");
    fleet->require_subcommand(1);
    auto a = std::make_shared<FleetArgs>();
    auto* run = fleet->add_subcommand("run", "Run COMMAND for every site of LIST, with a report");
    run->add_option("LIST", a->list,
                    "A file of connection file paths or \"NAME: LINK OPTIONS\" lines (one a line, # comments), or a folder")
        ->required();
    run->add_option("--jobs", a->jobs, "Run up to N sites at once (never two on one port or address)")
        ->check(CLI::Range(1, 64));
    run->add_option("COMMAND", a->command, "The kyrenctl command and its options, after --")->expected(-1);
    run->add_option("--report", a->report, "Write the report to FILE.csv or FILE.json");
    run->add_option("--retry", a->retries, "Try failed sites again this many times, after the others")
        ->check(CLI::Range(0, 10));
    run->add_option("--timeout-per-site", a->timeoutPerSite, "Stop a site's command after this many seconds")
        ->check(CLI::Range(1, 86400));
    run->footer(
        "Example: kyrenctl fleet run sites.txt --jobs 8 --report night.csv -- download-all -d backups/{serial}\n"
        "A list line is a connection file's path, or a site's name and link options:\n"
        "  Depot: --method tcp-client --host 10.0.0.7 --tcp-port 4001 [-s SERIAL]\n"
        "(--method, -p, -b, --phone, --host, --tcp-port, --listen-port, -s; never a passcode).\n"
        "{site} is the site's name; {serial} the serial number the controller reports.\n"
        "With --jobs N, up to N sites run at once; sites on one serial port, on the PC's TCP/IP server or at\n"
        "one address run one after another. Ctrl+C starts no further site; running ones log out.\n"
        "Standard output: one line per site (site, serial, result, time, first error), then a summary.\n"
        "Exit codes: 0 every site done; 1 any site failed or the run was interrupted; 2 a bad list or\n"
        "command (nothing was run).");
    run->callback([&ctx, a] { ctx.exitCode = runFleetCommand(ctx, *a); });
}

KR_CLI_COMMAND(setupFleet);

}  // namespace

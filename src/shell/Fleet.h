#pragma once
// Fleet runs: one command over many sites, with a report.
//
// The list names the sites' connection files (one path per line, "#" starts a comment,
// paths relative to the list's folder), or is a folder whose connection files are taken
// in name order. A line may instead give a site's link itself:
//
//     NAME: --method tcp-client --host 10.0.0.7 --tcp-port 4001 [-s SERIAL]
//
// (only link options; a passcode never comes from the list). Each site runs through an
// ISiteRunner (kyrenctl runs itself as a child with the site's link). Up to `jobs` sites
// run at once, but never two sites whose links hold the same thing: a serial port (the
// J1 lead or a modem), the PC's TCP/IP server, or one address and port. A failed site
// never stops the run; with retries, the failed sites are tried again after the others.
// Results are handed on in the list's order. The report holds one row per site and never
// a passcode: it is built only from the site's name, the serial number the controller
// reported, the result and the first error.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/KrDataFileSet.h"
#include "data/settings/KyRen.h"

namespace kr::shell {

struct FleetSite {
    std::string name;            // the file set's base name, or the file's name without its extension
    std::filesystem::path file;  // the connection file; empty when the line gives the link options
    std::vector<std::string> linkOptions;  // the line's own link options (kyrenctl's --method, --host ...)
    // What the site's link holds while it runs ("serial /dev/ttyUSB0", "tcp 10.0.0.7:4001",
    // "the PC's TCP/IP server"); sites with the same endpoint never run at once. Empty: nothing.
    std::string endpoint;
};

struct FleetList {
    bool ok = false;
    std::string error;  // why the list cannot be used (nothing is run)
    std::vector<FleetSite> sites;
};

FleetList readFleetList(const std::filesystem::path& listOrFolder, const KrFileSetNames& names);

// The endpoint of a site's link as its child would open it: the connection file's method
// (or the line's options) over the user's settings. Serial ports are compared by the
// device they lead to, so two names of one port are one endpoint.
std::string siteEndpoint(const FleetSite& site, const data::TKyRen& settings);

// "{site}" in each argument replaced by the site's name ("{serial}" is left for the command,
// which knows the serial number once logged in).
std::vector<std::string> expandSite(const std::vector<std::string>& command, const FleetSite& site);

struct SiteResult {
    std::string site;
    std::string serial;   // as the controller reported it; empty when it was not read
    bool ok = false;
    int exitCode = -1;
    double seconds = 0;
    int attempts = 0;
    std::string error;    // the first error, in the engine's words where it has them
};

class ISiteRunner {
public:
    virtual ~ISiteRunner() = default;
    // Runs the command for one site; `timeout` bounds it when set. With more than one job
    // it is called from several threads at once.
    virtual SiteResult run(const FleetSite& site, const std::vector<std::string>& command,
                           std::optional<std::chrono::seconds> timeout) = 0;
};

struct FleetOptions {
    int jobs = 1;  // sites run at once (the runner is called from this many threads)
    int retries = 0;
    std::optional<std::chrono::seconds> timeoutPerSite;
    std::function<bool()> interrupted;                  // true: no further site is started
    // After each attempt, in the list's order (a site's result waits for those before it).
    // The callbacks run on the calling thread.
    std::function<void(const SiteResult&)> onSite;
    std::function<void(const std::vector<SiteResult>&)> onReport;  // the report so far, after each site
};

std::vector<SiteResult> runFleet(const std::vector<FleetSite>& sites, const std::vector<std::string>& command,
                                 ISiteRunner& runner, const FleetOptions& options);

std::string fleetReportCsv(const std::vector<SiteResult>& rows);
std::string fleetReportJson(const std::vector<SiteResult>& rows);
// "3 sites: 2 done, 1 failed" and the like.
std::string fleetSummary(const std::vector<SiteResult>& rows);

}  // namespace kr::shell

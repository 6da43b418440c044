#pragma once
// Fleet runs: one command over many sites, one site after another, with a report.
//
// The list names the sites' connection files (one path per line, "#" starts a comment,
// paths relative to the list's folder), or is a folder whose connection files are taken
// in name order. Each site runs through an ISiteRunner (kyrenctl runs itself as a child
// with the site's connection file). A failed site never stops the run; with retries, the
// failed sites are tried again after the others. The report holds one row per site and
// never a passcode: it is built only from the site's name, the serial number the
// controller reported, the result and the first error.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/KrDataFileSet.h"

namespace kr::shell {

struct FleetSite {
    std::string name;            // the file set's base name, or the file's name without its extension
    std::filesystem::path file;  // the connection file
};

struct FleetList {
    bool ok = false;
    std::string error;  // why the list cannot be used (nothing is run)
    std::vector<FleetSite> sites;
};

FleetList readFleetList(const std::filesystem::path& listOrFolder, const KrFileSetNames& names);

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
    // Runs the command for one site; `timeout` bounds it when set.
    virtual SiteResult run(const FleetSite& site, const std::vector<std::string>& command,
                           std::optional<std::chrono::seconds> timeout) = 0;
};

struct FleetOptions {
    int retries = 0;
    std::optional<std::chrono::seconds> timeoutPerSite;
    std::function<bool()> interrupted;                  // true: no further site is started
    std::function<void(const SiteResult&)> onSite;      // after each attempt
    std::function<void(const std::vector<SiteResult>&)> onReport;  // the report so far, after each site
};

std::vector<SiteResult> runFleet(const std::vector<FleetSite>& sites, const std::vector<std::string>& command,
                                 ISiteRunner& runner, const FleetOptions& options);

std::string fleetReportCsv(const std::vector<SiteResult>& rows);
std::string fleetReportJson(const std::vector<SiteResult>& rows);
// "3 sites: 2 done, 1 failed" and the like.
std::string fleetSummary(const std::vector<SiteResult>& rows);

}  // namespace kr::shell

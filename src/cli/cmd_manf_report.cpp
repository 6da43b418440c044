// kyrenctl manf report --logs DIR... [--since DATE] [--until DATE] [--product P]
//                      [--by day|hour|station|product|model] [--json | --csv]
//
// Reads the stations' daily production logs (each DIR a log folder, or a folder above
// them such as the products' root) and prints boards started, passed, failed and stopped,
// the yield per run, failures ranked by code, the median and 90th-percentile time per
// board and per stage and boards per working hour, for the whole period or per group.
// Lines and runs that cannot be used are counted and listed with their file and line.
//
// Exit codes: 0 the report; 1 a log file could not be read (the report leaves it out);
// 2 bad usage (a date that is no date, a folder that does not exist or holds no logs);
// 3 no run in the period.
#include <fmt/core.h>
#include <fmt/ranges.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/ManfReport.h"
#include "manufacturing/ProductionStats.h"

namespace kr::cli {

namespace {

struct ReportArgs {
    std::vector<std::string> logs;
    std::string since, until, product, by;
    bool json = false, csv = false;
};

int runReport(const ReportArgs& a) {
    manf::ReportFilter filter;
    filter.product = a.product;
    if (!a.since.empty() && !(filter.since = manf::parseReportTime(a.since, false))) {
        fmt::print(stderr, "kyrenctl: manf report: --since {}: give a date as yyyy-mm-dd (or \"yyyy-mm-dd hh:mm\")\n",
                   a.since);
        return kExitUsage;
    }
    if (!a.until.empty() && !(filter.until = manf::parseReportTime(a.until, true))) {
        fmt::print(stderr, "kyrenctl: manf report: --until {}: give a date as yyyy-mm-dd (or \"yyyy-mm-dd hh:mm\")\n",
                   a.until);
        return kExitUsage;
    }
    manf::ReportGroup group = manf::ReportGroup::None;
    if (!a.by.empty()) group = *manf::reportGroupNamed(a.by);  // CLI11 checked the name
    for (const std::string& d : a.logs) {
        std::error_code ec;
        if (!std::filesystem::is_directory(d, ec)) {
            fmt::print(stderr, "kyrenctl: manf report: {}: no such folder\n", d);
            return kExitUsage;
        }
    }
    const std::vector<std::string> folders = manf::findLogFolders(a.logs);
    if (folders.empty()) {
        fmt::print(stderr, "kyrenctl: manf report: no production log files (yyyymmdd.txt) in {} or below\n",
                   fmt::join(a.logs, ", "));
        return kExitUsage;
    }
    const manf::ProductionLogs logs = manf::readProductionLogs(folders);
    const manf::ProductionReport rep = manf::buildReport(logs, filter, group);
    if (a.json)
        fmt::print("{}", manf::reportJson(rep, logs));
    else if (a.csv)
        fmt::print("{}", manf::reportCsv(rep));
    else
        fmt::print("{}", manf::reportText(rep, logs));
    for (const std::string& e : logs.errors) fmt::print(stderr, "kyrenctl: manf report: cannot read {}\n", e);
    if (!logs.errors.empty()) return kExitLinkFailed;
    if (rep.total.started + rep.total.modelChanges == 0) {
        fmt::print(stderr, "kyrenctl: manf report: no run in the logs{}\n",
                   filter.since || filter.until || !filter.product.empty() ? " for the period and product given" : "");
        return kExitDifferent;
    }
    return kExitOk;
}

}  // namespace

void addManfReport(CLI::App& manf, CliContext& ctx) {
    auto a = std::make_shared<ReportArgs>();
    auto* report = manf.add_subcommand("report", "Production figures from the stations' logs: yield, failures by "
                                                 "code, time per board and stage, boards per hour");
    report->add_option("--logs", a->logs, "Log folders (or folders above them, such as the products' root)")
        ->required()
        ->expected(1, -1);
    report->add_option("--since", a->since, "Runs that start on or after this date (yyyy-mm-dd [hh:mm])");
    report->add_option("--until", a->until, "Runs that start up to this date, inclusive (yyyy-mm-dd [hh:mm])");
    report->add_option("--product", a->product, "Only this product");
    report->add_option("--by", a->by, "Figures per day, hour, station (log folder), product or model")
        ->check(CLI::IsMember({"day", "hour", "station", "product", "model"}));
    auto* json = report->add_flag("--json", a->json, "Print the figures as JSON (with every problem line)");
    report->add_flag("--csv", a->csv, "Print the figures as CSV: one row for all, or one per group")->excludes(json);
    report->footer(
        "Yield is per run: passed runs / (passed + failed + stopped runs); damaged runs (stations sharing a\n"
        "log folder whose runs overlap) and unfinished runs are counted apart. Exit codes: 0 the report; 1 a log\n"
        "file could not be read; 2 bad usage or no logs found; 3 no run in the period.");
    report->callback([&ctx, a] { ctx.exitCode = runReport(*a); });
}

}  // namespace kr::cli

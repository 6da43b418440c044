/*
 * Turns the reader's runs into report figures and writes them out as text, CSV or JSON.
 * buildReport passes each run through reportKeeps, then adds it to one Acc for the whole period
 * and, when grouping, to one Acc per groupKey, kept in a std::map so the groups come out in key
 * order. Acc::done then turns each accumulator's raw lists into the yield, working hours,
 * quantiles and a ranked failure list. The three writers only read a finished ProductionReport,
 * plus the ProductionLogs for file counts and problems. A missing value shows as "-" in text, an
 * empty field in CSV and null in JSON.
 */
#include "manufacturing/ProductionStats.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "manufacturing/LogCodes.h"

namespace kr::manf {

namespace {

// Everything a group's figures are made from.
struct Acc {
    ReportFigures f;
    // Seconds from start to PASS of each passed run whose end is not before its start.
    std::vector<int> board;
    // Per-stage seconds, taken only from runs that ended in Pass, Fail or Stop.
    std::array<std::vector<int>, kRunStages> stages;
    // Keyed by code and text, so runs without a code (code 0) with different result texts stay in
    // separate entries.
    std::map<std::pair<int, std::string>, FailureCount> failures;
    // Clock hours (start / 3600) in which a board run started; the insert comes before the outcome
    // switch, so damaged and unfinished runs add working hours too.
    std::unordered_set<LogTime> hours;
    // Tells whether first and last have been set, so a start time of 0 is not taken as unset.
    bool any = false;

    // first and last cover every kept run, model changes included; a model change returns before
    // it is counted as started, and damaged or unfinished runs return before their stage times are
    // taken.
    void add(const ProductionRun& r) {
        if (!any || r.start < f.first) f.first = r.start;
        if (!any || r.start > f.last) f.last = r.start;
        any = true;
        if (r.modelChange) {
            ++f.modelChanges;
            if (r.outcome == RunOutcome::Pass) ++f.modelChangesPassed;
            return;
        }
        ++f.started;
        hours.insert(r.start / 3600);
        switch (r.outcome) {
            case RunOutcome::Pass:
                ++f.passed;
                if (r.seconds() >= 0) board.push_back(r.seconds());
                break;
            case RunOutcome::Fail: {
                ++f.failed;
                ++f.failuresByStage[static_cast<std::size_t>(r.stage)];
                // A coded failure is named by its code's text, so every run with that code lands
                // in one entry; an uncoded one is named by its own result line.
                const std::string text = r.code ? std::string(manfLogText(r.code)) : r.result;
                FailureCount& c = failures[{r.code, text}];
                c.code = r.code;
                c.text = text;
                c.stage = r.stage;
                ++c.count;
                break;
            }
            case RunOutcome::Stop: ++f.stopped; break;
            case RunOutcome::Damaged: ++f.damaged; return;
            case RunOutcome::Unfinished: ++f.unfinished; return;
        }
        for (int s = 0; s < kRunStages; ++s)
            if (const int v = r.stageSeconds[static_cast<std::size_t>(s)]; v >= 0)
                stages[static_cast<std::size_t>(s)].push_back(v);
    }

    // Moves the lists out, so each Acc must be finished only once. Example: 8 passed, 1 failed and
    // 1 stopped give a yield of 8 / 10 = 0.8; 12 passed boards in 3 distinct working hours give
    // 4.0 per hour.
    ReportFigures done() {
        const std::uint64_t runs = f.passed + f.failed + f.stopped;
        // A yield of -1 means no run passed, failed or stopped.
        f.yield = runs ? static_cast<double>(f.passed) / static_cast<double>(runs) : -1;
        f.workingHours = static_cast<int>(hours.size());
        f.perHour = f.workingHours ? static_cast<double>(f.passed) / f.workingHours : 0;
        f.board = quantilesOf(std::move(board));
        for (int s = 0; s < kRunStages; ++s)
            f.stages[static_cast<std::size_t>(s)] = quantilesOf(std::move(stages[static_cast<std::size_t>(s)]));
        for (auto& [k, c] : failures) f.failures.push_back(std::move(c));
        // stable_sort keeps the map's order (code, then text) among entries with the same count.
        std::stable_sort(f.failures.begin(), f.failures.end(),
                         [](const FailureCount& a, const FailureCount& b) { return a.count > b.count; });
        return std::move(f);
    }
};

// Day keys are "yyyy-mm-dd" and Hour keys are "yyyy-mm-dd hh:00", so sorting them as text puts the
// groups in time order; an empty product or model is grouped under "-".
std::string groupKey(ReportGroup g, const ProductionRun& r) {
    switch (g) {
        case ReportGroup::None: return {};
        case ReportGroup::Day: return logTimeText(r.start).substr(0, 10);
        case ReportGroup::Hour: return logTimeText(r.start).substr(0, 13) + ":00";
        case ReportGroup::Station: return r.source;
        case ReportGroup::Product: return r.product.empty() ? "-" : r.product;
        case ReportGroup::Model: return r.model.empty() ? "-" : r.model;
    }
    return {};
}

// These names are also what reportGroupNamed accepts and what heads the group column in the text
// and CSV output.
const char* groupTitle(ReportGroup g) {
    switch (g) {
        case ReportGroup::None: return "";
        case ReportGroup::Day: return "day";
        case ReportGroup::Hour: return "hour";
        case ReportGroup::Station: return "station";
        case ReportGroup::Product: return "product";
        case ReportGroup::Model: return "model";
    }
    return "";
}

std::string percent(double yield) { return yield < 0 ? "-" : fmt::format("{:.1f} %", yield * 100); }
std::string dur(int s) { return s < 0 ? "-" : durationText(s); }

nlohmann::json quantJson(const Quantiles& q) {
    nlohmann::json j = {{"count", q.count}};
    // A -1 quantile, meaning no values, becomes JSON null.
    j["median_s"] = q.median < 0 ? nlohmann::json() : nlohmann::json(q.median);
    j["p90_s"] = q.p90 < 0 ? nlohmann::json() : nlohmann::json(q.p90);
    return j;
}

nlohmann::json figuresJson(const ReportFigures& f) {
    nlohmann::json j;
    if (!f.key.empty()) j["key"] = f.key;
    j["started"] = f.started;
    j["passed"] = f.passed;
    j["failed"] = f.failed;
    j["stopped"] = f.stopped;
    j["damaged"] = f.damaged;
    j["unfinished"] = f.unfinished;
    j["model_changes"] = f.modelChanges;
    j["model_changes_passed"] = f.modelChangesPassed;
    j["yield"] = f.yield < 0 ? nlohmann::json() : nlohmann::json(f.yield);
    j["working_hours"] = f.workingHours;
    j["boards_per_hour"] = f.perHour;
    j["time_per_board"] = quantJson(f.board);
    nlohmann::json st = nlohmann::json::object();
    for (int s = 0; s < kRunStages; ++s)
        st[std::string(runStageName(static_cast<RunStage>(s)))] = quantJson(f.stages[static_cast<std::size_t>(s)]);
    j["time_per_stage"] = st;
    nlohmann::json fl = nlohmann::json::array();
    for (const FailureCount& c : f.failures)
        fl.push_back({{"code", c.code}, {"text", c.text}, {"stage", runStageName(c.stage)}, {"count", c.count}});
    j["failures"] = fl;
    nlohmann::json bs = nlohmann::json::object();
    for (int s = 0; s < kRunStages; ++s)
        bs[std::string(runStageName(static_cast<RunStage>(s)))] = f.failuresByStage[static_cast<std::size_t>(s)];
    j["failures_by_stage"] = bs;
    // The first and last starts are written only when at least one run was counted.
    if (f.started + f.modelChanges) {
        j["first_start"] = logTimeText(f.first);
        j["last_start"] = logTimeText(f.last);
    }
    return j;
}

// Quotes a field only when it holds a comma, a quote or a newline, and doubles any quotes inside:
// a"b,c becomes "a""b,c".
std::string csvField(const std::string& s) {
    if (s.find_first_of(",\"\n") == std::string::npos) return s;
    std::string q = "\"";
    for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

}  // namespace

// None is not in the list, so no name selects it and any unknown name gives nullopt.
std::optional<ReportGroup> reportGroupNamed(std::string_view name) {
    for (ReportGroup g : {ReportGroup::Day, ReportGroup::Hour, ReportGroup::Station, ReportGroup::Product,
                          ReportGroup::Model})
        if (name == groupTitle(g)) return g;
    return std::nullopt;
}

std::optional<LogTime> parseReportTime(std::string_view t, bool endOfDay) {
    int y, mo, d, h = 0, mi = 0;
    char tail = 0;
    const std::string s(t);
    // The trailing %c counts a sixth item when anything follows the minutes, so such input is
    // rejected below; a date with an hour but no minutes stops at 4 and is rejected too.
    const int n = std::sscanf(s.c_str(), "%4d-%2d-%2d %2d:%2d%c", &y, &mo, &d, &h, &mi, &tail);
    if (n != 3 && n != 5) return std::nullopt;
    // Requires exactly ten characters for a date alone. Example: "2024-02-01x" scans 3 fields but
    // is 11 long.
    if (n == 3 && s.size() != 10) return std::nullopt;
    if (y < 1970 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || h < 0 || mi < 0) return std::nullopt;
    const LogTime day = logDay(y, mo, d);
    // The date must read back exactly through logDay and logTimeText, which also rejects unpadded
    // input such as "2024-2-1 10:00".
    if (logTimeText(day).substr(0, 10) != s.substr(0, 10)) return std::nullopt;  // 2024-02-30
    // For an end-of-day date this returns the next midnight; reportKeeps treats until as
    // exclusive, so the whole day is kept.
    if (n == 3) return endOfDay ? day + 86400 : day;
    return day + h * 3600 + mi * 60;
}

// Nearest rank: k = ceil(n * pct / 100). With 4 values the median is the 2nd smallest ((200 + 99)
// / 100 = 2) and p90 is the 4th ((360 + 99) / 100 = 4); a single value is both. nth_element
// reorders only this by-value copy.
Quantiles quantilesOf(std::vector<int> v) {
    Quantiles q;
    q.count = static_cast<int>(v.size());
    if (v.empty()) return q;
    const auto rank = [&](int pct) {
        const std::size_t k = (v.size() * static_cast<std::size_t>(pct) + 99) / 100;  // nearest rank, 1-based
        const std::size_t i = std::max<std::size_t>(k, 1) - 1;
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(i), v.end());
        return v[i];
    };
    q.median = rank(50);
    q.p90 = rank(90);
    return q;
}

// Filters on the run's start alone: since is inclusive, until is exclusive, and the product must
// match exactly.
bool reportKeeps(const ReportFilter& f, const ProductionRun& r) {
    if (f.since && r.start < *f.since) return false;
    if (f.until && r.start >= *f.until) return false;
    if (!f.product.empty() && r.product != f.product) return false;
    return true;
}

ProductionReport buildReport(const ProductionLogs& logs, const ReportFilter& filter, ReportGroup group) {
    return buildReport(std::vector<const ProductionLogs*>{&logs}, filter, group);
}

// A run is added to the total and to at most one group, so group figures add up to the total.
ProductionReport buildReport(const std::vector<const ProductionLogs*>& parts, const ReportFilter& filter,
                             ReportGroup group) {
    ProductionReport rep;
    rep.group = group;
    Acc total;
    std::map<std::string, Acc> groups;
    for (const ProductionLogs* logs : parts)
        for (const ProductionRun& r : logs->runs) {
            if (!reportKeeps(filter, r)) continue;
            total.add(r);
            if (group != ReportGroup::None) groups[groupKey(group, r)].add(r);
        }
    // Copied before done(), which moves the board list out.
    rep.boardSeconds = total.board;
    std::sort(rep.boardSeconds.begin(), rep.boardSeconds.end());
    rep.total = total.done();
    for (auto& [k, a] : groups) {
        ReportFigures f = a.done();
        f.key = k;
        rep.groups.push_back(std::move(f));
    }
    return rep;
}

// Example: 3725 seconds gives "1:02:05" and 65 seconds gives "1:05"; hours are not padded.
std::string durationText(int s) {
    if (s < 0) return "-";
    if (s >= 3600) return fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
    return fmt::format("{}:{:02}", s / 60, s % 60);
}

std::string reportText(const ProductionReport& rep, const ProductionLogs& logs) {
    const ReportFigures& t = rep.total;
    std::string o;
    o += fmt::format("Production logs: {} folder{}, {} file{}, {} line{}\n", logs.sources.size(),
                     logs.sources.size() == 1 ? "" : "s", logs.files, logs.files == 1 ? "" : "s", logs.lines,
                     logs.lines == 1 ? "" : "s");
    if (t.started + t.modelChanges)
        o += fmt::format("Runs from {} to {}\n", logTimeText(t.first).substr(0, 16), logTimeText(t.last).substr(0, 16));
    o += fmt::format("Boards started {}: passed {}, failed {}, stopped {}", t.started, t.passed, t.failed, t.stopped);
    if (t.damaged || t.unfinished) o += fmt::format(" (damaged {}, unfinished {})", t.damaged, t.unfinished);
    o += "\n";
    if (t.modelChanges) o += fmt::format("Model changes: {} (passed {})\n", t.modelChanges, t.modelChangesPassed);
    o += fmt::format("Yield: {} (passed runs / runs)\n", percent(t.yield));
    o += fmt::format("Throughput: {:.1f} boards per working hour ({} working hour{})\n", t.perHour, t.workingHours,
                     t.workingHours == 1 ? "" : "s");
    o += fmt::format("Time per board: median {}, 90th percentile {} ({} passed)\n", dur(t.board.median), dur(t.board.p90),
                     t.board.count);
    o += fmt::format("{:<10} {:>8} {:>8} {:>6}\n", "Stage", "median", "90th %", "runs");
    for (int s = 0; s < kRunStages; ++s) {
        const Quantiles& q = t.stages[static_cast<std::size_t>(s)];
        // Stages with no complete timings are left out of the table.
        if (q.count == 0) continue;
        o += fmt::format("{:<10} {:>8} {:>8} {:>6}\n", runStageName(static_cast<RunStage>(s)), dur(q.median), dur(q.p90),
                         q.count);
    }
    if (!t.failures.empty()) {
        o += "Failures by code:\n";
        for (const FailureCount& c : t.failures)
            o += fmt::format("{:>7}  {:>3}  {} ({})\n", c.count, c.code ? std::to_string(c.code) : "-", c.text,
                             runStageName(c.stage));
    }
    if (rep.group != ReportGroup::None) {
        // At least ten wide, and wider when a key is longer, so the columns stay aligned.
        std::size_t w = 10;
        for (const ReportFigures& g : rep.groups) w = std::max(w, g.key.size());
        o += fmt::format("\n{:<{}} {:>7} {:>7} {:>7} {:>7} {:>7} {:>8} {:>8} {:>8}\n", groupTitle(rep.group), w,
                         "started", "passed", "failed", "stopped", "yield", "per hour", "median", "90th %");
        for (const ReportFigures& g : rep.groups)
            o += fmt::format("{:<{}} {:>7} {:>7} {:>7} {:>7} {:>7} {:>8.1f} {:>8} {:>8}\n", g.key, w, g.started, g.passed,
                             g.failed, g.stopped, percent(g.yield), g.perHour, dur(g.board.median), dur(g.board.p90));
    }
    std::uint64_t problems = 0;
    for (std::uint64_t c : logs.problemCounts) problems += c;
    if (problems) {
        o += "\nLines and runs that could not be used:";
        // Goes through the five LogProblem kinds in the order problemCounts is indexed.
        for (int k = 0; k < 5; ++k)
            if (const std::uint64_t c = logs.problemCounts[static_cast<std::size_t>(k)])
                o += fmt::format(" {} {}{}", c, logProblemName(static_cast<LogProblem::Kind>(k)), c == 1 ? "" : "s");
        o += "\n";
        constexpr std::size_t kShown = 20;
        for (std::size_t i = 0; i < logs.problems.size() && i < kShown; ++i) o += logs.problems[i].str() + "\n";
        // The remainder counts every problem found, not just the stored ones, so it can exceed
        // what the JSON list holds.
        if (problems > kShown) o += fmt::format("... and {} more (--json lists them)\n", problems - kShown);
    }
    return o;
}

// One row per group, or a single row keyed "all" when ungrouped; the total row is not written when
// grouping.
std::string reportCsv(const ProductionReport& rep) {
    std::string o = rep.group == ReportGroup::None ? "group" : groupTitle(rep.group);
    o += ",started,passed,failed,stopped,damaged,unfinished,yield,working_hours,boards_per_hour,board_median_s,board_p90_s";
    for (int s = 0; s < kRunStages; ++s) {
        std::string n(runStageName(static_cast<RunStage>(s)));
        // Underscores replace spaces so stage names work as plain column names.
        std::replace(n.begin(), n.end(), ' ', '_');
        o += fmt::format(",{0}_median_s,{0}_p90_s,{0}_failures", n);
    }
    o += "\n";
    const auto row = [&](const ReportFigures& f, const std::string& key) {
        // The yield is written with four decimals, or left empty when there was no run; boards per
        // hour is written with two decimals.
        o += fmt::format("{},{},{},{},{},{},{},{},{},{:.2f},{},{}", csvField(key), f.started, f.passed, f.failed, f.stopped,
                         f.damaged, f.unfinished, f.yield < 0 ? std::string() : fmt::format("{:.4f}", f.yield),
                         f.workingHours, f.perHour, f.board.median < 0 ? std::string() : std::to_string(f.board.median),
                         f.board.p90 < 0 ? std::string() : std::to_string(f.board.p90));
        for (int s = 0; s < kRunStages; ++s) {
            const Quantiles& q = f.stages[static_cast<std::size_t>(s)];
            o += fmt::format(",{},{},{}", q.median < 0 ? std::string() : std::to_string(q.median),
                             q.p90 < 0 ? std::string() : std::to_string(q.p90),
                             f.failuresByStage[static_cast<std::size_t>(s)]);
        }
        o += "\n";
    };
    if (rep.group == ReportGroup::None)
        row(rep.total, "all");
    else
        for (const ReportFigures& g : rep.groups) row(g, g.key);
    return o;
}

std::string reportJson(const ProductionReport& rep, const ProductionLogs& logs) {
    nlohmann::json j;
    j["sources"] = logs.sources;
    j["files"] = logs.files;
    j["lines"] = logs.lines;
    j["total"] = figuresJson(rep.total);
    if (rep.group != ReportGroup::None) {
        j["by"] = groupTitle(rep.group);
        nlohmann::json g = nlohmann::json::array();
        for (const ReportFigures& f : rep.groups) g.push_back(figuresJson(f));
        j["groups"] = g;
    }
    nlohmann::json counts = nlohmann::json::object();
    for (int k = 0; k < 5; ++k)
        counts[std::string(logProblemName(static_cast<LogProblem::Kind>(k)))] = logs.problemCounts[static_cast<std::size_t>(k)];
    nlohmann::json list = nlohmann::json::array();
    // Lists every stored problem, while the counts above cover all problems found.
    for (const LogProblem& p : logs.problems)
        list.push_back({{"kind", logProblemName(p.kind)}, {"file", p.file}, {"line", p.line}, {"text", p.text}});
    j["problems"] = {{"counts", counts}, {"list", list}};
    if (!logs.errors.empty()) j["unreadable"] = logs.errors;
    // Pretty-printed with two-space indent; the replace handler puts a replacement character in
    // place of invalid UTF-8 from log text instead of throwing.
    return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace kr::manf

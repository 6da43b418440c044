#pragma once
// Production figures from the runs the log reader found: boards started, passed, failed
// and stopped; the yield; failures ranked by code; the time per board and per stage
// (median and 90th percentile); boards per working hour; each for the whole period or
// per day, hour, station (log folder), product or model. Also their text, CSV and JSON.
//
// The yield is per run: passed runs / (passed + failed + stopped runs). A serial number
// does not identify a board (a failed board's number goes to the next one, and a board
// that fails early is given none), so a board that fails and is tried again counts as two
// runs. Damaged and unfinished runs are counted as started but are in no other figure.
// Model changes are counted on their own and are not boards.
// Percentiles are by nearest rank (the median of 1, 2, 3, 4 is 2).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manufacturing/ProductionLogReader.h"

namespace kr::manf {

enum class ReportGroup { None, Day, Hour, Station, Product, Model };
std::optional<ReportGroup> reportGroupNamed(std::string_view name);  // day|hour|station|product|model

struct ReportFilter {
    std::optional<LogTime> since, until;  // runs starting at or after since, before until
    std::string product;                  // empty: all
};
// "yyyy-mm-dd" or "yyyy-mm-dd hh:mm"; a date alone for --until means up to its end.
std::optional<LogTime> parseReportTime(std::string_view text, bool endOfDay);

struct Quantiles {
    int count = 0;
    int median = -1, p90 = -1;  // seconds (-1: none)
};
Quantiles quantilesOf(std::vector<int> seconds);

struct FailureCount {
    int code = 0;      // 0: a result line without a code of its own
    std::string text;  // the code's text (or the line's)
    RunStage stage = RunStage::Setup;
    std::uint64_t count = 0;
};

struct ReportFigures {
    std::string key;  // the group ("" for the whole)
    std::uint64_t started = 0, passed = 0, failed = 0, stopped = 0, damaged = 0, unfinished = 0;
    std::uint64_t modelChanges = 0, modelChangesPassed = 0;
    double yield = -1;        // 0..1, -1 when there was no run
    int workingHours = 0;     // clock hours in which a board run started
    double perHour = 0;       // passed boards per working hour
    Quantiles board;          // passed boards, start to PASS
    std::array<Quantiles, kRunStages> stages;
    std::vector<FailureCount> failures;  // most frequent first
    std::array<std::uint64_t, kRunStages> failuresByStage{};
    LogTime first = 0, last = 0;  // the first and last start
};

struct ProductionReport {
    ReportGroup group = ReportGroup::None;
    ReportFigures total;
    std::vector<ReportFigures> groups;  // in key order
    std::vector<int> boardSeconds;      // every passed board's time, sorted (for a histogram)
};

ProductionReport buildReport(const ProductionLogs& logs, const ReportFilter& filter,
                             ReportGroup group = ReportGroup::None);
// The same over the runs of several readings (a page keeps one per log folder).
ProductionReport buildReport(const std::vector<const ProductionLogs*>& parts, const ReportFilter& filter,
                             ReportGroup group = ReportGroup::None);
// The runs the filter keeps.
bool reportKeeps(const ReportFilter& filter, const ProductionRun& r);

// "1:05", "12:00:03".
std::string durationText(int seconds);

std::string reportText(const ProductionReport& report, const ProductionLogs& logs);
std::string reportCsv(const ProductionReport& report);
std::string reportJson(const ProductionReport& report, const ProductionLogs& logs);

}  // namespace kr::manf

// The production log read back into runs, and the figures made from them: log fragments
// as the station writes them (a pass, a failure in each stage, stops, a number given to
// the next board, a run across midnight, interleaved stations, damaged and unknown lines),
// then a generated set of several stations and days whose every run is known.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "manufacturing/ProductionLogReader.h"
#include "manufacturing/ProductionStats.h"
#include "support/ProductionLogGen.h"
#include "support/TestFiles.h"

using namespace kr::manf;
using kr::test::TempDir;

namespace {

// These start lines precede the runs in every fragment of 3 March 2025. Their time is not a run
// event.
const std::string kHeader = "06:00:00  START OF LOG FILE on 03/03/2025\n\n";

// A board from START to PASS with serial number 120042 and stages of 2, 38, 60, 30, 20, 3 s.
const std::string kPass =
    "06:00:00  START: manufacturer\n"
    "06:00:00  Increment to next serial number: 120042\n"
    "06:00:02  Begin device programmer (command): pk2cmd -F d.hex\n"
    "06:00:07  End device programmer (code): 0\n"
    "06:00:07  D file programming successful\n"
    "06:00:40  D file successfully loaded ISD chip\n"
    "06:00:40  Begin device programmer (command): pk2cmd -F e.hex\n"
    "06:00:45  E file programming successful\n"
    "06:01:40  E file run completed successfully\n"
    "06:01:40  Begin device programmer (command): pk2cmd -F run.hex\n"
    "06:01:45  RUN file programming successful\n"
    "06:01:50  RUN file diagnostics reported Ok\n"
    "06:01:50  RUN file setting serial number: 120042\n"
    "06:02:10  RUN file set serial number and memory initialisation complete\n"
    "06:02:10  Logging in to Device machine menu\n"
    "06:02:20  Device machine menu product model set to: 3\n"
    "06:02:30  Current batch quantity: 5\n"
    "06:02:31  LABEL PRINT: printing not enabled\n"
    "06:02:33  PASS: all initialisation steps successfully completed. Serial: 120042\n\n";

// A board that gets as far as its RUN image's login, then `end` (its last lines).
std::string upToRun(const std::string& end) {
    // The board goes through the D, E and RUN programming stages to a successful RUN login. It
    // logs no serial-number line, so the run's serial stays empty unless `end` sets one.
    return "07:00:00  START: manufacturer\n"
           "07:00:01  Begin device programmer (command): pk2cmd -F d.hex\n"
           "07:00:05  D file programming successful\n"
           "07:00:30  D file successfully loaded ISD chip\n"
           "07:00:31  Begin device programmer (command): pk2cmd -F e.hex\n"
           "07:00:35  E file programming successful\n"
           "07:01:00  E file run completed successfully\n"
           "07:01:01  Begin device programmer (command): pk2cmd -F run.hex\n"
           "07:01:05  RUN file programming successful\n"
           "07:01:10  RUN file login successful\n" +
           end;
}

// Expected figures of one run. `code` is the message index of the run's result line; the report
// test shows 41 for "STOP: RUN file failure, no response to login".
struct Want {
    RunOutcome outcome;
    int code;
    RunStage stage;
    std::string serial;
};

// `days` are the day files in reading order. Any problem kind missing from `problems` is expected
// to count zero.
struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> days;  // file name, text
    std::vector<Want> runs;
    std::map<LogProblem::Kind, int> problems;
};

// Every case is read as folder "line1" of product "Demo", so each run checked below must carry
// product "Demo".
ProductionLogs read(const Case& c) {
    std::vector<LogDayFile> days;
    for (const auto& [name, text] : c.days) days.push_back({name, text});
    return readLogFolderText("line1", days, "Demo");
}

TEST(ProductionLogReader, LogFragmentsBecomeRuns) {
    using O = RunOutcome;
    using S = RunStage;
    // Each case's expected runs come in log order. Codes seen here include 161 for PASS at Finish,
    // 10 for the Setup serial lock stop, 100 for the missing ISD chip in the D file, 20 and 114
    // for the E file, and 41, 47, 58 and 77 for the RUN file and device. The midnight case is one
    // run made from two files. The damaged-lines case counts a line with a cut-off time and one
    // with hour 25 as damaged, and a line of unknown text as unknown.
    const Case cases[] = {
        {"a pass", {{"20250303.txt", kHeader + kPass}}, {{O::Pass, 161, S::Finish, "120042"}}, {}},
        {"setup: no serial number",
         {{"20250303.txt", kHeader + "07:00:00  START: manufacturer\n07:00:00  STOP: serial number error cannot lock\n\n"}},
         {{O::Fail, 10, S::Setup, ""}},
         {}},
        {"D file: no ISD chip",
         {{"20250303.txt", kHeader + "07:00:00  START: manufacturer\n"
                                     "07:00:01  Begin device programmer (command): pk2cmd -F d.hex\n"
                                     "07:00:05  End device programmer (code): 0\n"
                                     "07:00:05  D file programming successful\n"
                                     "07:00:06  D file has begun flashing ISD chip\n"
                                     "07:00:07  Serial number 120043 given back for the next board\n"
                                     "07:00:07  STOP: D file could not detect ISD chip\n\n"}},
         {{O::Fail, 100, S::DFile, ""}},
         {}},
        {"E file: the programmer failed",
         {{"20250303.txt", kHeader + "07:00:00  START: manufacturer\n"
                                     "07:00:01  Begin device programmer (command): pk2cmd -F e.hex\n"
                                     "07:00:05  End device programmer (code): 3\n"
                                     "07:00:05  STOP: E programming error, operation failed\n\n"}},
         {{O::Fail, 20, S::EFile, ""}},
         {}},
        {"RUN file: a self-test failure ends with its DIAG line",
         {{"20250303.txt", kHeader + upToRun("07:01:10  DIAG: dataflash not found\n\n")}},
         {{O::Fail, 77, S::RunFile, ""}},
         {}},
        {"RUN file: a skipped self-test failure goes on",
         {{"20250303.txt", kHeader + upToRun("07:01:10  DIAG: dataflash not found\n"
                                             "07:01:10  SKIP: Device diagnostic error skipped\n"
                                             "07:01:11  RUN file setting serial number: 120050\n"
                                             "07:01:40  STOP: RUN file memory initialisation timed out\n\n")}},
         {{O::Fail, 47, S::RunFile, "120050"}},
         {}},
        {"device: the clock could not be set (the board kept its number)",
         {{"20250303.txt", kHeader + upToRun("07:01:11  RUN file setting serial number: 120044\n"
                                             "07:01:30  RUN file set serial number and memory initialisation complete\n"
                                             "07:01:31  Logging in to Device machine menu\n"
                                             "07:01:40  Serial number 120044 stays used: the failed board was "
                                             "initialised with it\n"
                                             "07:01:40  STOP: Device machine menu set Time/Date failure\n\n")}},
         {{O::Fail, 58, S::Device, "120044"}},
         {}},
        {"a result that could not be written: the blank line ends the run",
         {{"20250303.txt", kHeader + upToRun("\n")}},
         {{O::Fail, 0, S::RunFile, ""}},
         {}},
        {"stops: the operator's button and a programmer stopped by hand",
         {{"20250303.txt",
           kHeader + upToRun("07:01:12  STOP: stopped by the operator at Logging in to RUN file\n\n") +
               "08:00:00  START: manufacturer\n08:00:01  Begin device programmer (command): pk2cmd -F e.hex\n"
               "08:00:09  End device programmer (code): -1\n08:00:09  STOP: E file programming stopped manually\n\n"}},
         {{O::Stop, 0, S::RunFile, ""}, {O::Stop, 114, S::EFile, ""}},
         {}},
        {"a failed board's number goes to the next board",
         {{"20250303.txt", kHeader +
                               "05:58:00  START: manufacturer\n05:58:00  Increment to next serial number: 120042\n"
                               "05:58:01  Begin device programmer (command): pk2cmd -F e.hex\n"
                               "05:58:05  Serial number 120042 given back for the next board\n"
                               "05:58:05  STOP: E programming error, operation failed\n\n" +
                               kPass}},
         {{O::Fail, 20, S::EFile, ""}, {O::Pass, 161, S::Finish, "120042"}},
         {}},
        {"a run across midnight goes on in the next day's file",
         {{"20250303.txt", kHeader + "23:59:30  START: manufacturer\n"
                                     "23:59:32  Begin device programmer (command): pk2cmd -F d.hex\n"
                                     "23:59:40  D file programming successful\n"},
          {"20250304.txt", "00:00:20  START OF LOG FILE on 04/03/2025\n\n"
                           "00:00:20  D file successfully loaded ISD chip\n"
                           "00:00:50  PASS: all initialisation steps successfully completed. Serial: 120099\n\n"}},
         {{O::Pass, 161, S::Finish, "120099"}},
         {}},
        {"damaged and unknown lines are counted, the run is kept",
         {{"20250303.txt", kHeader + "06:00:00  START: manufacturer\n"
                                     "06:0\x01\x02garbage\n"
                                     "25:00:00  D file programming successful\n"
                                     "06:00:05  A line no version of the station writes\n"
                                     "06:00:09  PASS: all initialisation steps successfully completed. Serial: 7\n\n"}},
         {{O::Pass, 161, S::Finish, "7"}},
         {{LogProblem::DamagedLine, 2}, {LogProblem::UnknownLine, 1}}},
        {"two stations in one folder: overlapping runs are damaged, the next clean run is not",
         {{"20250303.txt", kHeader + "06:00:00  START: manufacturer\n"
                                     "06:00:03  START: manufacturer\n"
                                     "06:00:04  D file programming successful\n"
                                     "06:00:05  D file programming successful\n"
                                     "06:01:00  PASS: all initialisation steps successfully completed. Serial: 1\n\n"
                                     "06:01:10  STOP: D file could not detect ISD chip\n\n" +
                                     upToRun("07:01:20  STOP: RUN file failure, no response to login\n\n")}},
         {{O::Damaged, 0, S::Setup, ""}, {O::Damaged, 0, S::Setup, ""}, {O::Fail, 41, S::RunFile, ""}},
         {{LogProblem::DamagedRun, 2}}},
        {"a run with no result half an hour before the next start was abandoned; a result with no start is stray",
         {{"20250303.txt", kHeader + "05:00:00  STOP: D file run failed\n\n"
                                     "06:00:00  START: manufacturer\n06:00:05  D file programming successful\n" +
                               upToRun("07:01:20  STOP: RUN file failure, no response to login\n\n") +
                               "08:00:00  START: manufacturer\n"}},
         {{O::Unfinished, 0, S::Setup, ""}, {O::Fail, 41, S::RunFile, ""}, {O::Unfinished, 0, S::Setup, ""}},
         {{LogProblem::UnfinishedRun, 1}, {LogProblem::StrayLine, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProductionLogs l = read(c);
        ASSERT_EQ(l.runs.size(), c.runs.size());
        for (std::size_t i = 0; i < c.runs.size(); ++i) {
            SCOPED_TRACE(i);
            const ProductionRun& r = l.runs[i];
            // Outcomes and stages are compared by name so a failure prints readable values, with
            // the run's result line added.
            EXPECT_EQ(runOutcomeName(r.outcome), runOutcomeName(c.runs[i].outcome)) << r.result;
            // For damaged and unfinished runs only the outcome is checked.
            if (r.outcome == O::Damaged || r.outcome == O::Unfinished) continue;
            EXPECT_EQ(r.code, c.runs[i].code) << r.result;
            EXPECT_EQ(runStageName(r.stage), runStageName(c.runs[i].stage));
            EXPECT_EQ(r.serial, c.runs[i].serial);
            EXPECT_EQ(r.product, "Demo");
        }
        // The loop reads kinds 0 to 4 as indices into problemCounts and expects zero for every
        // kind the case leaves out.
        for (int k = 0; k < 5; ++k) {
            const auto it = c.problems.find(static_cast<LogProblem::Kind>(k));
            EXPECT_EQ(l.problemCounts[static_cast<std::size_t>(k)], it == c.problems.end() ? 0u : unsigned(it->second))
                << logProblemName(static_cast<LogProblem::Kind>(k));
        }
        // Every reported problem must point to a file and to a line numbered from 1.
        for (const LogProblem& p : l.problems) {
            EXPECT_GT(p.line, 0);
            EXPECT_FALSE(p.file.empty());
        }
    }
}

TEST(ProductionLogReader, APassingRunHasItsTimesAndAMidnightRunIsMeasuredAcrossIt) {
    const ProductionLogs l = readLogFolderText("line1", {{"20250303.txt", kHeader + kPass}});
    ASSERT_EQ(l.runs.size(), 1u);
    const ProductionRun& r = l.runs[0];
    // The run lasts from 06:00:00 to 06:02:33, which is 153 s.
    EXPECT_EQ(r.seconds(), 153);
    EXPECT_EQ(logTimeText(r.start), "2025-03-03 06:00:00");
    // The stage times follow the stage boundaries. Setup runs from START to the first programmer
    // begin (2 s), D file to 06:00:40 (38 s) and E file to 06:01:40 (60 s). RUN file runs to
    // 06:02:10 (30 s), device to 06:02:30 (20 s) and finish to PASS (3 s), summing to 153.
    EXPECT_EQ(r.stageSeconds, (std::array<int, kRunStages>{2, 38, 60, 30, 20, 3}));
    // The model is kept as text from "product model set to: 3".
    EXPECT_EQ(r.model, "3");

    // The run starts at 23:59:50 on 28 February 2025 and passes at 00:00:10 on 1 March (2025 is
    // not a leap year). The time is measured across the date change: 20 s.
    const ProductionLogs m = readLogFolderText(
        "line1", {{"20250228.txt", "23:59:50  START OF LOG FILE on 28/02/2025\n\n23:59:50  START: manufacturer\n"},
                  {"20250301.txt", "00:00:10  START OF LOG FILE on 01/03/2025\n\n"
                                   "00:00:10  PASS: all initialisation steps successfully completed. Serial: 5\n\n"}});
    ASSERT_EQ(m.runs.size(), 1u);
    EXPECT_EQ(m.runs[0].seconds(), 20);
}

TEST(ProductionStats, PercentilesAndDatesAreWhatTheySay) {
    // The quantiles use nearest rank. For {1,2,3,4} the median rank is (4·50+99)/100 = 2, giving
    // 2; for 1..10 the p90 rank is (10·90+99)/100 = 9, giving 9. A single value is every quantile,
    // and an empty set gives -1.
    EXPECT_EQ(quantilesOf({4, 1, 3, 2}).median, 2);
    EXPECT_EQ(quantilesOf({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}).p90, 9);
    EXPECT_EQ(quantilesOf({7}).p90, 7);
    EXPECT_EQ(quantilesOf({}).median, -1);
    // A date alone is the start of that day, or with the second argument true the start of the
    // next day. A date with a time gives that time on that day, even with the flag set.
    EXPECT_EQ(parseReportTime("2025-03-03", false), logDay(2025, 3, 3));
    EXPECT_EQ(parseReportTime("2025-03-03", true), logDay(2025, 3, 4));
    EXPECT_EQ(parseReportTime("2025-03-03 06:30", true), logDay(2025, 3, 3) + 6 * 3600 + 30 * 60);
    // The string is refused for an impossible day, day-first order, trailing characters, an empty
    // string or hour 25.
    for (const char* bad : {"2025-02-30", "03/03/2025", "2025-3-3x", "", "2025-03-03 25:00"})
        EXPECT_FALSE(parseReportTime(bad, false)) << bad;
}

// Nearest rank over the generator's own record of what it made.
int nearestRank(std::vector<int> v, int pct) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    // Adding 99 before dividing rounds up, giving ceil(n·pct/100). For 10 values at 50 % it gives
    // (500+99)/100 = 5, so v[4]. The max with 1 keeps pct 0 from indexing v[-1].
    const std::size_t k = (v.size() * static_cast<std::size_t>(pct) + 99) / 100;
    return v[std::max<std::size_t>(k, 1) - 1];
}

TEST(ProductionStats, AGeneratedSetOfStationsGivesItsKnownFigures) {
    TempDir dir;
    kr::test::GenOptions o;
    o.stations = 3;
    o.days = 3;
    o.runsPerDay = 40;
    // The generator writes 3 stations × 3 days × 40 runs and returns its own record of every run,
    // against which the reader's figures are checked.
    const std::vector<kr::test::GenRun> made = kr::test::ProductionLogGen(o).write(dir.path / "logs");
    const ProductionLogs logs = readProductionLogs(findLogFolders({(dir.path / "logs").string()}));
    EXPECT_EQ(logs.sources.size(), 3u);
    // One file per station and day: 3 × 3 = 9.
    EXPECT_EQ(logs.files, 9u);
    // Every problem count must be zero for the generated logs.
    for (std::uint64_t c : logs.problemCounts) EXPECT_EQ(c, 0u);

    // The whole set, and the middle day alone.
    for (const bool middleDay : {false, true}) {
        SCOPED_TRACE(middleDay ? "middle day" : "all");
        ReportFilter f;
        // since and until are left empty for the whole set. For the middle day they cover the
        // half-open span from the start of 2025-03-04 to the start of 2025-03-05.
        if (middleDay) {
            f.since = parseReportTime("2025-03-04", false);
            f.until = parseReportTime("2025-03-04", true);
        }
        const ProductionReport rep = buildReport(logs, f, ReportGroup::Station);
        std::uint64_t started = 0, passed = 0, failed = 0, stopped = 0;
        std::map<int, std::uint64_t> byCode;
        std::vector<int> board, dFile;
        std::map<LogTime, int> hours;
        for (const auto& g : made) {
            // The record is filtered with the same half-open span the report uses.
            if (f.since && (g.start < *f.since || g.start >= *f.until)) continue;
            ++started;
            // The key adds station × 1000000 to the clock hour, so the same hour worked by two
            // stations counts twice. The checks below split the total evenly, which expects the
            // three stations to have worked the same clock hours.
            hours[g.start / 3600 + g.station * 1000000]++;
            if (g.outcome == RunOutcome::Pass) ++passed, board.push_back(g.seconds);
            if (g.outcome == RunOutcome::Fail) ++failed, ++byCode[g.code];
            if (g.outcome == RunOutcome::Stop) ++stopped;
            // Index 1 is the D file stage. A negative value marks a run that never reached it and
            // is left out of the stage quantiles.
            if (g.stageSeconds[1] >= 0) dFile.push_back(g.stageSeconds[1]);
        }
        const ReportFigures& t = rep.total;
        EXPECT_EQ(t.started, started);
        EXPECT_EQ(t.passed, passed);
        EXPECT_EQ(t.failed, failed);
        EXPECT_EQ(t.stopped, stopped);
        // Yield counts passes against passes, failures and stops only.
        EXPECT_DOUBLE_EQ(t.yield, double(passed) / double(passed + failed + stopped));
        EXPECT_EQ(t.board.median, nearestRank(board, 50));
        EXPECT_EQ(t.board.p90, nearestRank(board, 90));
        EXPECT_EQ(t.stages[1].median, nearestRank(dFile, 50));
        EXPECT_EQ(t.stages[1].p90, nearestRank(dFile, 90));
        // Failures ranked by count, each with its code's text.
        ASSERT_EQ(t.failures.size(), byCode.size());
        // Failures must come in non-increasing order of count.
        for (std::size_t i = 1; i < t.failures.size(); ++i) EXPECT_GE(t.failures[i - 1].count, t.failures[i].count);
        for (const FailureCount& c : t.failures) {
            EXPECT_EQ(c.count, byCode[c.code]) << c.code;
            EXPECT_EQ(c.text, manfLogText(c.code));
        }
        // The D file failures must all be code 100, which the fragment cases tie to stage DFile.
        EXPECT_EQ(t.failuresByStage[static_cast<int>(RunStage::DFile)], byCode[100]);
        // Three stations at once: the line's working hours are the clock hours, each station's its own.
        ASSERT_EQ(rep.groups.size(), 3u);
        // Groups are keyed by station folder path, with station01 first.
        EXPECT_EQ(rep.groups[0].key, (dir.path / "logs" / "station01").string());
        std::uint64_t sum = 0;
        for (const ReportFigures& g : rep.groups) {
            sum += g.passed;
            // The rate is passes per working hour of that group.
            EXPECT_DOUBLE_EQ(g.perHour, double(g.passed) / g.workingHours);
            EXPECT_EQ(g.workingHours, static_cast<int>(hours.size() / 3));
        }
        EXPECT_EQ(sum, passed);
        EXPECT_EQ(t.workingHours, static_cast<int>(hours.size() / 3));
    }
    // A product filter that matches nothing leaves nothing; the folders' names are the products.
    ReportFilter none;
    // "Other" names no folder, so nothing matches the product filter.
    none.product = "Other";
    EXPECT_EQ(buildReport(logs, none).total.started, 0u);
    none.product = "station02";
    // One station's folder as product: 3 days × 40 runs = 120.
    EXPECT_EQ(buildReport(logs, none).total.started, 120u);
}

TEST(ProductionStats, TheReportsSayTheFigures) {
    // The day holds one pass (153 s) and one RUN login failure, code 41.
    const ProductionLogs l = readLogFolderText(
        "line1", {{"20250303.txt", kHeader + kPass + upToRun("07:01:20  STOP: RUN file failure, no response to login\n\n")}});
    const ProductionReport rep = buildReport(l, {}, ReportGroup::Day);
    const std::string text = reportText(rep, l);
    // Yield is 1 pass out of 2 ended runs, and the median 153 s is shown as 2:33.
    for (const char* part : {"Boards started 2: passed 1, failed 1, stopped 0", "Yield: 50.0 %",
                             "median 2:33", "41  STOP: RUN file failure, no response to login (RUN file)",
                             "2025-03-03"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    const std::string csv = reportCsv(rep);
    // With Day grouping the CSV's first column is "day".
    EXPECT_EQ(csv.substr(0, csv.find(',')), "day");
    // The row starts with the day, then 2 started, 1 passed, 1 failed, 0 stopped, and the yield
    // 0.5 to four decimals.
    EXPECT_NE(csv.find("\n2025-03-03,2,1,1,0,0,0,0.5000,"), std::string::npos) << csv;
    const std::string json = reportJson(rep, l);
    EXPECT_NE(json.find("\"code\": 41"), std::string::npos) << json;
    // The JSON gives the board median in seconds, 153.
    EXPECT_NE(json.find("\"median_s\": 153"), std::string::npos) << json;
}

}  // namespace

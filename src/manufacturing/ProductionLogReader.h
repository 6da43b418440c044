#pragma once
// Reads the stations' daily production logs back into runs: one run from its "START" line
// to its "PASS" or "STOP" line, with its serial number (when logged), product, model, the
// log folder it came from, its start and end, its outcome and how long each stage took.
//
// The logs are read as the stations wrote them; nothing in them is changed. A line holds
// only a time and a text, so:
//   - a line's date is its file's (yyyymmdd.txt), and a run that crosses midnight goes on
//     in the next day's file of the same folder;
//   - stations that share one log folder write into the same daily file, and their lines
//     interleave. A run that starts while another is still open cannot be told apart from
//     it: both are counted as damaged (with the file and line where it happened), and so is
//     every run that starts until the folder is quiet again (no run open);
//   - a run still open when the logs end is unfinished (a run in progress, or a station
//     that stopped writing); one still open half an hour after its start when the next run
//     starts is taken as abandoned (a crash or a power cut) and counted unfinished too.
// Lines that are not a log line (no time, cut short, garbage) and lines whose text is no
// code's are counted and reported with their file and line; they never stop the reading.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kr::manf {

// The stages of a board's run, in the order the station goes through them.
enum class RunStage : int { Setup, DFile, EFile, RunFile, Device, Finish };
inline constexpr int kRunStages = 6;
std::string_view runStageName(RunStage s);

enum class RunOutcome : int { Pass, Fail, Stop, Damaged, Unfinished };
std::string_view runOutcomeName(RunOutcome o);

// A time as the log writes it (local time), in seconds from 1970-01-01 00:00:00 of the
// same clock; no time zone is applied.
using LogTime = std::int64_t;
// 2024-02-01 -> seconds at its midnight.
LogTime logDay(int year, int month, int day);
// "yyyy-mm-dd hh:mm:ss".
std::string logTimeText(LogTime t);

struct ProductionRun {
    std::string source;   // the log folder
    std::string product;  // product name
    std::string model;    // model (its name where the product's command file names it, else its number)
    std::string serial;   // the number the board was given ("" when none was logged)
    bool modelChange = false;  // a "Change model" run rather than a new board
    LogTime start = 0, end = 0;  // end: the result line's time (the last line's when none)
    RunOutcome outcome = RunOutcome::Unfinished;
    int code = 0;          // the result line's code (0: a result without a code of its own)
    std::string result;    // the result line's text and parameter
    RunStage stage = RunStage::Setup;  // where it ended (a failure's step)
    // Seconds spent in each stage that the run went through completely, -1 otherwise.
    std::array<int, kRunStages> stageSeconds{-1, -1, -1, -1, -1, -1};
    std::string file;      // where it started
    int line = 0;
    int seconds() const { return end >= start ? static_cast<int>(end - start) : -1; }
};

// A line that could not be used, or a run that could not be told apart.
struct LogProblem {
    enum Kind : int { DamagedLine, UnknownLine, StrayLine, DamagedRun, UnfinishedRun };
    Kind kind;
    std::string file;
    int line = 0;
    std::string text;  // what was wrong, and the line as written (shortened)
    std::string str() const;
};
std::string_view logProblemName(LogProblem::Kind k);

struct ProductionLogs {
    std::vector<ProductionRun> runs;   // in start order within each source
    std::vector<LogProblem> problems;  // the first thousand of each kind
    std::array<std::uint64_t, 5> problemCounts{};  // by LogProblem::Kind: all of them
    std::vector<std::string> sources;  // the log folders read
    std::uint64_t files = 0, lines = 0, bytes = 0;
    std::vector<std::string> errors;   // folders or files that could not be read
};

// The log folders at or under each of `paths` (a folder that holds yyyymmdd.txt files is
// one; sub-folders are searched a few levels down), sorted, each once.
std::vector<std::string> findLogFolders(const std::vector<std::string>& paths);

// What changes when a station writes to the folder: its day files' names, sizes and times.
std::string logFolderSignature(const std::string& folder);

// Reads the daily files of each log folder (in date order) into runs. Folders are read in
// parallel; the result is the same as reading them one after the other.
ProductionLogs readProductionLogs(const std::vector<std::string>& folders);

// Reads one folder's day files given as (file name, text) in date order: the core of the
// reader, for tests and for callers that hold the text already.
struct LogDayFile {
    std::string name;  // "yyyymmdd.txt" (its path for messages)
    std::string_view text;
};
ProductionLogs readLogFolderText(const std::string& source, const std::vector<LogDayFile>& days,
                                 const std::string& product = {});

// The product a log folder belongs to: the folder holding the command file (the log folder
// itself or its parent), else the log folder's name; and the product's model names by
// number (from its [Models]).
struct LogFolderProduct {
    std::string product;
    std::vector<std::pair<std::string, std::string>> models;  // number, name
};
LogFolderProduct logFolderProduct(const std::string& folder);

}  // namespace kr::manf

#pragma once
// The data sets the simulated controller holds, as the controller keeps them: for each
// kind a table of named columns and rows of field texts, display messages per bank, and
// the activity log as numbered entries with a time. The PC sends a table as text lines
// (a title line, a line of column titles, rows, "END"); the controller takes the columns
// it is sent by their titles, learns a title it does not know yet (so nothing the PC
// sends is lost), and prints its tables back in the same form.
//
// Records are kept in the order they arrive. An upload without the erase mark merges:
// a record whose key columns (table below) equal those of a held record replaces it,
// any other record is added at the end while there is room.
//
//   kind               key columns            capacity
//   call points        ID                     2000
//   incoming numbers   CLI                    1300 (900 before firmware revision 116)
//   entry codes        TONE, CODE, SPECIAL    500
//   time periods       PERIOD (required)      9
//   display messages   PANEL (required), MESSAGE   64 per panel, in each bank
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kr::sim {

enum class DataSetKind { CallPoints, IncomingNumbers, EntryCodes, TimePeriods, DisplayMessages };

inline constexpr DataSetKind kAllDataSetKinds[] = {DataSetKind::CallPoints, DataSetKind::IncomingNumbers,
                                                   DataSetKind::EntryCodes, DataSetKind::TimePeriods,
                                                   DataSetKind::DisplayMessages};

struct DataSetTraits {
    const char* name;                  // "call points", for messages
    std::vector<std::string> columns;  // the columns the controller prints before it learns others
    std::vector<std::string> key;      // columns that identify a record
    bool keyRequired;                  // a row without every key column filled is not stored
    std::size_t capacity;              // records (display messages: per panel)
};

const DataSetTraits& dataSetTraits(DataSetKind kind);

// From this firmware revision on the controller holds 1300 incoming numbers, before it 900.
inline constexpr int kFullIncomingNumbersFromRevision = 116;
std::size_t dataSetCapacity(DataSetKind kind, int firmwareRevision);

using Row = std::vector<std::string>;  // one field per column of its table

class DataTable {
public:
    explicit DataTable(DataSetKind kind);

    DataSetKind kind() const { return kind_; }
    const std::vector<std::string>& columns() const { return columns_; }
    const std::vector<Row>& rows() const { return rows_; }
    std::size_t size() const { return rows_.size(); }

    // Set once the table was preloaded, uploaded or erased: from then on its size is what
    // the memory queries report.
    bool defined() const { return defined_; }
    void markDefined() { defined_ = true; }

    // Column index of each title (matched without regard to case or surrounding blanks);
    // titles not known yet become new columns. An empty title maps to npos.
    std::vector<std::size_t> mapColumns(const std::vector<std::string>& titles);
    std::optional<std::size_t> column(std::string_view title) const;

    // A row from fields in the order of `mapping` (from mapColumns); extra fields are dropped.
    Row makeRow(const std::vector<std::string>& fields, const std::vector<std::size_t>& mapping) const;
    // Index of the held record with the same key as `row`; nothing when the key is empty.
    std::optional<std::size_t> find(const Row& row) const;
    bool hasKey(const Row& row) const;      // some key column is filled
    bool hasFullKey(const Row& row) const;  // every key column is filled
    // Replaces the record with the same key or adds the row at the end (no capacity check).
    void put(Row row);
    // Number of records whose field `column` has the value `value` (display messages per panel).
    std::size_t countWhere(std::size_t column, std::string_view value) const;
    void eraseWhere(std::size_t column, std::string_view value);
    void clear();
    // Empty, with only the columns the controller starts with (an erasing upload).
    void reset();

private:
    std::optional<std::string> keyOf(const Row& row) const;  // nothing when no key column is filled
    void reindex();

    DataSetKind kind_;
    std::vector<std::string> columns_;
    std::vector<std::size_t> keyColumns_;  // among the first columns, which never move
    std::vector<Row> rows_;
    std::unordered_map<std::string, std::size_t> byKey_;  // key -> row
    bool defined_ = false;
};

// One entry of the activity log: its number, when it happened (civil seconds, see
// ControllerClock) when known, the event text, and the lines a detailed log adds.
struct LogEntry {
    long index = 0;
    std::optional<std::int64_t> when;
    std::string text;
    std::vector<std::string> details;
    std::string printed;  // a line read from a log file is printed back as it was
};

// One end of the log range: everything, an entry number, or a day (civil seconds of its 00:00).
struct LogBound {
    enum class Kind { All, Index, Day } kind = Kind::All;
    long index = 0;
    std::int64_t day = 0;
};

// How a log entry is printed: the line it was read from, else
// "<n> <Ddd>, <dd/Mmm/yyyy> <hh:mm:ss> <text>" (without the time part when it has none).
std::string logLine(const LogEntry& entry);
// Entries from printed log lines: a line starting with a digit starts an entry (its
// number is the leading digits, its time read when the line has the form logLine
// writes), other lines are details of the entry before; the title line and the start
// and end marks are skipped.
std::vector<LogEntry> parseLogLines(const std::vector<std::string>& lines);
// "dd/mm/yyyy" as civil seconds of that day's 00:00; nothing when it is not a real date.
std::optional<std::int64_t> parseDayMonthYear(std::string_view text);
std::string dayMonthYear(std::int64_t civilSeconds);  // "dd/mm/yyyy"

// Everything the controller holds for the data set transfers.
struct DataSets {
    DataSets();

    DataTable& table(DataSetKind kind);                // not for display messages
    const DataTable& table(DataSetKind kind) const;
    DataTable& messages(int bank);                     // display messages of one bank
    const DataTable* messagesIfAny(int bank) const;
    bool messagesDefined() const;

    std::map<DataSetKind, DataTable> tables;
    std::map<int, DataTable> banks;   // display messages by bank (one bank, 0, on old firmware)
    std::vector<LogEntry> log;

    // Settings the PC makes before a transfer; they stay until changed.
    char separator = ',';                 // field separator of uploads and downloads (600)
    std::optional<char> blankChar = '*';  // printed for an empty field, read as empty (204)
    int bank = 0;                         // display message bank (1000)
    int panel = 0;                        // display message panel (1010)
    int firstMessage = 0;                 // first message (1-based) a download prints; 0 all (1011)
    int messageCount = 0;                 // most messages a download prints; 0 all (1013)
    LogBound logStart, logEnd;            // log range (501, 502)
};

// Splits a line at `sep`: "a<sep><sep>b" gives three fields, a trailing separator an empty last field.
std::vector<std::string> splitFields(std::string_view line, char sep);
std::string upperTrimmed(std::string_view text);

// Loads one data set file (title line, column titles, rows, "END"; fields separated by TAB,
// a lone "*" is an empty field) into `table`, replacing what it held. Display message
// files go into one bank. False with a message when the file cannot be read or has no
// column titles.
bool loadDataSetFile(const std::string& path, DataTable& table, std::size_t capacity, std::string& error);
// Loads a printed log (see parseLogLines); false with a message when unreadable or empty.
bool loadLogFile(const std::string& path, std::vector<LogEntry>& log, std::string& error);
// `count` made-up entries, one every 37 minutes, the last one a minute before `now`.
std::vector<LogEntry> generateLog(int count, std::int64_t now);

}  // namespace kr::sim

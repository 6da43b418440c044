#pragma once
// The table reader and writer shared by every data set text (files, uploads, downloads
// and the clipboard). A data set text is:
//
//   title line      SYSTEM-TITLE <TAB> SER:serial <TAB> ERASE-or-empty <TAB> site name
//   column titles   one field per column, e.g. GROUP <TAB> ID <TAB> NAME ...
//   rows            one record per line, fields under the column titles
//   end line        END
//
// How a data set plugs in (see CallPoints.cpp for a complete one):
//   1. Describe its columns once: a constexpr array of DataColumn {name, designation},
//      ordered so that every title the writer uses matches itself first (a title field
//      designates the FIRST column whose name contains it), and a DataSetFormat naming
//      that table, the most fields read per row, the capacity and the end-line rule.
//   2. Reading: call scanDataText() with the lines, the format, a ReadContext (source
//      name for messages, expected system title, lone blank character) and a row handler.
//      The handler gets a DataRow (fields with their designations and the line number),
//      fills one record of a temporary array and answers whether the row made a record.
//      Only when the scan succeeds does the data set replace its records with the
//      temporary ones and take the title fields (a failed read changes nothing).
//   3. Writing: addTitleLine(), then one RowBuilder per line (column titles and rows),
//      then kDataEndLine. Save with saveTextFile() (DataTextFile.h), which writes a
//      temporary file and renames it.
//   4. Records: keep them in a KrRecordStore<T> (KrDataRecords.h).
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/DataText.h"

namespace kr {

inline constexpr std::uint8_t kNoColumn = 255;
inline constexpr std::string_view kDataEndLine = "END";

struct DataColumn {
    std::string_view name;
    std::uint8_t designation;
};

enum class EndLineRule {
    Stop,  // reading stops at the end line (call points, display messages, time periods, connection)
    Skip,  // the end line is skipped and reading goes on to the last line
};

struct DataSetFormat {
    std::string_view setName;             // in messages, e.g. "call points"
    std::span<const DataColumn> columns;  // the column table
    std::size_t maxFields = 0;            // most fields read per row = designation array width
    std::size_t capacity = 0;             // most records held
    EndLineRule endLine = EndLineRule::Stop;
    bool loneBlankIsEmpty = true;         // a field equal to the lone blank character reads as empty
    bool positionalColumns = false;       // titles only locate the line; designation = field position
};

// One problem found while reading or writing. line is 1-based; 0 means the whole source.
struct DataIssue {
    std::string source;  // file name, or "download", "clipboard", ...
    std::size_t line = 0;
    std::string reason;
    bool error = false;  // true: the read failed and nothing was changed
    std::string text() const;  // "source: line N: reason" or "source: reason"
};

// Collects issues for one read; keeps at most `limit` of them and counts the rest.
class DataIssues {
public:
    explicit DataIssues(std::string source, std::size_t limit = 50)
        : source_(std::move(source)), limit_(limit) {}
    void warn(std::size_t line, std::string reason);
    void fail(std::size_t line, std::string reason);
    bool failed() const { return failed_; }
    const std::string& source() const { return source_; }
    // The kept issues, plus one summary entry when some were dropped.
    std::vector<DataIssue> take();

private:
    void add(std::size_t line, std::string reason, bool error);
    std::string source_;
    std::size_t limit_;
    std::size_t dropped_ = 0;
    bool failed_ = false;
    std::vector<DataIssue> issues_;
};

// The fields of a title line.
struct TitleLine {
    std::string systemTitle;                  // from where the expected title was found
    std::optional<std::string> serialNumber;  // set when the second field holds "SER:" and more
    std::string siteName;                     // the fourth field, empty when missing
    bool erase = false;                       // third field is "ERASE"
    std::size_t index = 0;                    // line index in the list
};

// The scanners read lines as views, so a file's lines need not be copied into strings;
// each also takes a list of strings. A list of views of a list of strings:
std::vector<std::string_view> lineViews(std::span<const std::string> lines);

// Finds the first line whose first field contains systemTitle. An empty title finds none.
std::optional<TitleLine> scanTitleLine(std::span<const std::string_view> lines, std::string_view systemTitle,
                                       char sep = kDataSep);
std::optional<TitleLine> scanTitleLine(std::span<const std::string> lines, std::string_view systemTitle,
                                       char sep = kDataSep);

// The designation of each field of a column-title line.
struct ColumnTitles {
    std::size_t index = 0;               // line index of the column-title line
    std::vector<std::uint8_t> designations;  // width = format.maxFields, kNoColumn when unknown
    std::vector<std::string> unknown;    // titles that matched no column (for messages)
    std::size_t extraFields = 0;         // fields beyond the designation width (ignored)
};

// The designation a title field gives: the first column whose name contains the field.
std::uint8_t designationOf(std::string_view field, std::span<const DataColumn> columns);
// From line `start` on, the first line in which at least one field names a column.
std::optional<ColumnTitles> scanColumnTitles(std::span<const std::string_view> lines, std::size_t start,
                                             const DataSetFormat& format, char sep = kDataSep);
std::optional<ColumnTitles> scanColumnTitles(std::span<const std::string> lines, std::size_t start,
                                             const DataSetFormat& format, char sep = kDataSep);

// One row handed to a data set's row handler.
class DataRow {
public:
    DataRow(std::span<const std::string_view> fields, std::span<const std::uint8_t> designations,
            std::size_t lineNumber)
        : fields_(fields), designations_(designations), line_(lineNumber) {}
    std::size_t size() const { return fields_.size(); }  // at most the designation width
    std::string_view field(std::size_t i) const { return fields_[i]; }
    std::uint8_t designation(std::size_t i) const { return designations_[i]; }
    std::size_t lineNumber() const { return line_; }  // 1-based

private:
    std::span<const std::string_view> fields_;
    std::span<const std::uint8_t> designations_;
    std::size_t line_;
};

struct ReadContext {
    std::string source;       // named in every message
    std::string systemTitle;  // expected in the title line
    std::optional<char> loneBlank = '*';
    char sep = kDataSep;
    // The Device's own text (a download): a row that makes no record fails the whole read,
    // so a set is never taken with records missing.
    bool everyRowARecord = false;
};

// The row handler fills the record number `recordIndex` of the data set's temporary
// array from the row and answers true when the row made a record (the data set's
// validity rule). Field-level problems may be reported through issues.warn().
using DataRowHandler = std::function<bool(const DataRow& row, std::size_t recordIndex, DataIssues& issues)>;

struct ScanOutcome {
    bool ok = false;
    TitleLine title;
    std::size_t records = 0;
    std::vector<DataIssue> issues;
};

// Title line, column titles and the row loop. Fails (ok false, one error issue) when no
// title line or no column-title line is found. Rows beyond the capacity, fields beyond
// the designation width and unknown column titles are ignored with a warning.
ScanOutcome scanDataText(std::span<const std::string_view> lines, const DataSetFormat& format,
                         const ReadContext& context, const DataRowHandler& onRow);
ScanOutcome scanDataText(std::span<const std::string> lines, const DataSetFormat& format,
                         const ReadContext& context, const DataRowHandler& onRow);

// Builds one line field by field. Tabs, CR and LF inside a field would break the line
// into other fields or lines; they are written as blanks.
class RowBuilder {
public:
    explicit RowBuilder(char sep = kDataSep) : sep_(sep) {}
    RowBuilder& add(std::string_view field);
    RowBuilder& add(std::int64_t value);
    RowBuilder& addEmpty() { return add(std::string_view{}); }
    std::string take() { first_ = true; return std::move(line_); }

private:
    std::string line_;
    bool first_ = true;
    char sep_;
};

// The title line: system title; serial prefix + serial number (empty when the prefix is
// empty); "ERASE" or empty; site name.
std::string makeTitleLine(std::string_view systemTitle, std::string_view serialNumber,
                          std::string_view siteName, bool erase, std::string_view serialPrefix,
                          char sep = kDataSep);

// The column-title line of the given columns, in the given order.
std::string makeColumnTitleLine(std::span<const std::string_view> titles, char sep = kDataSep);

}  // namespace kr

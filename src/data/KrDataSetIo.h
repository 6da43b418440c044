#pragma once
// The steps every data set repeats around its own rows: parse a text into a temporary
// array (so a failed read changes nothing), load a file or stream into lines, save lines,
// and move lines through the clipboard.
#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <istream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "data/Clipboard.h"
#include "data/DataTextFile.h"
#include "data/DataTextTable.h"

namespace kr {

struct KrReadResult {
    bool ok = false;          // false: nothing in the store was changed
    std::size_t records = 0;  // records now held (ok) or parsed (paste)
    std::vector<DataIssue> issues;  // errors and warnings, each naming source, line and reason
    // Every issue on its own line; empty when there is none.
    std::string message() const;
    bool hasWarnings() const;
};

struct KrWriteResult {
    bool ok = false;
    std::size_t rows = 0;        // data rows written
    std::size_t unmappable = 0;  // characters Windows-1252 cannot hold, written as '?'
    DataIssue error;             // when !ok
};

// Records parsed from a text, not yet in the store.
template <class T>
struct ParsedRecords {
    ScanOutcome scan;
    std::vector<T> records;
};

// Runs the shared scan and lets fill(row, record, issues) set one record from a row. Every
// row starts from a default-constructed record, so the fields of a row that made no record
// never reach the next one.
// `reuse`: records to fill again (each reset to a default record first) before new ones
// are made.
template <class T, class Fill>
ParsedRecords<T> parseRecords(std::span<const std::string_view> lines, const DataSetFormat& format,
                              const ReadContext& context, Fill fill, std::vector<T> reuse = {}) {
    ParsedRecords<T> p;
    p.records = std::move(reuse);
    // At most a record a line: the array never moves its records while it fills.
    p.records.reserve(std::min(format.capacity, lines.size()));
    p.scan = scanDataText(lines, format, context, [&](const DataRow& row, std::size_t idx, DataIssues& issues) {
        if (p.records.size() == idx)
            p.records.emplace_back();
        else if (p.records.size() < idx)
            p.records.resize(idx + 1);
        else
            p.records[idx] = T{};
        return fill(row, p.records[idx], issues);
    });
    p.records.resize(p.scan.records);
    return p;
}
template <class T, class Fill>
ParsedRecords<T> parseRecords(std::span<const std::string> lines, const DataSetFormat& format,
                              const ReadContext& context, Fill fill) {
    return parseRecords<T>(std::span<const std::string_view>(lineViews(lines)), format, context, std::move(fill));
}

// The lines of a stream (read from its start) in any of the accepted encodings.
std::vector<std::string> readStreamLines(std::istream& in);

// Loads a data set file, or answers the reason it cannot (result.issues holds one error).
std::optional<std::vector<std::string>> loadDataFile(const std::filesystem::path& path, KrReadResult& result);
// The same, as the file's bytes (decoded by the reader, see decodeTextViews).
std::optional<std::string> loadDataFileBytes(const std::filesystem::path& path, KrReadResult& result);

// Saves lines as a data set file (temporary file + rename).
KrWriteResult saveDataFile(const std::filesystem::path& path, std::span<const std::string> lines, std::size_t rows,
                           std::optional<unsigned> mode = std::nullopt);

// The clipboard's text as lines; nullopt when it holds no text.
std::optional<std::vector<std::string>> clipboardLines(IClipboard& clipboard);
// Places the lines on the clipboard as one text, CR LF after each line.
bool linesToClipboard(IClipboard& clipboard, std::span<const std::string> lines);

}  // namespace kr

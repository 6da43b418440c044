#pragma once
// Checking a data set file without sending it anywhere: which kind of file it is (from its
// title line and column titles, or as the caller says), and every problem the set's own
// reader finds, each with the file name and line number, plus a missing END line.
//
// Used by `kyrenctl check` so that a folder of files can be checked before a night's uploads.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/KrData.h"

namespace kr::shell {

struct CheckKind {
    const char* cliName;   // "alerts"
    const char* title;     // "alerts", in messages
    const DataSetFormat& (*format)();
    bool connectionTitle;  // the title line carries "REN-LINK" instead of the system title
    bool endLine;          // the file ends with an END line
    KrReadResult (*read)(TKrData&, const std::string& path);
};

std::span<const CheckKind> checkKinds();
const CheckKind* checkKindByCliName(std::string_view name);
std::string checkKindCliNames();

// The kind whose column titles the file's column-title line names best; nullptr when no
// title line with systemTitle (or "REN-LINK") or no column title of any kind is found.
const CheckKind* detectCheckKind(std::span<const std::string> lines, std::string_view systemTitle);

struct CheckReport {
    std::string path;
    const CheckKind* kind = nullptr;
    std::size_t records = 0;
    std::vector<DataIssue> problems;  // errors and warnings in the reader's words
    bool clean() const { return kind != nullptr && problems.empty(); }
};

// Reads the file as the kind given (or the one detected); systemTitle and loneBlank as the
// settings hold them.
CheckReport checkDataFile(const std::string& path, const CheckKind* kind, std::string_view systemTitle,
                          std::optional<char> loneBlank);

}  // namespace kr::shell

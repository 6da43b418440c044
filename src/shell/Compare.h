#pragma once
// A record-level comparison of one data set in two stores (the PC's copy and the
// controller's), as the rows of the set's file show them: records are matched by their
// key columns (a call point by its group and ID, an incoming number by its number), and
// each differing field is named by its column title.
#include <optional>
#include <string>
#include <vector>

#include "data/KrData.h"
#include "data/settings/KyRen.h"
#include "shell/DataSets.h"

namespace kr::shell {

struct RecordDifference {
    std::string key;     // the record's key fields, joined by "/"
    std::string field;   // the column title; "record" when one side lacks the record
    std::string local;   // the PC's value ("(none)" when the PC lacks the record)
    std::string remote;  // the controller's value
};

std::vector<RecordDifference> compareRecords(const DataSetDesc& set, const TKrData& local, const TKrData& remote);

// What a verify tells the user, the same in kyrenctl and in the window: one line when the
// controller holds the same records as `localName` (the PC's file), else a heading and one
// line per difference (key, column, the file's value, the controller's value).
struct VerifyReport {
    std::size_t differences = 0;
    std::string text;  // lines ending in '\n'
    bool same() const { return differences == 0; }
};
VerifyReport verifyReport(const DataSetDesc& set, const TKrData& local, const TKrData& remote,
                          const std::string& localName);

// The compare program the settings name, as an argument vector (no shell): the program,
// then its options split at blanks with LOCAL and REMOTE replaced by the two files; the two
// files are appended when the options name neither. None when no program is set or its
// file is not there.
std::optional<std::vector<std::string>> compareProgramArgv(const data::TKyRen& settings, const std::string& local,
                                                           const std::string& remote);

}  // namespace kr::shell

#pragma once
// A record-level comparison of one data set in two stores (the PC's copy and the
// controller's), as the rows of the set's file show them: records are matched by their
// key columns (a call point by its group and ID, an incoming number by its number), and
// each differing field is named by its column title.
#include <string>
#include <vector>

#include "data/KrData.h"
#include "shell/DataSets.h"

namespace kr::shell {

struct RecordDifference {
    std::string key;     // the record's key fields, joined by "/"
    std::string field;   // the column title; "record" when one side lacks the record
    std::string local;   // the PC's value ("(none)" when the PC lacks the record)
    std::string remote;  // the controller's value
};

std::vector<RecordDifference> compareRecords(const DataSetDesc& set, const TKrData& local, const TKrData& remote);

}  // namespace kr::shell

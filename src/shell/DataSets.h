#pragma once
// The data sets a user moves between files and the controller, described once: the name
// on the command line, the name in messages, the file-set member (and so the file's
// suffix), how the store reads, writes, sends and takes in the set, and the engine's
// commands and progress events. The shell, kyrenctl and the tests all use this table.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/KrData.h"
#include "data/KrDataFileSet.h"
#include "link/LinkTransfer.h"

namespace kr::shell {

// What an upload list is built from, beside the store itself.
struct UploadListRequest {
    bool erase = true;          // the title line carries ERASE: the controller's set is replaced
    KrFirmware firmware{};      // incoming numbers: the connected unit's capacity depends on it
    bool limitIncoming = false; // incoming numbers: send only as many as the unit holds
    int dmBank = KrDisplayMessages::kBankStandard;
    int dmFirstPanel = 0, dmLastPanel = KrDisplayMessages::kPanels - 1;
};

struct UploadListResult {
    KrUploadList upload;
    bool overCapacity = false;  // incoming numbers: more than the unit holds, nothing built
    std::size_t capacity = 0;   // the unit's capacity when overCapacity
    int dmBank = -1;            // display messages: the bank the engine must select
};

struct DataSetDesc {
    TransferSet set;
    const char* cliName;   // "callpoints"
    const char* title;     // "call points", in messages
    std::optional<KrFileSetMember> member;  // its place in a site's file set, if it has one
    int keyColumns;        // leading columns that name a record (for record-level compares)
    bool verifiable;       // compared with the controller's copy by verify

    KrReadResult (*read)(TKrData&, const std::string& path);
    KrWriteResult (*write)(TKrData&, const std::string& path);
    // The lines a file of the set holds (title, column titles, rows), as written.
    std::vector<std::string> (*fileLines)(const TKrData&);
    // Upload list from the store; nullptr for sets that are only downloaded.
    UploadListResult (*buildUpload)(TKrData&, const UploadListRequest&);
    // The list that empties the controller's set (title with ERASE, then END); nullptr
    // for sets that cannot be erased so.
    KrUploadList (*buildErase)(const TKrData&);
    const char* eraseName;  // "Call Points" in "Are you sure you want to erase all ... ?"
    // Lines downloaded into the store (display messages take one panel at a time).
    KrReadResult (*interpret)(TKrData&, const KrExchangeList&, int dmPanel);
    // The store's records now match the controller's (after an upload or a download).
    void (*markUnmodified)(TKrData&);

    bool uploadable() const { return buildUpload != nullptr; }
    bool isLog() const { return set == TransferSet::SummaryLog || set == TransferSet::DetailedLog; }
    const TransferSetInfo& engine() const { return transferSetInfo(set); }
};

std::span<const DataSetDesc> dataSets();
const DataSetDesc& dataSet(TransferSet set);
const DataSetDesc* dataSetByCliName(std::string_view name);
// "callpoints, incoming, ..." for help texts.
std::string dataSetCliNames(bool uploadableOnly = false);

// The sets "Upload all" sends and "Download all" fetches, in their order.
inline constexpr TransferSet kAllSetsOrder[] = {TransferSet::CallPoints, TransferSet::IncomingNumbers,
                                                TransferSet::EntryCodes, TransferSet::TimePeriods};

}  // namespace kr::shell

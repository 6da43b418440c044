#pragma once
// The data sets, described once: one row per set (the activity log has a row for each of
// its two downloads) carrying its id in the store, the name on the command line and in
// messages, its place in a site's file set (the suffix's settings), the page that shows
// it, the engine's commands and progress events (through the engine's TransferSet), how
// the store reads, writes, sends, takes in, empties and marks the set, whether it holds
// unsaved changes, and the questions and texts the File menu and the transfers use. The
// shell, the window, kyrenctl and the tests all use this table; adding a data set is
// adding a row.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/DataSetId.h"
#include "data/KrData.h"
#include "data/KrDataFileSet.h"
#include "data/settings/KyRen.h"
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
    DataSetId id;
    std::optional<TransferSet> transfer;  // the engine's name of the set; none for sets kept only in files
    const char* cliName;   // "callpoints" (kyrenctl transfer and check)
    const char* title;     // "call points", in messages
    int keyColumns;        // leading columns that name a record (for record-level compares)
    bool verifiable;       // compared with the controller's copy by verify

    // ---- the site's file set (members only: inFileSet(id)) ----
    const char* memberName = nullptr;   // "log" in kyrenctl files
    const char* suffixName = nullptr;   // "Call Points" in the suffix table
    const char* settingsName = nullptr; // "Call points" in the files settings' messages
    std::string data::TKyRen::*suffixSetting = nullptr;
    std::string data::TKyRen::*extensionSetting = nullptr;
    // ---- the window's page of the set ----
    int topic = -1, page = -1;

    // ---- the store ----
    KrReadResult (*read)(TKrData&, const std::string& path) = nullptr;  // nullptr: not read from a file here
    KrWriteResult (*write)(TKrData&, const std::string& path) = nullptr;
    // The lines a file of the set holds (title, column titles, rows), as written.
    std::vector<std::string> (*fileLines)(const TKrData&) = nullptr;
    // Upload list from the store; nullptr for sets that are only downloaded.
    UploadListResult (*buildUpload)(TKrData&, const UploadListRequest&) = nullptr;
    // The list that empties the controller's set (title with ERASE, then END); nullptr
    // for sets that cannot be erased so.
    KrUploadList (*buildErase)(const TKrData&) = nullptr;
    const char* eraseName = nullptr;  // "Call Points" in "Are you sure you want to erase all ... ?"
    // Lines downloaded into the store (display messages take one panel at a time).
    KrReadResult (*interpret)(TKrData&, const KrExchangeList&, int dmPanel) = nullptr;
    // The store's records now match the controller's (after an upload or a download).
    void (*markUnmodified)(TKrData&) = nullptr;
    // The set holds changes not yet saved (its modified flag).
    bool (*unsaved)(const TKrData&) = nullptr;
    // Empties the set's records and their modified flags (New).
    void (*empty)(TKrData&) = nullptr;
    // The store holds records of the set (Save All writes only those).
    bool (*holdsRecords)(const TKrData&) = nullptr;

    // ---- texts ----
    const char* unsavedQuestion = nullptr;  // "There are unsaved Call Points. Do you wish to save them?"
    const char* openCaption = nullptr;      // "Save Call Points before open?"
    const char* saveAsTitle = nullptr;      // "Call points Save As"
    const char* openTitle = nullptr;        // "Call points Open"; nullptr when not opened from a file
    const char* exitQuestion = nullptr;     // "Save Call Points before exit?"
    const char* nothingToSend = nullptr;    // said when an upload finds nothing to send
    const char* siteName = nullptr;         // "Call points" in Save All's list of files
    const char* siteSaved = nullptr;        // "Call points saved:" in Save All's report

    bool uploadable() const { return buildUpload != nullptr; }
    bool isLog() const { return transfer == TransferSet::SummaryLog || transfer == TransferSet::DetailedLog; }
    // The engine's commands and events; only for rows with a transfer.
    const TransferSetInfo& engine() const { return transferSetInfo(*transfer); }
};

// The sets the engine moves (the rows with a transfer), in table order.
std::span<const DataSetDesc> dataSets();
// Every row.
std::span<const DataSetDesc> allDataSets();
const DataSetDesc& dataSet(TransferSet set);
// The row of a set in the store (the summary log's for the activity log).
const DataSetDesc& dataSet(DataSetId id);
const DataSetDesc* dataSetByCliName(std::string_view name);
// "callpoints, incoming, ..." for help texts.
std::string dataSetCliNames(bool uploadableOnly = false);

// The sets "Upload all" sends and "Download all" fetches, in their order.
inline constexpr TransferSet kAllSetsOrder[] = {TransferSet::CallPoints, TransferSet::IncomingNumbers,
                                                TransferSet::EntryCodes, TransferSet::TimePeriods};
// The sets New all empties, in the order it asks about them.
inline constexpr DataSetId kNewAllOrder[] = {DataSetId::CallPoints,      DataSetId::IncomingNumbers,
                                             DataSetId::EntryCodes,      DataSetId::DisplayMessages,
                                             DataSetId::TimePeriods,     DataSetId::ActivityLog,
                                             DataSetId::SystemParameters};

}  // namespace kr::shell

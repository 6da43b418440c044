/*
 * Describes every data set in one table: how it is transferred, named on the command line and in
 * settings, shown in topics, read, written, uploaded, erased, interpreted, cleared and tracked for
 * unsaved changes. It also holds the questions and messages shown for each set. Rows with a
 * transfer come before the file-only ones, and dataSets() returns just that leading part. All
 * lookups scan the table in order and return the first match.
 */
#include "shell/DataSets.h"

#include <algorithm>
#include <array>

#include "shell/Topics.h"

namespace kr::shell {

namespace {

using data::TKyRen;

// Calls unmodified once with the inclusive range of all records. n = 3 gives (0, 2), and an empty
// set makes no call.
template <typename F>
void allRecords(std::size_t n, F unmodified) {
    if (n > 0) unmodified(0, static_cast<long long>(n) - 1);
}

// Wraps a plain upload list. Over-capacity and bank fields keep their defaults.
UploadListResult plain(KrUploadList up) {
    UploadListResult r;
    r.upload = std::move(up);
    return r;
}

// Returns a default KrReadResult without reading anything.
KrReadResult notRead(TKrData&, const std::string&) { return {}; }
void nothingToMark(TKrData&) {}

// The activity log's two downloads: one set in the store and the file set, two rows.
DataSetDesc activityLogRow(TransferSet transfer, const char* cliName, const char* title) {
    // Both log rows share the ActivityLog id, so dataSet(DataSetId::ActivityLog) finds the summary
    // log row first. With no buildUpload or buildErase, a log can't be uploaded or erased.
    return {.id = DataSetId::ActivityLog,
            .transfer = transfer,
            .cliName = cliName,
            .title = title,
            .keyColumns = 1,
            .verifiable = false,
            .memberName = "log",
            .suffixName = "Activity Log",
            .settingsName = "Activity log",
            .suffixSetting = &TKyRen::sKRcommCfgFileLOGsuffix,
            .extensionSetting = &TKyRen::sKRcommCfgFileLOGextension,
            .topic = TOPIC_PERIODS,
            .page = 2,
            .read = notRead,  // a log is only downloaded and saved
            .write = [](TKrData& d, const std::string& p) { return d.log.WriteLogToFile(p); },
            .fileLines = [](const TKrData& d) { return d.log.lines(); },
            .buildUpload = nullptr,
            .buildErase = nullptr,
            .eraseName = nullptr,
            .interpret = [](TKrData& d, const KrExchangeList& l, int) { return d.log.InterpretLogToKrData(l); },
            .markUnmodified = nothingToMark,
            .unsaved = [](const TKrData& d) { return d.log.bLogNotSaved(); },
            .empty = [](TKrData& d) { d.log.ClearLogDataArray(); },
            .holdsRecords = [](const TKrData& d) { return d.log.MaxLogIndex() > 0; },
            .unsavedQuestion = "There is an unsaved Activity Log. Do you wish to save it?",
            .openCaption = "Save Activity Log before open?",
            .saveAsTitle = "Activity Log Save As",
            .openTitle = nullptr,
            .exitQuestion = "Save Activity Log before exit?",
            .nothingToSend = nullptr,
            .siteName = "Activity log",
            .siteSaved = "Activity log saved:"};
}

// Fields a row does not name take DataSetDesc's defaults. The seven rows with a transfer must come
// before the five without one, because dataSets() ends at the first row without a transfer.
const std::array<DataSetDesc, 12> kSets = {{
    {.id = DataSetId::CallPoints,
     .transfer = TransferSet::CallPoints,
     .cliName = "callpoints",
     .title = "call points",
     .keyColumns = 2,  // GROUP and ID
     .verifiable = true,
     .memberName = "callpoints",
     .suffixName = "Call Points",
     .settingsName = "Call points",
     .suffixSetting = &TKyRen::sKRcommCfgFileCPsuffix,
     .extensionSetting = &TKyRen::sKRcommCfgFileCPextension,
     .topic = TOPIC_PHONE,
     .page = 0,
     .read = [](TKrData& d, const std::string& p) -> KrReadResult { return d.cp.ReadCpFromFile(p); },
     .write = [](TKrData& d, const std::string& p) { return d.cp.WriteCpToFile(p); },
     .fileLines = [](const TKrData& d) { return d.cp.MakeCpFileLines(); },
     .buildUpload = [](TKrData& d, const UploadListRequest& r) { return plain(d.cp.BuildCpUploadList(r.erase)); },
     .buildErase = [](const TKrData& d) { return d.cp.BuildCpBulkEraseList(true); },
     .eraseName = "Call Points",
     .interpret = [](TKrData& d, const KrExchangeList& l, int) -> KrReadResult { return d.cp.InterpretCpToKrData(l); },
     .markUnmodified = [](TKrData& d) { allRecords(d.cp.MaxCpIndex(), [&](long long a, long long b) { d.cp.CpUnmodified(a, b, true); }); },
     .unsaved = [](const TKrData& d) { return d.cp.IsCpModified(); },
     .empty =
         [](TKrData& d) {
             while (d.cp.MaxCpIndex() > 0) d.cp.CpDelete(0);
             // The loop above deletes index 0 until MaxCpIndex is 0, emptying the set whatever its
             // size. This call then passes the range 0..-1, which allRecords never passes.
             d.cp.CpUnmodified(0, -1, true);
         },
     .holdsRecords = [](const TKrData& d) { return d.cp.MaxCpIndex() > 0; },
     .unsavedQuestion = "There are unsaved Call Points. Do you wish to save them?",
     .openCaption = "Save Call Points before open?",
     .saveAsTitle = "Call points Save As",
     .openTitle = "Call points Open",
     .exitQuestion = "Save Call Points before exit?",
     .nothingToSend = "There are no valid call points in memory to transfer.",
     .siteName = "Call points",
     .siteSaved = "Call points saved:"},
    {.id = DataSetId::IncomingNumbers,
     .transfer = TransferSet::IncomingNumbers,
     .cliName = "incoming",
     .title = "incoming numbers",
     .keyColumns = 1,  // CLI
     .verifiable = true,
     .memberName = "incoming",
     .suffixName = "Incoming",
     .settingsName = "Incoming calls",
     .suffixSetting = &TKyRen::sKRcommCfgFileICsuffix,
     .extensionSetting = &TKyRen::sKRcommCfgFileICextension,
     .topic = TOPIC_PHONE,
     .page = 1,
     .read = [](TKrData& d, const std::string& p) { return d.ic.ReadIcFromFile(p); },
     .write = [](TKrData& d, const std::string& p) { return d.ic.WriteIcToFile(p); },
     .fileLines = [](const TKrData& d) { return d.ic.MakeIcFileLines(); },
     .buildUpload =
         [](TKrData& d, const UploadListRequest& r) {
             UploadListResult out;
             const IcUpload ic = d.ic.BuildIcUploadList(r.erase, r.firmware, r.limitIncoming);
             // A list over the unit's capacity for the firmware returns no upload, only the flag
             // and that capacity, so the caller can report the limit.
             if (ic.status == IcUploadStatus::MaxExceeded) {
                 out.overCapacity = true;
                 out.capacity = KrIncomingNumbers::unitCapacity(r.firmware);
                 return out;
             }
             out.upload = ic.upload;
             return out;
         },
     .buildErase = [](const TKrData& d) { return d.ic.BuildIcBulkEraseList(true); },
     .eraseName = "Incoming Numbers",
     .interpret = [](TKrData& d, const KrExchangeList& l, int) { return d.ic.InterpretIcToKrData(l); },
     .markUnmodified = [](TKrData& d) { allRecords(d.ic.MaxIcIndex(), [&](long long a, long long b) { d.ic.IcUnmodified(a, b); }); },
     .unsaved = [](const TKrData& d) { return d.ic.IsIcModified(); },
     .empty =
         [](TKrData& d) {
             while (d.ic.MaxIcIndex() > 0) d.ic.IcDelete(0);
             d.ic.IcUnmodified(0, -1);
         },
     .holdsRecords = [](const TKrData& d) { return d.ic.MaxIcIndex() > 0; },
     .unsavedQuestion = "There are unsaved Incoming Numbers. Do you wish to save them?",
     .openCaption = "Save Incoming Calls before open?",
     .saveAsTitle = "Incoming calls Save As",
     .openTitle = "Incoming calls Open",
     .exitQuestion = "Save Incoming Calls before exit?",
     .nothingToSend = "There are no valid incoming numbers in memory to transfer.",
     .siteName = "Incoming numbers",
     .siteSaved = "Incoming saved:"},
    {.id = DataSetId::EntryCodes,
     .transfer = TransferSet::EntryCodes,
     .cliName = "entrycodes",
     .title = "entry codes",
     .keyColumns = 1,
     .verifiable = false,
     .memberName = "entrycodes",
     .suffixName = "Relay Ops",
     .settingsName = "Relay operations",
     .suffixSetting = &TKyRen::sKRcommCfgFileATsuffix,
     .extensionSetting = &TKyRen::sKRcommCfgFileATextension,
     .topic = TOPIC_TONES,
     .page = 0,
     .read = [](TKrData& d, const std::string& p) { return d.ec.ReadEcFromFile(p); },
     .write = [](TKrData& d, const std::string& p) { return d.ec.WriteEcToFile(p); },
     .fileLines = [](const TKrData& d) { return d.ec.MakeEcFileLines(); },
     .buildUpload = [](TKrData& d, const UploadListRequest& r) { return plain(d.ec.BuildEcUploadList(r.erase)); },
     .buildErase = [](const TKrData& d) { return d.ec.BuildEcBulkEraseList(true); },
     .eraseName = "Relay Operations",
     .interpret = [](TKrData& d, const KrExchangeList& l, int) { return d.ec.InterpretEcToKrData(l); },
     .markUnmodified = [](TKrData& d) { allRecords(d.ec.MaxEcIndex(), [&](long long a, long long b) { d.ec.EcUnmodified(a, b); }); },
     .unsaved = [](const TKrData& d) { return d.ec.IsEcModified(); },
     .empty =
         [](TKrData& d) {
             while (d.ec.MaxEcIndex() > 0) d.ec.EcDelete(0);
             d.ec.EcUnmodified(0, -1);
         },
     .holdsRecords = [](const TKrData& d) { return d.ec.MaxEcIndex() > 0; },
     .unsavedQuestion = "There are unsaved Relay Operations. Do you wish to save them?",
     .openCaption = "Save Relay Operations before open?",
     .saveAsTitle = "Relay operations Save As",
     .openTitle = "Relay operations Open",
     .exitQuestion = "Save Relay Operations before exit?",
     .nothingToSend = "There are no valid relay operations in memory to transfer.",
     .siteName = "Relay operations",
     .siteSaved = "Entry codes saved:"},
    {.id = DataSetId::TimePeriods,
     .transfer = TransferSet::TimePeriods,
     .cliName = "timeperiods",
     .title = "time periods",
     .keyColumns = 1,
     .verifiable = false,
     .memberName = "timeperiods",
     .suffixName = "Time Periods",
     .settingsName = "Time periods",
     .suffixSetting = &TKyRen::sKRcommCfgFileTPsuffix,
     .extensionSetting = &TKyRen::sKRcommCfgFileTPextension,
     .topic = TOPIC_PERIODS,
     .page = 0,
     .read = [](TKrData& d, const std::string& p) { return d.tp.ReadTpFromFile(p); },
     .write = [](TKrData& d, const std::string& p) { return d.tp.WriteTpToFile(p); },
     .fileLines = [](const TKrData& d) { return d.tp.MakeTpFileLines(); },
     .buildUpload = [](TKrData& d, const UploadListRequest& r) { return plain(d.tp.BuildTpUploadList(r.erase)); },
     .buildErase = [](const TKrData& d) { return d.tp.BuildTpBulkEraseList(true); },
     .eraseName = "Time Periods",
     .interpret = [](TKrData& d, const KrExchangeList& l, int) { return d.tp.InterpretTpToKrData(l); },
     .markUnmodified = [](TKrData& d) { d.tp.setTpNotUploaded(false); },
     .unsaved = [](const TKrData& d) { return d.tp.bTpNotSaved(); },
     .empty = [](TKrData& d) { d.tp.ClearTpDataArray(1, KrTimePeriods::kPeriods); },
     .holdsRecords = [](const TKrData& d) { return d.tp.MaxTpIndex() > 0; },
     .unsavedQuestion = "There are unsaved Time Periods. Do you wish to save them?",
     .openCaption = "Save Time Periods before open?",
     .saveAsTitle = "Time periods Save As",
     .openTitle = "Time periods Open",
     .exitQuestion = "Save Time Periods before exit?",
     .nothingToSend = "There are no valid time periods in memory to transfer.",
     .siteName = "Time periods",
     .siteSaved = "Time periods saved:"},
    {.id = DataSetId::DisplayMessages,
     .transfer = TransferSet::DisplayMessages,
     .cliName = "messages",
     .title = "display messages",
     .keyColumns = 2,
     .verifiable = false,
     .topic = TOPIC_FUNCTIONS,
     .page = 0,
     .read = [](TKrData& d, const std::string& p) { return d.dm.ReadDmFromFile(p); },
     .write = [](TKrData& d, const std::string& p) { return d.dm.WriteDmToFile(p); },
     .fileLines = [](const TKrData& d) { return d.dm.MakeDmFileLines(); },
     .buildUpload =
         [](TKrData& d, const UploadListRequest& r) {
             // Display messages are built for one bank and a range of panels. The bank the builder
             // reports is passed back in dmBank.
             const DmUpload dm = d.dm.BuildDmUploadList(r.dmBank, r.dmFirstPanel, r.dmLastPanel, r.erase);
             UploadListResult out;
             out.upload = dm.upload;
             out.dmBank = dm.nBank;
             return out;
         },
     .buildErase = nullptr,
     .eraseName = nullptr,
     .interpret =
         [](TKrData& d, const KrExchangeList& l, int panel) {
             // This is the only row that uses the panel argument, both to place the download and
             // to label its issues, as in "download of panel 3".
             return d.dm.InterpretDmToKrData(panel, l, "download of panel " + std::to_string(panel));
         },
     .markUnmodified = [](TKrData& d) { d.dm.DmUnmodified(); },
     .unsaved = [](const TKrData& d) { return d.dm.IsDmModified(); },
     .empty =
         [](TKrData& d) {
             // Clearing is followed by DmUnmodified, so an emptied set does not count as unsaved.
             d.dm.ClearAll();
             d.dm.DmUnmodified();
         },
     .unsavedQuestion = "There are unsaved items. Do you wish to save them?",
     .openCaption = "Save Display Messages before open?",
     .saveAsTitle = "Display messages Save As",
     .openTitle = "Display messages Open",
     .exitQuestion = nullptr,
     .nothingToSend = "No messages have been changed - nothing to upload.",
     .siteName = nullptr,
     .siteSaved = nullptr},
    activityLogRow(TransferSet::SummaryLog, "summary-log", "summary log"),
    activityLogRow(TransferSet::DetailedLog, "detailed-log", "detailed log"),
    // Sets kept only in files: no transfer, so not among dataSets().
    {.id = DataSetId::Alerts,
     .cliName = "alerts",
     .title = "alerts",
     .keyColumns = 1,
     .verifiable = false,
     .memberName = "alerts",
     .suffixName = "Alerts",
     .settingsName = "Alerts",
     .suffixSetting = &TKyRen::sKRcommCfgFileALsuffix,
     .extensionSetting = &TKyRen::sKRcommCfgFileALextension,
     .topic = TOPIC_ALERTS,
     .page = 0,
     .read = [](TKrData& d, const std::string& p) { return d.al.ReadAlFromFile(p); },
     .write = [](TKrData& d, const std::string& p) { return d.al.WriteAlToFile(p); },
     .unsaved = [](const TKrData& d) { return d.al.IsAlModified(); }},
    {.id = DataSetId::KeyCodes,
     .cliName = "keycodes",
     .title = "key codes",
     .keyColumns = 1,
     .verifiable = false,
     .memberName = "keycodes",
     .suffixName = "Key codes",
     .settingsName = "Key codes",
     .suffixSetting = &TKyRen::sKRcommCfgFileKCsuffix,
     .extensionSetting = &TKyRen::sKRcommCfgFileKCextension,
     .topic = TOPIC_ENGINEERING,
     .page = 1,
    },
    {.id = DataSetId::Connection,
     .cliName = "connection",
     .title = "connection",
     .keyColumns = 1,
     .verifiable = false,
     .memberName = "connection",
     .suffixName = "Connection",
     .settingsName = "Connect and login",
     .suffixSetting = &TKyRen::sKRcommCfgFileCNsuffix,
     .extensionSetting = &TKyRen::sKRcommCfgFileCNextension,
     .topic = TOPIC_CONNECT,
     .page = 0,
    },
    {.id = DataSetId::Journal,
     .cliName = "journal",
     .title = "journal",
     .keyColumns = 1,
     .verifiable = false,
     .memberName = "journal",
     .suffixName = "Journal",
     .settingsName = "Journal",
     .suffixSetting = &TKyRen::sKRcommCfgFileJNsuffix,
     .extensionSetting = &TKyRen::sKRcommCfgFileJNextension,
     .topic = TOPIC_CONNECT,
     .page = kConnectJournalingPage,
    },
    {.id = DataSetId::SystemParameters,
     .cliName = "sysparams",
     .title = "system parameters",
     .keyColumns = 1,
     .verifiable = false,
     .topic = TOPIC_FUNCTIONS,
     .page = 1,
     .read = [](TKrData& d, const std::string& p) { return d.sp.ReadSpFromFile(p); },
     .write = [](TKrData& d, const std::string& p) { return d.sp.WriteSpToFile(p); },
     .unsaved = [](const TKrData& d) { return std::ranges::any_of(d.sp.all(), [](const TSpData& p) { return p.bModified; }); },
     .empty = [](TKrData& d) { d.sp.ClearSpDataArray(); },
     .unsavedQuestion = "There are unsaved System Parameters. Do you wish to save them?",
     .openCaption = "Save System Parameters before open?",
     .saveAsTitle = "System parameters Save As",
     .openTitle = "System parameters Open"},
}};

}  // namespace

// The count is the index of the first row without a transfer, worked out on the first call. With
// this table it is 7.
std::span<const DataSetDesc> dataSets() {
    // The rows with a transfer come first.
    static const std::size_t moved = static_cast<std::size_t>(
        std::ranges::find_if(kSets, [](const DataSetDesc& d) { return !d.transfer; }) - kSets.begin());
    return {kSets.data(), moved};
}

// All twelve rows, including the file-only sets missing from dataSets().
std::span<const DataSetDesc> allDataSets() { return kSets; }

// Returns the first row with that transfer; the fallback is the call points row.
const DataSetDesc& dataSet(TransferSet set) {
    for (const auto& d : kSets)
        if (d.transfer == set) return d;
    return kSets.front();  // every TransferSet has a row (checked by the tests)
}

// For DataSetId::ActivityLog this returns the summary-log row, since it comes first.
const DataSetDesc& dataSet(DataSetId id) {
    for (const auto& d : kSets)
        if (d.id == id) return d;
    return kSets.front();  // every DataSetId has a row (checked by the tests)
}

// Only rows with a transfer are searched, so file-only names such as "alerts" give nullptr.
const DataSetDesc* dataSetByCliName(std::string_view name) {
    for (const auto& d : dataSets())
        if (name == d.cliName) return &d;
    return nullptr;
}

// Names are joined with ", " in table order, from rows with a transfer only. With uploadableOnly,
// rows whose uploadable() is false are skipped.
std::string dataSetCliNames(bool uploadableOnly) {
    std::string out;
    for (const auto& d : dataSets()) {
        if (uploadableOnly && !d.uploadable()) continue;
        if (!out.empty()) out += ", ";
        out += d.cliName;
    }
    return out;
}

}  // namespace kr::shell

#include "shell/NewAll.h"

#include <algorithm>
#include <array>

#include "shell/ConnFile.h"
#include "shell/DataSets.h"

namespace kr::shell {

namespace fs = std::filesystem;

namespace {

constexpr std::array<StoreSetInfo, 7> kSets = {{
    {StoreSet::CallPoints, KrDataSetKind::CallPoints, "There are unsaved Call Points. Do you wish to save them?",
     "Save Call Points before open?", "Call points Save As", "Call points Open"},
    {StoreSet::IncomingNumbers, KrDataSetKind::IncomingNumbers,
     "There are unsaved Incoming Numbers. Do you wish to save them?", "Save Incoming Calls before open?",
     "Incoming calls Save As", "Incoming calls Open"},
    {StoreSet::EntryCodes, KrDataSetKind::EntryCodes, "There are unsaved Relay Operations. Do you wish to save them?",
     "Save Relay Operations before open?", "Relay operations Save As", "Relay operations Open"},
    {StoreSet::DisplayMessages, KrDataSetKind::DisplayMessages, "There are unsaved items. Do you wish to save them?",
     "Save Display Messages before open?", "Display messages Save As", "Display messages Open"},
    {StoreSet::TimePeriods, KrDataSetKind::TimePeriods, "There are unsaved Time Periods. Do you wish to save them?",
     "Save Time Periods before open?", "Time periods Save As", "Time periods Open"},
    {StoreSet::ActivityLog, KrDataSetKind::ActivityLog, "There is an unsaved Activity Log. Do you wish to save it?",
     "Save Activity Log before open?", "Activity Log Save As", nullptr},
    {StoreSet::SystemParams, KrDataSetKind::SystemParameters,
     "There are unsaved System Parameters. Do you wish to save them?", "Save System Parameters before open?",
     "System parameters Save As", "System parameters Open"},
}};

}  // namespace

std::optional<TransferSet> transferSetOf(StoreSet s) {
    switch (s) {
        case StoreSet::CallPoints: return TransferSet::CallPoints;
        case StoreSet::IncomingNumbers: return TransferSet::IncomingNumbers;
        case StoreSet::EntryCodes: return TransferSet::EntryCodes;
        case StoreSet::DisplayMessages: return TransferSet::DisplayMessages;
        case StoreSet::TimePeriods: return TransferSet::TimePeriods;
        case StoreSet::ActivityLog: return TransferSet::DetailedLog;
        case StoreSet::SystemParams: return std::nullopt;
    }
    return std::nullopt;
}
std::string refusedSaveTarget(
const fs::path& path) {
    if (path.empty() || !path.has_filename()) return "no file name was given";
    const fs::path folder = fs::absolute(path).parent_path();
    if (folder == folder.root_path()) return "files are not written in the filesystem root";
    return {};
}

const StoreSetInfo& storeSetInfo(StoreSet s) { return kSets.at(static_cast<std::size_t>(s)); }

StoreSet storeSetOf(TransferSet s) {
    switch (s) {
        case TransferSet::CallPoints: return StoreSet::CallPoints;
        case TransferSet::IncomingNumbers: return StoreSet::IncomingNumbers;
        case TransferSet::EntryCodes: return StoreSet::EntryCodes;
        case TransferSet::DisplayMessages: return StoreSet::DisplayMessages;
        case TransferSet::TimePeriods: return StoreSet::TimePeriods;
        case TransferSet::SummaryLog:
        case TransferSet::DetailedLog: return StoreSet::ActivityLog;
    }
    return StoreSet::ActivityLog;
}

bool setUnsaved(const TKrData& d, StoreSet s) {
    switch (s) {
        case StoreSet::CallPoints: return d.cp.IsCpModified();
        case StoreSet::IncomingNumbers: return d.ic.IsIcModified();
        case StoreSet::EntryCodes: return d.ec.IsEcModified();
        case StoreSet::DisplayMessages: return d.dm.IsDmModified();
        case StoreSet::TimePeriods: return d.tp.bTpNotSaved();
        case StoreSet::ActivityLog: return d.log.bLogNotSaved();
        case StoreSet::SystemParams:
            return std::ranges::any_of(d.sp.all(), [](const TSpData& p) { return p.bModified; });
    }
    return false;
}

void emptySet(TKrData& d, StoreSet s) {
    // The site name and serial number belong to the whole store (every set's title line),
    // so emptying one set leaves them alone.
    switch (s) {
        case StoreSet::CallPoints:
            while (d.cp.MaxCpIndex() > 0) d.cp.CpDelete(0);
            d.cp.CpUnmodified(0, -1, true);
            break;
        case StoreSet::IncomingNumbers:
            while (d.ic.MaxIcIndex() > 0) d.ic.IcDelete(0);
            d.ic.IcUnmodified(0, -1);
            break;
        case StoreSet::EntryCodes:
            while (d.ec.MaxEcIndex() > 0) d.ec.EcDelete(0);
            d.ec.EcUnmodified(0, -1);
            break;
        case StoreSet::DisplayMessages:
            d.dm.ClearAll();
            d.dm.DmUnmodified();
            break;
        case StoreSet::TimePeriods: d.tp.ClearTpDataArray(1, KrTimePeriods::kPeriods); break;
        case StoreSet::ActivityLog: d.log.ClearLogDataArray(); break;
        case StoreSet::SystemParams: d.sp.ClearSpDataArray(); break;
    }
    d.setFileName(storeSetInfo(s).kind, {});
}

SaveOutcome saveSetTo(TKrData& d, StoreSet s, const fs::path& path) {
    if (const std::string why = refusedSaveTarget(path); !why.empty())
        return {false, "The file " + path.string() + " could not be written: " + why + "."};
    KrWriteResult w;
    if (const auto t = transferSetOf(s))
        w = dataSet(*t).write(d, path.string());
    else
        w = d.sp.WriteSpToFile(path);
    if (!w.ok) {
        std::string why = w.error.reason.empty() ? "" : ": " + w.error.reason;
        return {false, "The file " + path.string() + " could not be written" + why + ". Nothing was changed."};
    }
    // Every writer but the display messages' clears the flags itself.
    if (s == StoreSet::DisplayMessages) d.dm.DmUnmodified();
    d.setFileName(storeSetInfo(s).kind, path.string());
    return {true, {}};
}

SaveOutcome openSetFrom(TKrData& d, StoreSet s, const fs::path& path) {
    if (s == StoreSet::ActivityLog) return {false, "An activity log is not read from a file."};
    KrReadResult r;
    if (const auto t = transferSetOf(s))
        r = dataSet(*t).read(d, path.string());
    else
        r = d.sp.ReadSpFromFile(path);
    if (!r.ok)
        return {false, "The file " + path.string() + " could not be read." + (r.message().empty() ? "" : "\n" + r.message())};
    d.setFileName(storeSetInfo(s).kind, path.string());
    return {true, {}};
}

SaveOutcome saveConnectionFile(TKrData& d, const data::TKyRen& k, const fs::path& path) {
    if (const std::string why = refusedSaveTarget(path); !why.empty())
        return {false, "The file " + path.string() + " could not be written: " + why + "."};
    if (const int e = SetKrDataFromConnMethod(k.nKRcommIFace, k.bKRcommCfgFileStoreLogins, k, d); e != CONNFILE_OK)
        return {false, "The file " + path.string() + " was not written: " +
                           (e == CONNFILE_NOPORT ? "no serial port is set for the connection method."
                                                 : "no connection method is selected.")};
    const KrWriteResult w = d.cn.WriteCnToFile(path, k.bKRcommCfgFileStoreLogins);
    if (!w.ok) return {false, "The file " + path.string() + " could not be written: " + w.error.reason + "."};
    d.setFileName(KrDataSetKind::Connection, path.string());
    return {true, {}};
}

SaveOutcome openConnectionFile(TKrData& d, data::TKyRen& k, const fs::path& path) {
    data::TKyRen next = k;
    const ConnFileLoad c = loadConnectionFile(path.string(), next);
    if (!c.ok) return {false, "The file " + path.string() + " could not be read." + (c.message.empty() ? "" : "\n" + c.message)};
    k = std::move(next);
    d.setFileName(KrDataSetKind::Connection, path.string());
    return {true, {}};
}

bool saveBefore(const TKrData& d, StoreSet s, const std::string& caption, const SaveBeforeUi& ui) {
    if (!setUnsaved(d, s)) return true;
    switch (ui.ask(storeSetInfo(s).question, caption)) {
        case IShellUi::Answer::Yes: return ui.save(s);
        case IShellUi::Answer::No: return true;
        case IShellUi::Answer::Cancel: return false;
    }
    return false;
}

NewResult newSets(TKrData& d, std::span<const StoreSet> sets, const SaveBeforeUi& ui) {
    NewResult r;
    for (StoreSet s : sets)
        if (!saveBefore(d, s, kSaveBeforeNew, ui)) {
            r.cancelled = true;
            return r;
        }
    for (StoreSet s : sets) {
        emptySet(d, s);
        r.emptied.push_back(s);
    }
    return r;
}

}  // namespace kr::shell

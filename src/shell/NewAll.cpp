/*
 * Saves, opens and empties data sets of a TKrData store through each set's descriptor from
 * dataSet, and saves or opens the connection file through ConnFile. Every call answers with a
 * success flag and a sentence for the user, and it records the set's file name only on success.
 * newSets first asks through saveBefore about every set that is unsaved, and only then empties
 * them.
 */
#include "shell/NewAll.h"

#include "shell/ConnFile.h"

namespace kr::shell {

namespace fs = std::filesystem;

std::string refusedSaveTarget(const fs::path& path) {
    if (path.empty() || !path.has_filename()) return "no file name was given";
    const fs::path folder = fs::absolute(path).parent_path();
    // A file straight in the root is refused: "/a.dat" has the parent "/", which is its own root
    // path.
    if (folder == folder.root_path()) return "files are not written in the filesystem root";
    return {};
}

bool setUnsaved(const TKrData& d, DataSetId s) {
    const DataSetDesc& set = dataSet(s);
    // A set with no unsaved test never counts as unsaved.
    return set.unsaved && set.unsaved(d);
}

void emptySet(TKrData& d, DataSetId s) {
    // The site name and serial number belong to the whole store (every set's title line),
    // so emptying one set leaves them alone.
    if (const auto empty = dataSet(s).empty) empty(d);
    d.setFileName(s, {});
}

SaveOutcome saveSetTo(TKrData& d, DataSetId s, const fs::path& path) {
    if (const std::string why = refusedSaveTarget(path); !why.empty())
        return {false, "The file " + path.string() + " could not be written: " + why + "."};
    const DataSetDesc& set = dataSet(s);
    if (!set.write) return {false, "The file " + path.string() + " could not be written: the set is not saved here."};
    // The write is handed the path as a string; its error reason, when there is one, follows a
    // colon in the message.
    const KrWriteResult w = set.write(d, path.string());
    if (!w.ok) {
        std::string why = w.error.reason.empty() ? "" : ": " + w.error.reason;
        return {false, "The file " + path.string() + " could not be written" + why + ". Nothing was changed."};
    }
    // Every writer but the display messages' clears the flags itself.
    if (s == DataSetId::DisplayMessages) d.dm.DmUnmodified();
    d.setFileName(s, path.string());
    return {true, {}};
}

SaveOutcome openSetFrom(TKrData& d, DataSetId s, const fs::path& path) {
    if (s == DataSetId::ActivityLog) return {false, "An activity log is not read from a file."};
    const DataSetDesc& set = dataSet(s);
    if (!set.read) return {false, "The file " + path.string() + " could not be read: the set is not opened here."};
    const KrReadResult r = set.read(d, path.string());
    if (!r.ok)
        return {false, "The file " + path.string() + " could not be read." + (r.message().empty() ? "" : "\n" + r.message())};
    d.setFileName(s, path.string());
    return {true, {}};
}

SaveOutcome saveConnectionFile(TKrData& d, const data::TKyRen& k, const fs::path& path) {
    if (const std::string why = refusedSaveTarget(path); !why.empty())
        return {false, "The file " + path.string() + " could not be written: " + why + "."};
    // The connection method's properties are copied into the store's connection set before it is
    // written, so the file holds the method chosen in the settings.
    if (const int e = SetKrDataFromConnMethod(k.nKRcommIFace, k.bKRcommCfgFileStoreLogins, k, d); e != CONNFILE_OK)
        return {false, "The file " + path.string() + " was not written: " +
                           (e == CONNFILE_NOPORT ? "no serial port is set for the connection method."
                                                 : "no connection method is selected.")};
    const KrWriteResult w = d.cn.WriteCnToFile(path, k.bKRcommCfgFileStoreLogins);
    if (!w.ok) return {false, "The file " + path.string() + " could not be written: " + w.error.reason + "."};
    d.setFileName(DataSetId::Connection, path.string());
    return {true, {}};
}

SaveOutcome openConnectionFile(TKrData& d, data::TKyRen& k, const fs::path& path) {
    // The file is loaded into a copy, so the settings stay as they were when the load fails.
    data::TKyRen next = k;
    const ConnFileLoad c = loadConnectionFile(path.string(), next);
    if (!c.ok) return {false, "The file " + path.string() + " could not be read." + (c.message.empty() ? "" : "\n" + c.message)};
    k = std::move(next);
    d.setFileName(DataSetId::Connection, path.string());
    return {true, {}};
}

bool saveBefore(const TKrData& d, DataSetId s, const std::string& caption, const SaveBeforeUi& ui) {
    if (!setUnsaved(d, s)) return true;
    switch (ui.ask(dataSet(s).unsavedQuestion, caption)) {
        // The answer then depends on whether the save succeeded.
        case IShellUi::Answer::Yes: return ui.save(s);
        case IShellUi::Answer::No: return true;
        case IShellUi::Answer::Cancel: return false;
    }
    // Any answer outside the three counts as cancelling.
    return false;
}

NewResult newSets(TKrData& d, std::span<const DataSetId> sets, const SaveBeforeUi& ui) {
    NewResult r;
    for (DataSetId s : sets)
        if (!saveBefore(d, s, kSaveBeforeNew, ui)) {
            r.cancelled = true;
            return r;
        }
    // Emptying starts only after every set has been asked about. A Cancel on a later set therefore
    // leaves the earlier sets unemptied, though any saved before it stay saved.
    for (DataSetId s : sets) {
        emptySet(d, s);
        r.emptied.push_back(s);
    }
    return r;
}

}  // namespace kr::shell

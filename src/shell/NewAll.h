#pragma once
// New, New all and the save-before question (kNewAllOrder and the questions are in the
// data-set table): the data sets of the store a user empties from the File menu, whether each holds unsaved changes, the question asked before they
// would be lost, and saving a set to a file (atomically, keeping its modified flags when
// the write fails). The window asks through the callbacks, so the same steps run headless.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "data/KrData.h"
#include "data/settings/KyRen.h"
#include "shell/DataSets.h"
#include "shell/Orchestrator.h"

namespace kr::shell {

inline constexpr const char* kSaveBeforeNew = "Save before new?";

// Whether the set holds changes not yet saved.
bool setUnsaved(const TKrData& d, DataSetId s);
// Empties the set: its records, its modified flags and its file name, so a Save after New
// asks for a name instead of writing the empty set over the file that was open.
void emptySet(TKrData& d, DataSetId s);

// Why a file cannot take a save, empty when it can: a path without a file name, or one
// directly in the filesystem root, is refused.
std::string refusedSaveTarget(const std::filesystem::path& path);

struct SaveOutcome {
    bool ok = false;
    std::string error;  // why it failed, naming the file
};
// Writes the set to `path` (temporary file, then rename). On success the set's file name
// becomes `path` and its modified flags are cleared; on failure nothing changes.
SaveOutcome saveSetTo(TKrData& d, DataSetId s, const std::filesystem::path& path);
// Reads the set from `path`; a failed read changes nothing. Sets only saved (the activity
// log) answer false.
SaveOutcome openSetFrom(TKrData& d, DataSetId s, const std::filesystem::path& path);

// The connection file of the Connect topic's methods and login pages: written from the
// settings' method (with the logins when the settings store them), read into the settings.
// A method without its serial port is reported and nothing is written.
SaveOutcome saveConnectionFile(TKrData& d, const data::TKyRen& k, const std::filesystem::path& path);
SaveOutcome openConnectionFile(TKrData& d, data::TKyRen& k, const std::filesystem::path& path);

// What the questions need from the front end.
struct SaveBeforeUi {
    // A Yes/No/Cancel question titled `caption`.
    std::function<IShellUi::Answer(const std::string& text, const std::string& caption)> ask;
    // Saves the set (Save As when it has no file); false when cancelled or failed (the
    // front end has said why).
    std::function<bool(DataSetId)> save;
};

// The question before a set's unsaved changes would be lost: true when the caller may go
// on (nothing unsaved, saved, or the user chose not to save), false on Cancel or when the
// save did not happen.
bool saveBefore(const TKrData& d, DataSetId s, const std::string& caption, const SaveBeforeUi& ui);

struct NewResult {
    bool cancelled = false;
    std::vector<DataSetId> emptied;
};
// New (one set) and New all (kNewAllOrder): one question per set with unsaved changes, in
// order; Yes saves it, No discards it. Cancel, or a save that did not happen, stops the
// whole run before anything is emptied, so no set loses data the user meant to keep.
NewResult newSets(TKrData& d, std::span<const DataSetId> sets, const SaveBeforeUi& ui);

}  // namespace kr::shell

#pragma once
// The site archive: every download, upload, save and generated file set of a controller
// kept as one commit in a git repository (".git") at the root of the base folder that holds
// the controller's folder, so the history of every site in that base folder travels
// together and one remote shares them all. The data files stay plain files where they
// are; the repository only looks at them. An existing base folder is adopted on first use:
// its files become the first commit.
//
// Recording never fails a transfer: it returns a warning for the log and leaves the files
// as they were written. Everything here works through libgit2; no git program is needed.
#include <cstddef>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "data/KrData.h"
#include "data/settings/KyRen.h"
#include "shell/Compare.h"
#include "shell/DataSets.h"

namespace kr::shell::archive {

namespace fs = std::filesystem;

// What was done to the files, for the commit's message.
struct VisitInfo {
    std::string what;      // "download", "upload", "save", "generate", "restore"
    std::string set;       // "call points", "all sets"
    std::string link;      // "J1 lead", "TCP/IP client", ...; empty when none was used
    std::string serial;    // the controller's serial number
    std::string firmware;  // its firmware, when known
    std::size_t records = 0;
};

struct RecordResult {
    bool archived = false;          // a commit was made
    std::string warning;            // the archive failed (the files are kept as written)
    std::size_t changes = 0;        // records that differ from the previous visit
    std::optional<std::time_t> previous;  // when the previous visit of these files was recorded
    // "3 changes since the visit of 12/11/2026"; empty when nothing changed or nothing
    // was recorded before.
    std::string statusText() const;
};

// The base folder (of `bases`, the first 15) that holds `file`, if any.
std::optional<fs::path> baseFolderOf(const std::vector<std::string>& bases, const fs::path& file);

// The setting Storage/UseArchive of the user's settings: on unless set to 0.
bool archiveEnabled();

// Records `files` (written just now) in the archive of the base folder that holds them,
// when the setting Storage/UseArchive is on. Files outside every base folder are not
// archived (no warning). A file that no longer exists is recorded as removed.
RecordResult recordVisit(const data::TKyRen& settings, const std::vector<std::string>& bases,
                         const std::vector<fs::path>& files, const VisitInfo& info);

// Records every file of `folder` (a unit's folder just written) and `extra` files, as one
// visit of `base`'s archive. The warning's text (empty when none), for the caller's log.
std::string recordFolder(const data::TKyRen& settings, const fs::path& base, const fs::path& folder,
                         const std::vector<fs::path>& extra, const VisitInfo& info);

// What a download into the store changed against the latest visit of the controller's
// files in the archive (nothing is recorded): the records of `sets` that differ from their
// saved files, and when those were recorded.
RecordResult changesSinceLastVisit(const data::TKyRen& settings, const std::vector<std::string>& bases,
                                   const std::string& serial, const std::vector<const DataSetDesc*>& sets,
                                   const TKrData& store);

// One visit of a controller's folder, newest first.
struct Visit {
    std::string id;        // the commit's short id (7 hex digits)
    std::string fullId;
    std::time_t when = 0;
    std::string what;      // the message's first line
    std::string user;      // "User:" of the message, else the author's name
    std::string host;
    std::size_t changes = 0;  // "Changed:" of the message
    std::vector<std::string> files;  // files of the controller's folder that changed, relative to it
};

// Where a controller's archive is: the base folder and the controller's folder in it.
struct SiteLocation {
    fs::path base;
    fs::path folder;  // base / serial
    std::string serial;
};
// The first base folder that holds the serial number's folder; empty base when none does.
SiteLocation locateSite(const std::vector<std::string>& bases, const std::string& serial);

// Outcome of the commands below: ok, or an error to show (`usage` when the user's input
// was wrong, e.g. an unknown revision; otherwise the archive itself failed).
struct Status {
    bool ok = true;
    bool usage = false;
    std::string error;
    static Status fail(std::string why, bool usage = false) { return {false, usage, std::move(why)}; }
};

// The visits of a controller's folder (only those touching the set's file with `set`).
Status siteLog(const data::TKyRen& settings, const SiteLocation& site, const DataSetDesc* set, std::vector<Visit>& out);

// Record differences of one data set file between two visits (old -> new).
struct FileDiff {
    std::string file;            // relative to the controller's folder
    const DataSetDesc* set = nullptr;  // nullptr: not a record file (compared as a whole)
    std::vector<RecordDifference> records;  // local = older, remote = newer
    bool wholeFileChanged = false;          // for files that are not record files
    std::size_t changedRecords() const;     // distinct keys among `records`
};
struct SiteDiff {
    std::string from, to;  // the short ids compared ("controller" for the controller now)
    std::vector<FileDiff> files;  // only files that differ
    bool same() const { return files.empty(); }
};
// The differences as lines for people (kyrenctl and the window show the same):
// "102345i.txt (abc1234 -> def5678):", then "  added   KEY", "  removed KEY",
// "  changed KEY: FIELD: "old" -> "new"".
std::string diffText(const SiteDiff& d);

// `from`/`to` are revisions (a short or full id, "HEAD~1", ...); empty from and to: the
// last two visits; empty `to`: the latest visit.
Status siteDiff(const data::TKyRen& settings, const SiteLocation& site, const DataSetDesc* set, std::string from,
                std::string to, SiteDiff& out);

// The saved file of a data set in the latest visit, read into `store`. False when the
// latest visit holds no file of the set.
Status latestSavedSet(const data::TKyRen& settings, const SiteLocation& site, const DataSetDesc& set, TKrData& store,
                      std::string& file);

// Puts the files of the controller's folder of visit `rev` back (only the set's file with
// `set`) and records that as a new visit; the files written are returned.
Status restoreVisit(const data::TKyRen& settings, const SiteLocation& site, const DataSetDesc* set,
                    const std::string& rev, std::vector<std::string>& restored);

// Sharing a base folder: fetch from its remote ("origin"), merge per file, push.
struct SyncResult {
    bool ok = false;
    bool unreachable = false;               // the remote could not be reached
    std::string error;
    std::vector<std::string> conflicts;     // files (relative to the base) kept with a ".theirs" beside
    std::vector<std::string> updated;       // files taken from the remote
    bool pushed = false;
    std::string remote;                     // the remote's address
};
// `remoteUrl` non-empty sets (or replaces) the remote first. A base folder with no archive
// yet is adopted first (or made empty, to be filled from the remote).
SyncResult syncBase(const data::TKyRen& settings, const fs::path& base, const std::string& remoteUrl);

// How far the base folder is from its remote as last fetched: visits there not here.
struct RemoteState {
    bool hasRemote = false;
    std::string remote;
    std::size_t behind = 0, ahead = 0;
};
RemoteState remoteState(const fs::path& base);

// Formats a time as the window and kyrenctl show it: "12/11/2026 14:05".
std::string formatWhen(std::time_t t, bool withTime = true);

// The connection method's name for the record ("J1 lead", "TCP/IP client", ...).
std::string linkName(int connMethod);

// The user name and host name a visit is recorded with.
std::string currentUser();
std::string currentHost();

}  // namespace kr::shell::archive

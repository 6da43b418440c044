/*
 * Records each controller visit as a commit in a git repository at the root of a base folder, and
 * reads that history back as visits, record diffs, saved sets and restores. recordVisit makes the
 * written files relative to the base, counts record changes against HEAD through changesSinceHead
 * and compareBytes, builds the message with messageOf, and passes the paths to git::commitPaths.
 * The read side (siteLog, siteDiff, latestSavedSet, restoreVisit) opens the repository, limits
 * trees to the controller's "serial/" prefix and filters files with wanted. Stored bytes are
 * parsed by each data set's own reader through loadBytes. messageOf writes "Name: value" lines
 * that fieldOf later reads back.
 */
#include "shell/SiteArchive.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include <fmt/format.h>

#include "data/settings/SettingsFiles.h"
#include "shell/BaseFolders.h"
#include "shell/FileSets.h"
#include "shell/SiteArchiveGit.h"

namespace kr::shell::archive {

namespace {

// Reads in binary mode. ok is false when the file cannot be opened, and the result is then empty.
std::string readWhole(const fs::path& p, bool& ok) {
    std::ifstream in(p, std::ios::binary);
    ok = static_cast<bool>(in);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The record set a file of a controller's folder belongs to; nullptr when the file is
// not one whose records can be compared.
const DataSetDesc* recordSetOf(const data::TKyRen& k, const std::string& file) {
    const FoundSuffix f = FindFilenameSuffix(fs::path(file).filename(), k, false);
    if (!f.member) return nullptr;
    const DataSetDesc& d = dataSet(*f.member);
    // Only sets with a reader, line-based files and at least one key column qualify, because
    // compareRecords matches records by key.
    return d.read && d.fileLines && d.keyColumns > 0 ? &d : nullptr;
}

// A file's bytes read into a store through the set's own reader (it reads from a path,
// so the bytes go through a private temporary file). An absent file is an empty set.
bool loadBytes(const data::TKyRen& k, const DataSetDesc& set, const std::optional<std::string>& bytes, TKrData& store) {
    // Both stores of a comparison are configured from the same controller settings before reading.
    // An empty title leaves the store's own title.
    if (!k.sKRcommSysTitle.empty()) store.setSystemTitle(k.sKRcommSysTitle);
    store.setLoneBlankChar(k.sKRcommCfgFileLoneBlankChar);
    // An absent side (nullopt) loads nothing and still succeeds, so an added or removed file
    // compares as all its records added or removed.
    if (!bytes) return true;
    // mkstemp rewrites the XXXXXX in place, so the name must be a writable array.
    char name[] = "/tmp/kyren-archive-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) return false;
    // A short write counts as failure. Once the file exists it is closed and unlinked whatever the
    // outcome.
    const bool written = ::write(fd, bytes->data(), bytes->size()) == static_cast<ssize_t>(bytes->size());
    ::close(fd);
    const bool ok = written && set.read(store, name).ok;
    ::unlink(name);
    return ok;
}

// Compares two versions of one file. It compares by records when the file's set qualifies and both
// sides load; otherwise it compares raw bytes, where nullopt on one side means the file was added
// or removed.
FileDiff compareBytes(const data::TKyRen& k, const std::string& file, const std::optional<std::string>& before,
                      const std::optional<std::string>& after) {
    FileDiff d;
    d.file = file;
    d.set = recordSetOf(k, file);
    if (d.set) {
        TKrData a, b;
        // Both sides must load, or the comparison falls back to bytes below.
        if (loadBytes(k, *d.set, before, a) && loadBytes(k, *d.set, after, b)) {
            d.records = compareRecords(*d.set, a, b);
            // Same records, other bytes (line ends, the title line): still a change.
            d.wholeFileChanged = d.records.empty() && before != after;
            return d;
        }
        d.set = nullptr;  // unreadable as records: compared as a whole
    }
    d.wholeFileChanged = before != after;
    return d;
}

// Builds a first line such as "Download of call points from 102345", then a blank line, then
// fields. field skips empty values. Records, Changed, User and Host are always written, because
// to_string and the user and host helpers never return empty.
std::string messageOf(const VisitInfo& v, std::size_t changes) {
    std::string first = v.what;
    if (!first.empty()) first[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(first[0])));
    if (!v.set.empty()) first += " of " + v.set;
    // "download" takes "from", "upload" takes "to", and every other verb takes "for".
    if (!v.serial.empty()) first += (v.what == "download" ? " from " : v.what == "upload" ? " to " : " for ") + v.serial;
    std::string m = first + "\n\n";
    auto field = [&](const char* name, const std::string& value) {
        if (!value.empty()) m += fmt::format("{}: {}\n", name, value);
    };
    field("Set", v.set);
    field("Direction", v.what);
    field("Link", v.link);
    field("Serial", v.serial);
    field("Firmware", v.firmware);
    field("Records", std::to_string(v.records));
    field("Changed", std::to_string(changes));
    field("User", currentUser());
    field("Host", currentHost());
    return m;
}

// Returns the text after "name: " on the first line that starts with it, or empty. For example,
// "Changed: 3" gives "3".
std::string fieldOf(const std::string& message, const std::string& name) {
    std::istringstream in(message);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name + ": ", 0) == 0) return line.substr(name.size() + 2);
    return {};
}

// The time of the newest commit (from HEAD) that changed any of `paths`; none when none did.
std::optional<std::time_t> lastTouched(git_repository* repo, const std::vector<std::string>& paths) {
    // Walks back from HEAD in time order and compares each commit's tree with its first parent's.
    // A root commit has a null parent tree, where fileAt gives nullopt, so the files it added
    // count as touched.
    git_revwalk* w = nullptr;
    if (git_revwalk_new(&w, repo) != 0) return std::nullopt;
    git::Walk walk(w);
    git_revwalk_sorting(walk.get(), GIT_SORT_TIME);
    if (git_revwalk_push_head(walk.get()) != 0) return std::nullopt;
    git_oid id;
    // The walk gives up after 10000 commits and returns none.
    for (int n = 0; n < 10000 && git_revwalk_next(&id, walk.get()) == 0; ++n) {
        git::Commit c = git::lookup(repo, id);
        if (!c) break;
        git::Tree t = git::treeOf(c.get());
        git_commit* p = nullptr;
        // Only the first parent is compared, so a merge touches a path only if the path differs
        // from that parent.
        git::Commit parent(git_commit_parentcount(c.get()) > 0 && git_commit_parent(&p, c.get(), 0) == 0 ? p : nullptr);
        git::Tree pt = git::treeOf(parent.get());
        for (const std::string& path : paths)
            if (git::fileAt(repo, t.get(), path) != git::fileAt(repo, pt.get(), path))
                return static_cast<std::time_t>(git_commit_time(c.get()));
    }
    return std::nullopt;
}

// The pathspec that limits trees to the controller's folder, e.g. serial "102345" gives "102345/".
std::string prefixOf(const SiteLocation& site) { return site.serial + "/"; }

// The set's file name(s) in the controller's folder, relative to the base folder; every
// file of the folder without a set.
bool wanted(const data::TKyRen& k, const DataSetDesc* set, const std::string& path) {
    // With no set, every file is wanted. With a set, the file name must resolve to a member whose
    // id is the set's.
    if (!set) return true;
    const FoundSuffix f = FindFilenameSuffix(fs::path(path).filename(), k, false);
    return f.member && *f.member == set->id;
}

}  // namespace

// Counts changed records between HEAD and the files on disk. A file missing on disk compares as
// removed. Byte-identical files are skipped without parsing. With no HEAD the tree is null, so
// each existing file counts as all of its records added.
std::size_t changesSinceHead(const data::TKyRen& settings, git_repository* repo, const std::vector<std::string>& paths) {
    git::Commit head = git::head(repo);
    git::Tree tree = git::treeOf(head.get());
    const fs::path root = git_repository_workdir(repo);
    std::size_t changes = 0;
    for (const std::string& p : paths) {
        bool ok = false;
        const std::string now = readWhole(root / p, ok);
        const std::optional<std::string> old = git::fileAt(repo, tree.get(), p);
        if (old != (ok ? std::optional(now) : std::nullopt))
            changes += compareBytes(settings, p, old, ok ? std::optional(now) : std::nullopt).changedRecords();
    }
    return changes;
}

std::string RecordResult::statusText() const {
    // Empty when nothing changed or no earlier visit is known. For example, changes 1 gives "1
    // change since the visit of 12/11/2026".
    if (changes == 0 || !previous) return {};
    return fmt::format("{} change{} since the visit of {}", changes, changes == 1 ? "" : "s",
                       formatWhen(*previous, false));
}

std::size_t FileDiff::changedRecords() const {
    std::set<std::string> keys;
    for (const RecordDifference& r : records) keys.insert(r.key);
    // Each key is counted once however many of its fields changed, and a whole-file change adds
    // one. For example, keys A, A, B plus wholeFileChanged gives 3.
    return keys.size() + (wholeFileChanged ? 1 : 0);
}

std::string diffText(const SiteDiff& d) {
    if (d.same()) return fmt::format("No differences between {} and {}\n", d.from, d.to);
    std::string out;
    for (const FileDiff& f : d.files) {
        out += fmt::format("{} ({} -> {}):\n", f.file, d.from, d.to);
        for (const RecordDifference& r : f.records) {
            // "record" marks a whole record. local is the older side, so local "(none)" means the
            // record was added.
            if (r.field == "record")
                out += fmt::format("  {} {}\n", r.local == "(none)" ? "added  " : "removed", r.key);
            else
                out += fmt::format("  changed {}: {}: \"{}\" -> \"{}\"\n", r.key, r.field, r.local, r.remote);
        }
        if (f.wholeFileChanged) out += f.set ? "  the file changed (same records)\n" : "  the file changed\n";
    }
    return out;
}

std::string formatWhen(std::time_t t, bool withTime) {
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char buf[32];
    // Day comes first; localtime_r converts in the local time zone.
    std::strftime(buf, sizeof buf, withTime ? "%d/%m/%Y %H:%M" : "%d/%m/%Y", &tm);
    return buf;
}

std::string linkName(int connMethod) {
    static constexpr const char* kNames[] = {"J1 lead",       "landline modem", "GSM modem",
                                             "TCP/IP server", "TCP/IP client",  "J1 over TCP/IP"};
    // An out-of-range method gives an empty name, which messageOf then leaves out as Link.
    return connMethod >= 0 && connMethod < 6 ? kNames[connMethod] : "";
}

std::string currentUser() {
    // USER takes precedence over the password database. The result is "unknown" when neither gives
    // a name.
    if (const char* u = std::getenv("USER"); u && *u) return u;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name) return pw->pw_name;
    return "unknown";
}

std::string currentHost() {
    char buf[256] = {};
    // buf starts zeroed and one byte is held back, so a truncated name stays terminated.
    if (::gethostname(buf, sizeof buf - 1) != 0 || !*buf) return "unknown";
    return buf;
}

bool archiveEnabled() {
    const data::LoadedSettings loaded = data::loadUserSettings(data::SettingsContext::fromEnvironment());
    // With no settings store, or no UseArchive key, the archive is on.
    return !loaded.store || loaded.store->readBool("Storage", "UseArchive").value_or(true);
}

std::optional<fs::path> baseFolderOf(const std::vector<std::string>& bases, const fs::path& file) {
    // Bases are tried in order, up to kMaxBaseFolders, skipping empty entries. The first base that
    // holds the file wins; relativeTo gives empty for a file outside.
    for (std::size_t i = 0; i < std::min(bases.size(), kMaxBaseFolders); ++i) {
        if (bases[i].empty()) continue;
        if (!git::relativeTo(bases[i], file).empty()) return fs::path(bases[i]);
    }
    return std::nullopt;
}

SiteLocation locateSite(const std::vector<std::string>& bases, const std::string& serial) {
    SiteLocation s;
    s.serial = serial;
    s.folder = BasePathFromSerNum(bases, serial);
    // base is the parent of the controller's folder. It stays empty when no base holds the serial,
    // which callers check.
    if (!s.folder.empty()) s.base = s.folder.parent_path();
    return s;
}

RecordResult recordVisit(const data::TKyRen& settings, const std::vector<std::string>& bases,
                         const std::vector<fs::path>& files, const VisitInfo& info) {
    RecordResult r;
    // The base is chosen from the first file only. Files outside that base are then dropped
    // without a warning.
    if (files.empty() || !archiveEnabled()) return r;
    const std::optional<fs::path> base = baseFolderOf(bases, files.front());
    if (!base) return r;
    std::vector<std::string> paths;
    for (const fs::path& f : files)
        if (std::string rel = git::relativeTo(*base, f); !rel.empty()) paths.push_back(std::move(rel));
    // A save names no controller: the folder the files are in does.
    VisitInfo named = info;
    // Takes the serial from the first path component, e.g. "102345/102345i.txt" gives "102345".
    if (named.serial.empty() && !paths.empty() && paths.front().find('/') != std::string::npos)
        named.serial = paths.front().substr(0, paths.front().find('/'));
    std::error_code ec;
    // Checked before openOrAdopt creates .git. An adopted folder has just committed these very
    // files, so there is no earlier visit to compare.
    const bool adopting = !fs::exists(*base / ".git", ec);
    std::string error;
    git::Repo repo = git::openOrAdopt(*base, error);
    if (!repo) {
        r.warning = "site archive: " + error;
        return r;
    }
    if (!adopting) {
        // Changes are counted against HEAD before committing, so they measure this visit against
        // the last one recorded.
        r.changes = changesSinceHead(settings, repo.get(), paths);
        r.previous = lastTouched(repo.get(), paths);
    }
    // nullopt with an empty error means the files matched HEAD, so no commit was made.
    const std::optional<git_oid> id = git::commitPaths(repo.get(), paths, messageOf(named, r.changes), {}, error);
    if (!error.empty()) {
        r.warning = "site archive: " + error;
        return r;
    }
    // A folder adopted just now holds this visit in its first commit.
    r.archived = id.has_value() || adopting;
    return r;
}

std::string recordFolder(const data::TKyRen& settings, const fs::path& base, const fs::path& folder,
                         const std::vector<fs::path>& extra, const VisitInfo& info) {
    // extra goes first. Iteration errors end the walk quietly and keep the files found so far.
    // With only base in bases, anything outside it is dropped.
    std::vector<fs::path> files = extra;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file()) files.push_back(it->path());
    return recordVisit(settings, {base.string()}, files, info).warning;
}

// Compares the store with HEAD's saved file of each requested set in the controller's folder, and
// commits nothing. Each file adds its count of distinct differing keys. previous is the newest
// commit that touched any compared file.
RecordResult changesSinceLastVisit(const data::TKyRen& settings, const std::vector<std::string>& bases,
                                   const std::string& serial, const std::vector<const DataSetDesc*>& sets,
                                   const TKrData& store) {
    RecordResult r;
    const SiteLocation site = locateSite(bases, serial);
    if (site.base.empty() || !archiveEnabled()) return r;
    std::string error;
    git::Repo repo = git::open(site.base, error);
    if (!repo) return r;
    git::Commit c = git::head(repo.get());
    git::Tree t = git::treeOf(c.get());
    std::vector<std::string> paths;
    for (const std::string& f : git::filesUnder(repo.get(), t.get(), prefixOf(site))) {
        const DataSetDesc* set = recordSetOf(settings, f);
        // Sets are matched by pointer identity with the descriptors in sets.
        if (!set || std::find(sets.begin(), sets.end(), set) == sets.end()) continue;
        TKrData saved;
        // A saved file that cannot be read is skipped and adds nothing.
        if (!loadBytes(settings, *set, git::fileAt(repo.get(), t.get(), f), saved)) continue;
        std::set<std::string> keys;
        for (const RecordDifference& d : compareRecords(*set, saved, store)) keys.insert(d.key);
        r.changes += keys.size();
        paths.push_back(f);
    }
    if (!paths.empty()) r.previous = lastTouched(repo.get(), paths);
    return r;
}

// Lists commits newest first and skips those that change no wanted file under the controller's
// folder. Files are reported relative to that folder. The count comes from the message's Changed
// field, and the user falls back to the commit author.
Status siteLog(const data::TKyRen& settings, const SiteLocation& site, const DataSetDesc* set, std::vector<Visit>& out) {
    std::string error;
    git::Repo repo = git::open(site.base, error);
    if (!repo) return Status::fail(error.empty() ? "no site archive in " + site.base.string() : error);
    git_revwalk* w = nullptr;
    if (git_revwalk_new(&w, repo.get()) != 0) return Status::fail(git::lastError("the archive cannot be read"));
    git::Walk walk(w);
    git_revwalk_sorting(walk.get(), GIT_SORT_TIME);
    if (git_revwalk_push_head(walk.get()) != 0) return Status{};  // no visit yet
    git_oid id;
    while (git_revwalk_next(&id, walk.get()) == 0) {
        git::Commit c = git::lookup(repo.get(), id);
        if (!c) break;
        git_commit* p = nullptr;
        git::Commit parent(git_commit_parentcount(c.get()) > 0 && git_commit_parent(&p, c.get(), 0) == 0 ? p : nullptr);
        git::Tree t = git::treeOf(c.get()), pt = git::treeOf(parent.get());
        std::vector<std::string> files;
        for (const std::string& f : git::changedFiles(repo.get(), pt.get(), t.get(), prefixOf(site)))
            if (wanted(settings, set, f)) files.push_back(f.substr(prefixOf(site).size()));
        if (files.empty()) continue;
        Visit v;
        v.fullId = git_oid_tostr_s(&id);
        v.id = git::shortId(id);
        v.when = static_cast<std::time_t>(git_commit_time(c.get()));
        const std::string message = git_commit_message(c.get()) ? git_commit_message(c.get()) : "";
        v.what = message.substr(0, message.find('\n'));
        v.user = fieldOf(message, "User");
        if (v.user.empty() && git_commit_author(c.get())) v.user = git_commit_author(c.get())->name;
        v.host = fieldOf(message, "Host");
        const std::string changed = fieldOf(message, "Changed");
        // A Changed value that does not parse gives 0.
        v.changes = changed.empty() ? 0 : std::strtoul(changed.c_str(), nullptr, 10);
        v.files = std::move(files);
        out.push_back(std::move(v));
    }
    return Status{};
}

Status siteDiff(const data::TKyRen& settings, const SiteLocation& site, const DataSetDesc* set, std::string from,
                std::string to, SiteDiff& out) {
    std::string error;
    git::Repo repo = git::open(site.base, error);
    if (!repo) return Status::fail(error.empty() ? "no site archive in " + site.base.string() : error);
    if (from.empty() && to.empty()) {
        std::vector<Visit> visits;
        // The last two visits of the folder, whichever sets they touched.
        if (Status s = siteLog(settings, site, nullptr, visits); !s.ok) return s;
        if (visits.size() < 2) return Status::fail(fmt::format("the archive holds {} visit{} of {}; nothing to compare",
                                                               visits.size(), visits.size() == 1 ? "" : "s", site.serial),
                                                   true);
        // siteLog is newest first, so visits[1] is the older side (from) and visits[0] the newer
        // (to).
        from = visits[1].fullId;
        to = visits[0].fullId;
    }
    // With only from given, the comparison runs against the latest commit.
    if (to.empty()) to = "HEAD";
    git::Commit a = git::resolve(repo.get(), from, error);
    if (!a) return Status::fail(error, true);
    git::Commit b = git::resolve(repo.get(), to, error);
    if (!b) return Status::fail(error, true);
    out.from = git::shortId(*git_commit_id(a.get()));
    out.to = git::shortId(*git_commit_id(b.get()));
    git::Tree ta = git::treeOf(a.get()), tb = git::treeOf(b.get());
    for (const std::string& f : git::changedFiles(repo.get(), ta.get(), tb.get(), prefixOf(site))) {
        if (!wanted(settings, set, f)) continue;
        // The reported name is relative to the controller's folder, while the tree lookups use the
        // full path.
        FileDiff d = compareBytes(settings, f.substr(prefixOf(site).size()), git::fileAt(repo.get(), ta.get(), f),
                                  git::fileAt(repo.get(), tb.get(), f));
        // A file whose versions load to identical records and identical bytes is left out.
        if (!d.records.empty() || d.wholeFileChanged) out.files.push_back(std::move(d));
    }
    return Status{};
}

Status latestSavedSet(const data::TKyRen& settings, const SiteLocation& site, const DataSetDesc& set, TKrData& store,
                      std::string& file) {
    std::string error;
    git::Repo repo = git::open(site.base, error);
    if (!repo) return Status::fail(error.empty() ? "no site archive in " + site.base.string() : error);
    git::Commit c = git::head(repo.get());
    git::Tree t = git::treeOf(c.get());
    for (const std::string& f : git::filesUnder(repo.get(), t.get(), prefixOf(site))) {
        // The first file in tree order whose name maps to this qualifying set is read. Later
        // matches are ignored.
        if (!wanted(settings, &set, f) || recordSetOf(settings, f) != &set) continue;
        file = f;
        if (!loadBytes(settings, set, git::fileAt(repo.get(), t.get(), f), store))
            return Status::fail(fmt::format("{} of the latest visit cannot be read", f));
        return Status{};
    }
    return Status::fail(fmt::format("the archive holds no {} of {}", set.title, site.serial), true);
}

Status restoreVisit(const data::TKyRen& settings, const SiteLocation& site, const DataSetDesc* set,
                    const std::string& rev, std::vector<std::string>& restored) {
    std::string error;
    git::Repo repo = git::open(site.base, error);
    if (!repo) return Status::fail(error.empty() ? "no site archive in " + site.base.string() : error);
    git::Commit c = git::resolve(repo.get(), rev, error);
    if (!c) return Status::fail(error, true);
    git::Tree t = git::treeOf(c.get());
    // The present files are recorded first, so what the restore replaces is kept too.
    std::vector<std::string> paths;
    for (const std::string& f : git::filesUnder(repo.get(), t.get(), prefixOf(site)))
        if (wanted(settings, set, f)) paths.push_back(f);
    if (paths.empty()) return Status::fail(fmt::format("visit {} holds no such file of {}", rev, site.serial), true);
    // Commits the working files at these paths first. If they already match HEAD, nothing is
    // committed and error stays empty.
    git::commitPaths(repo.get(), paths, "Files changed outside the program, kept before a restore\n", {}, error);
    if (!error.empty()) return Status::fail(error);
    git::Commit now = git::head(repo.get());
    git::Tree nowTree = git::treeOf(now.get());
    std::size_t changes = 0;
    for (const std::string& f : paths) {
        const std::optional<std::string> bytes = git::fileAt(repo.get(), t.get(), f);
        // Counts the changes from the state just committed to the restored bytes.
        changes += compareBytes(settings, f, git::fileAt(repo.get(), nowTree.get(), f), bytes).changedRecords();
        // A failed write returns at once. Files already written stay replaced, and the restore
        // commit is not made.
        if (!git::writeFileAtomic(site.base / f, *bytes, error)) return Status::fail(error);
        restored.push_back(f.substr(prefixOf(site).size()));
    }
    VisitInfo info;
    info.what = "restore";
    info.set = set ? set->title : "all sets";
    info.serial = site.serial;
    std::string message = messageOf(info, changes);
    // Inserted before the first newline, so the first line reads e.g. "Restore of all sets for
    // 102345 (the files of visit abc1234)".
    message.insert(message.find('\n'), fmt::format(" (the files of visit {})", git::shortId(*git_commit_id(c.get()))));
    // Only error is checked. An unchanged tree makes no commit and still succeeds.
    git::commitPaths(repo.get(), paths, message, {}, error);
    if (!error.empty()) return Status::fail(error);
    return Status{};
}

}  // namespace kr::shell::archive

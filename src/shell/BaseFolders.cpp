/*
 * Finds where a controller's file set lives among the configured base folders, using the serial
 * number as a subfolder name, and plans the Save As dialog from that. MultiBasePathsFromSerNum
 * returns every existing base/serial folder in base order. findSerialFileSet scans the folder its
 * SerialSearch picks with fileSetInFolder, which matches member files by suffix and serial
 * regardless of case and adds the journal from its own path. saveAsPlan uses the first such folder
 * only when the settings turn base folders on.
 */
#include "shell/BaseFolders.h"

#include <algorithm>

#include "data/DataText.h"
#include "shell/FileSet.h"
#include "shell/FileSets.h"

namespace kr::shell {

namespace fs = std::filesystem;

namespace {
// Rejects "..", "a/b" and embedded NULs, so the serial stays a single path component inside the
// base folder.
bool plainName(const std::string& s) {
    return !s.empty() && s != "." && s != ".." && s.find('/') == std::string::npos &&
           s.find('\0') == std::string::npos;
}
}  // namespace

std::vector<fs::path> MultiBasePathsFromSerNum(const std::vector<std::string>& bases, const std::string& serial) {
    std::vector<fs::path> out;
    if (!plainName(serial)) return out;
    // Only the first kMaxBaseFolders entries are searched, and blank entries still count toward
    // that limit.
    const std::size_t n = std::min(bases.size(), kMaxBaseFolders);
    for (std::size_t i = 0; i < n; ++i) {
        if (bases[i].empty()) continue;
        const fs::path p = fs::path(bases[i]) / serial;
        std::error_code ec;
        // An error while checking, such as no permission, counts as not a folder.
        if (fs::is_directory(p, ec)) out.push_back(p);
    }
    return out;
}

fs::path BasePathFromSerNum(const std::vector<std::string>& bases, const std::string& serial) {
    // The first base in list order that holds the serial's folder wins; an empty path means none
    // does.
    auto all = MultiBasePathsFromSerNum(bases, serial);
    return all.empty() ? fs::path() : all.front();
}

std::vector<FoundMember> fileSetInFolder(const fs::path& folder, const std::string& serial, const data::TKyRen& k) {
    std::vector<FoundMember> out;
    std::error_code ec;
    const std::string want = upperAscii(serial);
    // An unreadable folder or an iteration error ends the scan with what was found so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        if (!it->is_regular_file(e2)) continue;
        const FoundSuffix f = FindFilenameSuffix(it->path(), k, false);
        // Skipped: files without a member suffix, other serials' files, and journals found by
        // suffix. The journal is taken from journalPath below instead.
        if (!f.member || *f.member == DataSetId::Journal || upperAscii(f.base) != want) continue;
        // The name exactly as the settings form it wins over a differently cased twin.
        const bool exact = it->path().filename() == fileSetNames(k).memberPath(folder, serial, *f.member).filename();
        auto same = std::find_if(out.begin(), out.end(), [&](const FoundMember& m) { return m.member == *f.member; });
        // The first file seen for a member is kept unless an exact-case name comes later. Between
        // two case variants, the one memberPath produces wins, whatever order the directory lists
        // them in.
        if (same == out.end()) out.push_back({*f.member, it->path()});
        else if (exact) same->path = it->path();
    }
    // The journal lives apart from the set.
    const fs::path j = journalPath(folder, serial, k);
    if (fs::is_regular_file(j, ec)) out.push_back({DataSetId::Journal, j});
    // Sorting by member makes the result independent of directory order.
    std::sort(out.begin(), out.end(), [](const FoundMember& a, const FoundMember& b) { return a.member < b.member; });
    return out;
}

std::optional<fs::path> SerialSearch::memberPath(DataSetId m) const {
    for (const FoundMember& f : members)
        if (f.member == m) return f.path;
    return std::nullopt;
}

SerialSearch findSerialFileSet(const std::vector<std::string>& bases, const std::string& serial,
                               const data::TKyRen& k) {
    SerialSearch s;
    s.folders = MultiBasePathsFromSerNum(bases, serial);
    if (s.found()) s.members = fileSetInFolder(s.folder(), serial, k);
    return s;
}

SaveAsPlan saveAsPlan(const data::TKyRen& k, const std::vector<std::string>& bases, const std::string& serial,
                      const fs::path& currentFile, std::optional<DataSetId> member) {
    SaveAsPlan plan;
    plan.filters = {"Text files (*.txt)", "All files (*)"};
    const fs::path site = k.bKRcommCfgFileBasePathUse ? BasePathFromSerNum(bases, serial) : fs::path();
    // With base folders off or no folder for this serial, the dialog starts at the current file's
    // folder and name, or with neither when there is no current file.
    if (site.empty()) {
        if (!currentFile.empty()) plan.folder = currentFile.parent_path(), plan.name = currentFile.filename().string();
        return plan;
    }
    plan.folder = site;
    // The serial-specific filter goes before the two general ones.
    plan.filters.insert(plan.filters.begin(), serial + " files (" + serial + "*.txt)");
    // The current name is kept only when the file already sits in the serial's folder. Otherwise a
    // file-set member gets the name the settings give it, and anything else gets no name.
    if (!currentFile.empty() && currentFile.parent_path().lexically_normal() == site.lexically_normal())
        plan.name = currentFile.filename().string();
    else if (member && inFileSet(*member))
        plan.name = fileSetNames(k).memberPath(site, serial, *member).filename().string();
    return plan;
}

}  // namespace kr::shell

#include "shell/OpenFile.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "shell/FileSet.h"

namespace kr::shell {

OpenedFile openDataSetFile(TKrData& store, const std::string& path, const data::TKyRen& settings) {
    const std::string stem = std::filesystem::path(path).stem().string();
    const KrFileSetNames names = fileSetNames(settings);
    // Longest suffix first, so "tp" is not taken for "p".
    std::vector<const DataSetDesc*> bySuffix;
    for (const DataSetDesc& d : dataSets())
        if (d.member && d.read && !names.suffixOf(*d.member).empty()) bySuffix.push_back(&d);
    std::stable_sort(bySuffix.begin(), bySuffix.end(), [&](const DataSetDesc* a, const DataSetDesc* b) {
        return names.suffixOf(*a->member).size() > names.suffixOf(*b->member).size();
    });
    OpenedFile out;
    for (const DataSetDesc* d : bySuffix) {
        const std::string suffix = names.suffixOf(*d->member);
        if (stem.size() > suffix.size() && stem.compare(stem.size() - suffix.size(), suffix.size(), suffix) == 0) {
            out.read = d->read(store, path);
            if (out.read.ok) {
                out.set = d;
                return out;
            }
            break;  // named like the set but not one: try the contents
        }
    }
    // No suffix of a file set: the first set that reads the file without a complaint. A
    // scratch store is tried first so a set that half-reads leaves the working store alone.
    for (const DataSetDesc& d : dataSets()) {
        if (!d.read) continue;
        TKrData scratch;
        const KrReadResult r = d.read(scratch, path);
        if (r.ok && r.records > 0 && r.issues.empty()) {
            out.set = &d;
            out.read = d.read(store, path);
            if (!out.read.ok) out.set = nullptr;
            return out;
        }
        out.read = r;
    }
    return out;
}

}  // namespace kr::shell

#include "shell/OpenFile.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

#include <fmt/format.h>

#include "data/DataTextFile.h"
#include "shell/FileSet.h"

namespace kr::shell {

namespace {

// The set whose file-set suffix ends the name's stem; the longest suffix first, so "tp"
// is not taken for "p". A stem that is only the suffix has no base name and matches none.
const DataSetDesc* setByName(const std::string& path, const data::TKyRen& settings) {
    const std::string stem = std::filesystem::path(path).stem().string();
    const KrFileSetNames names = fileSetNames(settings);
    const DataSetDesc* best = nullptr;
    std::size_t bestLength = 0;
    for (const DataSetDesc& d : dataSets()) {
        if (!inFileSet(d.id) || !d.read || d.isLog()) continue;
        const std::string suffix = names.suffixOf(d.id);
        if (suffix.empty() || suffix.size() <= bestLength || stem.size() <= suffix.size()) continue;
        if (stem.compare(stem.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
        best = &d;
        bestLength = suffix.size();
    }
    return best;
}

// The transfer set a checked kind is, when it is one the store reads as a set.
const DataSetDesc* setOfKind(const CheckKind& k) {
    const DataSetDesc* d = dataSetByCliName(k.cliName);
    return d && d->read && !d->isLog() ? d : nullptr;
}

}  // namespace

FileSetChoice chooseFileSet(const std::string& path, std::span<const std::string> lines,
                            const data::TKyRen& settings, const std::string& systemTitle) {
    FileSetChoice c;
    const std::string name = std::filesystem::path(path).filename().string();
    c.byName = setByName(path, settings);
    c.byTitles = detectCheckKind(lines, systemTitle);
    if (c.byTitles) {
        c.set = setOfKind(*c.byTitles);
        if (!c.set)
            c.note = fmt::format("{} holds {} (its column titles say so); open it from the page of the {}.", name,
                                 c.byTitles->title, c.byTitles->title);
        else if (c.byName && c.byName != c.set)
            c.note = fmt::format("{}: its name is that of a {} file, but its column titles are those of {}; "
                                 "it was opened as {}.",
                                 name, c.byName->title, c.set->title, c.set->title);
        return c;
    }
    if (c.byName) {
        c.set = c.byName;  // the titles name no set: the name decides, and its reader says what is wrong
        return c;
    }
    c.guess = true;
    c.note = fmt::format("{}: neither its name nor its column titles tell which data set it holds.", name);
    return c;
}

OpenedFile openDataSetFile(TKrData& store, const std::string& path, const data::TKyRen& settings) {
    OpenedFile out;
    const TextFileLoad load = loadTextFile(path);
    if (!load.ok) {
        out.read.issues.push_back(load.error);
        return out;
    }
    const FileSetChoice choice = chooseFileSet(path, load.lines, settings, store.SystemTitle());
    out.note = choice.note;
    if (choice.set) {
        out.read = choice.set->read(store, path);
        if (out.read.ok) out.set = choice.set;
        return out;
    }
    if (!choice.guess) return out;
    // Neither tells: the first set that reads the file without a complaint. A scratch store
    // is tried first so a set that half-reads leaves the working store alone.
    for (const DataSetDesc& d : dataSets()) {
        if (!d.read || d.isLog()) continue;
        TKrData scratch;
        scratch.setSystemTitle(store.SystemTitle());
        const KrReadResult r = d.read(scratch, path);
        if (r.ok && r.records > 0 && r.issues.empty()) {
            out.read = d.read(store, path);
            if (out.read.ok) {
                out.set = &d;
                out.note += fmt::format(" It was read as {}.", d.title);
            }
            return out;
        }
        out.read = r;
    }
    return out;
}

}  // namespace kr::shell

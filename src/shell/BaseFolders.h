#pragma once
// The base folders: up to 15 folders, each holding one folder per controller named by its
// serial number. A serial number is looked up as <base>/<serial> in each base folder in
// order; the first that exists is the controller's folder.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "data/KrDataFileSet.h"
#include "data/settings/KyRen.h"

namespace kr::shell {

inline constexpr std::size_t kMaxBaseFolders = 15;

// Every <base>/<serial> that is a folder, in base-folder order (only the first 15 base
// folders are looked at). An empty serial number, or one that is not a plain name (a "/"
// or "..") finds nothing.
std::vector<std::filesystem::path> MultiBasePathsFromSerNum(const std::vector<std::string>& bases,
                                                            const std::string& serial);
// The first of them, or empty.
std::filesystem::path BasePathFromSerNum(const std::vector<std::string>& bases, const std::string& serial);

// The files of a serial number's set in one folder, found by their names (letters compared
// without regard to case, so a set made as "12345T.TXT" is found too).
struct FoundMember {
    DataSetId member;
    std::filesystem::path path;
};
std::vector<FoundMember> fileSetInFolder(const std::filesystem::path& folder, const std::string& serial,
                                         const data::TKyRen& k);

// What a serial number finds under the base folders: its folder (the first that exists),
// every folder that holds it, and the member files in the first.
struct SerialSearch {
    std::vector<std::filesystem::path> folders;
    std::vector<FoundMember> members;
    bool found() const { return !folders.empty(); }
    const std::filesystem::path& folder() const { return folders.front(); }
    std::optional<std::filesystem::path> memberPath(DataSetId m) const;
};
SerialSearch findSerialFileSet(const std::vector<std::string>& bases, const std::string& serial,
                               const data::TKyRen& k);

// Where a Save As dialog starts and what it offers. With base folders in use and the
// serial number's folder found: that folder, the "<serial> files" filter first, and as the
// name the file's own when it is already in that folder, else the set's name in the site's
// file set (so Open All finds it). Otherwise the current file's folder and name, if any.
struct SaveAsPlan {
    std::filesystem::path folder;      // empty: the dialog's own choice
    std::string name;                  // proposed file name; empty for none
    std::vector<std::string> filters;  // "<serial> files (<serial>*.txt)", "Text files (*.txt)", "All files (*)"
};
SaveAsPlan saveAsPlan(const data::TKyRen& k, const std::vector<std::string>& bases, const std::string& serial,
                      const std::filesystem::path& currentFile, std::optional<DataSetId> member);

}  // namespace kr::shell

#pragma once
// A site's file set as the settings name it: the suffixes and extensions of the Storage
// settings, and the member files of one base name (a serial number, a site name) in a folder.
#include <filesystem>
#include <optional>
#include <string>

#include "data/KrDataFileSet.h"
#include "data/settings/KyRen.h"
#include "shell/DataSets.h"

namespace kr::shell {

using data::TKyRen;

KrFileSetNames fileSetNames(const TKyRen& settings);

// The file of a data set in the file set of `base` in `folder`; nullopt for sets that are
// not members of a file set (display messages).
std::optional<std::filesystem::path> fileSetPath(const TKyRen& settings, const std::filesystem::path& folder,
                                                 const std::string& base, const DataSetDesc& set);

}  // namespace kr::shell

/*
 * Reads the file-set names from the settings: for each data set that has a suffix setting, its
 * suffix and extension are read through member pointers into slots indexed by the set's id.
 * fileSetPath builds a member's path from these and gives nothing for sets outside a file set.
 */
#include "shell/FileSet.h"

namespace kr::shell {

KrFileSetNames fileSetNames(const TKyRen& k) {
    KrFileSetNames n;
    for (const DataSetDesc& d : allDataSets()) {
        if (!d.suffixSetting) continue;
        n.suffix[static_cast<std::size_t>(d.id)] = k.*d.suffixSetting;
        n.extension[static_cast<std::size_t>(d.id)] = k.*d.extensionSetting;
    }
    return n;
}

std::optional<std::filesystem::path> fileSetPath(const TKyRen& settings, const std::filesystem::path& folder,
                                                 const std::string& base, const DataSetDesc& set) {
    if (!inFileSet(set.id)) return std::nullopt;
    return fileSetNames(settings).memberPath(folder, base, set.id);
}

}  // namespace kr::shell

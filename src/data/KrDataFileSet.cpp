/*
 * Maps each data set to its file name in a site's file set and back again. suffixOf and
 * extensionOf use the built-in default when the setting is empty, memberPath joins base, suffix
 * and extension, and identify reverses that by matching suffixes against the end of a file name.
 */
#include "data/KrDataFileSet.h"

#include <algorithm>
#include <vector>

#include "data/DataText.h"

namespace kr {

std::string KrFileSetNames::suffixOf(DataSetId m) const {
    const auto i = static_cast<std::size_t>(m);
    return suffix[i].empty() ? std::string(kDefaultSuffix[i]) : suffix[i];
}

std::string KrFileSetNames::extensionOf(DataSetId m) const {
    const auto i = static_cast<std::size_t>(m);
    return extension[i].empty() ? std::string(kDefaultExtension[i]) : extension[i];
}

std::filesystem::path KrFileSetNames::memberPath(const std::filesystem::path& folder, std::string_view base,
                                                 DataSetId m, std::string_view ext) const {
    std::string e = ext.empty() ? extensionOf(m) : std::string(ext);
    // A leading dot is dropped, so "txt" and ".txt" both give "base" + suffix + ".txt".
    if (!e.empty() && e.front() == '.') e.erase(0, 1);
    return folder / (std::string(base) + suffixOf(m) + "." + e);
}

std::optional<KrFileSetNames::Found> KrFileSetNames::identify(const std::filesystem::path& file) const {
    std::string name = file.filename().string();
    const std::size_t dot = name.rfind('.');
    // Keeping the dot turns "Main Streettp.txt" into "Main Streettp.", so the test for "TP." is
    // anchored at the extension boundary.
    if (dot != std::string::npos) name.erase(dot + 1);  // keep the dot
    else name += '.';
    const std::string upper = upperAscii(name);

    std::vector<std::size_t> order(kFileSetMembers);
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Longest suffix first; stable_sort keeps DataSetId order among equal lengths. An empty suffix
    // has the tail "." alone and is tried last.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return suffixOf(static_cast<DataSetId>(a)).size() > suffixOf(static_cast<DataSetId>(b)).size();
    });
    for (std::size_t i : order) {
        const auto m = static_cast<DataSetId>(i);
        const std::string tail = upperAscii(suffixOf(m)) + ".";
        if (upper.size() >= tail.size() && upper.compare(upper.size() - tail.size(), tail.size(), tail) == 0)
            return Found{m, name.substr(0, name.size() - tail.size())};
    }
    return std::nullopt;
}

}  // namespace kr

#pragma once
// The file set of one site: the data set files share a base name and differ by a suffix
// and an extension, e.g. "Main Streett.txt" (call points) and "Main Streettp.txt" (time
// periods) for the base "Main Street".
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "data/DataSetId.h"

namespace kr {


// Suffix and extension of each member, indexed by DataSetId (the application settings;
// empty means default). Only the members (inFileSet) have a suffix.
struct KrFileSetNames {
    std::array<std::string, kDataSetIds> suffix;
    std::array<std::string, kDataSetIds> extension;

    static constexpr std::array<std::string_view, kDataSetIds> kDefaultSuffix = {
        "t", "i", "p", "tp", "a", "k", "log", "cn", "hist", "", ""};
    static constexpr std::array<std::string_view, kDataSetIds> kDefaultExtension = {
        "txt", "txt", "txt", "txt", "txt", "txt", "txt", "txt", "txt", "txt", "txt"};

    // The suffix in force: the setting, or the default when the setting is empty.
    std::string suffixOf(DataSetId m) const;
    std::string extensionOf(DataSetId m) const;

    // folder / (base + suffix + "." + extension). An empty extension uses the member's.
    std::filesystem::path memberPath(const std::filesystem::path& folder, std::string_view base,
                                     DataSetId m, std::string_view extension = {}) const;

    struct Found {
        DataSetId member;
        std::string base;
    };
    // The member and base name of an existing file: the extension is removed, "." is
    // appended, and the suffixes followed by "." are tested against the end, longest
    // first (so "tp." wins over "p."). Letters compare without regard to case.
    std::optional<Found> identify(const std::filesystem::path& file) const;
};

}  // namespace kr

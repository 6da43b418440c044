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

namespace kr {

enum class KrFileSetMember : std::uint8_t {
    CallPoints, IncomingNumbers, EntryCodes, TimePeriods, Alerts, KeyCodes, ActivityLog, Connection, Journal,
};
inline constexpr std::size_t kKrFileSetMembers = 9;

// Suffix and extension of each member (the application settings; empty means default).
struct KrFileSetNames {
    std::array<std::string, kKrFileSetMembers> suffix;
    std::array<std::string, kKrFileSetMembers> extension;

    static constexpr std::array<std::string_view, kKrFileSetMembers> kDefaultSuffix = {
        "t", "i", "p", "tp", "a", "k", "log", "cn", "hist"};
    static constexpr std::array<std::string_view, kKrFileSetMembers> kDefaultExtension = {
        "txt", "txt", "txt", "txt", "txt", "txt", "txt", "txt", "txt"};

    // The suffix in force: the setting, or the default when the setting is empty.
    std::string suffixOf(KrFileSetMember m) const;
    std::string extensionOf(KrFileSetMember m) const;

    // folder / (base + suffix + "." + extension). An empty extension uses the member's.
    std::filesystem::path memberPath(const std::filesystem::path& folder, std::string_view base,
                                     KrFileSetMember m, std::string_view extension = {}) const;

    struct Found {
        KrFileSetMember member;
        std::string base;
    };
    // The member and base name of an existing file: the extension is removed, "." is
    // appended, and the suffixes followed by "." are tested against the end, longest
    // first (so "tp." wins over "p."). Letters compare without regard to case.
    std::optional<Found> identify(const std::filesystem::path& file) const;
};

}  // namespace kr

#pragma once
// What a controller's firmware can do, by its version and revision (TKrLink::FirmVer and
// FirmRev, -1 while unknown). Every threshold the engine and the shell test is one row of
// kFirmwareThresholds, and firmwareHas is the one comparison.
//
// Two readings of a threshold "v.r" are in use, and a row says which it takes:
//  - each number on its own: version >= v and revision >= r (a later version with a lower
//    revision does not qualify);
//  - as a pair: any version above v qualifies, version v needs revision r or later
//    (laterVersionQualifies).
// A row whose version is kAnyFirmwareVersion tests the revision alone.
#include <array>
#include <cstdint>
#include <limits>

namespace kr {

enum class FirmwareFeature : std::uint8_t {
    BlankFieldChar,      // uploads set the blank-field character first
    DisplayMessageBank,  // a display message upload selects its bank first
    RelayModules,        // relay module, EE label and gate interrogator queries
    GsmQueries,          // the GSM operator and signal queries (with GSM telephony)
    TimeWithSeconds,     // the clock takes a six-digit time with seconds
    Count
};

inline constexpr int kAnyFirmwareVersion = std::numeric_limits<int>::min();

struct FirmwareThreshold {
    FirmwareFeature feature;
    int version = kAnyFirmwareVersion;   // lowest version
    int revision = 0;                    // lowest revision (of that version)
    bool laterVersionQualifies = false;  // the pair reading: a later version needs no revision
};

inline constexpr std::array<FirmwareThreshold, static_cast<std::size_t>(FirmwareFeature::Count)> kFirmwareThresholds{{
    {.feature = FirmwareFeature::BlankFieldChar, .revision = 94},
    {.feature = FirmwareFeature::DisplayMessageBank, .version = 1, .revision = 53},
    {.feature = FirmwareFeature::RelayModules, .version = 1, .revision = 49, .laterVersionQualifies = true},
    {.feature = FirmwareFeature::GsmQueries, .version = 3, .revision = 82},
    {.feature = FirmwareFeature::TimeWithSeconds, .revision = 70},
}};

constexpr const FirmwareThreshold& firmwareThreshold(FirmwareFeature f) {
    return kFirmwareThresholds[static_cast<std::size_t>(f)];
}

constexpr bool firmwareHas(FirmwareFeature f, int version, int revision) {
    const FirmwareThreshold& t = firmwareThreshold(f);
    if (t.laterVersionQualifies && version > t.version) return true;
    return version >= t.version && revision >= t.revision;
}

// Each row sits at its feature's index, so firmwareThreshold never finds another's row.
constexpr bool firmwareRowsInOrder() {
    for (std::size_t i = 0; i < kFirmwareThresholds.size(); ++i)
        if (static_cast<std::size_t>(kFirmwareThresholds[i].feature) != i) return false;
    return true;
}
static_assert(firmwareRowsInOrder());

}  // namespace kr

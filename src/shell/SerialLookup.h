#pragma once
// A serial number typed or pasted into a login field, looked up under the base folders:
// the controller's folder (the first base folder holding a folder of that name), every
// folder that holds it, and its journal folder. The login fields show the outcome as a
// coloured indicator.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "data/settings/KyRen.h"

namespace kr::shell {

enum class SerialLookupState {
    Hidden,    // no serial number, or base folders are not used
    NotFound,  // no base folder holds it
    Found,     // at least one does (the first is used; further ones are offered)
};

struct SerialLookup {
    SerialLookupState state = SerialLookupState::Hidden;
    std::string serial;                          // the serial number that gave the folder
    std::vector<std::filesystem::path> folders;  // every base folder's hit, in list order
    std::filesystem::path folder;                // the first of them
    // folder/<journal sub-folder> when journaling is on and that folder exists, else empty.
    std::filesystem::path journalFolder;
    // More than one base folder holds a folder of that name.
    bool ambiguous() const { return folders.size() > 1; }
};

SerialLookup lookUpSerial(const data::TKyRen& k, const std::vector<std::string>& bases, const std::string& serial);

// The indicator's colour as 0xRRGGBB: green when found, magenta when not; 0 when hidden.
std::uint32_t serialIndicatorColour(SerialLookupState s);

// What pasting into a serial field keeps: the digits alone ("12-34 5" gives "12345").
std::string pastedSerial(std::string_view text);

// A typed serial number is looked up this long after the last key; a pasted one at once.
inline constexpr int kSerialLookupDelayMs = 1500;

}  // namespace kr::shell

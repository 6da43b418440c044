#pragma once
// The module catalogue: from a module's identity (type, hardware version, circuit board
// revision, firmware) to its description, its backlight description, the selectors that
// list it, and whether its panel, index and sub-type may be changed from the device table.
//
// The catalogue is data (CanCatalogue.cpp); describeModule is the one function that reads it.
#include <cstdint>
#include <optional>
#include <string>

namespace kr::can {

struct CanModuleIdentity {
    std::uint8_t type = 255;
    std::uint8_t hwVer = 255;
    std::uint8_t hwPCB = 255;
    std::uint8_t fwVer = 255;
    std::uint8_t fwRev = 255;
};

struct CanModuleDescription {
    std::string description;               // type word + variant text
    std::optional<std::string> backlight;  // the Backlight selector's description, when listed there
    bool buttonsKeys = false;              // listed in the Buttons/Keys selector
    bool rfid = false;                     // listed in the RFID selector
    bool relay = false;                    // listed in the Relay selector
    bool panelIndex = false;               // "+/-" buttons for the panel and the index
    bool subType = false;                  // "+/-" button for the sub-type
};

CanModuleDescription describeModule(const CanModuleIdentity& id);

// The filter entry that takes a module type's commands (2..5), 0 when the type takes none.
int commandFilterNumber(std::uint8_t type);

// Norvix keypads (hardware versions 7, 29 and 45) require index 7.
inline bool isNorvixHw(std::uint8_t hwVer) { return hwVer == 7 || hwVer == 29 || hwVer == 45; }

}  // namespace kr::can

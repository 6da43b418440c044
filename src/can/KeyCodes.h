#pragma once
// Key codes of keypad and button modules: the code of one key, its name both ways, and
// the layout (matrix rows and columns, call inputs) of each hardware version.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "data/CanDevice.h"

namespace kr::can {

// The name of a key code; with bShowKeycodes followed by ":", CR LF and the op code and
// number as two lower-case hexadecimal digits each ("CALL 5:\r\n01, 05"), an op code or
// number of 255 left out.
std::string KCgetKeyName(std::uint8_t cOpC, std::uint8_t cOpN, bool bShowKeycodes);

// A typed name to a code (upper-cased first): the seven names of op code 16, "A", "B" and
// a single digit (op code 2), "CALL" + digits (op code 1), "GROUP" + digits (op code 3).
// False, with 255 and 255, for anything else, and for a number above 254 (255 means unset,
// and a larger one would not fit the byte).
bool KCgetKeyOpCOpN(std::string_view sName, std::uint8_t& cOpC, std::uint8_t& cOpN);

// Splits a cell of the long form: the name before the first ":", then the op code and
// number as hexadecimal fields separated by ","; 255 for an empty or unreadable field, or
// when the text has no ":" or no ",".
std::string KCSplitKeyName(std::string_view sName, std::uint8_t& cOpC, std::uint8_t& cOpN);

// The layout of a hardware version (0..54; versions above 53 have no key views).
struct ModuleLayout {
    int nRows = 0;
    int nStartRow = 1;
    int nCols = 0;
    int nButtons = 0;
    bool bBtnsInMatrix = false;
    std::uint16_t sensMin = 0, sensMax = 0, sepMin = 0, sepMax = 0, debMin = 0, debMax = 0;
    bool leds = false, speakerPot = false, micPot = false, beeper = false;
};
inline constexpr int kModuleLayoutVersions = 55;
const ModuleLayout& moduleLayout(int hwVer);  // an empty layout outside 0..53

}  // namespace kr::can

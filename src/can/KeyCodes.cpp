/*
 * Turns key operations, an op code with an op number, into display names and back. It also splits
 * the name-with-codes display form back into its parts. A separate table, built once, gives each
 * hardware version up to 53 its key matrix and button layout.
 */
#include "can/KeyCodes.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <optional>

namespace kr::can {

namespace {

// Names for op code 16, indexed by op number.
constexpr const char* kOp16Names[] = {"CLEAR", "UP", "DOWN", "TRADE", "CALL", "S.UP", "S.DOWN"};

std::string upper(std::string_view s) {
    std::string u(s);
    std::transform(u.begin(), u.end(), u.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return u;
}

// The decimal digits that follow `word` in `s` (blanks skipped); nothing when there are none
// or the value is above 254.
std::optional<std::uint8_t> numberAfter(const std::string& s, std::string_view word) {
    // The first occurrence anywhere counts, so "RECALL 3" also gives 3. Example: "CALL 300" passes
    // 3 and 30 but stops at 300, above 254.
    const std::size_t at = s.find(word);
    if (at == std::string::npos) return std::nullopt;
    std::size_t i = at + word.size();
    while (i < s.size() && s[i] == ' ') ++i;
    int value = 0;
    std::size_t digits = 0;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i, ++digits) {
        value = value * 10 + (s[i] - '0');
        if (value > 254) return std::nullopt;
    }
    if (digits == 0) return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

// Trims blanks and line ends, then reads one or two hex digits; anything else gives 255, the same
// value "ff" gives. Example: a field of line break then 01 gives 1.
std::uint8_t hexField(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    while (!s.empty() && (s.front() == '\r' || s.front() == '\n' || s.front() == ' ')) s.remove_prefix(1);
    if (s.empty() || s.size() > 2) return 255;
    int v = 0;
    for (char c : s) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return 255;
        v = v * 16 + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10);
    }
    return static_cast<std::uint8_t>(v);
}

ModuleLayout keys(int rows, int cols, int buttons) {
    ModuleLayout l;
    l.nRows = rows;
    l.nCols = cols;
    l.nButtons = buttons;
    return l;
}

// Versions not set here keep a default ModuleLayout. Only versions 6 and 12 get sensitivity and
// debounce ranges, and only 6 a separation range.
std::array<ModuleLayout, kModuleLayoutVersions> makeLayouts() {
    std::array<ModuleLayout, kModuleLayoutVersions> t{};
    t[1] = keys(6, 3, 8);
    t[2] = keys(6, 4, 0);
    for (int v : {3, 8, 9, 10, 13, 24, 36, 49, 51, 53}) t[v] = keys(6, 3, 0);
    t[4] = keys(0, 0, 8);
    t[5] = keys(5, 4, 12);
    t[6] = keys(7, 3, 0);
    t[6].sensMin = 5, t[6].sensMax = 150, t[6].sepMin = 1, t[6].sepMax = 50, t[6].debMin = 0, t[6].debMax = 10;
    t[7] = keys(5, 3, 8);
    t[11] = keys(4, 3, 10);
    t[12] = keys(0, 0, 1);
    t[12].sensMin = 5, t[12].sensMax = 150, t[12].debMin = 0, t[12].debMax = 10;
    t[14] = keys(5, 4, 4);
    for (int v : {15, 23}) t[v] = keys(5, 4, 0);
    for (int v : {19, 20, 21, 43}) t[v] = keys(0, 0, 1);
    t[31] = keys(5, 3, 1);
    t[22] = keys(0, 0, 9);
    t[25] = keys(0, 0, 5);
    t[26] = keys(0, 0, 4);
    t[26].speakerPot = t[26].micPot = true;
    t[27] = keys(4, 3, 8);
    t[27].leds = t[27].speakerPot = t[27].micPot = true;
    for (int v : {28, 33}) {
        t[v] = keys(0, 0, 6);
        t[v].leds = true;
    }
    t[29] = keys(5, 3, 0);
    t[29].beeper = true;
    for (int v : {30, 32}) {
        t[v] = keys(4, 3, 4);
        t[v].leds = true;
    }
    t[38] = keys(6, 3, 8);
    t[45] = keys(6, 3, 0);
    t[45].nStartRow = 2;
    t[45].beeper = true;
    for (int v : {48, 52}) {
        t[v] = keys(6, 3, 10);
        t[v].bBtnsInMatrix = true;
    }
    t[50] = keys(0, 0, 8);
    return t;
}

}  // namespace

// Code 2 names the key by the character whose code is cOpN, such as 65 for A. With bShowKeycodes,
// the codes follow a colon and line break as two lowercase hex digits, and 255 is left blank: (1,
// 5) gives CALL 5, then 01, 05.
std::string KCgetKeyName(std::uint8_t cOpC, std::uint8_t cOpN, bool bShowKeycodes) {
    std::string name;
    switch (cOpC) {
        case 1: name = fmt::format("CALL {}", cOpN); break;
        case 2: name = std::string(1, static_cast<char>(cOpN)); break;
        case 3:
            if (cOpN >= 1 && cOpN <= 100) name = fmt::format("GROUP {}", cOpN);
            break;
        case 4:
            if (cOpN != 0) name = fmt::format("INPUT {}", cOpN);
            break;
        case 16:
            if (cOpN < std::size(kOp16Names)) name = kOp16Names[cOpN];
            break;
        default: break;
    }
    if (!bShowKeycodes) return name;
    name += ":\r\n";
    if (cOpC != 255) name += fmt::format("{:02x}", cOpC);
    name += ", ";
    if (cOpN != 255) name += fmt::format("{:02x}", cOpN);
    return name;
}

bool KCgetKeyOpCOpN(std::string_view sName, std::uint8_t& cOpC, std::uint8_t& cOpN) {
    // 255 in both outputs marks a name that was not understood.
    cOpC = cOpN = 255;
    const std::string u = upper(sName);
    for (std::uint8_t i = 0; i < std::size(kOp16Names); ++i)
        if (u == kOp16Names[i]) {
            cOpC = 16;
            cOpN = i;
            return true;
        }
    // Matching is case-insensitive, and the stored op number is the upper-case character's code.
    if (u == "A" || u == "B" || (u.size() == 1 && std::isdigit(static_cast<unsigned char>(u[0])))) {
        cOpC = 2;
        cOpN = static_cast<std::uint8_t>(u[0]);
        return true;
    }
    // CALL is tried before GROUP, so a name containing both reads as a call.
    if (auto n = numberAfter(u, "CALL")) {
        cOpC = 1;
        cOpN = *n;
        return true;
    }
    if (auto n = numberAfter(u, "GROUP")) {
        cOpC = 3;
        cOpN = *n;
        return true;
    }
    return false;
}

// Undoes the display form. The name is the text before the first colon, and the codes are the hex
// fields either side of the first comma after it. Without a comma both codes stay 255; without a
// colon the whole text is the name.
std::string KCSplitKeyName(std::string_view sName, std::uint8_t& cOpC, std::uint8_t& cOpN) {
    cOpC = cOpN = 255;
    const std::size_t colon = sName.find(':');
    if (colon == std::string_view::npos) return std::string(sName);
    const std::string_view rest = sName.substr(colon + 1);
    const std::size_t comma = rest.find(',');
    if (comma != std::string_view::npos) {
        cOpC = hexField(rest.substr(0, comma));
        cOpN = hexField(rest.substr(comma + 1));
    }
    return std::string(sName.substr(0, colon));
}

// The table is built on the first call; versions outside 0..53 get one shared empty layout.
const ModuleLayout& moduleLayout(int hwVer) {
    static const auto table = makeLayouts();
    static const ModuleLayout none{};
    if (hwVer < 0 || hwVer > 53) return none;
    return table[hwVer];
}

}  // namespace kr::can

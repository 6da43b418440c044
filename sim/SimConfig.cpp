/*
 * Parses and prints the text forms of the fault points and the firmware version. Numbers go
 * through toSmallInt, which accepts only plain digits.
 */
#include "SimConfig.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace kr::sim {

namespace {

bool allDigits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// Small decimal number; false when it does not fit in 9 digits.
bool toSmallInt(const std::string& s, int& out) {
    // At most nine digits keeps stoi within int: 999999999 fits, while "1234567890" is refused
    // instead of overflowing.
    if (!allDigits(s) || s.size() > 9) return false;
    out = std::stoi(s);
    return true;
}

}  // namespace

std::optional<FaultPoint> FaultPoint::parse(const std::string& text) {
    FaultPoint p;
    // "never" keeps the defaults, Kind::Never with n 0. A count must be positive: "0" is refused,
    // and "12" gives Answers with n 12.
    if (text == "never") return p;
    if (text == "start") p.kind = Kind::Start;
    else if (text == "passcode") p.kind = Kind::Passcode;
    else if (text == "login") p.kind = Kind::Login;
    else if (text == "pcmenu") p.kind = Kind::PcMenu;
    else if (toSmallInt(text, p.n) && p.n > 0) p.kind = Kind::Answers;
    else return std::nullopt;
    return p;
}

std::string FaultPoint::describe() const {
    switch (kind) {
        case Kind::Never: return "never";
        case Kind::Start: return "start";
        case Kind::Passcode: return "passcode";
        case Kind::Login: return "login";
        case Kind::PcMenu: return "pcmenu";
        case Kind::Answers: return std::to_string(n);
    }
    // Reached only by an enum value outside the listed ones.
    return "never";
}

bool SimConfig::setFirmware(const std::string& text) {
    const auto dot = text.find('.');
    if (dot == std::string::npos) return false;
    int ver = 0, rev = 0;
    // Both parts must be plain digits. "3.82" sets 3 and 82, while "3.", ".82", "3.8.2" or "-3.82"
    // return false and leave both fields unchanged.
    if (!toSmallInt(text.substr(0, dot), ver) || !toSmallInt(text.substr(dot + 1), rev)) return false;
    firmwareVersion = ver;
    firmwareRevision = rev;
    return true;
}

std::string SimConfig::firmwareText() const {
    // The revision is padded to two digits: version 3, revision 5 prints "3.05". A revision over
    // 99 prints all its digits.
    return fmt::format("{}.{:02}", firmwareVersion, firmwareRevision);
}

}  // namespace kr::sim

/*
 * Pulls fields out of the controller's printed text replies and builds the texts used to set its
 * clock. Most decoders find a fixed key and take either the rest of its line (valueAfter) or the
 * line from the key on (lineFrom). They yield nothing when the key is absent or its line has no CR
 * or LF yet. Numbers are read by keeping only the digits and converting them with an overflow
 * check. The clock helpers check a DateTime before formatting it and fall back to fixed texts when
 * it is invalid.
 */
#include "link/InfoDecode.h"

#include <fmt/format.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <ctime>

namespace kr::info {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

// Position of the end of the line that starts at `from`, or npos when it is not ended.
std::size_t lineEnd(std::string_view rx, std::size_t from) {
    for (std::size_t i = from; i < rx.size(); ++i)
        if (isLineEnd(rx[i])) return i;
    return std::string_view::npos;
}

// Only the first occurrence of key is used. The result ends before the first CR or LF after the
// key, and with withKey it starts at the key itself. An empty key is refused, since find would
// match it at position 0.
std::optional<std::string> keyedLine(std::string_view rx, std::string_view key, bool withKey) {
    if (key.empty()) return std::nullopt;
    const std::size_t at = rx.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t from = at + key.size();
    const std::size_t end = lineEnd(rx, from);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(rx.substr(withKey ? at : from, end - (withKey ? at : from)));
}

}  // namespace

// ---- text helpers ------------------------------------------------------------------

std::string digitsOf(std::string_view text) {
    std::string out;
    for (char c : text)
        if (isDigit(c)) out.push_back(c);
    return out;
}

// Accepts plain decimal digits only, with no sign or blanks. It gives nothing once the value
// passes INT_MAX, so "2147483647" is kept and "2147483648" is not. Accumulating in long long keeps
// that check itself from overflowing.
std::optional<int> digitsToInt(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    long long v = 0;
    for (char c : digits) {
        if (!isDigit(c)) return std::nullopt;
        v = v * 10 + (c - '0');
        if (v > INT_MAX) return std::nullopt;
    }
    return static_cast<int>(v);
}

std::optional<std::string> valueAfter(std::string_view rx, std::string_view key) { return keyedLine(rx, key, false); }

std::optional<std::string> lineFrom(std::string_view rx, std::string_view key) { return keyedLine(rx, key, true); }

// ---- decoders ----------------------------------------------------------------------

VersionInfo decodeVersionInfo(std::string_view rx) {
    // Each field stays empty when its key is missing. find is case-sensitive, so "F/W: " and the
    // modem's "f/w: " match different lines.
    VersionInfo v;
    v.serial = valueAfter(rx, "SER: ");
    v.pcb = valueAfter(rx, "PCB: ");
    v.firmware = valueAfter(rx, "F/W: ");
    if (v.firmware) {
        const std::string& fw = *v.firmware;
        const std::size_t dot = fw.find('.');
        // Everything after the first dot is the revision: "3.82.1" gives 821.
        v.firmVer = digitsOf(std::string_view(fw).substr(0, dot));
        v.firmRev = dot == std::string::npos ? std::string() : digitsOf(std::string_view(fw).substr(dot + 1));
        v.nFirmVer = digitsToInt(v.firmVer);
        v.nFirmRev = digitsToInt(v.firmRev);
    }
    v.tts = valueAfter(rx, "TTS: ");
    v.modem = valueAfter(rx, "MDM: ");
    v.modemModel = valueAfter(rx, "model: ");
    v.modemIsSim800 = v.modemModel && v.modemModel->find("SIM800") != std::string::npos;
    v.modemFirmware = valueAfter(rx, "f/w: ");
    v.modemImei = valueAfter(rx, "imei: ");
    v.modemSim = valueAfter(rx, "sim: ");
    return v;
}

// The kinds are tested in this order, so a type naming both GSM and Land counts as GSM.
Telephony telephonyOf(std::string_view bridgeType) {
    if (bridgeType.find("GSM") != std::string_view::npos) return Telephony::Gsm;
    if (bridgeType.find("Land") != std::string_view::npos) return Telephony::Pstn;
    if (bridgeType.find("One-2") != std::string_view::npos) return Telephony::One2One;
    return Telephony::Unknown;
}

std::optional<BridgeInfo> decodeBridgeType(std::string_view rx) {
    auto type = valueAfter(rx, "BRIDGE: ");
    if (!type) return std::nullopt;
    BridgeInfo b;
    b.telephony = telephonyOf(*type);
    b.type = std::move(*type);
    return b;
}

std::optional<std::string> decodeModuleType(std::string_view rx) { return valueAfter(rx, "GMODEL: "); }

std::string convertDate(std::string_view date) {
    static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Takes day/Mon/year. The day and year keep only their digits, unpadded, and the year part
    // ends at its first blank. The month name becomes two digits, and an unknown name gives 01.
    // Without two slashes the result is empty.
    const std::size_t s1 = date.find('/');
    if (s1 == std::string_view::npos) return {};
    const std::size_t s2 = date.find('/', s1 + 1);
    if (s2 == std::string_view::npos) return {};
    const std::string_view monthName = date.substr(s1 + 1, s2 - s1 - 1);
    std::string month = "01";
    for (int m = 0; m < 12; ++m)
        if (monthName == kMonths[m]) month = fmt::format("{:02}", m + 1);
    std::string_view yearPart = date.substr(s2 + 1);
    yearPart = yearPart.substr(0, yearPart.find(' '));
    return digitsOf(date.substr(0, s1)) + "/" + month + "/" + digitsOf(yearPart);
}

std::optional<TimeDate> decodeTimeDate(std::string_view rx) {
    auto line = lineFrom(rx, "TIME: ");
    if (!line) return std::nullopt;
    TimeDate t;
    t.line = std::move(*line);
    const std::string_view l = t.line;
    std::string_view afterBlank = l.substr(l.find(' ') + 1);  // "TIME: " holds a blank
    t.time = std::string(afterBlank.substr(0, afterBlank.find(' ')));
    // The date follows the first comma. Only the first blank after it is skipped; any other text
    // before the day is dropped by digitsOf in convertDate. With no comma, date stays empty.
    if (const std::size_t comma = l.find(','); comma != std::string_view::npos) {
        std::string_view rest = l.substr(comma + 1);
        if (const std::size_t blank = rest.find(' '); blank != std::string_view::npos) rest = rest.substr(blank + 1);
        t.date = convertDate(rest);
    }
    return t;
}

std::optional<std::array<bool, 10>> decodePeriodFlags(std::string_view rx, std::string_view key) {
    const auto rest = valueAfter(rx, key);
    if (!rest) return std::nullopt;
    // Each digit in the value sets the flag at that index, so "1 3 7" sets flags 1, 3 and 7. Other
    // characters are ignored, and repeats are harmless.
    std::array<bool, 10> flags{};
    for (char c : *rest)
        if (isDigit(c)) flags[static_cast<std::size_t>(c - '0')] = true;
    return flags;
}

std::optional<std::string> decodeVoltages(std::string_view rx) { return lineFrom(rx, "PSU: "); }
std::optional<std::string> decodeTemperature(std::string_view rx) { return valueAfter(rx, "TEMP: "); }
std::optional<std::string> decodeHumidity(std::string_view rx) { return valueAfter(rx, "HUMID: "); }

std::optional<std::string> decodeGsmOperator(std::string_view rx) {
    // The key begins with a blank, so a match needs one before "gsmop:". The value's first word,
    // up to its first blank, is then dropped.
    auto rest = valueAfter(rx, " gsmop:");
    if (!rest) return std::nullopt;
    const std::size_t blank = rest->find(' ');
    if (blank != std::string::npos) rest->erase(0, blank + 1);
    return rest;
}

// bars is forced to 0 when no answer line is found, when the line contains "not", or when the
// parentheses hold no digits. With no '(' on the line, bars keeps GsmSignal's default.
GsmSignal decodeGsmSignal(std::string_view rx) {
    GsmSignal g;
    const std::size_t at = rx.find("RSSI: ");
    // A signal line at the very start of the text is not the controller's answer line.
    auto line = (at == std::string_view::npos || at == 0) ? std::nullopt : lineFrom(rx, "RSSI: ");
    if (!line) {
        g.bars = 0;
        return g;
    }
    g.text = std::move(*line);
    if (g.text.find("not") != std::string::npos) {
        g.bars = 0;
        return g;
    }
    // For example, "RSSI: -71 (3)" sets bars to 3 and cuts the text at the '(', leaving "RSSI: -71
    // ".
    const std::size_t open = g.text.find('(');
    if (open == std::string::npos || open == 0) return g;  // bars unchanged
    const std::size_t close = g.text.find(')', open + 1);
    const std::string digits =
        digitsOf(std::string_view(g.text).substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1));
    if (const auto n = digitsToInt(digits)) {
        g.bars = *n;
        g.text.erase(open);
    } else {
        g.bars = 0;
    }
    return g;
}

// progressMax is set only when the line yields an int. Digits anywhere on the line, the key's
// included, are joined into one number.
Count decodeCount(std::string_view rx, std::string_view key) {
    Count c;
    c.line = lineFrom(rx, key);
    if (c.line)
        if (const auto n = digitsToInt(digitsOf(*c.line))) c.progressMax = *n;
    return c;
}

std::optional<std::string> decodeDfSec1(std::string_view rx) { return lineFrom(rx, "DFSEC1: "); }

// Digits between "MODEL:" and the next ';' are joined into one number. A key with no ';' after it
// gives nothing.
std::optional<int> decodeModelNumber(std::string_view rx) {
    const std::size_t at = rx.find("MODEL:");
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t semi = rx.find(';', at);
    if (semi == std::string_view::npos) return std::nullopt;
    return digitsToInt(digitsOf(rx.substr(at, semi - at)));
}

// ---- clock-setting texts -----------------------------------------------------------

DateTime DateTime::localNow() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

bool DateTime::validTime() const {
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

// The range check comes first, so the casts to unsigned never see a negative month or day.
// year_month_day::ok then rejects a day past the month's end, leap years counted.
bool DateTime::validDate() const {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
    using namespace std::chrono;
    const year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                             std::chrono::day{static_cast<unsigned>(day)}};
    return ymd.ok();
}

// Gives hh:mm, hh:mm:ss and hhmmss, so 9:05:07 yields "09:05", "09:05:07" and "090507". An invalid
// time gives all-zero texts instead.
TimeTexts timeTexts(const DateTime& t) {
    if (!t.validTime()) return {"00:00", "00:00:00", "000000"};
    return {fmt::format("{:02}:{:02}", t.hour, t.minute), fmt::format("{:02}:{:02}:{:02}", t.hour, t.minute, t.second),
            fmt::format("{:02}{:02}{:02}", t.hour, t.minute, t.second)};
}

std::string dateText(const DateTime& d) {
    if (!d.validDate()) return "01/01/2010";
    return fmt::format("{:02}/{:02}/{:04}", d.day, d.month, d.year);
}

// Fields are printed as held, without any check, in the form readClockParam reads back.
std::string clockParam(const DateTime& t) {
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

bool readClockParam(const std::string& text, DateTime& t) {
    DateTime r;
    char tail = 0;
    // The extra %c catches trailing text: sscanf returns 7 when anything follows the seconds, so
    // only exactly six fields pass. t is changed only on success.
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d%c", &r.year, &r.month, &r.day, &r.hour, &r.minute, &r.second,
                    &tail) != 6 ||
        !r.validDate() || !r.validTime())
        return false;
    t = r;
    return true;
}

}  // namespace kr::info

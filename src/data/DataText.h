#pragma once
// Small text rules shared by every data set: splitting a line at the field separator,
// digits, dial characters and hexadecimal digits of a text, the end line, the "TIMES"
// text of time periods with a day/night condition, and the day/night texts.
//
// All texts inside the program are UTF-8. Upper-casing and digit tests are plain ASCII
// and never depend on the locale.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kr {

// The field separator of every data set text: one tab character.
inline constexpr char kDataSep = '\t';

// Splits a line at sep. Two texts joined by one separator give two fields, a line ending
// in a separator gives a last, empty field, an empty line gives one empty field.
// The views point into line. Reuses out to avoid allocating per line.
void splitFields(std::string_view line, std::vector<std::string_view>& out, char sep = kDataSep);
std::vector<std::string_view> splitFields(std::string_view line, char sep = kDataSep);

bool isAsciiDigit(char c);
std::string upperAscii(std::string_view s);
std::string_view trimBlanks(std::string_view s);   // removes blanks and tabs at both ends
std::string_view trimRight(std::string_view s);    // removes trailing blanks

// The characters 0 to 9 of s, in order.
std::string digitsOf(std::string_view s);
// From the first digit of s up to the next non-digit; empty when s has no digit.
std::string_view firstNumberIn(std::string_view s);
// The characters 0 to 9, '#', '*', '+' and ',' of s.
std::string dialCharsOf(std::string_view s);
// The characters 0 to 9, A to F and a to f of s.
std::string hexDigitsOf(std::string_view s);
// Value of the hexadecimal digits of s (0 when none); saturates at UINT32_MAX.
std::uint32_t hexValueOf(std::string_view s);

// Value of the digits of s; nullopt when s has no digit. A value beyond the 32-bit range
// saturates at INT32_MAX, so that each field's own range rule then applies to it.
std::optional<std::int32_t> numberOf(std::string_view s);
// As numberOf, but only the first number in s (see firstNumberIn).
std::optional<std::int32_t> firstNumberValueOf(std::string_view s);

// A line is an end line when its first field, with blanks removed at both ends, is "END"
// in any case. A name or label that merely contains END is data.
bool isEndLine(std::string_view line, char sep = kDataSep);
// True when a field written first on a row would make the row read as the end line.
bool readsAsEndWord(std::string_view field);

// Day/night condition of a dial, an incoming number, an entry code or an alert.
enum TDayNight : std::uint8_t {
    DAYNIGHT_ALL = 0,
    DAYNIGHT_DAY = 1,
    DAYNIGHT_NIGHT = 2,
    DAYNIGHT_NOTDAY = 3,
    DAYNIGHT_NOTNIGHT = 4,
};
// "Day/Night", "Day only", "Night only", "Not day", "Not night".
std::string_view dayNightText(TDayNight dn);

// Time periods 1..9 (index 0..8) in which something is allowed.
using TimePeriods = std::array<bool, 9>;

// The TIMES text: the digits of the set periods in ascending order, then the mark "D",
// "N", "!D" or "!N" (one blank between digits and mark when both are present); "ALL"
// when no period is set and the condition is DAYNIGHT_ALL.
std::string timesText(const TimePeriods& periods, TDayNight dn);
// Reads a TIMES text. Periods and condition are cleared first. A non-empty part of the
// word "ALL" sets nothing more; otherwise each digit 1..9 sets its period and the
// condition is found by testing "D", "N", "!D", "!N" in turn, a later match winning.
void parseTimesText(std::string_view field, TimePeriods& periods, TDayNight& dn);

}  // namespace kr

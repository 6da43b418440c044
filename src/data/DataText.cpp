/*
 * Text helpers for the data-set files and grids: a line is split on a separator into views of that
 * line, and fields are cleaned, read as decimal or hex numbers, or tested for the END line.
 * Numbers saturate at the type's maximum instead of wrapping. The last part turns a record's time
 * periods and day/night condition into a short text and reads it back.
 */
#include "data/DataText.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

namespace kr {

// Every separator ends a field, so a line with n separators gives n+1 fields and an empty line
// gives one empty field; the views point into line and live only as long as it.
void splitFields(std::string_view line, std::vector<std::string_view>& out, char sep) {
    out.clear();
    const char* const begin = line.data();
    const std::size_t n = line.size();
    std::size_t start = 0, i = 0;
    // Eight bytes at a time: a word's separator bytes are marked exactly (no carries cross
    // bytes), then taken lowest address first.
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
        const std::uint64_t pattern = 0x0101010101010101ull * static_cast<unsigned char>(sep);
        for (; i + 8 <= n; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, begin + i, 8);
            const std::uint64_t x = word ^ pattern;  // a separator byte is now zero
            // The high bit of each byte of zero is set exactly where that byte of x is zero, that
            // is, where the line holds the separator.
            std::uint64_t zero = ~(((x & low7) + low7) | x | low7);
            while (zero != 0) {
                // countr_zero finds the lowest set bit; shifting by 3 turns its bit position into
                // a byte offset, and zero &= zero - 1 then clears that bit for the next separator.
                const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(zero) >> 3);
                out.emplace_back(begin + start, at - start);
                start = at + 1;
                zero &= zero - 1;
            }
        }
    }
    // Handles the last 0 to 7 bytes, or the whole line on big-endian hosts.
    for (; i < n; ++i) {
        if (begin[i] != sep) continue;
        out.emplace_back(begin + start, i - start);
        start = i + 1;
    }
    // The text after the last separator is the final field.
    out.emplace_back(begin + start, n - start);
}

std::vector<std::string_view> splitFields(std::string_view line, char sep) {
    std::vector<std::string_view> out;
    splitFields(line, out, sep);
    return out;
}

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

std::string upperAscii(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return trimRight(s);
}

std::string_view trimRight(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string digitsOf(std::string_view s) {
    std::string r;
    for (char c : s)
        if (isAsciiDigit(c)) r += c;
    return r;
}

std::string_view firstNumberIn(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && !isAsciiDigit(s[i])) ++i;
    std::size_t j = i;
    while (j < s.size() && isAsciiDigit(s[j])) ++j;
    // "ab12c34" gives "12"; text without digits gives an empty view.
    return s.substr(i, j - i);
}

std::string dialCharsOf(std::string_view s) {
    std::string r;
    for (char c : s)
        if (isAsciiDigit(c) || c == '#' || c == '*' || c == '+' || c == ',') r += c;
    return r;
}

namespace {
int hexDigitValue(char c) {
    if (isAsciiDigit(c)) return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Value of the digits in s (non-digits skipped), saturating at INT32_MAX.
std::optional<std::int32_t> digitValue(std::string_view s) {
    // Nearly every numeric field is a few digits alone: no skipping, no saturation.
    if (!s.empty() && s.size() <= 9) {
        std::int32_t v = 0;
        std::size_t i = 0;
        for (; i < s.size() && isAsciiDigit(s[i]); ++i) v = v * 10 + (s[i] - '0');
        // Nine digits reach at most 999999999, which fits int32; any non-digit falls through to
        // the slow path.
        if (i == s.size()) return v;
    }
    bool any = false;
    std::int64_t v = 0;
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    for (char c : s) {
        if (!isAsciiDigit(c)) continue;
        any = true;
        v = v * 10 + (c - '0');
        if (v > kMax) v = kMax;
    }
    // Text with no digit at all, empty text included, has no value; "1a2" gives 12.
    if (!any) return std::nullopt;
    return static_cast<std::int32_t>(v);
}
}  // namespace

std::string hexDigitsOf(std::string_view s) {
    std::string r;
    for (char c : s)
        if (hexDigitValue(c) >= 0) r += c;
    return r;
}

std::uint32_t hexValueOf(std::string_view s) {
    std::uint64_t v = 0;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    for (char c : s) {
        const int d = hexDigitValue(c);
        if (d < 0) continue;
        v = v * 16 + static_cast<std::uint64_t>(d);
        // No hex digit gives 0; too many saturate at UINT32_MAX.
        if (v > kMax) v = kMax;
    }
    return static_cast<std::uint32_t>(v);
}

std::optional<std::int32_t> numberOf(std::string_view s) { return digitValue(s); }

std::optional<std::int32_t> firstNumberValueOf(std::string_view s) {
    return digitValue(firstNumberIn(s));
}

bool isEndLine(std::string_view line, char sep) {
    // Nearly every line is a row: one whose first non-blank is not E is not the end line.
    std::size_t lead = 0;
    while (lead < line.size() && (line[lead] == ' ' || line[lead] == '\t')) ++lead;
    // A line whose first field is blank, because it starts with the separator, is looked at
    // further but cannot read as END.
    if (lead < line.size() && line[lead] != 'E' && line[lead] != 'e' && line[lead] != sep) return false;
    const std::size_t pos = line.find(sep);
    // Only the first field counts, so "END" followed by further fields is still the end line.
    return readsAsEndWord(pos == std::string_view::npos ? line : line.substr(0, pos));
}

bool readsAsEndWord(std::string_view field) {
    std::string_view t = trimBlanks(field);
    // A stray CR left by a line end must not hide the end line.
    while (!t.empty() && (t.back() == '\r' || t.back() == '\n')) t.remove_suffix(1);
    t = trimBlanks(t);
    // " end\r" counts, but "ENDS" and "E N D" do not.
    return t.size() == 3 && upperAscii(t) == "END";
}

std::string_view dayNightText(TDayNight dn) {
    switch (dn) {
        case DAYNIGHT_ALL: return "Day/Night";
        case DAYNIGHT_DAY: return "Day only";
        case DAYNIGHT_NIGHT: return "Night only";
        case DAYNIGHT_NOTDAY: return "Not day";
        case DAYNIGHT_NOTNIGHT: return "Not night";
    }
    // A value outside the enum reads as "Day/Night".
    return "Day/Night";
}

std::string timesText(const TimePeriods& periods, TDayNight dn) {
    std::string r;
    for (std::size_t i = 0; i < periods.size(); ++i)
        if (periods[i]) r += static_cast<char>('1' + i);
    std::string_view mark;
    switch (dn) {
        case DAYNIGHT_DAY: mark = "D"; break;
        case DAYNIGHT_NIGHT: mark = "N"; break;
        case DAYNIGHT_NOTDAY: mark = "!D"; break;
        case DAYNIGHT_NOTNIGHT: mark = "!N"; break;
        case DAYNIGHT_ALL: break;
    }
    if (!mark.empty()) {
        if (!r.empty()) r += ' ';
        r += mark;
    }
    if (r.empty()) r = "ALL";
    return r;
}

void parseTimesText(std::string_view field, TimePeriods& periods, TDayNight& dn) {
    periods.fill(false);
    dn = DAYNIGHT_ALL;
    // Any non-empty piece of "ALL" ("ALL", "AL", "L" ...) leaves every period off and
    // DAYNIGHT_ALL.
    if (!field.empty() && std::string_view("ALL").find(field) != std::string_view::npos) return;
    // One pass: the periods, and which day/night marks occur; "!N" outranks "!D", which
    // outranks N, which outranks D.
    bool day = false, night = false, notDay = false, notNight = false;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c >= '1' && c <= '9') {
            periods[static_cast<std::size_t>(c - '1')] = true;
        } else if (c == 'D') {
            day = true;
            // A D or N counts as negated only when the character right before it is '!'.
            notDay = notDay || (i > 0 && field[i - 1] == '!');
        } else if (c == 'N') {
            night = true;
            notNight = notNight || (i > 0 && field[i - 1] == '!');
        }
    }
    // "!D N" sets notDay and night and so gives DAYNIGHT_NOTDAY; digits other than 1..9 and other
    // letters are ignored.
    if (notNight)
        dn = DAYNIGHT_NOTNIGHT;
    else if (notDay)
        dn = DAYNIGHT_NOTDAY;
    else if (night)
        dn = DAYNIGHT_NIGHT;
    else if (day)
        dn = DAYNIGHT_DAY;
}

}  // namespace kr

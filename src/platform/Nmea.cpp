/*
 * Turns a GPS receiver's NMEA bytes into a GpsReading. NmeaReader::read gathers bytes into lines
 * and hands each whole line to line(), which keeps only RMC and GGA sentences with a correct
 * checksum. read also counts reads so the caller learns when the reading is stale or the port
 * should be reopened. reading_ carries the satellites count from the last GGA into each RMC's
 * reading.
 */
#include "platform/Nmea.h"

#include <fmt/core.h>

namespace kr::platform {

namespace {

// Gives -1 for any character that is not a hex digit; both letter cases are accepted.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Only the first six characters are checked, so an RMC time such as "123519.00" passes and its
// fraction is ignored.
bool sixDigits(std::string_view s) {
    if (s.size() < 6) return false;
    for (std::size_t i = 0; i < 6; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// The two-digit number at `at`; callers have already checked with sixDigits that both characters
// are digits.
int pair(std::string_view s, std::size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); }

// The sentence type of a line from a satellite system's talker ("RMC" of "$GNRMC"), or empty.
std::string_view sentenceOf(std::string_view line) {
    // The talker is the two characters after "$" and the type the three after those: "$GNRMC"
    // gives talker "GN" and type "RMC".
    if (line.size() < 6 || line[0] != '$') return {};
    const std::string_view talker = line.substr(1, 2);
    for (std::string_view t : {"GP", "GN", "GL", "GA", "GB", "BD"})
        if (talker == t) return line.substr(3, 3);
    return {};
}

bool validCalendar(int y, int mo, int d, int h, int mi, int s) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Hours, minutes and seconds come from digits and are never negative; a second of 60 passes,
    // for a leap second. The year only matters for February.
    if (mo < 1 || mo > 12 || d < 1 || h > 23 || mi > 59 || s > 60) return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= kDays[mo - 1] + (mo == 2 && leap ? 1 : 0);
}

int systemYear() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    ::gmtime_r(&now, &t);
    return t.tm_year + 1900;
}

}  // namespace

int GpsReading::satellitesCount() const {
    int n = 0;
    for (char c : satellites) {
        // Any non-digit makes the whole count 0, and an empty string also gives 0.
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

bool nmeaChecksumOk(std::string_view line) {
    const auto star = line.rfind('*');
    // The checksum must end the line: "*" sits exactly three characters from the end.
    if (line.empty() || line[0] != '$' || star == std::string_view::npos || star + 3 != line.size()) return false;
    const int hi = hexValue(line[star + 1]), lo = hexValue(line[star + 2]);
    if (hi < 0 || lo < 0) return false;
    unsigned sum = 0;
    // The XOR covers every byte after "$" and before "*".
    for (std::size_t i = 1; i < star; ++i) sum ^= static_cast<unsigned char>(line[i]);
    return sum == static_cast<unsigned>(hi * 16 + lo);
}

std::optional<std::string_view> nmeaField(std::string_view line, int n) {
    // The checksum is cut first, so the last field never ends in "*hh". For "$GPGGA,a,,b", field 2
    // is an empty view and field 4 is nullopt.
    if (const auto star = line.rfind('*'); star != std::string_view::npos) line = line.substr(0, star);
    std::size_t at = 0;
    for (int i = 0; i < n; ++i) {
        at = line.find(',', at);
        if (at == std::string_view::npos) return std::nullopt;
        ++at;
    }
    const auto end = line.find(',', at);
    return line.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
}

int nmeaFullYear(int yy, int currentYear) {
    // Places yy in the current century, then moves it 100 years when it lies 50 or more years
    // away. With 2026, 94 gives 2094, which is past 2076, so 1994; 76 stays 2076 and 77 becomes
    // 1977.
    int y = currentYear - currentYear % 100 + yy;
    if (y > currentYear + 50) y -= 100;
    if (y <= currentYear - 50) y += 100;
    return y;
}

// A year of 0 means the clock's year, so 0 itself cannot be given.
NmeaReader::NmeaReader(int currentYear) : currentYear_(currentYear ? currentYear : systemYear()) {}

void NmeaReader::reset() {
    line_.clear();
    overlong_ = false;
    // A port just opened gets as long to speak as a fresh time lasts.
    fresh_ = kFreshReads;
    reading_ = GpsReading{};
}

NmeaReader::ReadResult NmeaReader::read(std::string_view bytes) {
    bool rmc = false;
    for (char c : bytes) {
        // Carriage returns are dropped wherever they appear; only a newline ends a line.
        if (c == '\r') continue;
        if (c == '\n') {
            if (!overlong_ && line(line_)) rmc = true;
            line_.clear();
            overlong_ = false;
            continue;
        }
        // A line can begin only at "$": whatever came before it was a cut line.
        if (c == '$') {
            line_.clear();
            overlong_ = false;
        }
        // At kMaxLine characters the line is dropped, and the rest is ignored until a newline or a
        // new "$".
        if (line_.size() >= kMaxLine) {
            line_.clear();
            overlong_ = true;
        }
        if (!overlong_) line_ += c;
    }
    // An RMC in this read sets 100, and the decrement leaves 99 (Ok). After 100 reads without RMC
    // the count reaches 0 (Stale). Every read after that gives Reopen until an RMC arrives or
    // reset() runs.
    if (rmc) fresh_ = kFreshReads;
    if (fresh_ > 0) {
        if (--fresh_ == 0) {
            reading_ = GpsReading{};
            return ReadResult::Stale;
        }
        return ReadResult::Ok;
    }
    return ReadResult::Reopen;
}

bool NmeaReader::line(std::string_view l) {
    const std::string_view type = sentenceOf(l);
    if ((type != "RMC" && type != "GGA") || !nmeaChecksumOk(l)) return false;
    if (type == "GGA") {
        // Field 7 of GGA is the satellites count; only its first two characters are kept, and an
        // empty field keeps the last count.
        const auto sats = nmeaField(l, 7);
        if (sats && !sats->empty()) reading_.satellites = std::string(sats->substr(0, 2));
        return false;
    }
    // RMC field 1 is hhmmss, field 2 the status and field 9 ddmmyy.
    const std::string_view t = nmeaField(l, 1).value_or(""), status = nmeaField(l, 2).value_or(""),
                           d = nmeaField(l, 9).value_or("");
    GpsReading r;
    r.satellites = reading_.satellites;
    if (sixDigits(t)) r.time = fmt::format("{}:{}:{}", t.substr(0, 2), t.substr(2, 2), t.substr(4, 2));
    if (sixDigits(d)) r.date = fmt::format("{}/{}/{}", d.substr(0, 2), d.substr(2, 2), d.substr(4, 2));
    if (status == "A" && sixDigits(t) && sixDigits(d)) {
        const int year = nmeaFullYear(pair(d, 4), currentYear_);
        // The date is ddmmyy, so the day is at 0, the month at 2 and the year at 4.
        if (validCalendar(year, pair(d, 2), pair(d, 0), pair(t, 0), pair(t, 2), pair(t, 4))) {
            std::tm tm{};
            tm.tm_year = year - 1900;
            tm.tm_mon = pair(d, 2) - 1;
            tm.tm_mday = pair(d, 0);
            tm.tm_hour = pair(t, 0);
            tm.tm_min = pair(t, 2);
            tm.tm_sec = pair(t, 4);
            // timegm reads the fields as UTC, whatever the local time zone.
            r.utc = ::timegm(&tm);
            r.valid = true;
        }
    }
    if (!r.valid) {
        // No fix: the receiver's free-running clock is not shown as a time.
        r.time = "--:--:--";
        r.date = "--/--/----";
    }
    reading_ = r;
    return true;
}

}  // namespace kr::platform

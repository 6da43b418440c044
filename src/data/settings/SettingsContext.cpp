/*
 * Converts between TDateTime values, whose whole part counts days from 1899-12-30 and whose
 * fraction is the time of day, and civil dates. Two integer routines count days from 1970 to do
 * this. The file also supplies the default folders and the local clock that
 * SettingsContext::fromEnvironment bundles.
 */
#include "data/settings/SettingsContext.h"

#include <cmath>
#include <ctime>

#include "platform/SettingsStorePaths.h"

namespace kr::data {

namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
    // January and February are treated as months of the previous year so the leap day falls at the
    // end. Eras of 400 years keep the result exact for negative years too.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void civilFromDays(long long z, int& y, int& m, int& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long yy = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

// This equals -25569, so 1970-01-01 is TDateTime 25569.
const long long kEpochOffset = daysFromCivil(1899, 12, 30);  // negative: days before 1970

}  // namespace

TDateTime civilToDateTime(const CivilDateTime& c) {
    // Example: 1970-01-01 12:00:00 gives days 0 + 25569 and frac 0.5, so the result is 25569.5.
    long long days = daysFromCivil(c.year, static_cast<unsigned>(c.month), static_cast<unsigned>(c.day)) - kEpochOffset;
    double frac = (c.hour * 3600.0 + c.minute * 60.0 + c.second) / 86400.0;
    return static_cast<double>(days) + frac;
}

CivilDateTime dateTimeToCivil(TDateTime t) {
    CivilDateTime c;
    // Non-finite or out-of-range values give the default 1899-12-30 00:00:00.
    if (!isSaneDateTime(t)) return c;
    // floor puts negative values on the earlier day, so -0.25 becomes 1899-12-29 18:00:00.
    double whole = std::floor(t);
    long long secs = std::llround((t - whole) * 86400.0);
    long long days = static_cast<long long>(whole);
    // A fraction that rounds to a full day, such as 0.9999999, becomes 00:00:00 of the next day.
    if (secs >= 86400) {
        secs -= 86400;
        ++days;
    }
    civilFromDays(days + kEpochOffset, c.year, c.month, c.day);
    c.hour = static_cast<int>(secs / 3600);
    c.minute = static_cast<int>(secs / 60 % 60);
    c.second = static_cast<int>(secs % 60);
    return c;
}

bool isSaneDateTime(TDateTime t) {
    // 0100-01-01 .. 9999-12-31 23:59:59
    return std::isfinite(t) && t >= -657434.0 && t < 2958466.0;
}

TDateTime nowAsDateTime() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    // This is local time, not UTC. tm counts years from 1900 and months from 0, hence the
    // corrections below.
    localtime_r(&now, &tm);
    return civilToDateTime({tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec});
}

std::string GetDocumentsFolder() { return platform::documentsFolder(); }

// Other programs (the compare tool) are looked for here.
std::string GetProgramFilesFolder() { return "/usr/bin"; }

SettingsContext SettingsContext::fromEnvironment() {
    return {GetDocumentsFolder(), GetProgramFilesFolder(), nowAsDateTime};
}

}  // namespace kr::data

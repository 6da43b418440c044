/*
 * Moves the activity log's range and completion options between the settings record and the page's
 * plain fields. It also turns the stored range into the LogRange of a download. Both ends of the
 * range go through the same pair of helpers, so start and end follow one rule.
 */
#include "shell/ActivityLogForm.h"

#include <cmath>

#include "data/settings/SettingsContext.h"
#include "shell/SettingsConv.h"

namespace kr::shell {

namespace {

// Day 0 of a TDateTime is 30 December 1899, 25569 days before 1 January 1970.
constexpr int kUnixEpochDay = 25569;

LogBoundFields boundFields(int index, bool byDate, data::TDateTime date) {
    // With the date ticked, the index text is left empty. The date is copied either way, so the
    // picker keeps it.
    return {byDate ? std::string() : std::to_string(index), byDate, date};
}

void collectBound(const LogBoundFields& f, int& index, bool& byDate, data::TDateTime& date) {
    // When digitsNumber gives no number, as for an empty edit, the stored index stays.
    if (const auto n = digitsNumber(f.index)) index = *n;
    byDate = f.byDate;
    date = f.date;
}

// The end's day when it is set by a usable date.
bool dayOf(bool byDate, data::TDateTime date, std::chrono::sys_days& day) {
    if (!byDate || !data::isSaneDateTime(date)) return false;
    // Only the date part counts: 25569.75 floors to day 25569, which is 1 January 1970.
    day = std::chrono::sys_days(std::chrono::days(static_cast<int>(std::floor(date)) - kUnixEpochDay));
    return true;
}

}  // namespace

ActivityLogFields SettingsToActivityLog(const data::TKyRen& k) {
    ActivityLogFields f;
    f.start = boundFields(k.nKRcommLogStartIdx, k.bKRcommLogStartDate, k.tdKRcommLogStartDate);
    f.end = boundFields(k.nKRcommLogEndIdx, k.bKRcommLogEndDate, k.tdKRcommLogEndDate);
    f.autoSave = k.bKRcommLogAutoSave;
    f.autoDisconnect = k.bKRcommLogAutoDisconnect;
    f.saveFolder = k.sKRcommLogSavePath;
    return f;
}

void ActivityLogToSettings(const ActivityLogFields& f, data::TKyRen& k) {
    collectBound(f.start, k.nKRcommLogStartIdx, k.bKRcommLogStartDate, k.tdKRcommLogStartDate);
    collectBound(f.end, k.nKRcommLogEndIdx, k.bKRcommLogEndDate, k.tdKRcommLogEndDate);
    k.bKRcommLogAutoSave = f.autoSave;
    k.bKRcommLogAutoDisconnect = f.autoDisconnect;
    k.sKRcommLogSavePath = f.saveFolder;
}

LogRange logRangeFromSettings(const data::TKyRen& k) {
    LogRange r;
    // An index of 0 or below leaves that end of r as LogRange sets it.
    if (k.nKRcommLogStartIdx > 0) r.startIdx = k.nKRcommLogStartIdx;
    if (k.nKRcommLogEndIdx > 0) r.endIdx = k.nKRcommLogEndIdx;
    // An unusable ticked date leaves the flag false, so that end falls back to its index.
    r.startDate = dayOf(k.bKRcommLogStartDate, k.tdKRcommLogStartDate, r.startDay);
    r.endDate = dayOf(k.bKRcommLogEndDate, k.tdKRcommLogEndDate, r.endDay);
    return r;
}

}  // namespace kr::shell

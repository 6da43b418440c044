// The activity log page's fields and the settings record, both ways, and the range a log
// download takes from the settings.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "data/settings/SettingsContext.h"
#include "shell/ActivityLogForm.h"

namespace kr::test {
namespace {

using namespace kr::shell;
using std::chrono::sys_days;
using namespace std::chrono_literals;

// Builds a record time from calendar fields with minutes and seconds at zero, so an hour given
// here is the only part of the time of day.
data::TDateTime dateTime(int y, int m, int d, int hour = 0) { return data::civilToDateTime({y, m, d, hour, 0, 0}); }

// Sets both indexes and both dates but leaves the by-date flags at their defaults, so the fields
// show index text unless a test ticks a date. The 14:00 start shows that the time of day travels
// with the date.
data::TKyRen logSettings() {
    data::TKyRen k;
    k.nKRcommLogStartIdx = 20;
    k.nKRcommLogEndIdx = 300;
    k.tdKRcommLogStartDate = dateTime(2026, 3, 1, 14);
    k.tdKRcommLogEndDate = dateTime(2026, 3, 31);
    k.bKRcommLogAutoSave = true;
    k.sKRcommLogSavePath = "/srv/logs";
    return k;
}

// With the start ticked, its index text is empty while the unticked end still shows "300".
// Collecting those fields unchanged keeps 20, because an empty edit leaves the stored index alone.
// Showing the record again then yields equal fields.
TEST(ActivityLogForm, ATickedDateEmptiesTheIndexEditAndCollectingKeepsWhatWasNotTyped) {
    data::TKyRen k = logSettings();
    k.bKRcommLogStartDate = true;
    ActivityLogFields f = SettingsToActivityLog(k);
    EXPECT_EQ(f.start.index, "");
    EXPECT_TRUE(f.start.byDate);
    EXPECT_EQ(f.start.date, k.tdKRcommLogStartDate);
    EXPECT_EQ(f.end.index, "300");
    EXPECT_FALSE(f.end.byDate);
    EXPECT_TRUE(f.autoSave);
    EXPECT_FALSE(f.autoDisconnect);
    EXPECT_EQ(f.saveFolder, "/srv/logs");

    // Shown and collected unchanged: the record is as it was (the empty edit keeps 20).
    data::TKyRen back = k;
    // Collects into a copy, so k stays as the reference for the dates compared above.
    ActivityLogToSettings(f, back);
    EXPECT_EQ(back.nKRcommLogStartIdx, 20);
    EXPECT_EQ(SettingsToActivityLog(back), f);

    // What the user changed is collected: back to an index, another end, the options.
    f.start = {"7", false, dateTime(2026, 4, 2)};
    f.end.index = "";  // emptied: keeps 300
    f.end.byDate = true;
    f.autoSave = false;
    f.autoDisconnect = true;
    f.saveFolder = "/tmp/site";
    ActivityLogToSettings(f, back);
    EXPECT_EQ(back.nKRcommLogStartIdx, 7);
    EXPECT_FALSE(back.bKRcommLogStartDate);
    EXPECT_EQ(back.tdKRcommLogStartDate, dateTime(2026, 4, 2));
    EXPECT_EQ(back.nKRcommLogEndIdx, 300);
    EXPECT_TRUE(back.bKRcommLogEndDate);
    EXPECT_FALSE(back.bKRcommLogAutoSave);
    EXPECT_TRUE(back.bKRcommLogAutoDisconnect);
    EXPECT_EQ(back.sKRcommLogSavePath, "/tmp/site");
}

// Each case fills a fresh record's indexes, flags and dates only, then compares every field of the
// range logRangeFromSettings returns.
TEST(ActivityLogForm, TheDownloadRangeFollowsTheSettings) {
    // NaN and 1e12 stand in the table only as the damaged dates of the last case.
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        int startIdx, endIdx;
        bool startByDate, endByDate;
        data::TDateTime startDate, endDate;
        LogRange want;
    };
    // The cases below show four things. Start 0 and end -3 become 1 and 10746. 23:00 on 1 March
    // keeps the day 1 March, and 01:00 on 31 March stays 31 March, so the time is dropped and not
    // rounded. A start date with an end index leaves endDate false. Damaged dates clear both flags
    // and keep indexes 5 and 9.
    const Case cases[] = {
        {"indexes", 5, 9, false, false, 0, 0, {5, 9, false, false, {}, {}}},
        {"indexes below 1 take the whole log", 0, -3, false, false, 0, 0, {1, 10746, false, false, {}, {}}},
        {"dates, the time of day dropped", 5, 9, true, true, dateTime(2026, 3, 1, 23), dateTime(2026, 3, 31, 1),
         {5, 9, true, true, sys_days(2026y / 3 / 1), sys_days(2026y / 3 / 31)}},
        {"a start date, an end index", 5, 9, true, false, dateTime(1999, 12, 31), 0,
         {5, 9, true, false, sys_days(1999y / 12 / 31), {}}},
        {"a damaged date falls back to the index", 5, 9, true, true, kNaN, 1e12, {5, 9, false, false, {}, {}}},
    };
    for (const Case& c : cases) {
        data::TKyRen k;
        k.nKRcommLogStartIdx = c.startIdx;
        k.nKRcommLogEndIdx = c.endIdx;
        k.bKRcommLogStartDate = c.startByDate;
        k.bKRcommLogEndDate = c.endByDate;
        k.tdKRcommLogStartDate = c.startDate;
        k.tdKRcommLogEndDate = c.endDate;
        const LogRange r = logRangeFromSettings(k);
        EXPECT_EQ(r.startIdx, c.want.startIdx) << c.what;
        EXPECT_EQ(r.endIdx, c.want.endIdx) << c.what;
        EXPECT_EQ(r.startDate, c.want.startDate) << c.what;
        EXPECT_EQ(r.endDate, c.want.endDate) << c.what;
        // Days are compared only where the expected range uses a date, since the day of an
        // index-only range is left unchecked.
        if (c.want.startDate) {
            EXPECT_EQ(r.startDay, c.want.startDay) << c.what;
        }
        if (c.want.endDate) {
            EXPECT_EQ(r.endDay, c.want.endDay) << c.what;
        }
    }
}

}  // namespace
}  // namespace kr::test

// Time periods: the file byte for byte (whatever the locale), the reading rules as a table
// of fields and outcomes, the saved/uploaded flags, the upload list and its parse back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <locale>
#include <string>
#include <vector>

#include "data/TimePeriods.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using namespace kr;
using namespace std::chrono;

using namespace kr::test;

namespace {

// Folder of the time period files under the build's test data directory.
const fs::path kFiles = fs::path(KR_TEST_DATA_DIR) / "timeperiods";

// Builds a period from optional parts. Each given part is stored with its use flag set, and each
// digit in days marks a weekday, '1' at index 0 through '7' at index 6.
TTpData period(std::optional<TpTime> start, std::optional<TpTime> end, std::string days = {},
               std::optional<TpDate> from = {}, std::optional<TpDate> to = {}) {
    TTpData p;
    if (start) p.StartTime = *start, p.bStartTimeUse = true;
    if (end) p.EndTime = *end, p.bEndTimeUse = true;
    for (char c : days) p.bWeekDays[static_cast<std::size_t>(c - '1')] = true;
    if (from) p.StartDate = *from, p.bStartDateUse = true;
    if (to) p.EndDate = *to, p.bEndDateUse = true;
    return p;
}

// Thousands grouped with '.', decimal comma: a locale under which locale-dependent
// formatting of numbers would show at once.
struct OddNumbers : std::numpunct<char> {
    char do_thousands_sep() const override { return '.'; }
    char do_decimal_point() const override { return ','; }
    std::string do_grouping() const override { return "\1"; }
};

// Each test gets fresh shared data. The serial number and site name set on it appear in tp's
// titles.
struct TpFixture : ::testing::Test {
    KrDataShared shared;
    KrTimePeriods tp{shared};

    void fillGolden() {
        shared.setSerialNumber("102345");
        shared.setSiteName("Main Street");
        // Periods 1, 2, 4 and 9 cover a full period, weekdays only, a start time alone and an end
        // date alone.
        tp.SetTpDataByIdx(1, period(TpTime{7, 30}, TpTime{18, 0}, "12345", 2024y / March / 1, 2024y / October / 31));
        tp.SetTpDataByIdx(2, period({}, {}, "15"));
        tp.SetTpDataByIdx(4, period(TpTime{7, 30}, {}));
        tp.SetTpDataByIdx(9, period({}, {}, "", {}, 2025y / December / 25));
    }
};

TEST_F(TpFixture, GoldenFileIsWrittenByteForByteInAnyLocale) {
    fillGolden();
    // MaxTpIndex gives 4 for periods 1, 2, 4 and 9, so it counts the periods in use rather than
    // giving the highest number.
    EXPECT_EQ(tp.MaxTpIndex(), 4);
    // The odd locale is global only around the write and is restored before any assertion, so a
    // failing check cannot leave it set for later tests.
    const std::locale before = std::locale::global(std::locale(std::locale::classic(), new OddNumbers));
    // The process id in the file name keeps simultaneous runs from sharing one temporary file.
    const fs::path out = fs::temp_directory_path() / ("kr_tp_golden_" + std::to_string(::getpid()) + ".txt");
    const KrWriteResult w = tp.WriteTpToFile(out);
    std::locale::global(before);
    ASSERT_TRUE(w.ok) << w.error.text();
    EXPECT_EQ(w.rows, 4u);
    // Writing clears the not-saved flag but not the not-uploaded one.
    EXPECT_FALSE(tp.bTpNotSaved());
    EXPECT_TRUE(tp.bTpNotUploaded());
    EXPECT_EQ(readBytes(out), readBytes(kFiles / "golden.txt"));
    fs::remove(out);

    KrDataShared shared2;
    KrTimePeriods back{shared2};
    const KrReadResult r = back.ReadTpFromFile(kFiles / "golden.txt");
    ASSERT_TRUE(r.ok) << r.message();
    EXPECT_FALSE(r.hasWarnings()) << r.message();
    EXPECT_EQ(r.records, 4u);
    // All nine periods, used or not, must compare equal after the read.
    for (int n = 1; n <= 9; ++n) EXPECT_EQ(back.GetTpDataFromIdx(n), tp.GetTpDataFromIdx(n)) << n;
    EXPECT_TRUE(back.bTpNotUploaded());  // read from a file: still to be uploaded
    EXPECT_FALSE(back.bTpNotSaved());
}

TEST(TpText, FieldsAndOutcomes) {
    struct Case {
        std::string row;  // PERIOD, START TIME, END TIME, WEEK DAYS, START DATE, END DATE
        int n;            // period read, 0 when the row is not read
        TTpData want;
    };
    // Each row is read alone under a fixed header. Invalid times or dates leave their use flag
    // clear, but the row still counts: 24:00, 12:60, month 13 and 29 February 2023 are refused.
    // "7:5" is 07:05, a date without a year reads as 2010, and in "0189" only 1 is a weekday.
    // Period numbers 0, 10 and non-numbers reject the whole row.
    const std::vector<Case> cases = {
        {"1\t-1-1\t-1-1\t15\t\t", 1, period({}, {}, "15")},
        {"2\t7:5\t\t\t\t", 2, period(TpTime{7, 5}, {})},
        {"3\t24:00\t12:60\t\t\t", 3, period({}, {})},          // not times of day: not used
        {"3\t:30\t12\t\t\t", 3, period({}, {})},              // a part without digits, one part only
        {"4\t\t\t\t5/13/2024\t29/2/2023", 4, period({}, {})},  // not dates
        {"5\t\t\t\t1/2/\t29/2/2024", 5, period({}, {}, "", 2010y / February / 1, 2024y / February / 29)},
        {"6\t\t\t0189\t\t", 6, period({}, {}, "1")},           // only 1..7 are days
        {"0\t07:00\t\t1\t\t", 0, {}},
        {"10\t07:00\t\t1\t\t", 0, {}},
        {"x\t07:00\t\t1\t\t", 0, {}},
        {"*\t07:00\t\t1\t\t", 0, {}},  // the lone blank reads as an empty period number
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        KrDataShared sh;
        KrTimePeriods set{sh};
        const std::vector<std::string> lines = {"KY-REN", "PERIOD\tSTART TIME\tEND TIME\tWEEK DAYS\tSTART DATE\tEND DATE",
                                                c.row, "END"};
        const KrReadResult r = set.InterpretTpToKrData(lines);
        ASSERT_TRUE(r.ok) << r.message();
        EXPECT_EQ(r.records, c.n ? 1u : 0u);
        if (c.n) {
            const TTpData got = set.GetTpDataFromIdx(c.n);
            EXPECT_EQ(got.bStartTimeUse, c.want.bStartTimeUse);
            EXPECT_EQ(got.bEndTimeUse, c.want.bEndTimeUse);
            if (c.want.bStartTimeUse) {
                EXPECT_EQ(got.StartTime, c.want.StartTime);
            }
            EXPECT_EQ(got.bWeekDays, c.want.bWeekDays);
            EXPECT_EQ(got.bStartDateUse, c.want.bStartDateUse);
            EXPECT_EQ(got.bEndDateUse, c.want.bEndDateUse);
            if (c.want.bStartDateUse) {
                EXPECT_EQ(got.StartDate, c.want.StartDate);
            }
            if (c.want.bEndDateUse) {
                EXPECT_EQ(got.EndDate, c.want.EndDate);
            }
        } else {
            EXPECT_NE(r.message().find("line 3"), std::string::npos) << r.message();
        }
        // A row can be read yet hold nothing in use, as in both period 3 cases, and MaxTpIndex
        // then stays 0.
        EXPECT_EQ(set.MaxTpIndex(), (c.n && c.want.inUse()) ? 1 : 0);
    }
}

TEST_F(TpFixture, DamagedAndUnusualFiles) {
    fillGolden();
    const TTpData held = tp.GetTpDataFromIdx(1);

    // A file with no title line fails, naming the file and its first line; a missing file fails,
    // naming the file.
    KrReadResult r = tp.ReadTpFromFile(kFiles / "no_title.txt");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message().find("no_title.txt: line 1: no title line"), std::string::npos) << r.message();
    r = tp.ReadTpFromFile(kFiles / "missing.txt");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message().find("missing.txt"), std::string::npos) << r.message();
    // Neither failed read touches the held periods.
    EXPECT_EQ(tp.GetTpDataFromIdx(1), held);  // a failed read changes nothing
    EXPECT_EQ(tp.MaxTpIndex(), 4);

    // Titles in another order: still the fixed order; reading stops at the end line.
    r = tp.ReadTpFromFile(kFiles / "reordered.txt");
    ASSERT_TRUE(r.ok) << r.message();
    EXPECT_EQ(r.records, 1u);
    EXPECT_EQ(tp.MaxTpIndex(), 1);
    EXPECT_EQ(tp.GetTpDataFromIdx(3), period(TpTime{8, 0}, TpTime{9, 15}, "67"));
    EXPECT_FALSE(tp.GetTpDataFromIdx(1).inUse());

    // A period named twice counts once; the later row wins.
    const std::vector<std::string> twice = {"KY-REN", "PERIOD", "7\t01:00", "7\t02:00", "END"};
    r = tp.InterpretTpToKrData(twice);
    ASSERT_TRUE(r.ok);
    // One record counts, the later 02:00 is held, and the repeat gets a warning on its own line.
    EXPECT_EQ(r.records, 1u);
    EXPECT_EQ(tp.GetTpDataFromIdx(7).StartTime, (TpTime{2, 0}));
    EXPECT_NE(r.message().find("line 4: period 7 appears again"), std::string::npos) << r.message();
}

TEST_F(TpFixture, FlagsAndDescriptions) {
    const TTpData p = period(TpTime{6, 0}, {}, "67", {}, 2024y / January / 31);
    // A change returns true and sets both flags. Setting equal data returns false and leaves the
    // cleared flags alone.
    EXPECT_TRUE(tp.SetTpDataByIdx(3, p));
    EXPECT_TRUE(tp.bTpNotSaved());
    EXPECT_TRUE(tp.bTpNotUploaded());
    tp.setTpNotSaved(false);
    tp.setTpNotUploaded(false);
    EXPECT_FALSE(tp.SetTpDataByIdx(3, p));  // equal: nothing changes
    EXPECT_FALSE(tp.bTpNotSaved() || tp.bTpNotUploaded());
    // Only periods 1 to 9 are set: 10 is refused and period 0 reads as not in use.
    EXPECT_FALSE(tp.SetTpDataByIdx(10, p));
    EXPECT_FALSE(tp.GetTpDataFromIdx(0).inUse());

    // Parts are joined with CRLF, each weekday name is followed by a space, and dates are
    // dd/mm/yyyy; days "67" give Sat and Sun.
    EXPECT_EQ(KrTimePeriods::TpDescription(p), "Start time: 06:00\r\nWeekdays: Sat Sun \r\nEnd date: 31/01/2024");
    EXPECT_EQ(KrTimePeriods::TpDescription(TTpData{}), "--- Not set ---");
    EXPECT_EQ(KrTimePeriods::TpDescriptionTitle(3), "Time period 3");

    // 25:00 and 30 February are invalid, so the hints name those two columns. The 2023 end date is
    // a real date and draws no hint.
    TTpData bad = period(TpTime{25, 0}, {}, "", 2024y / February / 30, 2023y / January / 1);
    std::vector<std::string> cols;
    for (const KrFieldHint& h : KrTimePeriods::ValidateTpPeriod(bad)) cols.push_back(h.column);
    EXPECT_EQ(cols, (std::vector<std::string>{"START TIME", "START DATE"}));

    // A download is held only in memory: not saved, and nothing to upload.
    tp.SetTpDataByIdx(1, p);
    // The upload list is read back as a download into a set holding period 5. The read replaces
    // period 5, leaves the set not saved and marks nothing to upload.
    const KrUploadList up = tp.BuildTpUploadList(true);
    KrDataShared sh2;
    KrTimePeriods back{sh2};
    back.SetTpDataByIdx(5, p);
    ASSERT_TRUE(back.InterpretTpToKrData(*up.list).ok);
    EXPECT_TRUE(back.bTpNotSaved());
    EXPECT_FALSE(back.bTpNotUploaded());
    EXPECT_FALSE(back.GetTpDataFromIdx(5).inUse());
}

TEST_F(TpFixture, UploadListParsesBackAsTheDownload) {
    // With no period in use, the upload list is empty.
    EXPECT_TRUE(tp.BuildTpUploadList(true).empty());  // nothing in use
    fillGolden();
    const KrUploadList up = tp.BuildTpUploadList(false);
    ASSERT_FALSE(up.empty());
    // There are four rows, one per period in use, and the progress maximum is 8.
    EXPECT_EQ(up.rows, 4u);
    EXPECT_EQ(up.progressMax, 8);
    EXPECT_EQ(up.list->front(), "KY-REN\tSER:102345\t\tMain Street");
    // Times are zero-padded to HH:MM, dates are written dd/mm/yyyy, and each row ends with a TAB.
    EXPECT_EQ(up.list->at(2), "1\t07:30\t18:00\t12345\t01/03/2024\t31/10/2024\t");
    // The list ends with END followed by a lone "\r".
    EXPECT_EQ(up.list->at(up.list->size() - 2), "END");
    EXPECT_EQ(up.list->back(), "\r");

    KrDataShared sh2;
    KrTimePeriods back{sh2};
    // Interpreting the list as a download gives back all nine periods unchanged.
    const KrReadResult r = back.InterpretTpToKrData(*up.list);
    ASSERT_TRUE(r.ok) << r.message();
    for (int n = 1; n <= 9; ++n) EXPECT_EQ(back.GetTpDataFromIdx(n), tp.GetTpDataFromIdx(n)) << n;

    const KrUploadList erase = tp.BuildTpBulkEraseList(true);
    // The erase list puts ERASE in the title's third field, followed by END, with a progress
    // maximum of 3.
    EXPECT_EQ(*erase.list, (std::vector<std::string>{"KY-REN\tSER:102345\tERASE\tMain Street", "END"}));
    EXPECT_EQ(erase.progressMax, 3);

    // A set with no period in use is still saved, so an older file cannot come back.
    KrDataShared sh3;
    KrTimePeriods empty{sh3};
    // An empty set still gives three lines ending in END.
    const std::vector<std::string> lines = empty.MakeTpFileLines();
    EXPECT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines.back(), "END");
}

}  // namespace

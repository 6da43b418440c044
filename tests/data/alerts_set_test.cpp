// Alerts: the golden file byte for byte, damaged rows as a table of outcomes, alert
// numbers that never overrun, the sample alert and the grid texts.
#include <gtest/gtest.h>

#include "data/KrData.h"
#include "support/IssueMatch.h"
#include "support/TestFiles.h"

using namespace kr;
using namespace kr::test;
using namespace std::chrono;

namespace {

// Golden and damaged alert files in the test data folder.
const std::string kDir = KR_TEST_DATA_DIR "/alerts/";
// The same fixed clock as the grid tests, so alerts without a usable date start at this time.
const AlDateTime kNow{TpDate{year{2025}, June, day{9}}, TpTime{14, 30}};

struct Store {
    TKrData d{[] { return kNow; }};
};

TEST(Alerts, GoldenFileReadsAndWritesBackByteForByte) {
    Store s;
    const KrReadResult r = s.d.al.ReadAlFromFile(kDir + "golden.txt");
    ASSERT_TRUE(r.ok) << r.message();
    EXPECT_TRUE(r.issues.empty()) << r.message();
    // Three records read, at alerts 2, 3 and 7.
    EXPECT_EQ(r.records, 3u);
    EXPECT_EQ(s.d.al.MaxAlIndex(), 3) << "the sample alert is replaced by the file";

    const TAlData aux = s.d.al.GetAlDataFromIdx(2, false);
    EXPECT_EQ(aux.AlType, ALTYPE_AUXILIARY);
    EXPECT_EQ(aux.nAuxTrigDelay, 30);
    EXPECT_EQ(aux.nQuota, 5);
    // Time periods 1 and 2 are ticked, period 3 is not.
    EXPECT_TRUE(aux.bTimes[0] && aux.bTimes[1] && !aux.bTimes[2]);
    EXPECT_EQ(aux.DayNight, DAYNIGHT_DAY);
    EXPECT_EQ(aux.sSend[1], "07700900002");
    const TAlData recur = s.d.al.GetAlDataFromIdx(3, false);
    EXPECT_EQ(recur.RecurDateTime, (AlDateTime{TpDate{year{2024}, March, day{1}}, TpTime{8, 15}}));
    EXPECT_EQ(recur.nRecurMonths, 1);
    EXPECT_EQ(recur.nRecurDays, 0);
    const TAlData ev = s.d.al.GetAlDataFromIdx(7, false);
    EXPECT_EQ(ev.AlType, ALTYPE_CLIACCEPT);
    EXPECT_EQ(ev.nFollowOn, 2);
    EXPECT_EQ(ev.DayNight, DAYNIGHT_NOTNIGHT);

    TempDir dir;
    const auto out = dir.path / "outa.txt";
    ASSERT_TRUE(s.d.al.WriteAlToFile(out).ok);
    // The written bytes must equal the golden file's, so column order, number forms and line ends
    // are all fixed by it.
    EXPECT_EQ(readBytes(out), readBytes(kDir + "golden.txt"));
}

TEST(Alerts, DamagedRowsAreReportedAndNumbersNeverOverrun) {
    Store s;
    const KrReadResult r = s.d.al.ReadAlFromFile(kDir + "damaged.txt");
    ASSERT_TRUE(r.ok) << r.message();
    // ALERT 20 takes the highest free alert; the row without a number the next one down.
    const TAlData a15 = s.d.al.GetAlDataFromIdx(15, false);
    EXPECT_EQ(a15.AlType, ALTYPE_CLIACCEPT) << "evcli in lower case";
    EXPECT_EQ(a15.nQuota, 2000);
    EXPECT_EQ(a15.nFollowOn, 0) << "a follow-on alert beyond 15 is refused";
    const TAlData a14 = s.d.al.GetAlDataFromIdx(14, false);
    // The row without an alert number is stored at alert 14, one below the alert taken by ALERT
    // 20.
    EXPECT_EQ(a14.sMessage, "No number");
    EXPECT_EQ(a14.nAuxTrigDelay, 1) << "a delay without digits";
    EXPECT_FALSE(s.d.al.GetAlDataFromIdx(4, false).bValid) << "type NONE is not stored";
    const TAlData a5 = s.d.al.GetAlDataFromIdx(5, false);
    EXPECT_EQ(a5.RecurDateTime, kNow) << "a recurring alert without a real date starts now";
    EXPECT_EQ(a5.nRecurMonths, 6);
    // Every alert slot the damaged rows were given lies within 1 to 15.
    EXPECT_EQ(s.d.al.nAlertsIdx(), 15);

    struct Case {
        std::size_t line;
        const char* words;
    };
    for (const Case& c : {Case{2, "\"COLOUR\" is not a alerts column"}, Case{3, "is not an alert number 1 to 15"},
                          Case{3, "is not a follow-on alert"}, Case{6, "is not a date"}, Case{6, "is not an interval"},
                          Case{5, "no alert type"}})
        EXPECT_TRUE(hasIssue(r, c.line, c.words)) << c.line << ": " << c.words << "\n" << r.message();
}

TEST(Alerts, RowsBeyondFifteenWithoutNumbersAreDroppedNotWrittenPastTheTable) {
    Store s;
    // A title line, a header with no ALERT column, and 17 rows: two more than there are alerts.
    std::vector<std::string> lines = {"KY-REN\tSER:1\tERASE\t", "TYPE\tTEXT"};
    for (int i = 0; i < 17; ++i) lines.push_back("BALANCE\tmsg " + std::to_string(i));
    const KrReadResult r = s.d.al.InterpretAlToKrData(lines, "t");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(s.d.al.MaxAlIndex(), 15);
    EXPECT_EQ(s.d.al.nAlertsIdx(), 15);
    EXPECT_EQ(s.d.al.GetAlDataFromIdx(15, false).sMessage, "msg 0");
    EXPECT_EQ(s.d.al.GetAlDataFromIdx(1, false).sMessage, "msg 14");
    EXPECT_TRUE(hasIssue(r, 18, "all 15 alerts are in use"));
    EXPECT_TRUE(hasIssue(r, 19, "all 15 alerts are in use"));
}

TEST(Alerts, SampleAlertAtCreationAndAFailedReadKeepsIt) {
    Store s;
    EXPECT_EQ(s.d.al.MaxAlIndex(), 1);
    const TAlData a = s.d.al.GetAlDataFromIdx(3, false);
    EXPECT_EQ(a.AlType, ALTYPE_RECUR);
    EXPECT_EQ(a.RecurDateTime, kNow);
    EXPECT_EQ(a.nRecurMonths, 2);
    EXPECT_EQ(a.nRecurDays, 7);
    EXPECT_EQ(a.nQuota, 6);
    EXPECT_EQ(KrAlerts::CountSecDialsInAlData(a), 3);

    // A header and a row but no title line, so the read fails and the sample alert stays as it
    // was.
    const KrReadResult r = s.d.al.InterpretAlToKrData(std::vector<std::string>{"ALERT\tTYPE", "1\tRECUR"}, "t");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(s.d.al.MaxAlIndex(), 1) << "a read without a title line changes nothing";
}

TEST(Alerts, GridShowsFifteenAlertsWithARowPerSendPosition) {
    Store s;
    const auto rows = s.d.al.AlStorageToAsg();
    ASSERT_EQ(rows.size(), 17u) << "fifteen main rows and two further send rows of the sample";
    // Row 2 is alert 3's main row, and its cells use the store's column indexes.
    const AlGridRow& main = rows[2];
    EXPECT_EQ(main.cells[0], "Alert 3");
    EXPECT_EQ(main.cells[1], "Recurring");
    EXPECT_EQ(main.cells[3], "09/06/2025 14:30");
    EXPECT_EQ(main.cells[10], "X") << "time period 3";
    EXPECT_EQ(main.cells[17], "Day only");
    // Row 4 is the sample's third send position.
    EXPECT_EQ(rows[4].cells[18], "3:");
    EXPECT_EQ(rows[4].cells[19], "07700900789");
    EXPECT_EQ(rows[0].cells[1], "Not set");

    // A copy of alert 1 with quota and follow-on set past their limits of 2000 and 15.
    // ValidateAlert reports one problem for each.
    TAlData bad = s.d.al.GetAlDataFromIdx(1, true);
    bad.nQuota = 2001;
    bad.nFollowOn = 16;
    EXPECT_EQ(KrAlerts::ValidateAlert(bad).size(), 2u);
}

TEST(Alerts, DeletingASendPositionMovesTheLaterOnesDown) {
    Store s;
    TAlData a = s.d.al.GetAlDataFromIdx(3, false);
    // a is a copy of the stored alert, so deleting its first number leaves the store's three
    // numbers in place.
    KrAlerts::AlDeleteSec(a, 0);
    EXPECT_EQ(a.sSend[0], "07700900456");
    EXPECT_EQ(a.sSend[1], "07700900789");
    EXPECT_TRUE(a.sSend[2].empty());
    EXPECT_TRUE(a.bModified);
    EXPECT_EQ(KrAlerts::CountSecDialsInAlData(a), 2);
}

}  // namespace

// The alert grid: its texts against the store's grid rows, edits with their hints, send
// number rows, clearing an alert, and edits that survive the file.
#include <gtest/gtest.h>

#include "data/AlertsGrid.h"
#include "data/KrData.h"
#include "support/TestFiles.h"

namespace kr {
namespace {

using namespace std::chrono;
using AG = AlertsGrid;
// A fixed clock for the store, so the sample alert's date and any date filled in as now are the
// same in every run. The grid shows this time as 09/06/2025 14:30.
const AlDateTime kNow{TpDate{year{2025}, June, day{9}}, TpTime{14, 30}};

// Each test makes its own store with the fixed clock, and the store starts with its sample alert
// 3.
struct Store {
    TKrData d{[] { return kNow; }};
};

// Every cell the grid shows is the store's grid text (the grid drops the spare column 20).
void expectStoreTexts(const KrAlerts& al, const AG& g) {
    // The store's grid rows are the reference. Only MESSAGE is mapped, to store column 21; every
    // other grid column keeps the store's index.
    const std::vector<AlGridRow> rows = al.AlStorageToAsg();
    // Row counts must match before the loop indexes rows, or a short store would be read past its
    // end.
    ASSERT_EQ(g.rowCount(), static_cast<int>(rows.size()));
    for (int r = 0; r < g.rowCount(); ++r)
        for (int c = 0; c < g.columnCount(); ++c) {
            const int storeCol = c == AG::MESSAGE ? 21 : c;
            EXPECT_EQ(g.cellText(r, c), rows[static_cast<std::size_t>(r)].cells[static_cast<std::size_t>(storeCol)])
                << "row " << r << " column " << c;
        }
}

TEST(AlertsGrid, FifteenAlertsWithTheSampleAndTheStoreTexts) {
    Store s;
    AG g(s.d.al);
    // 17 rows: one main row per alert, plus one row for each further send number of the sample,
    // which holds three numbers.
    EXPECT_EQ(g.rowCount(), 17) << "fifteen alerts; the sample's second and third send numbers";
    // Alert 3's main row is row 2, since alerts 1 and 2 are not set and take one row each.
    EXPECT_EQ(g.rowOfRecord(2), 2);
    EXPECT_EQ(g.cellText(2, AG::TYPE), "Recurring");
    EXPECT_EQ(g.cellText(2, AG::RECUR), "09/06/2025 14:30");
    // Row 4 is the sample's third send number, labelled by its position.
    EXPECT_EQ(g.cellText(4, AG::SEC), "3:");
    EXPECT_EQ(g.cellText(4, AG::SEND), "07700900789");
    EXPECT_EQ(g.columns()[AG::MONTHS].group, "Recur interval");
    EXPECT_EQ(g.columns()[AG::PERIOD1 + 8].heading, "9");
    // The type column offers nine choices, and "Not set" is among them, as a later test chooses
    // it.
    EXPECT_EQ(g.columns()[AG::TYPE].choices.size(), 9u);
    expectStoreTexts(s.d.al, g);
    // A fresh store has no cell problem to report.
    EXPECT_FALSE(g.validate().found());
}

TEST(AlertsGrid, EditsAreTakenOrKeptWithTheirHint) {
    struct Case {
        const char* what;
        int row, col;
        const char* text;
        bool taken;
        std::string_view hint;  // of the kept edit
    };
    // Rows: 0..1 alerts 1..2 (not set), 2..4 the sample alert 3 and its send rows.
    const Case cases[] = {
        {"quota beyond 2000", 2, AG::QUOTA, "5000", false, "The quota is 0 to 2000"},
        {"quota", 2, AG::QUOTA, " 2000 ", true, ""},
        {"months beyond 120", 2, AG::MONTHS, "121", false, "The months are 0 to 120"},
        {"days", 2, AG::DAYS, "3650", true, ""},
        {"no such date", 2, AG::RECUR, "31/02/2024 08:15", false, AG::kRecurHint},
        {"a date without time", 2, AG::RECUR, "01/03/2024", false, AG::kRecurHint},
        {"not a type", 0, AG::TYPE, "Sometimes", false, "Choose the alert type from the list"},
        {"letters in a period tick count as a tick", 2, AG::PERIOD1, "X", true, ""},
        {"day/night text", 2, AG::DAYNIGHT, "Dusk", false, "Choose Day/Night, Day only, Night only, Not day or Not night"},
    };
    // A new store and grid for each case, so one edit's outcome cannot leak into the next.
    for (const Case& c : cases) {
        Store s;
        AG g(s.d.al);
        EXPECT_EQ(g.setCell(c.row, c.col, c.text), c.taken) << c.what;
        // A refused edit leaves its hint on the cell; a taken one leaves an empty hint.
        EXPECT_EQ(g.cellProblem(c.row, c.col), c.hint) << c.what;
        const GridHint h = g.validate();
        // validate finds a problem exactly when the edit was refused, because the refused text
        // stays in the cell.
        EXPECT_EQ(h.found(), !c.taken) << c.what;
        if (!c.taken) EXPECT_EQ(g.cellText(c.row, c.col), c.text) << c.what << ": the edit stays for correction";
    }
    // Cells that do not apply to the alert's type are not edited.
    Store s;
    AG g(s.d.al);
    EXPECT_FALSE(g.cellEditable(2, AG::DELAY)) << "a recurring alert has no aux delay";
    EXPECT_FALSE(g.cellEditable(2, AG::FOLLOW)) << "nor a follow-on alert";
    EXPECT_FALSE(g.cellEditable(0, AG::QUOTA)) << "an alert not set takes its type first";
    EXPECT_TRUE(g.cellEditable(0, AG::TYPE));
    EXPECT_FALSE(g.cellEditable(3, AG::QUOTA)) << "a send row carries only its number";
    EXPECT_TRUE(g.cellEditable(3, AG::SEND));
}

TEST(AlertsGrid, ChoosingATypeStartsFromTheDefaultsAndNotSetClears) {
    Store s;
    AG g(s.d.al);
    // Row 0 is alert 1, not set. Choosing a type fills it from that type's defaults, here a quota
    // of 10 and no follow-on.
    ASSERT_TRUE(g.setCell(0, AG::TYPE, "Call event"));
    TAlData a = s.d.al.GetAlDataFromIdx(1, false);
    EXPECT_TRUE(a.bValid && a.bModified);
    EXPECT_EQ(a.AlType, ALTYPE_CALLPOINT);
    EXPECT_EQ(a.nQuota, 10);
    EXPECT_EQ(g.cellText(0, AG::FOLLOW), "None");
    ASSERT_TRUE(g.setCell(0, AG::FOLLOW, "Alert 3"));
    // Follow-on alerts only go up to 15, so "Alert 16" is refused and the stored follow-on stays
    // 3.
    EXPECT_FALSE(g.setCell(0, AG::FOLLOW, "Alert 16"));
    EXPECT_EQ(s.d.al.GetAlDataFromIdx(1, false).nFollowOn, 3);
    ASSERT_TRUE(g.setCell(0, AG::TYPE, "Aux input")) << "a typed alert keeps its settings";
    EXPECT_EQ(s.d.al.GetAlDataFromIdx(1, false).nFollowOn, 3);
    EXPECT_FALSE(g.validate().found()) << "the follow-on edit went with the cell";
    // The aux delay cell takes an edit now that the type is Aux input.
    EXPECT_TRUE(g.setCell(0, AG::DELAY, "30"));

    // Clearing alert 3 leaves alert 1 as the only set alert. Its two extra send rows leave the
    // grid, taking the count from 17 to 15.
    ASSERT_TRUE(g.setCell(2, AG::TYPE, "Not set"));
    EXPECT_FALSE(s.d.al.GetAlDataFromIdx(3, false).bValid);
    EXPECT_EQ(g.rowCount(), 15) << "its send rows go with it";
    EXPECT_EQ(s.d.al.MaxAlIndex(), 1);
    expectStoreTexts(s.d.al, g);
}

TEST(AlertsGrid, SendNumberRowsAddDeleteAndTheirHint) {
    Store s;
    AG g(s.d.al);
    EXPECT_FALSE(g.insertSubRow(0)) << "an alert not set has no send numbers";
    // Inserting under alert 3 adds an empty fourth send number at row 5, after the three it had.
    ASSERT_TRUE(g.insertSubRow(2));
    EXPECT_EQ(g.rowCount(), 18);
    EXPECT_EQ(g.cellText(5, AG::SEC), "4:");
    GridHint h = g.validate();
    // The empty new number is the first problem validate reports, carrying the send hint.
    EXPECT_EQ(h.row, 5);
    EXPECT_EQ(h.col, AG::SEND);
    EXPECT_EQ(h.text, AG::kSendHint);
    ASSERT_TRUE(g.setCell(5, AG::SEND, "07700900999"));
    EXPECT_FALSE(g.validate().found());

    EXPECT_FALSE(g.deleteRow(2)) << "the alert's main row is cleared by its type, not deleted";
    ASSERT_TRUE(g.deleteRow(3));  // the second number
    // Deleting row 3 removes the second number and moves the third and the new fourth down one
    // place, leaving three.
    const TAlData a = s.d.al.GetAlDataFromIdx(3, false);
    EXPECT_EQ(a.sSend[1], "07700900789");
    EXPECT_EQ(a.sSend[2], "07700900999");
    EXPECT_EQ(KrAlerts::CountSecDialsInAlData(a), 3);
    EXPECT_EQ(g.rowCount(), 17);

    // Ten numbers at most.
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(g.insertSubRow(2));
    // Three numbers plus seven inserts make ten, so an eighth insert is refused.
    EXPECT_FALSE(g.insertSubRow(2));
}

TEST(AlertsGrid, EditsSurviveTheFile) {
    Store s;
    AG g(s.d.al);
    ASSERT_TRUE(g.setCell(0, AG::TYPE, "Aux input"));
    ASSERT_TRUE(g.setCell(0, AG::DELAY, "45"));
    ASSERT_TRUE(g.setCell(0, AG::SEND, "07700900111"));
    ASSERT_TRUE(g.setCell(0, AG::PERIOD1 + 1, "X"));
    // The tab does not survive the file; the text read back holds a blank in its place.
    ASSERT_TRUE(g.setCell(0, AG::MESSAGE, "Gate\topened"));
    ASSERT_TRUE(g.setCell(2, AG::RECUR, "01/03/2024 08:15"));
    // An empty number clears that send position, so the write and read-back must agree on the
    // shortened list.
    ASSERT_TRUE(g.setCell(3, AG::SEND, ""));  // the sample's second number cleared
    EXPECT_TRUE(s.d.al.IsAlModified());

    test::TempDir dir;
    const auto path = dir.path / "alerts.txt";
    ASSERT_TRUE(s.d.al.WriteAlToFile(path).ok);
    // A successful write clears the modified flag.
    EXPECT_FALSE(s.d.al.IsAlModified());
    Store back;
    ASSERT_TRUE(back.d.al.ReadAlFromFile(path).ok);
    AG g2(back.d.al);
    // A second grid over the store read back must show every cell exactly as the first grid did.
    ASSERT_EQ(g2.rowCount(), g.rowCount());
    for (int r = 0; r < g.rowCount(); ++r)
        for (int c = 0; c < g.columnCount(); ++c) EXPECT_EQ(g2.cellText(r, c), g.cellText(r, c)) << r << "," << c;
    EXPECT_EQ(g2.cellText(0, AG::MESSAGE), "Gate opened");
}

}  // namespace
}  // namespace kr

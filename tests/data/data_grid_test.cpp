// The toolkit-free grids: rows and sub-rows from the records, cell texts, hints, edits kept
// for correction, and record operations.
#include <gtest/gtest.h>

#include "data/CallPointsGrid.h"
#include "data/DataSetGrids.h"
#include "data/KrData.h"
#include "support/CallPointFixtures.h"

namespace kr {
namespace {

using test::cpRecord;
using CP = CallPointsGrid;

// Sets each listed dial's number and marks it present, so an empty string still gives a present
// dial with no number.
TCpData withDials(TCpData r, std::initializer_list<std::pair<int, const char*>> dials) {
    for (auto [k, phone] : dials) {
        r.sPhone[static_cast<std::size_t>(k)] = phone;
        r.bPhone[static_cast<std::size_t>(k)] = true;
    }
    return r;
}

TEST(CallPointsGrid, RowsSubRowsAndCellTexts) {
    TKrData d;
    // Dials 0, 1 and 3 give three rows for the first record and one for the second, so the second
    // record starts at row 3.
    TCpData a = withDials(cpRecord(1, "101", "Flat 1"), {{0, "0123"}, {1, ""}, {3, "0456"}});
    a.nEvent = 3;
    a.nMatch = 9;  // outside 0..7: shown as 0
    a.bTimes[3][1] = true;
    a.DayNight[3] = DAYNIGHT_NOTNIGHT;
    d.cp.CpAdd(a);
    d.cp.CpAdd(withDials(cpRecord(1, "102"), {{0, "0789"}}));
    CP g(d.cp);

    // Each present dial is a row headed by its slot number plus one; only the first row shows the
    // record's number, name, alert and match, and the third dial's period 2 mark shows as "X".
    ASSERT_EQ(g.rowCount(), 4);
    EXPECT_EQ(g.rowOfRecord(1), 3);
    struct Cell { int row, col; const char* text; } cells[] = {
        {0, CP::CALLPOINT, "101"}, {0, CP::EVENT, "Alert 3"}, {0, CP::MATCH, "0"}, {0, CP::SEC, "1:"},
        {0, CP::PHONE, "0123"},    {1, CP::SEC, "2:"},        {1, CP::PHONE, ""},  {1, CP::NAME, ""},
        {2, CP::SEC, "4:"},        {2, CP::PHONE, "0456"},    {2, CP::PERIOD1 + 1, "X"},
        {2, CP::DAYNIGHT, "Not night"}, {3, CP::EVENT, "None"}, {3, CP::RING, "30"},
    };
    for (const Cell& c : cells) EXPECT_EQ(g.cellText(c.row, c.col), c.text) << c.row << "," << c.col;
    // The ring time stays editable on dial rows because each dial has its own.
    EXPECT_FALSE(g.cellEditable(1, CP::NAME));  // a dial row carries only the dial's cells
    EXPECT_TRUE(g.cellEditable(1, CP::RING));
    // The SMS heading is stacked one letter per line, and the period columns share one group
    // heading.
    EXPECT_EQ(g.columns()[CP::SMS].heading, "S\r\nM\r\nS");
    EXPECT_EQ(g.columns()[CP::PERIOD1].group, "Time periods");
}

// A group header's file row has no ring time, periods or day/night: the grid neither shows
// nor takes them (an edit would be shown and then lost at the next save).
TEST(CallPointsGrid, AGroupHeaderOffersOnlyWhatItsRowKeeps) {
    TKrData d;
    TCpData header = withDials(cpRecord(2, "", "Block B"), {{0, "0800"}});
    d.cp.CpAdd(header);
    CP g(d.cp);
    EXPECT_TRUE(g.cellEditable(0, CP::NAME));
    EXPECT_TRUE(g.cellEditable(0, CP::PHONE));
    // Ring time, periods and day/night are empty and locked on the header row, and a ring edit
    // there is refused, leaving the stored ring at 30.
    for (int col : {int(CP::RING), int(CP::PERIOD1), int(CP::DAYNIGHT)}) {
        EXPECT_FALSE(g.cellEditable(0, col)) << col;
        EXPECT_EQ(g.cellText(0, col), "") << col;
    }
    EXPECT_FALSE(g.setCell(0, CP::RING, "45"));
    EXPECT_EQ(d.cp.GetCpDataFromIdx(0, false).nRing[0], 30);
}

TEST(CallPointsGrid, FirstInvalidCellAndItsHint) {
    struct Case {
        const char* what;
        std::vector<TCpData> records;
        int row, col;
        std::string_view hint;
    };
    // Each case gives its records and the row, column and hint expected from validate; -1, -1 and
    // an empty hint mean every cell passes. In the last case the missing number in row 1 is
    // reported before the empty first dial in row 0, so numbers are checked before dials.
    const Case cases[] = {
        {"all fine, a group header needs no number",
         {cpRecord(2, ""), withDials(cpRecord(2, "5"), {{0, "1"}})}, -1, -1, ""},
        {"no number", {withDials(cpRecord(0, "5"), {{0, "1"}}), cpRecord(0, "")}, 1, CP::CALLPOINT, CP::kNumberHint},
        {"the same number twice",
         {withDials(cpRecord(0, "5"), {{0, "1"}}), withDials(cpRecord(0, "5"), {{0, "2"}})}, 1, CP::CALLPOINT,
         CP::kNumberHint},
        {"an empty further dial", {withDials(cpRecord(0, "5"), {{0, "1"}, {1, ""}})}, 1, CP::PHONE, CP::kPhoneHint},
        {"a missing number is found before an earlier empty dial",
         {withDials(cpRecord(0, "5"), {{0, ""}}), cpRecord(0, "")}, 1, CP::CALLPOINT, CP::kNumberHint},
    };
    for (const Case& c : cases) {
        TKrData d;
        for (const TCpData& r : c.records) d.cp.CpAdd(r);
        CP g(d.cp);
        const GridHint h = g.validate();
        EXPECT_EQ(h.row, c.row) << c.what;
        EXPECT_EQ(h.col, c.col) << c.what;
        EXPECT_EQ(h.text, c.hint) << c.what;
    }
}

TEST(CallPointsGrid, AnEditTheRecordCannotHoldIsKeptMarkedUntilCorrected) {
    TKrData d;
    d.cp.CpAdd(withDials(cpRecord(0, "7"), {{0, "1"}}));
    CP g(d.cp);
    // The refused ring time stays in the grid as text and is reported by validate, while the
    // record keeps 30.
    EXPECT_FALSE(g.setCell(0, CP::RING, "500"));
    EXPECT_EQ(g.cellText(0, CP::RING), "500");
    EXPECT_EQ(d.cp.records()[0].nRing[0], 30);
    EXPECT_EQ(g.validate().col, CP::RING);
    EXPECT_EQ(g.validate().text, "Ring time is 10 to 240 seconds");

    // The kept edit follows its record when one is inserted above it.
    ASSERT_TRUE(g.insertRecord(0));
    EXPECT_EQ(g.cellText(1, CP::RING), "500");
    EXPECT_EQ(g.cellText(0, CP::RING), "30");
    // A refresh after the insert still shows the kept edit on row 1.
    g.refresh();
    EXPECT_EQ(g.cellText(1, CP::RING), "500");

    // A value in range is stored in the record and clears the cell's problem.
    EXPECT_TRUE(g.setCell(1, CP::RING, "45"));
    EXPECT_EQ(d.cp.records()[1].nRing[0], 45);
    EXPECT_TRUE(g.cellProblem(1, CP::RING).empty());
    g.reload();
    // After a reload, the blank record inserted at row 0 is the only one left without a number, so
    // validate points at it.
    EXPECT_EQ(g.validate().row, 0);  // only the new record without a number is left
}

TEST(CallPointsGrid, InsertDeleteAndReorderMarkRecordsModified) {
    TKrData d;
    d.cp.CpAdd(withDials(cpRecord(0, "1"), {{0, "11"}}));
    d.cp.CpAdd(withDials(cpRecord(0, "2"), {{0, "22"}}));
    CP g(d.cp);
    d.cp.CpUnmodified(0, 1, true);

    // The blank record goes in invalid and flagged as inserted, and the record it pushes down is
    // flagged modified.
    ASSERT_TRUE(g.insertRecord(1));  // before call point 2
    ASSERT_EQ(d.cp.MaxCpIndex(), 3u);
    EXPECT_TRUE(d.cp.records()[1].bInsert);
    EXPECT_FALSE(d.cp.records()[1].bValid);
    EXPECT_TRUE(d.cp.records()[2].bModified);
    // Shown with a number, the new record becomes valid.
    ASSERT_TRUE(g.setCell(1, CP::CALLPOINT, "3"));
    EXPECT_TRUE(d.cp.records()[1].bValid);
    EXPECT_FALSE(d.cp.records()[1].bInsert);

    // The new dial row sits right under the record's first row, headed "2:"; deleting that row
    // clears the record's dial flag.
    ASSERT_TRUE(g.insertSubRow(0));  // a second dial for call point 1
    ASSERT_EQ(g.rowCount(), 4);
    EXPECT_EQ(g.cellText(1, CP::SEC), "2:");
    ASSERT_TRUE(g.deleteRow(1));
    EXPECT_EQ(g.rowCount(), 3);
    EXPECT_FALSE(d.cp.records()[0].bPhone[1]);

    d.cp.CpUnmodified(0, 2, true);
    // Records are 1, 3, 2 before the move, so moving record 0 down swaps it with record 1 and
    // flags both; a target of -1 is refused.
    ASSERT_TRUE(g.moveRecord(0, 1));
    EXPECT_EQ(d.cp.records()[0].sCallPoint, "3");
    EXPECT_EQ(d.cp.records()[1].sCallPoint, "1");
    EXPECT_TRUE(d.cp.records()[0].bModified && d.cp.records()[1].bModified);
    EXPECT_FALSE(g.moveRecord(0, -1));

    // Row 0 is the whole of the record with number 3, so deleting it removes that record and the
    // one with number 1 moves up.
    ASSERT_TRUE(g.deleteRow(0));
    EXPECT_EQ(d.cp.MaxCpIndex(), 2u);
    EXPECT_EQ(g.cellText(0, CP::CALLPOINT), "1");
}

TEST(CallPointsGrid, RowsCopiedArePastedIntoAnotherStore) {
    TKrData from, to;
    from.cp.CpAdd(withDials(cpRecord(1, "10", "Ten"), {{0, "0101"}, {1, "0102"}}));
    from.cp.CpAdd(withDials(cpRecord(1, "11", "Eleven"), {{0, "0111"}}));
    CP src(from.cp);
    FakeClipboard clip;
    // Copies all three rows: "10" with its two dials and "11" with one.
    ASSERT_TRUE(src.copyRows(clip, 0, src.rowCount() - 1));
    to.cp.CpAdd(withDials(cpRecord(0, "1"), {{0, "9"}}));
    CP dst(to.cp);
    // -1 appends after the held record, so the two pasted records fill rows 1 to 3 with their
    // dials; text that is not a data set returns -1.
    EXPECT_EQ(dst.pasteRows(clip, -1), 2);
    ASSERT_EQ(dst.rowCount(), 4);
    EXPECT_EQ(dst.cellText(1, CP::NAME), "Ten");
    EXPECT_EQ(dst.cellText(2, CP::PHONE), "0102");
    clip.text = "not a data set";
    EXPECT_EQ(dst.pasteRows(clip, 0), -1);
}

TEST(IncomingGrid, RelayOperationsShowOnlyWithAnAnswerDelay) {
    TKrData d;
    TIcData r = KrIncomingNumbers::SetIcToDefaults({});
    r.sPhone = "0771";
    r.nSMSauthLvl = 9;  // outside: shown as 7
    r.Relays[2].RlOperation = RLOP_LATCH;
    r.Relays[2].nRlSlot = 1;
    r.Relays[2].RlAB = RELAY_B;
    d.ic.IcAdd(r);
    IncomingGrid g(d.ic);
    using IC = IncomingGrid;
    // Before a delay is set, the row shows no relay operation; the SMS level 9 shows as 7, and the
    // relay panel cell is locked.
    EXPECT_EQ(g.rowCount(), 1);
    EXPECT_EQ(g.cellText(0, IC::RELAY1 + RGCOL_OPERATION), "");
    EXPECT_EQ(g.cellText(0, IC::SMSAUTH), "7");
    EXPECT_FALSE(g.cellEditable(0, IC::RELAY1 + RGCOL_PANEL));

    // Setting an answer delay brings in a row for the latch on relay slot 2: the slot shows as
    // "3:", its stored slot 1 shows as 2, and relay B shows as "B".
    ASSERT_TRUE(g.setCell(0, IC::DELAY, "5"));
    ASSERT_EQ(g.rowCount(), 2);
    EXPECT_EQ(g.cellText(0, IC::RELAY1 + RGCOL_OPERATION), "Pulse");
    EXPECT_EQ(g.cellText(1, IC::RELAY1 + RGCOL_OP), "3:");
    EXPECT_EQ(g.cellText(1, IC::RELAY1 + RGCOL_SLOT), "2");
    EXPECT_EQ(g.cellText(1, IC::RELAY1 + RGCOL_RELAY), "B");
    EXPECT_EQ(g.cellText(1, IC::RELAY1 + RGCOL_OPERATION), "Latch");
    // The panel stays locked on the relay row, while the operation text is written straight to the
    // stored relay.
    EXPECT_FALSE(g.setCell(1, IC::RELAY1 + RGCOL_PANEL, "8"));
    ASSERT_TRUE(g.setCell(1, IC::RELAY1 + RGCOL_OPERATION, "Toggle"));
    EXPECT_EQ(d.ic.records()[0].Relays[2].RlOperation, RLOP_TOGGLE);
    ASSERT_TRUE(g.insertSubRow(0));
    EXPECT_EQ(g.rowCount(), 3);

    // A new blank record comes first with no calling number, and a number with a letter in it is
    // refused.
    ASSERT_TRUE(g.insertRecord(0));
    const GridHint h = g.validate();
    EXPECT_EQ(h.row, 0);
    EXPECT_EQ(h.col, IC::PHONE);
    EXPECT_EQ(h.text, "Enter the calling number");
    EXPECT_FALSE(g.setCell(0, IC::PHONE, "07x"));
}

TEST(EntryCodesGrid, FunctionTextsAndKeypads) {
    TKrData d;
    TEcData n = KrEntryCodes::SetEcToDefaults({});
    n.Func = ECFUNC_NETWORK;
    n.nOption = 1;
    d.ec.EcAdd(n);
    EntryCodesGrid g(d.ec);
    using EC = EntryCodesGrid;
    // A network record with option 1 shows as "Backup", and "Relay only" selects option 2 of the
    // same function.
    EXPECT_EQ(g.cellText(0, EC::FUNCTION), "Backup");
    ASSERT_TRUE(g.setCell(0, EC::FUNCTION, "Relay only"));
    EXPECT_EQ(d.ec.records()[0].nOption, 2);
    ASSERT_TRUE(g.setCell(0, EC::FUNCTION, "Entry code"));
    EXPECT_EQ(d.ec.records()[0].Func, ECFUNC_ENTRYCODE);
    // Keypad columns take "X" as set.
    ASSERT_TRUE(g.setCell(0, EC::KEYPAD0 + 3, "X"));
    EXPECT_TRUE(d.ec.records()[0].bKeypads[3]);
    EXPECT_FALSE(g.setCell(0, EC::FUNCTION, "Network"));  // a network record is one of its three options
    EXPECT_FALSE(g.setCell(0, EC::NAME, "a display line longer than twenty"));
    // Two refused edits are both kept; validate reports the leftmost one first, then the name once
    // the function is corrected.
    EXPECT_EQ(g.validate().col, EC::FUNCTION);  // kept edits are found left to right
    ASSERT_TRUE(g.setCell(0, EC::FUNCTION, "Entry code"));
    EXPECT_EQ(g.validate().col, EC::NAME);
    EXPECT_EQ(g.cellText(0, EC::NAME), "a display line longer than twenty");
}

TEST(TimePeriodsGrid, TimesAndDatesEditedInPlace) {
    TKrData d;
    TimePeriodsGrid g(d.tp);
    using TP = TimePeriodsGrid;
    // The grid holds nine fixed periods numbered from 1, and grid row 0 reads and writes period 1
    // in the store.
    ASSERT_EQ(g.rowCount(), 9);
    EXPECT_EQ(g.cellText(8, TP::PERIOD), "9");
    EXPECT_EQ(g.cellText(0, TP::STATUS), "Not set");
    // A start time and a marked day put the period in use and flag the periods as unsaved.
    ASSERT_TRUE(g.setCell(0, TP::START, "07:30"));
    ASSERT_TRUE(g.setCell(0, TP::DAY1 + 4, "X"));
    EXPECT_EQ(g.cellText(0, TP::START), "07:30");
    EXPECT_EQ(g.cellText(0, TP::STATUS), "In use");
    EXPECT_TRUE(d.tp.GetTpDataFromIdx(1).bWeekDays[4]);
    EXPECT_TRUE(d.tp.bTpNotSaved());
    // An impossible date is refused and kept, so validate points at its row.
    EXPECT_FALSE(g.setCell(2, TP::ENDDATE, "31/02/2024"));
    EXPECT_EQ(g.validate().row, 2);
    // Clearing the start time turns its use off, and no row can be inserted into the fixed set.
    ASSERT_TRUE(g.setCell(0, TP::START, ""));
    EXPECT_FALSE(d.tp.GetTpDataFromIdx(1).bStartTimeUse);
    EXPECT_FALSE(g.insertRecord(0));
}

TEST(DisplayMessagesGrid, EditedRowsBecomeTheStoredMessages) {
    TKrData d;
    // One stored message on panel 1 gives one row.
    ASSERT_TRUE(d.dm.DisplayPageToDmStorage(1, 0, "Hello", DmNumberToName(3)));
    DisplayMessagesGrid g(d.dm);
    using DM = DisplayMessagesGrid;
    ASSERT_EQ(g.rowCount(), 1);
    EXPECT_EQ(g.cellText(0, DM::PANEL), "1");
    ASSERT_TRUE(g.insertRecord(1));
    // Choosing the name for message 5 fills the number column with 5.
    ASSERT_TRUE(g.setCell(1, DM::NAME, DmNumberToName(5)));
    ASSERT_TRUE(g.setCell(1, DM::TEXT, "Line one\r\nLine two"));
    EXPECT_EQ(g.cellText(1, DM::NUMBER), "5");
    // Panel 8 is refused and reported by validate until panel 1 is given; apply then stores both
    // rows as the panel's messages.
    EXPECT_FALSE(g.setCell(1, DM::PANEL, "8"));
    EXPECT_EQ(g.validate().row, 1);
    ASSERT_TRUE(g.setCell(1, DM::PANEL, "1"));
    EXPECT_EQ(g.apply().stored, 2);
    EXPECT_EQ(d.dm.CountMessages(1), 2);
}

}  // namespace
}  // namespace kr

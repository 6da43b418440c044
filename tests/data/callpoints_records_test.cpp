// Call point rules: group column, display tags in names, placing records from an editor,
// secondary dials, free numbers and pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/KrData.h"
#include "support/CallPointFixtures.h"

using namespace kr;

using namespace kr::test;

namespace {

// Builds a call point file as text lines (the given first line, a GROUP/ID title line, one row per
// group text, then END), reads it into a fresh store and returns the group each read record got,
// in file order; a failed read is reported as a failure, but whatever records were read are still
// returned.
std::vector<int> groupsOf(const std::vector<std::string>& column) {
    std::vector<std::string> lines = {"KY-REN\tSER:1\t\tS", "GROUP\tID"};
    // IDs count from 1, so every row has its own non-empty ID and the group text alone decides
    // each row's group.
    for (std::size_t i = 0; i < column.size(); ++i) lines.push_back(column[i] + "\t" + std::to_string(i + 1));
    lines.push_back("END");
    TKrData d;
    EXPECT_TRUE(d.cp.InterpretCpToKrData(lines).ok);
    std::vector<int> out;
    for (const TCpData& r : d.cp.records().all()) out.push_back(r.nBlock);
    return out;
}

TEST(CallPointRecords, GroupColumn) {
    // "A" takes the group of the row above, so 3, A, A gives 3, 3, 3; a leading letter before
    // digits still yields the number, as "x5" gives 5.
    EXPECT_EQ(groupsOf({"3", "A", "A", "4"}), (std::vector<int>{3, 3, 3, 4}));
    EXPECT_EQ(groupsOf({"A", "7"}), (std::vector<int>{0, 2}));
    EXPECT_EQ(groupsOf({"2", "", "x5"}), (std::vector<int>{2, 0, 5}));  // empty: no group, the ID still makes the record
}

TEST(CallPointRecords, DisplayTagInName) {
    struct Case {
        const char* name;
        int panelBefore;
        bool result;
        int page, panel;
    };
    // Each case gives the name, the panel set before converting, the expected return and the page
    // and panel after it. Pages 39, 64 and an overflowing number give -1, while 45 is kept; a
    // panel of 9 falls back to 1, and a bare page keeps the panel already set.
    const Case cases[] = {
        {"@45 P:3", 1, true, 45, 3}, {"@45", 5, true, 45, 5},   {"@39", 1, true, -1, 1},
        {"@64 P:2", 1, true, -1, 1}, {"@45 P:9", 4, true, 45, 1}, {"Flat 12 @45", 1, true, -1, 1},
        {"Flat 12", 6, false, -1, 1}, {"info@site45.com", 1, true, 45, 1}, {"@99999999999 P:1", 1, true, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh record, so the page and panel checked come only from
        // converting that case's name.
        TCpData r = cpRecord(1, "1", c.name);
        r.dTag.nDtagPanel = c.panelBefore;
        EXPECT_EQ(KrCallPoints::DtagNameToPageAndPanel(r), c.result);
        EXPECT_EQ(r.dTag.nDtagPage, c.page);
        EXPECT_EQ(r.dTag.nDtagPanel, c.panel);
    }
    // Going the other way, panel 0 is written as "@47 P:0", panel 8 drops the P: part, and page 39
    // leaves the old name as it is.
    TCpData r = cpRecord(1, "1", "old");
    r.dTag.nDtagPage = 47;
    r.dTag.nDtagPanel = 0;
    KrCallPoints::DtagPageAndPanelToName(r);
    EXPECT_EQ(r.sName, "@47 P:0");
    r.dTag.nDtagPanel = 8;
    KrCallPoints::DtagPageAndPanelToName(r);
    EXPECT_EQ(r.sName, "@47");
    r.dTag.nDtagPage = 39;
    KrCallPoints::DtagPageAndPanelToName(r);
    EXPECT_EQ(r.sName, "@47");
}

TEST(CallPointRecords, PagesNumbersAndTitles) {
    TKrData d;
    EXPECT_EQ(d.cp.GetEmptyDtagPage(1), -1);  // nothing held
    for (const char* n : {"10", "11", "13"}) ASSERT_TRUE(d.cp.CpAdd(cpRecord(1, n)));
    // With 10 and 11 taken, the next free number after "10" is 12; a start text with no digits
    // falls back to "1".
    EXPECT_EQ(d.cp.FindNextAvailableCpNumber("10"), "12");
    EXPECT_EQ(d.cp.FindNextAvailableCpNumber("no digits"), "1");
    EXPECT_EQ(d.cp.GetEmptyDtagPage(1), 40);
    TCpData t = cpRecord(1, "14", "@40 P:1");
    KrCallPoints::DtagNameToPageAndPanel(t);
    // Converting the name only sets page and panel, so the tag is flagged valid by hand; once it
    // is held, page 40 is taken for panel 1 only, and panel 2 still gets 40.
    t.dTag.bDtagValid = true;
    ASSERT_TRUE(d.cp.CpAdd(t));
    EXPECT_EQ(d.cp.GetEmptyDtagPage(1), 41);
    EXPECT_EQ(d.cp.GetEmptyDtagPage(2), 40);
    EXPECT_EQ(d.cp.CountValidDtags(), 1);

    TCpData three = cpRecord(1, "15");
    three.sPhone[2] = "333";
    ASSERT_TRUE(d.cp.CpAdd(three));
    // Record 15 has a number in its third dial slot, which makes three the most dials across the
    // records.
    EXPECT_EQ(d.cp.CountMaxDialsInCallPoints(0, 10), 3);
    // Each dial adds four columns, and its number runs from 1; with display tags enabled, the dial
    // columns give way to two tag columns, and passing true leaves those out as well.
    EXPECT_EQ(d.cp.CreateCpColumnTitles(3, false),
              "GROUP\tID\tNAME\tSMS\tMATCH\tALERT\tDIAL1\tRING1\tTIMES1\tMEDIA1\tDIAL2\tRING2\tTIMES2\tMEDIA2\t"
              "DIAL3\tRING3\tTIMES3\tMEDIA3");  // tags not in use
    d.DtagIPEenable = true;
    EXPECT_EQ(d.cp.CreateCpColumnTitles(0, false), "GROUP\tID\tNAME\tSMS\tMATCH\tALERT\tDTAGL1\tDTAGL2");
    EXPECT_EQ(d.cp.CreateCpColumnTitles(0, true), "GROUP\tID\tNAME\tSMS\tMATCH\tALERT");
}

TEST(CallPointRecords, SecondaryDials) {
    TCpData r = cpRecord(1, "1");
    r.sPhone[0] = "111";
    r.sPhone[1] = "222";
    r.nRing[1] = 99;
    r.DayNight[1] = DAYNIGHT_NIGHT;
    r.bPhone[3] = true;  // present without a number
    r.sPhone[5] = "abc";  // no dial characters: does not count
    // Dials 0, 1 and 3 are in use, so the count reaches 4 with the gap at index 2 included; "abc"
    // at index 5 is not counted.
    EXPECT_EQ(KrCallPoints::CountSecDialsInCpData(r), 4);
    // Deleting dial 0 moves each later dial down one slot together with its ring time and
    // day/night setting, and leaves the last slot (index 9) empty with the default ring of 30.
    const TCpData out = KrCallPoints::CpDeleteSec(r, 0);
    EXPECT_TRUE(out.bModified);
    EXPECT_EQ(out.sPhone[0], "222");
    EXPECT_EQ(out.nRing[0], 99);
    EXPECT_EQ(out.DayNight[0], DAYNIGHT_NIGHT);
    EXPECT_TRUE(out.bPhone[2]);
    EXPECT_EQ(out.sPhone[9], "");
    EXPECT_EQ(out.nRing[9], 30);
    const TCpData same = KrCallPoints::CpDeleteSec(r, 4);  // beyond the dials in use
    EXPECT_FALSE(same.bModified);
    EXPECT_EQ(same.sPhone[1], "222");
}

TEST(CallPointRecords, PlacingFromAnEditor) {
    TKrData d;
    for (const char* n : {"5", "20"}) ASSERT_TRUE(d.cp.CpAdd(cpRecord(1, n, n)));
    ASSERT_TRUE(d.cp.CpAdd(cpRecord(2, "7", "other group")));
    // Clears the modified flags first, so the flags checked below come only from the placements.
    d.cp.CpUnmodified(0, 99, true);

    // With -1 the record is sorted by number into its group, so it lands at index 1 and the record
    // it pushes up is flagged modified.
    ASSERT_TRUE(d.cp.InsertCpIntoKrData(cpRecord(1, "10", "new"), -1, true));  // sorts between 5 and 20
    EXPECT_EQ(d.cp.records()[1].sCallPoint, "10");
    EXPECT_TRUE(d.cp.records()[1].bInsert);
    EXPECT_TRUE(d.cp.records()[2].bModified);  // moved up
    // "0005" matches the held "5", so the record is replaced, not added, and the count stays at
    // four (5, 10, 20, 7).
    ASSERT_TRUE(d.cp.InsertCpIntoKrData(cpRecord(1, "0005", "replaced"), -1, true));  // same padded number
    EXPECT_EQ(d.cp.records()[0].sName, "replaced");
    EXPECT_EQ(d.cp.MaxCpIndex(), 4u);

    // Binds record 3 to grid row 17; given that row and false, the new record takes index 3
    // instead of being sorted.
    d.cp.setAsgRow(3, 17);
    ASSERT_TRUE(d.cp.InsertCpIntoKrData(cpRecord(2, "8", "by row"), 17, false));
    EXPECT_EQ(d.cp.records()[3].sCallPoint, "8");

    TCpData g = cpRecord(-1, "9");
    // The record in front is in group 1; at index 0 there is none, so group -1 becomes 0.
    ASSERT_TRUE(d.cp.CpInsert(g, 3, true));  // group -1 joins the record in front
    EXPECT_EQ(d.cp.records()[3].nBlock, 1);
    ASSERT_TRUE(d.cp.CpInsert(cpRecord(-1, "1"), 0, true));
    EXPECT_EQ(d.cp.records()[0].nBlock, 0);
    EXPECT_FALSE(d.cp.CpInsert(cpRecord(1, "x"), 99, true));
    EXPECT_FALSE(d.cp.CpDelete(99));
    EXPECT_FALSE(d.cp.CpDelete(-1));

    // After the placements above the order is 1, 5, 10, 20, 9, 8, 7, so "20" is found at index 3.
    EXPECT_EQ(d.cp.IsCpInKrData(cpRecord(0, "20")), 3);
    EXPECT_EQ(d.cp.FindCpInKrData(cpRecord(0, "20"), true).sName, "20");
    TCpData miss = cpRecord(3, "404", "keep?");
    miss.sPhone[0] = "x";
    // On a miss, a default record comes back that keeps only the asked group: its name and dial
    // are cleared.
    const TCpData def = d.cp.FindCpInKrData(miss, true);
    EXPECT_EQ(def.sName, "");
    EXPECT_EQ(def.sPhone[0], "");
    EXPECT_EQ(def.nBlock, 3);
    EXPECT_FALSE(d.cp.GetCpDataFromIdx(99, true).bValid);

    TCpData dflt = cpRecord(4, "1", "n");
    dflt.nSMS = 5;
    dflt.nRing[2] = 100;
    // Defaults clear the group and number and reset the ring times to 30, but the SMS setting is
    // kept.
    dflt = KrCallPoints::SetCpToDefaults(dflt);
    EXPECT_EQ(dflt.nBlock, 0);
    EXPECT_EQ(dflt.sCallPoint, "");
    EXPECT_EQ(dflt.nSMS, 5);  // kept
    EXPECT_EQ(dflt.nRing[2], 30);
}

TEST(CallPointRecords, PasteOverAnInvalidRecordKeepsItsGroup) {
    TKrData src;
    ASSERT_TRUE(src.cp.CpAdd(cpRecord(9, "55", "pasted")));
    FakeClipboard clip;
    ASSERT_TRUE(src.cp.SendCpToClipboard(clip, 0, 0));
    TKrData d;
    TCpData blank = cpRecord(4, "");
    blank.bValid = false;
    ASSERT_TRUE(d.cp.CpAdd(blank));
    // The pasted record takes its number from the clipboard but keeps the group of the invalid
    // record it lands on, 4 and not the source's 9.
    const CpPasteResult p = d.cp.PasteCpFromClipboard(clip, 0);
    EXPECT_EQ(p.placed, 1u);
    EXPECT_EQ(d.cp.records()[0].sCallPoint, "55");
    EXPECT_EQ(d.cp.records()[0].nBlock, 4);
    EXPECT_EQ(d.cp.PasteCpFromClipboard(clip, 5).placed, 0u);  // outside the held records
}

}  // namespace

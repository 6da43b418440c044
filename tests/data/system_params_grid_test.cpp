// The system parameter grid: a row per parameter held, names that must be given, inserted
// rows, moves, and edits that survive the file with their gaps.
#include <gtest/gtest.h>

#include "data/KrData.h"
#include "data/SystemParamsGrid.h"
#include "support/TestFiles.h"

namespace kr {
namespace {

using SG = SystemParamsGrid;

// Builds a record with the given label and places its values in order from sValues[0]. An empty
// string stays a gap, so {"08:00", "", "5"} leaves sValues[1] empty and sets sValues[2] to "5".
TSpData param(const char* label, std::initializer_list<const char*> values = {}) {
    TSpData p;
    p.sEElabel = label;
    std::size_t k = 0;
    for (const char* v : values) p.sValues[k++] = v;
    return p;
}

// Returns the labels of all held records in store order, for comparing whole-table results.
std::vector<std::string> labels(const KrSystemParams& sp) {
    std::vector<std::string> out;
    for (const TSpData& p : sp.all()) out.push_back(p.sEElabel);
    return out;
}

TEST(SystemParamsGrid, RowsAndCellTexts) {
    TKrData d;
    d.sp.SpAdd(param("SENDTIME", {"08:00", "", "5"}));
    d.sp.SpAdd(param("LANG", {"EN"}));
    SG g(d.sp);
    ASSERT_EQ(g.rowCount(), 2);
    // There are ten columns. Value headings count from 0, so VALUE0 + 7 is headed "Value 7".
    ASSERT_EQ(g.columnCount(), 10);
    EXPECT_EQ(g.columns()[SG::NAME].heading, "Parameter Name");
    EXPECT_EQ(g.columns()[SG::VALUE0 + 7].heading, "Value 7");
    EXPECT_EQ(g.cellText(0, SG::NAME), "SENDTIME");
    EXPECT_EQ(g.cellText(0, SG::VALUE0 + 2), "5");
    // Records already in the store carry no insert mark, and the mark column cannot be edited.
    EXPECT_EQ(g.cellText(1, SG::INS), "");
    EXPECT_FALSE(g.cellEditable(0, SG::INS));
    // The grid shows what the store's grid function gives.
    const auto rows = d.sp.SpStorageToAsg();
    // Every grid cell must equal the matching cell from SpStorageToAsg, the store's own row texts.
    for (int r = 0; r < g.rowCount(); ++r)
        for (int c = 0; c < g.columnCount(); ++c)
            EXPECT_EQ(g.cellText(r, c), rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]);
}

TEST(SystemParamsGrid, NamesAreRequiredAndEndIsRefused) {
    struct Case {
        const char* text;
        bool taken;
        std::string_view hint;
    };
    // Empty and blank-only names are refused with kNameHint, and END with kEndHint. ENDDATE and a
    // name containing a TAB are both taken and leave no hint.
    const Case cases[] = {
        {"", false, SG::kNameHint},       {"   ", false, SG::kNameHint},   {"END", false, SG::kEndHint},
        {"ENDDATE", true, ""},            {"Door\ttime", true, ""},
    };
    for (const Case& c : cases) {
        TKrData d;
        d.sp.SpAdd(param("LANG", {"EN"}));
        SG g(d.sp);
        EXPECT_EQ(g.setCell(0, SG::NAME, c.text), c.taken) << c.text;
        EXPECT_EQ(g.cellProblem(0, SG::NAME), c.hint) << c.text;
        // A refused edit neither removes the record nor blanks its label, so the store still holds
        // one record named LANG.
        EXPECT_EQ(d.sp.MaxSpIndex(), 1) << c.text << ": the parameter stays named and written";
        if (!c.taken) EXPECT_EQ(d.sp.GetSpDataFromIdx(0)->sEElabel, "LANG");
    }
    TKrData d;
    d.sp.SpAdd(param("LANG"));
    SG g(d.sp);
    ASSERT_TRUE(g.setCell(0, SG::NAME, "Door\ttime"));
    // The TAB becomes a space, because the file separates columns with TABs.
    EXPECT_EQ(d.sp.GetSpDataFromIdx(0)->sEElabel, "Door time") << "no TAB reaches the file";
}

TEST(SystemParamsGrid, InsertedRowsAreMarkedUntilNamedAndRecordsMove) {
    TKrData d;
    for (const char* l : {"A", "B", "C"}) d.sp.SpAdd(param(l));
    SG g(d.sp);
    // Inserting at row 1 adds an unnamed record before B and marks its row with "*".
    ASSERT_TRUE(g.insertRecord(1));
    EXPECT_EQ(labels(d.sp), (std::vector<std::string>{"A", "", "B", "C"}));
    EXPECT_EQ(g.cellText(1, SG::INS), "*");
    // validate points at the first cell needing attention: the unnamed row's name cell, with
    // kNameHint.
    GridHint h = g.validate();
    EXPECT_EQ(h.row, 1);
    EXPECT_EQ(h.col, SG::NAME);
    EXPECT_EQ(h.text, SG::kNameHint);
    // A value can be set before the name. Only naming the row clears its insert mark and the
    // validate hint.
    ASSERT_TRUE(g.setCell(1, SG::VALUE0 + 1, "7"));
    ASSERT_TRUE(g.setCell(1, SG::NAME, "NEW"));
    EXPECT_EQ(g.cellText(1, SG::INS), "") << "named: no longer an insert";
    EXPECT_FALSE(g.validate().found());

    // Inserting at rowCount appends a row; that row is deleted again so the moves work on four
    // named rows.
    ASSERT_TRUE(g.insertRecord(g.rowCount()));  // at the end
    EXPECT_EQ(g.rowCount(), 5);
    ASSERT_TRUE(g.deleteRow(4));
    // A is at row 0 with NEW below it. The step of 1 moves A down one row, so NEW, still holding
    // "7" at index 1, becomes the first record. Stepping the last row down fails.
    ASSERT_TRUE(g.moveRecord(0, 1));
    EXPECT_EQ(labels(d.sp), (std::vector<std::string>{"NEW", "A", "B", "C"}));
    EXPECT_EQ(d.sp.GetSpDataFromIdx(0)->sValues[1], "7");
    ASSERT_TRUE(g.deleteRow(0));
    EXPECT_EQ(labels(d.sp), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_FALSE(g.moveRecord(2, 1)) << "no record below the last";
}

TEST(SystemParamsGrid, AFullTableRefusesAnInsertAndChangesNothing) {
    TKrData d;
    // Fills the store to kCapacity, which is 65536 rows.
    for (std::size_t i = 0; i < KrSystemParams::kCapacity; ++i) d.sp.SpAdd(param(("P" + std::to_string(i)).c_str()));
    SG g(d.sp);
    ASSERT_EQ(g.rowCount(), 65536);
    // At capacity an insert is refused and no record shifts.
    EXPECT_FALSE(g.insertRecord(0));
    EXPECT_EQ(d.sp.GetSpDataFromIdx(0)->sEElabel, "P0");
    ASSERT_TRUE(g.deleteRow(65535));
    // After one deletion, an insert at 0 shifts every record down one: P0 moves to row 1 and
    // P65534 to row 65535.
    ASSERT_TRUE(g.insertRecord(0));
    EXPECT_EQ(d.sp.GetSpDataFromIdx(1)->sEElabel, "P0");
    EXPECT_EQ(d.sp.GetSpDataFromIdx(65535)->sEElabel, "P65534");
    EXPECT_EQ(g.validate().row, 0) << "the inserted row still needs its name";
}

TEST(SystemParamsGrid, CopiedRowsPasteBeforeARowOrAtTheEnd) {
    TKrData d;
    d.sp.SpAdd(param("A", {"1", "", "3"}));
    for (const char* l : {"B", "C"}) d.sp.SpAdd(param(l));
    SG g(d.sp);
    FakeClipboard clip;
    // Rows 0 through 1 are copied, that is A with its gapped values and B.
    ASSERT_TRUE(g.copyRows(clip, 0, 1));
    // Pasting at 2 inserts the copies before row 2; the return value is the number of rows pasted.
    EXPECT_EQ(g.pasteRows(clip, 2), 2);
    EXPECT_EQ(labels(d.sp), (std::vector<std::string>{"A", "B", "A", "B", "C"}));
    EXPECT_EQ(d.sp.GetSpDataFromIdx(2)->sValues[2], "3") << "a gap between values survives the copy";
    // A row of -1 appends at the end. Text with no parameters returns -1 and leaves all seven rows
    // in place.
    EXPECT_EQ(g.pasteRows(clip, -1), 2);
    EXPECT_EQ(labels(d.sp).back(), "B");
    clip.text = "no parameters here";
    EXPECT_EQ(g.pasteRows(clip, 0), -1);
    EXPECT_EQ(g.rowCount(), 7);
}

TEST(SystemParamsGrid, EditsSurviveTheFileWithTheirGaps) {
    TKrData d;
    d.sp.SpAdd(param("SENDTIME", {"08:00"}));
    SG g(d.sp);
    // Setting value 3 and then blanking value 0 leaves three empty values before "9".
    ASSERT_TRUE(g.setCell(0, SG::VALUE0 + 3, "9"));
    ASSERT_TRUE(g.setCell(0, SG::VALUE0, " "));  // blanks only: an empty value
    ASSERT_TRUE(g.insertRecord(0));
    ASSERT_TRUE(g.setCell(0, SG::NAME, "ENDDATE"));
    ASSERT_TRUE(g.setCell(0, SG::VALUE0, "31/12/2030"));

    test::TempDir dir;
    const auto path = dir.path / "sp.txt";
    // After a write and a read, every cell of both rows must match the edited grid, gaps included.
    ASSERT_TRUE(d.sp.WriteSpToFile(path).ok);
    TKrData back;
    ASSERT_TRUE(back.sp.ReadSpFromFile(path).ok);
    SG g2(back.sp);
    ASSERT_EQ(g2.rowCount(), 2);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < g.columnCount(); ++c) EXPECT_EQ(g2.cellText(r, c), g.cellText(r, c)) << r << "," << c;
    EXPECT_EQ(g2.cellText(1, SG::VALUE0 + 3), "9");
}

}  // namespace
}  // namespace kr

// Display messages: the editor text both ways, messages from display tags, the file byte
// for byte, damaged files, the editor grid writing back to the slots it came from, and
// the upload and download lists with their bank and panel.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/DisplayMessages.h"
#include "data/KrData.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using namespace kr;

using namespace kr::test;

namespace {

// Sample message files (golden.txt, no_title.txt and mixed.txt) are read from this folder, and the
// golden file is also compared against what the store writes.
const fs::path kFiles = fs::path(KR_TEST_DATA_DIR) / "messages";
// Editor text shows the two arrows, while stored lines hold them as the escapes \x01 (up) and \x02
// (down), as the cases below expect.
const std::string kUp(kDmUpArrow);
const std::string kDown(kDmDownArrow);

// Stored lines are padded with spaces to 20 bytes, and longer ones come back unchanged. Because
// this helper counts bytes, a line with a multibyte character builds its padding by hand.
std::string pad(std::string s) {
    if (s.size() < 20) s.append(20 - s.size(), ' ');
    return s;
}

using Lines = std::array<std::string, 4>;

// Editor text is split into at most four stored lines, turning arrows into escapes. Each stored
// line is padded to 20 characters, and lines beyond the fourth are dropped.
TEST(DmEditorText, StoredLinesBothWays) {
    struct Case {
        std::string text;
        Lines lines;
    };
    // At 25 characters this line is longer than 20, so it is neither padded nor cut.
    const std::string longLine = "A line of 25 characters..";
    const std::vector<Case> cases = {
        {"HELLO" + kUp + "\r\nWORLD", {pad("HELLO\\x01"), pad("WORLD"), pad(""), pad("")}},
        {longLine, {longLine, pad(""), pad(""), pad("")}},                      // kept whole
        {"1\r\n2\r\n3\r\n4\r\n5\r\n6", {pad("1"), pad("2"), pad("3"), pad("4")}},  // four lines at most
        {"a\nb\rc", {pad("a"), pad("b"), pad("c"), pad("")}},                    // LF or CR alone end a line
        {"", {pad(""), pad(""), pad(""), pad("")}},
        {kDown + "caf\u00e9", {"\\x02caf\u00e9" + std::string(12, ' '), pad(""), pad(""), pad("")}},  // padding counts characters
    };
    // The expected lines here come from the escape and padding rules above: for example "\x02café"
    // is 4 + 4 = 8 characters, so 12 spaces follow it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DmEditorTextToLines(c.text), c.lines);
    }
    // The four lines are joined with CR LF even when the last ones are empty. The "\x01" escape at
    // offset 5 (4 bytes) becomes the arrow, and the stored padding after it is kept, not trimmed.
    EXPECT_EQ(DmLinesToEditorText({pad("HELLO\\x01"), pad("WORLD"), "", ""}),
              pad("HELLO\\x01").replace(5, 4, kUp) + "\r\n" + pad("WORLD") + "\r\n\r\n");

    // Showing stored lines: arrows for \x01 and \x02, other escapes dropped, anything
    // else that merely starts like an escape shown as it is.
    const std::vector<std::pair<std::string, std::string>> shown = {
        {"a\\x01b\\x02c", "a" + kUp + "b" + kDown + "c"}, {"\\x41z", "z"}, {"\\xZZ", "\\xZZ"},
        {"end\\", "end\\"}, {"\\x0", "\\x0"}, {"\\\\x01", "\\" + kUp}};
    // With three empty lines after it, every expected text ends in three CR LF. "\\x41z" shows
    // that a complete escape other than 01 or 02 is removed, and "\\\\x01" shows that a backslash
    // in front does not stop the escape from becoming an arrow.
    for (const auto& [line, want] : shown) EXPECT_EQ(DmLinesToEditorText({line, "", "", ""}), want + "\r\n\r\n\r\n");
}

// Names match case-sensitively. Numbers 1 to 31 have fixed names and 32 to 64 are "USER nn", so
// "USER 31" is unknown because 31 is "UNALLOCATED 04". Unknown names give -1 and numbers past 64
// give an empty name.
TEST(DmEditorText, MessageNames) {
    EXPECT_EQ(DmNameToNumber("WELCOME (IDLE)"), 1);
    EXPECT_EQ(DmNameToNumber("UNALLOCATED 04"), 31);
    EXPECT_EQ(DmNameToNumber("USER 32"), 32);
    EXPECT_EQ(DmNameToNumber("USER 64"), 64);
    EXPECT_EQ(DmNameToNumber("USER 31"), -1);
    EXPECT_EQ(DmNameToNumber("welcome (idle)"), -1);
    EXPECT_EQ(DmNumberToName(45), "USER 45");
    EXPECT_EQ(DmNumberToName(14), "CALL POINT NOT FOUND");
    EXPECT_EQ(DmNumberToName(65), "");
    for (int n = 1; n <= 64; ++n) EXPECT_EQ(DmNameToNumber(DmNumberToName(n)), n);
}

TCpData tagged(std::string name, std::string l1, std::string l2) {
    TCpData c;
    c.bValid = true;
    c.sCallPoint = "101";
    c.sName = std::move(name);
    if (KrCallPoints::DtagNameToPageAndPanel(c) && c.dTag.nDtagPage != -1) c.dTag.bDtagValid = true;
    c.dTag.sDtagLine[0] = std::move(l1);
    c.dTag.sDtagLine[1] = std::move(l2);
    return c;
}

TEST(DmTags, MessagesFromDisplayTags) {
    struct Want {
        int panel, slot;
        std::string name;
        Lines lines;
    };
    struct Case {
        std::vector<TCpData> callPoints;
        int made;
        std::vector<Want> messages;
    };
    const std::vector<Case> cases = {
        {{tagged("@45 P:3", "FLAT 1", "SMITH")}, 1, {{3, 0, "USER 45", {pad("FLAT 1"), pad("SMITH"), pad(""), pad("")}}}},
        // Panels in order, call points in list order within a panel; no tag, no message.
        {{tagged("@41 P:2", "b", "B"), tagged("Plain", "x", "x"), tagged("@40 P:0", "a", "A"), tagged("@42 P:2", "c", "C")},
         3,
         {{0, 0, "USER 40", {pad("a"), pad("A"), pad(""), pad("")}},
          {2, 0, "USER 41", {pad("b"), pad("B"), pad(""), pad("")}},
          {2, 1, "USER 42", {pad("c"), pad("C"), pad(""), pad("")}}}},
        {{tagged("Plain", "x", "x")}, 0, {{5, 0, "WELCOME (IDLE)", {}}}},  // nothing to build: store unchanged
    };
    // Each case starts with one message on panel 5. When tags build messages the count shows that
    // message is gone, and when none are built it stays.
    for (const Case& c : cases) {
        KrDataShared sh;
        KrDisplayMessages dm{sh};
        ASSERT_TRUE(dm.DisplayPageToDmStorage(5, 0, "old", "WELCOME (IDLE)"));
        EXPECT_EQ(dm.DtagBuildDms(c.callPoints), c.made);
        EXPECT_EQ(dm.CountMessages(), static_cast<int>(c.messages.size()));
        for (const Want& w : c.messages) {
            const TDmData* m = dm.message(w.panel, w.slot);
            ASSERT_TRUE(m && m->bDmValid) << w.name;
            EXPECT_EQ(m->sDmDescription, w.name);
            EXPECT_EQ(m->nDmPanel, w.panel);
            // Line text and the modified flag are checked only for built messages, not for the
            // panel 5 message that is kept.
            if (c.made > 0) {
                EXPECT_EQ(m->sDmLCDCline, w.lines);
                EXPECT_TRUE(m->bDmModified);
            }
        }
    }
    // More tags on one panel than it has slots: the store is never overrun.
    std::vector<TCpData> many;
    // All 70 tags name panel 1, so only kSlots of them can be placed, and the returned count stops
    // there.
    for (int i = 0; i < 70; ++i) many.push_back(tagged("@50 P:1", std::to_string(i), ""));
    KrDataShared sh;
    KrDisplayMessages dm{sh};
    EXPECT_EQ(dm.DtagBuildDms(many), KrDisplayMessages::kSlots);
    EXPECT_EQ(dm.CountMessages(1), KrDisplayMessages::kSlots);
}

// Call points added to the data object's list feed its message store, and an upload for bank 31
// over panels 0 to 7 then carries the one tagged message.
TEST(DmTags, FromTheCallPointsOfTheStore) {
    TKrData data;
    data.DtagIPEenable = true;
    ASSERT_TRUE(data.cp.CpAdd(tagged("@63 P:7", "TOP", "FLOOR")));
    EXPECT_EQ(data.dm.DtagBuildDms(data.cp.records().all()), 1);
    EXPECT_EQ(data.dm.message(7, 0)->sDmDescription, "USER 63");
    const DmUpload up = data.dm.BuildDmUploadList(31, 0, 7, false);
    EXPECT_EQ(up.upload.rows, 1u);
}

// Each test gets a fresh shared object and store. fillGolden puts four messages on panels 0 and 2
// and sets the serial number and site name that the golden file and upload header carry.
struct DmFixture : ::testing::Test {
    KrDataShared shared;
    KrDisplayMessages dm{shared};

    void fillGolden() {
        shared.setSerialNumber("102345");
        shared.setSiteName("Main Street");
        ASSERT_TRUE(dm.DisplayPageToDmStorage(0, 0, "  Welcome to\r\n  Main Street\r\n\r\nPress " + kUp + " or " + kDown,
                                              "WELCOME (IDLE)"));
        ASSERT_TRUE(dm.DisplayPageToDmStorage(0, 1, "FLAT 1\rSMITH", "USER 45"));
        ASSERT_TRUE(dm.DisplayPageToDmStorage(2, 0, "Not found", "CALL POINT NOT FOUND"));
        // The name is not a known page and the text is longer than twenty characters, so the
        // golden file holds both an unknown name and an unpadded long line.
        ASSERT_TRUE(dm.DisplayPageToDmStorage(2, 1, "A line longer than twenty", "MY OWN PAGE"));
    }
};

TEST_F(DmFixture, GoldenFileIsWrittenByteForByteAndReadBack) {
    fillGolden();
    // The process id in the file name keeps test runs that happen at the same time from writing
    // the same file.
    const fs::path out = fs::temp_directory_path() / ("kr_dm_golden_" + std::to_string(::getpid()) + ".txt");
    const KrWriteResult w = dm.WriteDmToFile(out);
    ASSERT_TRUE(w.ok) << w.error.text();
    EXPECT_EQ(w.rows, 4u);
    EXPECT_EQ(readBytes(out), readBytes(kFiles / "golden.txt"));
    fs::remove(out);

    // Reading back into a second store shows that the unknown name is reported but its row is
    // still read, with message number -1.
    KrDataShared sh2;
    KrDisplayMessages back{sh2};
    const KrReadResult r = back.ReadDmFromFile(kFiles / "golden.txt");
    ASSERT_TRUE(r.ok) << r.message();
    EXPECT_EQ(r.records, 4u);
    EXPECT_NE(r.message().find("line 6: message name \"MY OWN PAGE\" is not a known page"), std::string::npos);
    for (int p : {0, 2})
        for (int s : {0, 1}) {
            EXPECT_EQ(back.message(p, s)->sDmLCDCline, dm.message(p, s)->sDmLCDCline);
            EXPECT_EQ(back.message(p, s)->nDmNumber, dm.message(p, s)->nDmNumber);
        }
    EXPECT_EQ(back.message(2, 1)->nDmNumber, -1);
}

TEST_F(DmFixture, DamagedFiles) {
    fillGolden();
    // A file without its title line fails as a whole, and the store keeps all four messages.
    KrReadResult r = dm.ReadDmFromFile(kFiles / "no_title.txt");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(dm.CountMessages(), 4);  // unchanged

    // Bad rows are reported with the file name and line, then skipped. The remaining three rows
    // replace the whole store, and rows after the end line are never read.
    r = dm.ReadDmFromFile(kFiles / "mixed.txt");
    ASSERT_TRUE(r.ok) << r.message();
    EXPECT_EQ(r.records, 3u);
    for (const char* part : {"mixed.txt: line 5: panel 12 is not 0 to 7", "line 6: no PANEL number",
                             "line 7: no MESSAGE name"})
        EXPECT_NE(r.message().find(part), std::string::npos) << r.message();
    EXPECT_EQ(dm.CountMessages(), 3);
    EXPECT_EQ(dm.message(2, 0)->sDmDescription, "USER 40");
    EXPECT_EQ(dm.message(0, 0)->sDmDescription, "WELCOME (IDLE)");
    const TDmData* b = dm.message(2, 1);
    EXPECT_EQ(b->sDmDescription, "USER 43");
    // Lines read from a file are stored as they stand, without padding to 20.
    EXPECT_EQ(b->sDmLCDCline, (Lines{"two-b", "", "", ""}));  // nothing of the row without a name
    EXPECT_EQ(dm.CountMessages(1), 0);                          // reading stops at the end line

    // More messages on a panel than it has slots.
    std::vector<std::string> lines = {"KY-REN", "PANEL\tMESSAGE"};
    for (int i = 0; i < 66; ++i) lines.push_back("4\tUSER 50");
    r = dm.ScanDmFromLines(lines, "big");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(dm.CountMessages(4), KrDisplayMessages::kSlots);
    EXPECT_NE(r.message().find("big: line 67: panel 4 already holds 64 messages"), std::string::npos) << r.message();
}

TEST_F(DmFixture, DownloadOfOnePanelLeavesTheOthers) {
    fillGolden();
    const std::vector<std::string> list = {"KY-REN", "PANEL\tMESSAGE\tLINE1", "2\tUSER 60\tnew", "0\tUSER 61\tstray",
                                           "END"};
    // Only panel 2 is replaced, so its two old messages give way to the one new row. The panel 0
    // row is reported and ignored, and panel 0 keeps both of its messages.
    const KrReadResult r = dm.InterpretDmToKrData(2, list);
    ASSERT_TRUE(r.ok);
    EXPECT_NE(r.message().find("line 4: a message of panel 0 in the list of panel 2"), std::string::npos);
    EXPECT_EQ(dm.CountMessages(2), 1);
    EXPECT_EQ(dm.message(2, 0)->sDmDescription, "USER 60");
    EXPECT_EQ(dm.CountMessages(0), 2);
    EXPECT_EQ(dm.message(0, 1)->sDmDescription, "USER 45");
    // Panel 8 is refused because panels run from 0 to 7.
    EXPECT_FALSE(dm.InterpretDmToKrData(8, list).ok);
}

TEST_F(DmFixture, GridWritesBackWithoutDuplicatesAndKeepsDeletedLinesDeleted) {
    ASSERT_TRUE(dm.ReadDmFromFile(kFiles / "mixed.txt").ok);  // panels out of order in the file
    // The grid lists messages panel by panel, whatever the file order. Each message records its
    // grid row in nDmGvRow so that writing back reaches the same slot and makes no duplicates.
    std::vector<DmGridRow> rows = dm.DmStorageToGridView();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].nPanel, 0);  // panel by panel
    EXPECT_EQ(rows[1].sName, "USER 40");
    EXPECT_EQ(dm.message(2, 1)->nDmGvRow, 2);

    // The user shortens the second panel-2 message; nothing else changes.
    rows[2].sText = "only one line";
    const KrDisplayMessages::GridResult g = dm.GridViewToDmStorage(rows);
    EXPECT_EQ(g.stored, 3);
    EXPECT_EQ(dm.CountMessages(), 3);
    // Panel 2 holds two messages, but with false the count is 1, so it counts only the modified
    // ones.
    EXPECT_EQ(dm.CountValidDispMsgs(2, false), 1);  // only the edited one is modified
    EXPECT_FALSE(dm.message(2, 0)->bDmModified);
    EXPECT_EQ(dm.message(2, 0)->sDmLCDCline[0], "two-a");  // unchanged messages keep their stored text
    EXPECT_EQ(dm.message(2, 1)->sDmLCDCline, (Lines{pad("only one line"), pad(""), pad(""), pad("")}));

    // Four lines shortened to two: lines 3 and 4 do not come back.
    ASSERT_TRUE(dm.DisplayPageToDmStorage(3, 0, "1\r\n2\r\n3\r\n4", "USER 33"));
    rows = dm.DmStorageToGridView();
    rows.back().sText = "1\r\n2";
    // A row moved to another panel, and a row with a panel the store does not have.
    rows[0].nPanel = 6;
    // Panel 9 does not exist, so this row is counted in skippedPanel and its message stays on its
    // old panel.
    rows[1].nPanel = 9;
    const KrDisplayMessages::GridResult g2 = dm.GridViewToDmStorage(rows);
    EXPECT_EQ(g2.skippedPanel, 1);
    EXPECT_EQ(dm.message(3, 0)->sDmLCDCline, (Lines{pad("1"), pad("2"), pad(""), pad("")}));
    EXPECT_EQ(dm.CountMessages(), 4);  // the row with panel 9 keeps its message where it was
    EXPECT_EQ(dm.message(6, 0)->sDmDescription, "WELCOME (IDLE)");
    EXPECT_TRUE(dm.message(6, 0)->bDmModified);
    EXPECT_EQ(dm.CountMessages(0), 0);

    // Panels run from 0 to 7 and slots from 0 to 63. Anything outside is refused, and message()
    // returns null there.
    EXPECT_FALSE(dm.DisplayPageToDmStorage(8, 0, "x", "USER 40"));
    EXPECT_FALSE(dm.DisplayPageToDmStorage(0, 64, "x", "USER 40"));
    EXPECT_FALSE(dm.DmStorageModified(-1, 0));
    EXPECT_EQ(dm.message(0, 64), nullptr);
}

TEST_F(DmFixture, UploadAndDownloadLists) {
    fillGolden();
    // Without the last argument only modified messages are listed, and nothing is modified yet.
    EXPECT_TRUE(dm.BuildDmUploadList(13, 0, 7, false).upload.empty());  // nothing modified
    ASSERT_TRUE(dm.DmStorageModified(2, 1));

    const DmUpload changed = dm.BuildDmUploadList(31, 0, 7, false);
    ASSERT_FALSE(changed.upload.empty());
    EXPECT_EQ(changed.nBank, 31);
    EXPECT_EQ(changed.upload.rows, 1u);
    EXPECT_EQ(changed.upload.progressMax, 2);
    // The list holds the header with serial and site name, the column names and the one row, and
    // it ends with a line holding only CR.
    ASSERT_EQ(changed.upload.list->size(), 5u);
    EXPECT_EQ(changed.upload.list->at(0), "KY-REN\tSER:102345\t\tMain Street");
    EXPECT_EQ(splitFields(changed.upload.list->at(2))[1], "MY OWN PAGE");
    EXPECT_EQ(changed.upload.list->at(4), "\r");

    // Listing all messages adds ERASE to the header, and scanning that list into an empty store
    // reproduces every line.
    const DmUpload all = dm.BuildDmUploadList(13, 0, 7, true);
    EXPECT_EQ(all.upload.rows, 4u);
    EXPECT_EQ(all.upload.list->at(0), "KY-REN\tSER:102345\tERASE\tMain Street");
    KrDataShared sh2;
    KrDisplayMessages back{sh2};
    ASSERT_TRUE(back.ScanDmFromLines(*all.upload.list, "upload").ok);
    for (int p : {0, 2})
        for (int s : {0, 1}) EXPECT_EQ(back.message(p, s)->sDmLCDCline, dm.message(p, s)->sDmLCDCline);

    // The panel range 2 to 2 keeps only panel 2's two messages.
    EXPECT_EQ(dm.BuildDmUploadList(13, 2, 2, true).upload.rows, 2u);
    std::vector<std::string> out;
    // Panels 9 to 12 are clamped to panel 7.
    EXPECT_EQ(dm.MakeDmRows(out, 9, 12, true, 0, 63), 0u);  // clamped to panel 7, which holds nothing
    ASSERT_TRUE(dm.DisplayPageToDmStorage(7, 3, "seven", "USER 40"));
    out.clear();
    EXPECT_EQ(dm.MakeDmRows(out, 9, 12, true, 0, 63), 1u);
    EXPECT_EQ(splitFields(out[0])[0], "7");

    const auto req = KrDisplayMessages::BuildDmDownloadRequest(13, 2, 1);
    ASSERT_TRUE(req);
    EXPECT_EQ(req->nBank, 13);
    EXPECT_EQ(req->nPanel, 2);
    EXPECT_EQ(req->nNumber, 1);
    ASSERT_TRUE(req->list);
    EXPECT_TRUE(req->list->empty());
    // A download request is refused for a panel outside 0 to 7.
    EXPECT_FALSE(KrDisplayMessages::BuildDmDownloadRequest(13, 8, 1));
    EXPECT_FALSE(KrDisplayMessages::BuildDmDownloadRequest(13, -1, 1));
}

}  // namespace

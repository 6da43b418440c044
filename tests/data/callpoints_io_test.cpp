// Call point files, exchange lists and the clipboard: golden files written byte for byte,
// damaged files with their outcomes, round trips, and upload/download lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data/DataTextFile.h"
#include "data/KrData.h"
#include "support/TestFiles.h"
#include "support/CallPointFixtures.h"

namespace fs = std::filesystem;
using namespace kr;

using namespace kr::test;

namespace {

// Golden and damaged call point files in the test data folder.
const fs::path kFiles = fs::path(KR_TEST_DATA_DIR) / "callpoints";

// The records of golden_tags.txt.
void fillGolden(TKrData& d) {
    // Setting the serial number and site name marks them changed; the golden write later expects
    // both flags cleared.
    d.setSerialNumber("102345");
    d.setSiteName("Main Street");
    d.DtagIPEenable = true;
    // A record with no ID is a group header, here for group 1.
    TCpData header = cpRecord(1, "", "Ground floor");
    // The name has a non-ASCII character, so the file's text encoding is part of the golden bytes.
    TCpData a = cpRecord(1, "101", "Flat 1 M\xC3\xBCller");
    a.sPhone[0] = "01234567890";
    a.sPhone[1] = "07700900123";
    a.nRing[1] = 20;
    // Periods 2 and 9 of the second dial, night only, with media 1. The upload list shows these as
    // "29 N" and "V".
    a.bTimes[1][1] = a.bTimes[1][8] = true;
    a.DayNight[1] = DAYNIGHT_NIGHT;
    a.Media[1] = 1;
    // A name of the form "@45 P:3" is a tag name. DtagNameToPageAndPanel must accept it and take
    // the tag's page and panel from it.
    TCpData b = cpRecord(1, "102", "@45 P:3");
    b.nSMS = 2;
    b.nMatch = 1;
    b.nEvent = 3;
    b.sPhone[0] = "+441234";
    // 240 is the highest ring time; higher values read from a file are brought down to it.
    b.nRing[0] = 240;
    // Periods 1 and 3 of the first dial, day only, shown as "13 D".
    b.bTimes[0][0] = b.bTimes[0][2] = true;
    b.DayNight[0] = DAYNIGHT_DAY;
    ASSERT_TRUE(KrCallPoints::DtagNameToPageAndPanel(b));
    b.dTag.bDtagValid = true;
    b.dTag.sDtagLine[0] = "Dr Jones  ";  // trailing blanks are not written
    b.dTag.sDtagLine[1] = "Surgery";
    TCpData header2 = cpRecord(2, "", "First floor");
    header2.sPhone[1] = "555";  // a later dial on a header: kept under DIAL2
    // Records are added in this order, so the file lists header, 101, 102, header.
    for (const TCpData& r : {header, a, b, header2}) ASSERT_TRUE(d.cp.CpAdd(r));
}

// The fields a file carries.
void expectSameRecords(const KrCallPoints& x, const KrCallPoints& y) {
    ASSERT_EQ(x.MaxCpIndex(), y.MaxCpIndex());
    for (std::size_t i = 0; i < x.MaxCpIndex(); ++i) {
        const TCpData& a = x.records()[i];
        const TCpData& b = y.records()[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(a.nBlock, b.nBlock);
        EXPECT_EQ(a.sCallPoint, b.sCallPoint);
        EXPECT_EQ(a.sName, b.sName);
        EXPECT_EQ(a.nSMS, b.nSMS);
        EXPECT_EQ(a.nMatch, b.nMatch);
        EXPECT_EQ(a.nEvent, b.nEvent);
        EXPECT_EQ(a.sPhone, b.sPhone);
        // Ring, times, day/night and media are compared only for records with an ID. The upload
        // list shows header rows carrying dials without those columns.
        if (!a.sCallPoint.empty()) {
            EXPECT_EQ(a.nRing, b.nRing);
            EXPECT_EQ(a.bTimes, b.bTimes);
            EXPECT_EQ(a.DayNight, b.DayNight);
            EXPECT_EQ(a.Media, b.Media);
        }
        EXPECT_EQ(a.dTag.bDtagValid, b.dTag.bDtagValid);
        if (a.dTag.bDtagValid) {
            EXPECT_EQ(a.dTag.nDtagPage, b.dTag.nDtagPage);
            EXPECT_EQ(a.dTag.nDtagPanel, b.dTag.nDtagPanel);
            // Only the first tag line is trimmed before comparing, matching what the file keeps.
            EXPECT_EQ(trimRight(a.dTag.sDtagLine[0]), b.dTag.sDtagLine[0]);
            EXPECT_EQ(a.dTag.sDtagLine[1], b.dTag.sDtagLine[1]);
        }
    }
}

TEST(CallPointFiles, WritesGoldenFilesByteForByte) {
    TempDir dir;
    TKrData d;
    fillGolden(d);
    // After the delete, the records are the golden four again, but the modified flag stays set for
    // the write to clear.
    d.cp.CpInsert(cpRecord(1, "999", "x"), 1, true);  // leaves a modified record
    ASSERT_TRUE(d.cp.CpDelete(1));
    ASSERT_TRUE(d.cp.IsCpModified());
    // The write from storage goes to the file name held by the store.
    d.setFileName(DataSetId::CallPoints, (dir.path / "Main Streett.txt").string());
    const KrWriteResult w = d.cp.WriteCpFromStorage();
    ASSERT_TRUE(w.ok) << w.error.text();
    // rows counts the four records written, headers included.
    EXPECT_EQ(w.rows, 4u);
    EXPECT_EQ(readBytes(dir.path / "Main Streett.txt"), readBytes(kFiles / "golden_tags.txt"));
    EXPECT_FALSE(d.cp.IsCpModified());  // a real write clears the flags
    EXPECT_FALSE(d.bSerialNumber || d.bSiteName);

    // An empty set is saved in its valid empty form, replacing the old file.
    TKrData e;
    e.setFileName(DataSetId::CallPoints, (dir.path / "Main Streett.txt").string());
    ASSERT_TRUE(e.cp.WriteCpFromStorage().ok);
    EXPECT_EQ(readBytes(dir.path / "Main Streett.txt"), readBytes(kFiles / "golden_empty.txt"));
    TKrData back;
    // The empty form written above must read back without failure and with zero records.
    const CpReadResult r = back.cp.ReadCpFromFile(dir.path / "Main Streett.txt");
    EXPECT_TRUE(r.ok) << r.message();
    EXPECT_EQ(r.records, 0u);
}

TEST(CallPointFiles, WriteFailureKeepsFlagsAndSaysWhy) {
    TKrData d;
    fillGolden(d);
    ASSERT_TRUE(d.cp.IsCpModified());
    // No file name was set on this store, so the write from storage fails and says so.
    const KrWriteResult none = d.cp.WriteCpFromStorage();
    EXPECT_FALSE(none.ok);
    EXPECT_NE(none.error.text().find("no file name"), std::string::npos);
    const KrWriteResult bad = d.cp.WriteCpToFile("/nonexistent-folder/x/Sitet.txt");
    EXPECT_FALSE(bad.ok);
    // A path in a folder that does not exist: the error quotes the path.
    EXPECT_NE(bad.error.text().find("/nonexistent-folder/x/Sitet.txt"), std::string::npos) << bad.error.text();
    // A failed write leaves every record marked modified.
    EXPECT_TRUE(d.cp.IsCpModified());
}

TEST(CallPointFiles, RoundTripThroughFileAndEveryLineEnd) {
    TempDir dir;
    TKrData d;
    fillGolden(d);
    // All ten dials of one record, every TIMES form and the highest ring time.
    TCpData full = cpRecord(3, "0007", "Everything");
    const TDayNight dns[] = {DAYNIGHT_ALL, DAYNIGHT_DAY, DAYNIGHT_NIGHT, DAYNIGHT_NOTDAY, DAYNIGHT_NOTNIGHT};
    // Dial k gets its own number and a ring of 10 + 23k, from 10 at k = 0 to 217 at k = 9. It also
    // gets period k mod 9 and alternating day/night and media, so every dial column carries a
    // different value.
    for (std::size_t k = 0; k < kCpDials; ++k) {
        full.sPhone[k] = "0" + std::to_string(100 + k);
        full.nRing[k] = static_cast<int>(10 + 23 * k);
        full.bTimes[k][k % 9] = true;
        full.DayNight[k] = dns[k % 5];
        full.Media[k] = k % 2;
    }
    ASSERT_TRUE(d.cp.CpAdd(full));
    const fs::path file = dir.path / "rt.txt";
    // This file is the CR LF form; the variants below rewrite its bytes.
    ASSERT_TRUE(d.cp.WriteCpToFile(file).ok);

    const std::string crlf = readBytes(file);
    auto replaceAll = [](std::string s, const std::string& from, const std::string& to) {
        // p moves past the inserted text, so a replacement that contains the searched text is not
        // matched again.
        for (std::size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
        return s;
    };
    std::string utf8;
    // The lines as decodeTextLines returns them, joined with LF, give the same data re-encoded as
    // UTF-8.
    for (const std::string& l : decodeTextLines(crlf).lines) utf8 += l + "\n";
    const std::vector<std::pair<std::string, std::string>> variants = {
        {"CR LF", crlf}, {"LF", replaceAll(crlf, "\r\n", "\n")}, {"CR", replaceAll(crlf, "\r\n", "\r")},
        {"UTF-8", utf8}, {"UTF-8 with BOM", "\xEF\xBB\xBF" + utf8}};
    for (const auto& [what, bytes] : variants) {
        SCOPED_TRACE(what);
        writeBytes(dir.path / "v.txt", bytes);
        TKrData back;
        const CpReadResult r = back.cp.ReadCpFromFile(dir.path / "v.txt");
        ASSERT_TRUE(r.ok) << r.message();
        EXPECT_TRUE(r.issues.empty()) << r.message();
        // The tag record in the file makes the read report tags in use.
        EXPECT_TRUE(r.bDtagInUse);
        EXPECT_EQ(back.SiteName(), "Main Street");
        EXPECT_EQ(back.SerialNumber(), "102345");
        expectSameRecords(d.cp, back.cp);
        EXPECT_FALSE(back.cp.IsCpModified());  // reading never marks records modified
    }

    // A read fills again the records the read before it replaced: nothing of the richer
    // set may be left in the plainer one, nor the other way round.
    TKrData rich, same, plain;
    rich.setSerialNumber("102345");
    rich.setSiteName("Main Street");
    rich.DtagIPEenable = true;
    // Five tag records with both tag lines, built from the all-dials record with new IDs.
    for (const char* id : {"0007", "0008", "0009", "0010", "0011"}) {
        full.sCallPoint = id;
        full.sName = "@47 P:2";  // a tag with both lines
        ASSERT_TRUE(KrCallPoints::DtagNameToPageAndPanel(full));
        full.dTag.bDtagValid = true;
        full.dTag.sDtagLine = {"Line one", "Line two", ""};
        ASSERT_TRUE(rich.cp.CpAdd(full));
    }
    const fs::path richFile = dir.path / "rich.txt";
    ASSERT_TRUE(rich.cp.WriteCpToFile(richFile).ok);
    // plain holds the golden tag set as read from its file, the reference for the reads of that
    // file.
    ASSERT_TRUE(plain.cp.ReadCpFromFile(kFiles / "golden_tags.txt").ok);
    // (A read reuses the records of the read two before it.)
    for (const fs::path& next : {richFile, kFiles / "golden_tags.txt", kFiles / "golden_tags.txt", richFile}) {
        SCOPED_TRACE(next.string());
        ASSERT_TRUE(same.cp.ReadCpFromFile(next).ok);
        // The expected set follows the file just read.
        const KrCallPoints& want = next == richFile ? rich.cp : plain.cp;
        expectSameRecords(want, same.cp);
        // Making the file lines again must give the same text, which also covers fields the record
        // comparison skips.
        EXPECT_EQ(same.cp.MakeCpFileLines(), want.MakeCpFileLines());
        EXPECT_FALSE(same.cp.IsCpModified());
    }
}

// One damaged file each, with what a read must make of it.
struct DamageCase {
    const char* file;
    bool ok;
    // records is the store's count after a successful read.
    std::size_t records;
    std::size_t issueLine;    // line named by the first issue (0: no issue expected)
    const char* issueText;    // part of that issue's text
};

TEST(CallPointFiles, DamagedFilesTable) {
    // Each read starts from the golden store, so a failed read can be shown to leave those four
    // records untouched.
    const DamageCase cases[] = {
        {"missing_title.txt", false, 0, 1, "no title line with the system title \"KY-REN\""},
        {"unknown_columns.txt", true, 2, 3, "column \"KEYS\" is not a call points column"},
        {"sixty_fields.txt", true, 1, 2, "12 column titles beyond the first 48 are ignored"},
        {"bad_digits.txt", true, 4, 3, "field 4 (SMS) \"x\" has no digits; 0 is used"},
        {"name_end.txt", true, 3, 0, ""},
        {"does_not_exist.txt", false, 0, 0, "cannot open"},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.file);
        TKrData d;
        fillGolden(d);
        const CpReadResult r = d.cp.ReadCpFromFile(kFiles / c.file);
        EXPECT_EQ(r.ok, c.ok) << r.message();
        // An empty issue text means the read must report no issue at all.
        if (c.issueText[0] == '\0') {
            EXPECT_TRUE(r.issues.empty()) << r.message();
        } else {
            ASSERT_FALSE(r.issues.empty());
            EXPECT_EQ(r.issues[0].line, c.issueLine) << r.message();
            EXPECT_NE(r.issues[0].text().find(c.issueText), std::string::npos) << r.message();
            // Each issue names its file as well as its line.
            EXPECT_NE(r.issues[0].text().find(c.file), std::string::npos) << r.message();
        }
        if (c.ok) {
            // A successful read replaces the golden records with the file's.
            EXPECT_EQ(d.cp.MaxCpIndex(), c.records);
        } else {
            // A failed read leaves the store as it was.
            EXPECT_EQ(d.cp.MaxCpIndex(), 4u);
            EXPECT_EQ(d.SiteName(), "Main Street");
            EXPECT_EQ(d.cp.records()[1].sCallPoint, "101");
        }
    }
}

TEST(CallPointFiles, DamagedFieldValues) {
    TKrData d;
    ASSERT_TRUE(d.cp.ReadCpFromFile(kFiles / "bad_digits.txt").ok);
    struct Want {
        int sms, match, alert, ring;
        TDayNight dn;
        std::uint8_t media;
    };
    // Read back: SMS 12 and 99999999999 both become 8, ring 5 becomes 10 and 500 becomes 240. A
    // value without digits takes its default, and "-1" is read by its digits as 1.
    const Want want[] = {
        {0, 0, 0, 30, DAYNIGHT_ALL, 0},         // "x", 9, 16, "abc"
        {8, 7, 15, 10, DAYNIGHT_NOTNIGHT, 1},   // 12, 7, 15, 5, "!N", "V"
        {8, 1, 0, 240, DAYNIGHT_DAY, 0},        // 99999999999, -1, 0, 500, "1x9 D", ""
        {0, 0, 0, 30, DAYNIGHT_ALL, 0},         // lone blanks everywhere
    };
    ASSERT_EQ(d.cp.MaxCpIndex(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const TCpData& r = d.cp.records()[i];
        SCOPED_TRACE(r.sName);
        EXPECT_EQ(r.nSMS, want[i].sms);
        EXPECT_EQ(r.nMatch, want[i].match);
        EXPECT_EQ(r.nEvent, want[i].alert);
        EXPECT_EQ(r.nRing[0], want[i].ring);
        EXPECT_EQ(r.DayNight[0], want[i].dn);
        EXPECT_EQ(r.Media[0], want[i].media);
    }
    // The damaged TIMES text "1x9 D" still gives periods 1 and 9.
    EXPECT_TRUE(d.cp.records()[2].bTimes[0][0] && d.cp.records()[2].bTimes[0][8]);

    TKrData s;
    ASSERT_TRUE(s.cp.ReadCpFromFile(kFiles / "sixty_fields.txt").ok);
    const TCpData& r = s.cp.records()[0];
    // The tenth dial lies within the first 48 columns, so it is still read.
    EXPECT_EQ(r.sPhone[9], "010");
    EXPECT_EQ(r.nRing[9], 240);  // "310"
    EXPECT_EQ(r.nRing[0], 31);
    EXPECT_FALSE(r.dTag.bDtagValid);
    EXPECT_EQ(r.dTag.sDtagLine[0], "");  // lines without a tag are not kept

    TKrData u;
    ASSERT_TRUE(u.cp.ReadCpFromFile(kFiles / "unknown_columns.txt").ok);
    EXPECT_EQ(u.cp.records()[0].sName, "Flat A");
    EXPECT_EQ(u.cp.records()[0].nRing[0], 45);
    EXPECT_EQ(u.cp.records()[1].nRing[0], 30);
    EXPECT_EQ(u.SerialNumber(), "7");

    TKrData n;
    ASSERT_TRUE(n.cp.ReadCpFromFile(kFiles / "name_end.txt").ok);
    EXPECT_EQ(n.cp.records()[0].sName, "Bendix END");
    EXPECT_EQ(n.cp.records()[2].sName, "Endeavour");  // the " end " line stops before "After end"
}

TEST(CallPointFiles, CapacityPlusOneRows) {
    TempDir dir;
    // A title line with site Big and a four-column header, then 2001 rows: one more than the store
    // holds.
    std::string text = "KY-REN\tSER:1\tERASE\tBig\r\nGROUP\tID\tNAME\tDIAL1\r\n";
    for (int i = 1; i <= 2001; ++i) text += "1\t" + std::to_string(i) + "\tFlat " + std::to_string(i) + "\t0" + std::to_string(i) + "\r\n";
    text += "END\r\n";
    writeBytes(dir.path / "big.txt", text);
    TKrData d;
    const CpReadResult r = d.cp.ReadCpFromFile(dir.path / "big.txt");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(d.cp.MaxCpIndex(), 2000u);
    ASSERT_EQ(r.issues.size(), 1u);
    EXPECT_EQ(r.issues[0].line, 2003u);
    EXPECT_NE(r.issues[0].reason.find("more than 2000 call points"), std::string::npos);
    // Full: an insert is refused at 1999 already, an add at 2000.
    EXPECT_FALSE(d.cp.CpInsert(cpRecord(1, "x", ""), 0, true));
    EXPECT_FALSE(d.cp.CpAdd(cpRecord(1, "x", "")));
    // A full store refuses this insert whatever place is asked for.
    EXPECT_FALSE(d.cp.InsertCpIntoKrData(cpRecord(9, "x", ""), -1, true));
    EXPECT_EQ(d.cp.MaxCpIndex(), 2000u);
}

TEST(CallPointTransfer, UploadListAndDownloadParse) {
    TKrData d;
    fillGolden(d);
    // The upload list is built only from the stored records and titles.
    const KrUploadList up = d.cp.BuildCpUploadList(true);
    ASSERT_FALSE(up.empty());
    const std::vector<std::string> want = {
        "KY-REN\tSER:102345\tERASE\tMain Street",
        "GROUP\tID\tNAME\tSMS\tMATCH\tALERT\tDIAL1\tRING1\tTIMES1\tMEDIA1\tDIAL2\tRING2\tTIMES2\tMEDIA2",
        "1\t\tGround floor\t0\t0\t0\t\t",
        "1\t101\tFlat 1 M\xC3\xBCller\t0\t0\t0\t01234567890\t30\tALL\tA\t07700900123\t20\t29 N\tV",
        "1\t102\t@45 P:3\t2\t1\t3\t+441234\t240\t13 D\tA\t\t30\tALL\tA",  // never the tag columns
        "2\t\tFirst floor\t0\t0\t0\t\t555",  // header rows as the controller expects them
        "END",
        "\r",
    };
    EXPECT_EQ(*up.list, want);
    // rows counts the four records; the header line, END and the final line are not counted.
    EXPECT_EQ(up.rows, 4u);
    EXPECT_EQ(up.progressMax, 12);

    // Each transfer has its own list: building another leaves the first untouched.
    const KrUploadList erase = d.cp.BuildCpBulkEraseList(true);
    // The erase list holds only the title line and END.
    EXPECT_EQ(*erase.list, (std::vector<std::string>{"KY-REN\tSER:102345\tERASE\tMain Street", "END"}));
    EXPECT_EQ(erase.progressMax, 2);
    EXPECT_EQ(up.list->size(), want.size());
    // Each list is held by its own pointer, so a later build cannot replace the storage an earlier
    // list uses.
    EXPECT_NE(up.list.get(), erase.list.get());

    TKrData none;
    // An empty store gives an empty upload list.
    EXPECT_TRUE(none.cp.BuildCpUploadList(true).empty());
    ASSERT_TRUE(none.cp.CpAdd(cpRecord(0, "", "no group, no number")));
    // A record with neither a group nor an ID gives no row, so the list is still empty.
    EXPECT_TRUE(none.cp.BuildCpUploadList(true).empty());  // no row would be sent

    // A download as the controller sends it: "A" for the following members of a group.
    const std::vector<std::string> down = {
        "KY-REN\tSER:555001\t\tHigh Street",
        "GROUP\tID\tNAME\tSMS\tMATCH\tALERT\tDIAL1\tRING1\tTIMES1\tMEDIA1",
        "3\t\tBlock A\t0\t0\t0\t",
        "A\t11\tFlat 11\t0\t0\t0\t0111\t25\t1 D\tA",
        "A\t12\t@50\t0\t0\t0\t0122\t30\tALL\tV",
        "4\t13\tFlat 13\t0\t0\t0\t0133\t30\tALL\tA",
        "END",
    };
    TKrData r;
    // InterpretCpToKrData reads lines already split, in the form a download gives them.
    const CpReadResult res = r.cp.InterpretCpToKrData(down);
    ASSERT_TRUE(res.ok) << res.message();
    EXPECT_TRUE(res.bDtagInUse);
    ASSERT_EQ(r.cp.MaxCpIndex(), 4u);
    EXPECT_EQ(r.SerialNumber(), "555001");
    EXPECT_EQ(r.SiteName(), "High Street");
    const int groups[] = {3, 3, 3, 4};
    // The header's group 3 carries over to both "A" rows; the last row names its own group 4.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(r.cp.records()[i].nBlock, groups[i]) << i;
    EXPECT_EQ(r.cp.records()[1].nRing[0], 25);
    // A name of "@50" is read as tag page 50.
    EXPECT_EQ(r.cp.records()[2].dTag.nDtagPage, 50);

    // A download without a title line changes nothing.
    const std::vector<std::string> garbage = {"Error: busy", "PC["};
    const CpReadResult bad = r.cp.InterpretCpToKrData(garbage);
    EXPECT_FALSE(bad.ok);
    // With no file involved, the issue names the download as its source.
    EXPECT_EQ(bad.issues[0].source, "download");
    EXPECT_EQ(r.cp.MaxCpIndex(), 4u);
}

TEST(CallPointClipboard, CopyAndPaste) {
    TKrData src;
    fillGolden(src);
    FakeClipboard clip;
    // Records 1 and 2, call points 101 and 102, are copied. The clipboard's title line leaves the
    // erase field empty.
    ASSERT_TRUE(src.cp.SendCpToClipboard(clip, 1, 2));
    ASSERT_TRUE(clip.text);
    EXPECT_EQ(clip.text->substr(0, clip.text->find("\r\n")), "KY-REN\tSER:102345\t\tMain Street");

    TKrData dst;
    dst.setSiteName("Other Site");
    dst.setSerialNumber("42");
    ASSERT_TRUE(dst.cp.CpAdd(cpRecord(7, "1", "first")));
    ASSERT_TRUE(dst.cp.CpAdd(cpRecord(8, "2", "second")));
    // Pasting at a valid record inserts before it, in reverse order, in the group in front.
    const CpPasteResult p = dst.cp.PasteCpFromClipboard(clip, 1);
    ASSERT_TRUE(p.ok) << p.message();
    EXPECT_EQ(p.parsed, 2u);
    EXPECT_EQ(p.placed, 2u);
    ASSERT_EQ(dst.cp.MaxCpIndex(), 4u);
    // Pasted in reverse, the later record 102 lands first.
    EXPECT_EQ(dst.cp.records()[1].sCallPoint, "102");
    EXPECT_EQ(dst.cp.records()[2].sCallPoint, "101");
    // Pasted records take group 7 of the record in front, not their own group 1.
    EXPECT_EQ(dst.cp.records()[1].nBlock, 7);
    // bInsert is not left set on pasted records.
    EXPECT_FALSE(dst.cp.records()[1].bInsert);
    EXPECT_EQ(dst.SiteName(), "Other Site");  // paste never takes the title fields
    EXPECT_EQ(dst.SerialNumber(), "42");

    // Pasting at the end of a nearly full list places only what fits and says so.
    TKrData full;
    // Pasting inserts records, and inserts stop at 1999. Of the two parsed records, only one fits
    // after these 1998.
    for (int i = 0; i < 1998; ++i) ASSERT_TRUE(full.cp.CpAdd(cpRecord(1, std::to_string(i), "")));
    const CpPasteResult q = full.cp.PasteCpFromClipboard(clip, -2);
    EXPECT_EQ(q.parsed, 2u);
    EXPECT_EQ(q.placed, 1u);
    EXPECT_EQ(full.cp.MaxCpIndex(), 1999u);
    ASSERT_FALSE(q.issues.empty());
    EXPECT_NE(q.message().find("1 call points were not pasted"), std::string::npos) << q.message();

    FakeClipboard empty;
    // An empty clipboard gives a failed paste.
    EXPECT_FALSE(dst.cp.PasteCpFromClipboard(empty, 0).ok);
    TKrData nothing;
    // An empty store has nothing to copy, whatever the range asked for.
    EXPECT_FALSE(nothing.cp.SendCpToClipboard(clip, 0, 10));
}

TEST(CallPointFiles, StreamIsReadFromItsStart) {
    std::stringstream ss(readBytes(kFiles / "golden_tags.txt"));
    std::string skip;
    // The first line is consumed before the read, so the stream no longer stands at the title
    // line.
    std::getline(ss, skip);
    TKrData d;
    d.DtagIPEenable = true;
    // The read still finds the title and the golden records, so it must go back to the stream's
    // start.
    const CpReadResult r = d.cp.ReadCpFromStream(ss, "template");
    ASSERT_TRUE(r.ok) << r.message();
    TKrData g;
    fillGolden(g);
    // The stream read yields the same records as the golden store.
    expectSameRecords(g.cp, d.cp);
}

}  // namespace

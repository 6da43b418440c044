// Entry codes, access tones and special functions: the file byte for byte, damaged files,
// the optional KEYPAD and TRIGGER columns, the upload list and its parse back, paste.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/EntryCodes.h"
#include "support/RelayFixtures.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using namespace kr;

using namespace kr::test;

namespace {

// Reference files for these tests sit in the entrycodes folder under the directory named by the
// KR_TEST_DATA_DIR macro. Tests either read these files or compare written output with them byte
// for byte.
const fs::path kFiles = fs::path(KR_TEST_DATA_DIR) / "entrycodes";

// Puts the file in a folder under the system temporary directory that is named after the process
// id, so test processes running side by side cannot write over each other's output. The folder is
// created when needed and left behind; only the file is removed, by the test itself.
fs::path tempFile(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / ("kr_ec_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir / name;
}

// Makes a valid record of function f with the given sequence. Every other field keeps its TEcData
// default, and the read-back checks depend on that.
TEcData rec(TEcFunc f, std::string seq = {}) {
    TEcData r;
    r.bValid = true;
    r.Func = f;
    r.sSequence = std::move(seq);
    return r;
}

// Each test gets a fresh shared data object and an entry code set bound to it. Title fields such
// as the serial number and the site name go through shared rather than through the set.
struct EcFixture : ::testing::Test {
    KrDataShared shared;
    KrEntryCodes ec{shared};

    // Adds six records of different kinds in a fixed order: an access tone, an entry code, an exit
    // release with no sequence, a network function with an option, an SMS function with a text,
    // and a trade function on every keypad. golden.txt holds exactly these rows in this order, so
    // any change here needs the same change in that file.
    void fillGolden() {
        shared.setSerialNumber("102345");
        shared.setSiteName("Main Street");
        TEcData tone = rec(ECFUNC_ACCESSTONE, "1234");
        tone.sName = "Front door";
        tone.nMatch = 3;
        tone.nEvent = 2;
        tone.bTimes[0] = tone.bTimes[2] = true;
        tone.DayNight = DAYNIGHT_DAY;
        tone.Relays[0] = relayOp(0, 0, RELAY_A, RLOP_PULSE);
        TEcData code = rec(ECFUNC_ENTRYCODE, "5678");
        code.sName = "Side gate";
        code.bKeypads[0] = code.bKeypads[1] = code.bKeypads[3] = true;
        code.Relays[0] = relayOp(0, 1, RELAY_B, RLOP_TOGGLE);  // in column order, as they read back
        code.Relays[1] = relayOp(1, 0, RELAY_B, RLOP_LATCH, true);
        TEcData exitRelease = rec(ECFUNC_EXITRELEASE);
        exitRelease.Relays[0] = relayOp(0, 1, RELAY_B, RLOP_PULSE);
        TEcData network = rec(ECFUNC_NETWORK);
        network.nOption = 1;
        network.Relays[0] = relayOp(2, 0, RELAY_A, RLOP_UNLATCH);
        TEcData sms = rec(ECFUNC_SMS3, "OPEN");
        sms.sName = "Gate open";
        sms.nEvent = 5;
        sms.bTimes[1] = true;
        sms.DayNight = DAYNIGHT_NIGHT;
        sms.Relays[0] = relayOp(0, 0, RELAY_A, RLOP_PULSE);
        TEcData trade = rec(ECFUNC_TRADE);
        // All keypads are set on the trade record. The golden test then expects them to read back
        // cleared, because a full set is written as ALL.
        for (std::size_t k = 0; k < kEcKeypads; ++k) trade.bKeypads[k] = true;
        // ASSERT_TRUE inside a void helper returns only from fillGolden. A failed add therefore
        // lets the test go on with fewer records, and the later row counts catch it.
        for (const TEcData& r : {tone, code, exitRelease, network, sms, trade}) ASSERT_TRUE(ec.EcAdd(r));
    }
};

TEST_F(EcFixture, GoldenFileIsWrittenByteForByteAndReadBack) {
    fillGolden();
    const fs::path out = tempFile("golden.txt");
    // A successful write reports how many rows it wrote and clears the set's modified state. The
    // byte comparison that follows catches any change in column order, separators, line ends or
    // encoding.
    const KrWriteResult w = ec.WriteEcToFile(out);
    ASSERT_TRUE(w.ok) << w.error.text();
    EXPECT_EQ(w.rows, 6u);
    EXPECT_FALSE(ec.IsEcModified());
    EXPECT_EQ(readBytes(out), readBytes(kFiles / "golden.txt"));
    // Only the low twelve mode bits are compared, so the file type bits in st_mode play no part.
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);  // entry codes open the door: the user's alone

    // A second, empty shared object shows that the serial number and the site name checked below
    // come from the file's title line, not from the first set.
    KrDataShared shared2;
    KrEntryCodes back{shared2};
    const KrReadResult r = back.ReadEcFromFile(kFiles / "golden.txt");
    ASSERT_TRUE(r.ok) << r.message();
    EXPECT_FALSE(r.hasWarnings()) << r.message();
    ASSERT_EQ(back.MaxEcIndex(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        // want is a copy of the written record. bModified is cleared in it because records that
        // have just been read come in unmodified.
        TEcData want = ec.records()[i];
        want.bModified = false;
        if (want.Func == ECFUNC_TRADE) want.bKeypads.fill(false);  // all eight are written and read as ALL
        // The SPECIAL text becomes the sequence of a special function.
        if (want.Func >= ECFUNC_EXITRELEASE && !isSmsFunc(want.Func))
            want.sSequence = std::string(ecFuncExchangeText(want.Func));
        // Each field is compared on its own line, so a failure names the field and the record
        // index i.
        TEcData got = back.records()[i];
        EXPECT_EQ(got.Func, want.Func) << i;
        EXPECT_EQ(got.sSequence, want.sSequence) << i;
        EXPECT_EQ(got.sName, want.sName) << i;
        EXPECT_EQ(got.nMatch, want.nMatch) << i;
        EXPECT_EQ(got.nEvent, want.nEvent) << i;
        EXPECT_EQ(got.bTimes, want.bTimes) << i;
        EXPECT_EQ(got.DayNight, want.DayNight) << i;
        EXPECT_EQ(got.bKeypads, want.bKeypads) << i;
        EXPECT_EQ(got.nOption, want.nOption) << i;
        EXPECT_EQ(got.Relays, want.Relays) << i;
    }
    // The title line's serial number and site name end up in the shared object of the set that
    // read the file.
    EXPECT_EQ(shared2.SerialNumber(), "102345");
    EXPECT_EQ(shared2.SiteName(), "Main Street");
    fs::remove(out);
}

// Each case fixes whether the writer adds a KEYPAD column and a TRIGGER column. When there is a
// KEYPAD column, the case also gives the text written in the one data row.
TEST_F(EcFixture, OptionalColumns) {
    struct Case {
        std::vector<TEcData> records;
        std::string keypad;  // "" when no KEYPAD column
        // Whether a TRIGGER column title is expected.
        bool trigger;
    };
    TEcData tone = rec(ECFUNC_ACCESSTONE, "1");
    TEcData restricted = rec(ECFUNC_EXITRELEASE);
    restricted.bKeypads[2] = true;  // applies on keypad 2 only
    TEcData smsAll = rec(ECFUNC_SMS1, "GO");
    for (std::size_t k = 0; k < kEcKeypads; ++k) smsAll.bKeypads[k] = true;
    TEcData net = rec(ECFUNC_NETWORK);
    net.nOption = 7;
    // An access tone with no keypads gets no KEYPAD column, while an entry code with none still
    // gets one, written ALL. Keypad 2 alone is written "2". All eight keypads on an SMS function
    // are written as the digits 0 to 7 and add a TRIGGER column. A network option of 7 is written
    // M.
    const std::vector<Case> cases = {
        {{tone}, "", false},
        {{rec(ECFUNC_ENTRYCODE, "12")}, "ALL", false},
        {{restricted}, "2", false},  // without the column the restriction would read back as all keypads
        {{smsAll}, "01234567", true},
        {{net}, "M", false},         // an option outside 0..2 is written as Master
    };
    for (const Case& c : cases) {
        KrDataShared sh;
        KrEntryCodes set{sh};
        for (const TEcData& r : c.records) ASSERT_TRUE(set.EcAdd(r));
        // lines[0] is the title line, lines[1] the column titles and lines[2] the row of the
        // single record.
        const std::vector<std::string> lines = set.MakeEcFileLines();
        const auto titles = splitFields(lines[1]);
        const bool keypadCol = std::find(titles.begin(), titles.end(), "KEYPAD") != titles.end();
        EXPECT_EQ(keypadCol, !c.keypad.empty()) << lines[1];
        EXPECT_EQ(std::find(titles.begin(), titles.end(), "TRIGGER") != titles.end(), c.trigger) << lines[1];
        if (keypadCol) {
            // KEYPAD is the last column, or the one before last when TRIGGER follows it. For
            // example, with TRIGGER and five titles, the keypad text is field 3.
            EXPECT_EQ(splitFields(lines[2])[titles.size() - (c.trigger ? 2 : 1)], c.keypad) << lines[2];
        }

        KrDataShared sh2;
        KrEntryCodes back{sh2};
        // The written lines are parsed back straight from memory, with no file in between.
        ASSERT_TRUE(back.InterpretEcToKrData(lines).ok);
        ASSERT_EQ(back.MaxEcIndex(), 1u);
        // Only the restricted case checks keypads. Keypad 2 set while keypad 3 stays clear shows
        // that the restriction survived the round trip.
        if (c.keypad == "2") {
            EXPECT_TRUE(back.records()[0].bKeypads[2] && !back.records()[0].bKeypads[3]);
        }
    }
}

TEST_F(EcFixture, DamagedFiles) {
    struct Case {
        std::string file;
        bool ok;
        std::size_t records;
        std::string issue;  // part of the message
    };
    // A file with no title line, no column-title line or no file at all fails. Files with bad rows
    // still succeed, keep the rows that could be read, and report the line and, where one applies,
    // the field.
    const std::vector<Case> cases = {
        {"no_title.txt", false, 0, "no title line with the system title \"KY-REN\""},
        {"no_columns.txt", false, 0, "line 2: no column-title line"},
        {"missing.txt", false, 0, "missing.txt"},
        {"rejected_row.txt", true, 1, "line 3: no TONE, CODE or SPECIAL function"},
        {"too_many_relays.txt", true, 1, "line 3: field 24 (P7S1RA): more than 16 relay operations"},
        {"end_in_middle.txt", true, 3, "line 6: no TONE, CODE or SPECIAL function"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        KrDataShared sh;
        KrEntryCodes set{sh};
        // One record is held before each read, so the count afterwards shows whether a failed read
        // replaced anything.
        ASSERT_TRUE(set.EcAdd(rec(ECFUNC_ALARM)));
        const KrReadResult r = set.ReadEcFromFile(kFiles / c.file);
        EXPECT_EQ(r.ok, c.ok) << r.message();
        // Every message names the source file as well, so the line numbers in it can be traced to
        // a file.
        EXPECT_NE(r.message().find(c.issue), std::string::npos) << r.message();
        EXPECT_NE(r.message().find(c.file), std::string::npos) << r.message();
        // A failed read leaves the held records as they were.
        EXPECT_EQ(set.MaxEcIndex(), c.ok ? c.records : 1u);
    }
}

TEST_F(EcFixture, RejectedRowLeavesNothingInTheNextRecord) {
    ASSERT_TRUE(ec.ReadEcFromFile(kFiles / "rejected_row.txt").ok);
    ASSERT_EQ(ec.MaxEcIndex(), 1u);
    const TEcData& r = ec.records()[0];
    EXPECT_EQ(r.Func, ECFUNC_EXITRELEASE);
    EXPECT_EQ(r.sName, "");
    EXPECT_EQ(r.nMatch, 0);
    EXPECT_EQ(r.nEvent, 0);
    EXPECT_EQ(r.bTimes, TimePeriods{});
    EXPECT_EQ(r.DayNight, DAYNIGHT_ALL);
    EXPECT_EQ(r.bKeypads, (std::array<bool, kEcKeypadSlots>{}));
    EXPECT_EQ(CountRelayOps(r.Relays), 0);
}

TEST_F(EcFixture, ReadingRules) {
    ASSERT_TRUE(ec.ReadEcFromFile(kFiles / "too_many_relays.txt").ok);
    // A row with more relay operations than fit keeps only 16 of them, and a warning is given.
    EXPECT_EQ(CountRelayOps(ec.records()[0].Relays), 16);
    // The relay array has a slot 16, and after the cap it must still equal a default TKrRelay.
    EXPECT_EQ(ec.records()[0].Relays[16], TKrRelay{});

    // In end_in_middle.txt the second record is a second-button special whose sequence is its
    // SPECIAL text "BUTTON-2", with keypads 2 and 7 set. The third record applies to all keypads,
    // so its keypad text reads ALL.
    const KrReadResult r = ec.ReadEcFromFile(kFiles / "end_in_middle.txt");
    ASSERT_EQ(ec.MaxEcIndex(), 3u);
    EXPECT_EQ(ec.records()[0].Func, ECFUNC_EXITRELEASE);
    EXPECT_EQ(ec.records()[1].Func, ECFUNC_2NDBUTTON);
    EXPECT_EQ(ec.records()[1].sSequence, "BUTTON-2");
    EXPECT_TRUE(ec.records()[1].bKeypads[2] && ec.records()[1].bKeypads[7]);
    EXPECT_EQ(ec.records()[2].Func, ECFUNC_CALLPROG);
    EXPECT_EQ(ec.KeypadText(ec.records()[2]), "ALL");

    // SILENT reads back as no keypad; a network option letter must match exactly.
    const std::vector<std::string> lines = {"KY-REN", "SPECIAL\tKEYPAD\tTRIGGER", "SMS-2\tSILENT\tword",
                                            "NETWORK\tR", "NETWORK\tRB", "END"};
    // SMS-2 takes its sequence from the TRIGGER field "word". The option letter "R" gives option
    // 2, but "RB" gives 0 because it is not an exact match.
    ASSERT_TRUE(ec.InterpretEcToKrData(lines).ok);
    ASSERT_EQ(ec.MaxEcIndex(), 3u);
    EXPECT_EQ(ec.records()[0].sSequence, "word");
    EXPECT_EQ(ec.KeypadText(ec.records()[0]), "SILENT");
    EXPECT_EQ(ec.records()[1].nOption, 2);
    EXPECT_EQ(ec.records()[2].nOption, 0);

    // Rows beyond the capacity are not read.
    std::vector<std::string> many = {"KY-REN", "SPECIAL"};
    // 503 ALARM rows, three more than the 500 named in the message. The read still succeeds, stops
    // at kCapacity records and warns about the rest.
    for (int i = 0; i < 503; ++i) many.push_back("ALARM");
    const KrReadResult full = ec.InterpretEcToKrData(many);
    EXPECT_TRUE(full.ok);
    EXPECT_EQ(ec.MaxEcIndex(), KrEntryCodes::kCapacity);
    EXPECT_NE(full.message().find("more than 500 entry codes"), std::string::npos);
}

// A column title that names TONE a second time ("T" is part of "TONE") can give an access
// tone "END", which would be written first on its row and read back as the end line.
TEST_F(EcFixture, RowsThatWouldNotReadBackAreNotRead) {
    const std::vector<std::string> lines = {"KY-REN",       "TONE\tCODE\tT\tNAME", "1\t\tEND\ta",
                                            "\t5\t end \tb", "\t\tEXIT\tc",       "12\t\t\td", "END"};
    // Rows that are dropped this way leave ok true and only add warnings.
    const KrReadResult r = ec.InterpretEcToKrData(lines);
    ASSERT_TRUE(r.ok) << r.message();
    EXPECT_NE(r.message().find("line 3: the access tone \"END\" would read as the end of the file"), std::string::npos)
        << r.message();
    EXPECT_NE(r.message().find("line 4: the access tone \" end \""), std::string::npos) << r.message();
    ASSERT_EQ(ec.MaxEcIndex(), 2u);
    EXPECT_EQ(ec.records()[0].sName, "c");
    EXPECT_EQ(ec.records()[1].sSequence, "12");

    // What was read is written back and reads as the same records.
    KrDataShared sh2;
    KrEntryCodes back{sh2};
    // Writing what was read and parsing it again gives the same two records. No row that was kept
    // starts with something that reads as an end line.
    ASSERT_TRUE(back.InterpretEcToKrData(ec.MakeEcFileLines()).ok);
    ASSERT_EQ(back.MaxEcIndex(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(back.records()[i].Func, ec.records()[i].Func) << i;
        EXPECT_EQ(back.records()[i].sSequence, ec.records()[i].sSequence) << i;
        EXPECT_EQ(back.records()[i].sName, ec.records()[i].sName) << i;
    }

    // The editor refuses such a tone too; as an entry code it is written second and is harmless.
    const std::vector<KrFieldHint> hints = KrEntryCodes::ValidateEcRecord(rec(ECFUNC_ACCESSTONE, "End"));
    ASSERT_EQ(hints.size(), 1u);
    EXPECT_EQ(hints[0].column, "TONE");
    EXPECT_TRUE(KrEntryCodes::ValidateEcRecord(rec(ECFUNC_ENTRYCODE, "END")).empty());
}

TEST_F(EcFixture, UploadListParsesBackAsTheDownload) {
    fillGolden();
    // true puts ERASE in the third field of the title line, as the expected first item shows.
    const KrUploadList up = ec.BuildEcUploadList(true);
    ASSERT_FALSE(up.empty());
    EXPECT_EQ(up.rows, 6u);
    // For six rows the progress maximum is 16.
    EXPECT_EQ(up.progressMax, 16);
    ASSERT_GE(up.list->size(), 3u);
    // The list begins with the title line and ends with END followed by a lone carriage return as
    // its own item.
    EXPECT_EQ(up.list->front(), "KY-REN\tSER:102345\tERASE\tMain Street");
    EXPECT_EQ(up.list->at(up.list->size() - 2), "END");
    EXPECT_EQ(up.list->back(), "\r");

    KrDataShared sh2;
    KrEntryCodes back{sh2};
    // The upload list, including the trailing "\r" item, parses back just as a download would and
    // keeps every record's relay operations.
    ASSERT_TRUE(back.InterpretEcToKrData(*up.list).ok);
    ASSERT_EQ(back.MaxEcIndex(), 6u);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(back.records()[i].Relays, ec.records()[i].Relays) << i;

    const KrUploadList erase = ec.BuildEcBulkEraseList(true);
    // A bulk erase is only the title line and END: no column titles, no rows and no trailing
    // carriage return.
    EXPECT_EQ(*erase.list, (std::vector<std::string>{"KY-REN\tSER:102345\tERASE\tMain Street", "END"}));
    EXPECT_EQ(erase.progressMax, 3);

    KrDataShared sh3;
    KrEntryCodes empty{sh3};
    // An empty set gives an empty list rather than a title and END with nothing between them.
    EXPECT_TRUE(empty.BuildEcUploadList(true).empty());
    // The record is held, but with bValid false no row is made for it, so the list stays empty.
    TEcData none = rec(ECFUNC_NONE);
    none.bValid = false;
    ASSERT_TRUE(empty.EcAdd(none));
    EXPECT_TRUE(empty.BuildEcUploadList(true).empty());  // no row would be made
}

TEST_F(EcFixture, RecordsAndValidation) {
    TEcData a = rec(ECFUNC_ENTRYCODE, "11");
    a.nAsgRow = 4;
    // In this wrapper, index -1 is accepted and puts the record first. The bare record store
    // refuses -1.
    ASSERT_TRUE(ec.InsertEcIntoKrData(a, -1));
    ASSERT_TRUE(ec.InsertEcIntoKrData(rec(ECFUNC_ENTRYCODE, "22"), -1));
    EXPECT_EQ(ec.records()[0].sSequence, "22");  // a new record goes first
    EXPECT_EQ(ec.IsEcInKrData(a), 1);
    // The probe carries the default nAsgRow, so the 4 shows that the stored record is returned,
    // not the probe.
    EXPECT_EQ(ec.FindEcInKrData(rec(ECFUNC_ENTRYCODE, "11"), false).nAsgRow, 4);
    TEcData absent = rec(ECFUNC_ENTRYCODE, "99");
    absent.nEvent = 6;
    // When nothing matches and true is passed, a default record comes back: its function is
    // ECFUNC_NONE, the probe's nEvent of 6 is kept and the first relay is a pulse.
    const TEcData def = ec.FindEcInKrData(absent, true);
    EXPECT_EQ(def.Func, ECFUNC_NONE);
    EXPECT_EQ(def.nEvent, 6);  // kept by the defaults
    EXPECT_EQ(def.Relays[0].RlOperation, RLOP_PULSE);

    // A nine-character tone, a 21-character name, match 8 and this relay operation each give one
    // hint. The hints come in the order TONE, NAME, MATCH, RELAYS.
    TEcData bad = rec(ECFUNC_ACCESSTONE, "123456789");
    bad.sName = std::string(21, 'x');
    bad.nMatch = 8;
    bad.Relays[0] = relayOp(3, 1, RELAY_A, RLOP_PULSE);
    std::vector<std::string> columns;
    for (const KrFieldHint& h : KrEntryCodes::ValidateEcRecord(bad)) columns.push_back(h.column);
    EXPECT_EQ(columns, (std::vector<std::string>{"TONE", "NAME", "MATCH", "RELAYS"}));
    TEcData good = rec(ECFUNC_ACCESSTONE, "12");
    good.sName = "Zwanzig Zeichen \u00e4\u00f6\u00fc!";  // 20 characters, more bytes
    // The name limit counts characters, not bytes, so this name of twenty characters passes.
    EXPECT_TRUE(KrEntryCodes::ValidateEcRecord(good).empty());

    // "*" is a sequence made of the lone blank character alone, and CountLoneBlankSequences counts
    // it.
    ASSERT_TRUE(ec.EcAdd(rec(ECFUNC_ENTRYCODE, "*")));
    EXPECT_EQ(ec.CountLoneBlankSequences(), 1u);
}

TEST_F(EcFixture, CopyAndPaste) {
    fillGolden();
    FakeClipboard clip;
    // Copies two records, the entry code and the exit release, in that order.
    ASSERT_TRUE(ec.SendEcToClipboard(clip, 1, 2));
    ASSERT_TRUE(clip.text);
    // The clipboard text begins with the title line and CR LF, 37 bytes in all.
    EXPECT_EQ(clip.text->substr(0, 37), "KY-REN\tSER:102345\tERASE\tMain Street\r\n");

    KrDataShared sh2;
    sh2.setSiteName("Other site");
    KrEntryCodes other{sh2};
    ASSERT_TRUE(other.EcAdd(rec(ECFUNC_ALARM)));
    // Position 0 in a set that holds one ALARM record, so the two pasted records end up in front
    // of it.
    const KrPasteResult p = other.PasteEcFromClipboard(clip, 0);
    ASSERT_TRUE(p.ok) << p.message();
    EXPECT_EQ(p.placed, 2u);
    ASSERT_EQ(other.MaxEcIndex(), 3u);
    // Inserted one after the other before the valid record: reverse order.
    EXPECT_EQ(other.records()[0].Func, ECFUNC_EXITRELEASE);
    EXPECT_EQ(other.records()[1].Func, ECFUNC_ENTRYCODE);
    // Pasted records come in with bInsert clear.
    EXPECT_FALSE(other.records()[0].bInsert);
    EXPECT_EQ(sh2.SiteName(), "Other site");  // a paste never changes the title fields
}

}  // namespace

// Incoming numbers: the file byte for byte, damaged files, the capacity of old units on
// both sides of the firmware threshold, the upload list and its parse back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/IncomingNumbers.h"
#include "support/RelayFixtures.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using namespace kr;

using namespace kr::test;

namespace {

// Reference files for these tests sit in the incoming folder under the directory named by
// KR_TEST_DATA_DIR.
const fs::path kFiles = fs::path(KR_TEST_DATA_DIR) / "incoming";

// Makes a valid incoming number with the given phone and answer delay. All other fields keep their
// TIcData defaults.
TIcData number(std::string phone, std::int32_t delay = 0) {
    TIcData r;
    r.bValid = true;
    r.sPhone = std::move(phone);
    r.nAnsDelay = delay;
    return r;
}

struct IcFixture : ::testing::Test {
    KrDataShared shared;
    KrIncomingNumbers ic{shared};

    // Three numbers are added. The owner has two relay operations and a delay of 10, the cleaner
    // has a relay but no delay, and the gate has dial characters "," and "#", a delay of 30 and
    // every field set. golden.txt holds exactly these three rows.
    void fillGolden() {
        shared.setSerialNumber("102345");
        shared.setSiteName("Main Street");
        TIcData owner = number("+441234567890", 10);
        owner.sName = "Owner";
        owner.nMatch = 2;
        owner.nSMSauthLvl = 3;
        owner.nEvent = 4;
        owner.bTimes[0] = owner.bTimes[1] = true;
        owner.DayNight = DAYNIGHT_NOTDAY;
        owner.Relays[0] = relayOp(0, 0, RELAY_A, RLOP_PULSE);
        owner.Relays[1] = relayOp(3, 0, RELAY_B, RLOP_TOGGLE, true);
        TIcData cleaner = number("07700900123", 0);
        cleaner.sName = "Cleaner";
        cleaner.Relays[0] = relayOp(5, 0, RELAY_A, RLOP_PULSE);  // no answer delay: not written
        TIcData gate = number("01234,5#", 30);
        gate.sName = "Gate";
        gate.nMatch = 7;
        gate.nSMSauthLvl = 0;
        gate.nEvent = 15;
        // bTimes[8] is time period 9, the last period.
        gate.bTimes[8] = true;
        gate.DayNight = DAYNIGHT_NIGHT;
        gate.Relays[0] = relayOp(0, 1, RELAY_A, RLOP_LATCH);
        for (const TIcData& r : {owner, cleaner, gate}) ASSERT_TRUE(ic.IcAdd(r));
    }
};

TEST_F(IcFixture, GoldenFileIsWrittenByteForByteAndReadBack) {
    fillGolden();
    // The output file name carries the process id, so parallel test runs do not collide.
    const fs::path out = fs::temp_directory_path() / ("kr_ic_golden_" + std::to_string(::getpid()) + ".txt");
    const KrWriteResult w = ic.WriteIcToFile(out);
    ASSERT_TRUE(w.ok) << w.error.text();
    // Three rows are written, the cleaner's among them, even though its relay operations are left
    // out.
    EXPECT_EQ(w.rows, 3u);
    EXPECT_EQ(readBytes(out), readBytes(kFiles / "golden.txt"));
    fs::remove(out);

    KrDataShared shared2;
    KrIncomingNumbers back{shared2};
    const KrReadResult r = back.ReadIcFromFile(kFiles / "golden.txt");
    ASSERT_TRUE(r.ok) << r.message();
    EXPECT_FALSE(r.hasWarnings()) << r.message();
    ASSERT_EQ(back.MaxIcIndex(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        TIcData want = ic.records()[i];
        if (want.nAnsDelay == 0) ClearRelays(want.Relays, false);  // relays act only with an answer delay
        const TIcData& got = back.records()[i];
        EXPECT_EQ(got.sPhone, want.sPhone);
        EXPECT_EQ(got.sName, want.sName);
        EXPECT_EQ(got.nAnsDelay, want.nAnsDelay);
        EXPECT_EQ(got.nMatch, want.nMatch);
        EXPECT_EQ(got.nSMSauthLvl, want.nSMSauthLvl);
        EXPECT_EQ(got.nEvent, want.nEvent);
        EXPECT_EQ(got.bTimes, want.bTimes);
        EXPECT_EQ(got.DayNight, want.DayNight);
        EXPECT_EQ(got.Relays, want.Relays) << i;
        // Records that have just been read are unmodified.
        EXPECT_FALSE(got.bModified);
    }
}

TEST_F(IcFixture, DamagedFiles) {
    struct Case {
        std::string file;
        bool ok;
        std::size_t records;
        std::vector<std::string> issues;  // parts of the message
    };
    // The fields.txt case shows that a field with no digits is reported along with the value put
    // in its place: 0 for MATCH, 7 for SMSAUTH.
    const std::vector<Case> cases = {
        {"no_title.txt", false, 0, {"no title line"}},
        {"missing.txt", false, 0, {"missing.txt"}},
        {"rejected_row.txt", true, 1, {"line 3: no CLI number"}},
        // "*" alone would be saved as the blank character and vanish on the next read.
        {"cli_without_digits.txt", true, 1, {"line 3: no CLI number", "line 4: no CLI number"}},
        {"too_many_relays.txt", true, 1, {"line 3: field 19 (P7S1RA): more than 16", "field 20 (P7S1RB)"}},
        {"fields.txt", true, 2,
         {"line 3: field 3 (MATCH) \"x\" has no digits; 0 is used", "line 3: field 4 (SMSAUTH) \"x\" has no digits; 7",
          "line 5: field 6 (DELAY) \"none\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        KrDataShared sh;
        KrIncomingNumbers set{sh};
        // One number is held before each read. On failure it must still be there, as the phone
        // check below shows.
        ASSERT_TRUE(set.IcAdd(number("999")));
        const KrReadResult r = set.ReadIcFromFile(kFiles / c.file);
        EXPECT_EQ(r.ok, c.ok) << r.message();
        for (const std::string& part : c.issues) EXPECT_NE(r.message().find(part), std::string::npos) << r.message();
        EXPECT_EQ(set.MaxIcIndex(), c.ok ? c.records : 1u);
        if (!c.ok) {
            EXPECT_EQ(set.records()[0].sPhone, "999");
        }
    }
}

TEST_F(IcFixture, FieldRules) {
    ASSERT_TRUE(ic.ReadIcFromFile(kFiles / "fields.txt").ok);
    ASSERT_EQ(ic.MaxIcIndex(), 2u);
    const TIcData& a = ic.records()[0];
    EXPECT_EQ(a.sPhone, "0123456789");  // dial characters only
    EXPECT_EQ(a.nMatch, 0);
    EXPECT_EQ(a.nSMSauthLvl, 7);
    EXPECT_EQ(a.nEvent, 0);  // 16 is not an alert
    EXPECT_EQ(a.nAnsDelay, 12);
    EXPECT_EQ(a.Relays[0], relayOp(7, 0, RELAY_B, RLOP_LATCH, true));  // the last relay column
    const TIcData& b = ic.records()[1];  // after an end line
    EXPECT_EQ(b.sName, "After end");
    EXPECT_EQ(b.nMatch, 9);  // no range check on reading
    // 7 is also the default SMS authorisation level, as the defaults in RecordsAndValidation show.
    EXPECT_EQ(b.nSMSauthLvl, 7);
    EXPECT_EQ(b.nAnsDelay, 0);

    // The one record read from rejected_row.txt, number 0123, must have every field at its
    // default.
    ASSERT_TRUE(ic.ReadIcFromFile(kFiles / "rejected_row.txt").ok);
    ASSERT_EQ(ic.MaxIcIndex(), 1u);
    const TIcData& r = ic.records()[0];
    EXPECT_EQ(r.sPhone, "0123");
    EXPECT_EQ(r.sName, "");
    EXPECT_EQ(r.nMatch, 0);
    EXPECT_EQ(r.nSMSauthLvl, 7);
    EXPECT_EQ(r.nEvent, 0);
    EXPECT_EQ(r.bTimes, TimePeriods{});
    EXPECT_EQ(CountRelayOps(r.Relays), 0);  // nothing of the rejected row above

    // As with entry codes, a number keeps at most 16 relay operations, and slot 16 stays a default
    // relay.
    ASSERT_TRUE(ic.ReadIcFromFile(kFiles / "too_many_relays.txt").ok);
    EXPECT_EQ(CountRelayOps(ic.records()[0].Relays), 16);
    EXPECT_EQ(ic.records()[0].Relays[16], TKrRelay{});
}

// Each case sets how many numbers are held, the unit's firmware revision and whether the upload
// may be cut to the unit's limit. It then gives the expected status, the number of uploaded rows
// and whether a capacity warning is raised.
TEST_F(IcFixture, CapacityOfTheConnectedUnit) {
    struct Case {
        std::size_t held;
        int revision;
        bool limit;
        IcUploadStatus status;
        std::size_t rows;
        bool warning;
    };
    // Revisions 115 and -1 refuse 901 numbers but take 900. Revision 116 takes 901 and revision
    // 200 takes 1300. With the limit allowed, an old unit gets the first 900, and the warning
    // still stands.
    const std::vector<Case> cases = {
        {901, 115, false, IcUploadStatus::MaxExceeded, 0, true},
        {901, 115, true, IcUploadStatus::Ready, 900, true},
        {901, 116, false, IcUploadStatus::Ready, 901, false},
        {901, -1, false, IcUploadStatus::MaxExceeded, 0, true},  // an unknown revision counts as old
        {900, 115, false, IcUploadStatus::Ready, 900, false},
        {1300, 200, false, IcUploadStatus::Ready, 1300, false},
        {0, 115, false, IcUploadStatus::Empty, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.held << " held, revision " << c.revision << ", limit " << c.limit);
        KrDataShared sh;
        KrIncomingNumbers set{sh};
        // The phones run from 1000 upward and are all different, so the first and last uploaded
        // rows can be identified. A delay of 5 makes each record fully valid.
        for (std::size_t i = 0; i < c.held; ++i) ASSERT_TRUE(set.IcAdd(number(std::to_string(1000 + i), 5)));
        const KrFirmware fw{1, c.revision};
        // exceedsUnitCapacity depends only on the records and the firmware, so the limited case
        // still warns.
        EXPECT_EQ(set.exceedsUnitCapacity(fw), c.warning);
        const IcUpload up = set.BuildIcUploadList(true, fw, c.limit);
        EXPECT_EQ(up.status, c.status);
        EXPECT_EQ(up.upload.rows, c.rows);
        if (c.status != IcUploadStatus::Ready) {
            EXPECT_TRUE(up.upload.empty());
            continue;
        }
        // Two progress steps for each row plus four; for 900 rows that is 1804.
        EXPECT_EQ(up.upload.progressMax, static_cast<int>(2 * c.rows + 4));
        // Title, column titles, the first `rows` records in order, END, CR.
        ASSERT_EQ(up.upload.list->size(), c.rows + 4);
        // Item 2 is the first record row, phone 1000. Item rows+1 is the last; with 900 rows that
        // is item 901, phone 1899.
        EXPECT_EQ(splitFields(up.upload.list->at(2))[0], "1000");
        EXPECT_EQ(splitFields(up.upload.list->at(c.rows + 1))[0], std::to_string(1000 + c.rows - 1));
    }
    EXPECT_EQ(KrIncomingNumbers::capacityConfirmCaption(), "Confirm continue upload with the first 900 incoming numbers");
}

TEST_F(IcFixture, UploadListParsesBackAsTheDownload) {
    fillGolden();
    // Revision 120 is above the old limit, so all three numbers go up with no cut.
    const IcUpload up = ic.BuildIcUploadList(true, KrFirmware{1, 120}, false);
    ASSERT_EQ(up.status, IcUploadStatus::Ready);
    EXPECT_EQ(up.upload.list->back(), "\r");
    EXPECT_EQ(up.upload.list->at(up.upload.list->size() - 2), "END");
    KrDataShared sh2;
    KrIncomingNumbers back{sh2};
    const KrReadResult r = back.InterpretIcToKrData(*up.upload.list);
    ASSERT_TRUE(r.ok) << r.message();
    ASSERT_EQ(back.MaxIcIndex(), 3u);
    EXPECT_EQ(back.records()[0].Relays, ic.records()[0].Relays);
    EXPECT_EQ(back.records()[2].Relays, ic.records()[2].Relays);
    // Parsing the upload list also takes the site name from its title line.
    EXPECT_EQ(sh2.SiteName(), "Main Street");

    const KrUploadList erase = ic.BuildIcBulkEraseList(false);
    // With false the ERASE field is left empty, but the four title fields stay.
    EXPECT_EQ(*erase.list, (std::vector<std::string>{"KY-REN\tSER:102345\t\tMain Street", "END"}));
    EXPECT_EQ(erase.progressMax, 3);
}

TEST_F(IcFixture, RecordsAndValidation) {
    // Index -1 puts the new number first.
    ASSERT_TRUE(ic.InsertIcIntoKrData(number("111"), -1));
    ASSERT_TRUE(ic.InsertIcIntoKrData(number("222"), -1));
    EXPECT_EQ(ic.records()[0].sPhone, "222");  // a new number goes first
    EXPECT_EQ(ic.FindIcInKrData(number("111"), false).sPhone, "111");
    // Defaults for a number that is not held keep the phone but reset the requested delay of 40 to
    // 0. They set SMS authorisation 7 and a pulse as the first relay operation.
    const TIcData def = ic.FindIcInKrData(number("333", 40), true);
    EXPECT_EQ(def.sPhone, "333");
    EXPECT_EQ(def.nAnsDelay, 0);
    EXPECT_EQ(def.nSMSauthLvl, 7);
    EXPECT_EQ(def.Relays[0].RlOperation, RLOP_PULSE);
    // An index beyond the two held records gives a record whose first relay is RLOP_NONE, unlike
    // the pulse in the defaults of a missed find.
    EXPECT_EQ(ic.GetIcDataFromIdx(5, true).Relays[0].RlOperation, RLOP_NONE);

    TIcData rec = number("123", 5);
    rec.Relays[0] = relayOp(1, 0, RELAY_A, RLOP_PULSE);
    rec.Relays[1] = relayOp(2, 0, RELAY_A, RLOP_LATCH);
    rec.Relays[2] = relayOp(3, 0, RELAY_B, RLOP_TOGGLE);
    // Removing operation 1 moves the later ones down a slot and marks the result modified.
    const TIcData less = KrIncomingNumbers::IcDeleteRlyOp(rec, 1);
    EXPECT_TRUE(less.bModified);
    EXPECT_EQ(KrIncomingNumbers::CountRelayOpsInIcData(less), 2);
    EXPECT_EQ(less.Relays[1], relayOp(3, 0, RELAY_B, RLOP_TOGGLE));

    struct Case {
        TIcData r;
        std::vector<std::string> columns;
    };
    // A letter in the CLI, delay 301, match 8, SMS authorisation -1 and alert 16 each give one
    // hint, in column order.
    TIcData bad = number("12a3", 301);
    bad.nMatch = 8;
    bad.nSMSauthLvl = -1;
    bad.nEvent = 16;
    TIcData quiet = number("123", 0);
    quiet.Relays[0] = relayOp(0, 0, RELAY_A, RLOP_PULSE);
    TIcData hidden = number("123", 5);
    hidden.Relays[0] = relayOp(6, 1, RELAY_A, RLOP_PULSE);
    // A delay of 300 passes while 301 does not. An empty CLI is flagged, and so is this relay
    // operation.
    const std::vector<Case> cases = {
        {number("0123", 300), {}},
        {number("", 0), {"CLI"}},
        {bad, {"CLI", "DELAY", "MATCH", "SMSAUTH", "ALERT"}},
        {quiet, {"DELAY"}},  // relays without an answer delay are not saved (a warning)
        {hidden, {"RELAYS"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        for (const KrFieldHint& h : KrIncomingNumbers::ValidateIcRecord(c.r)) got.push_back(h.column);
        EXPECT_EQ(got, c.columns) << c.r.sPhone;
    }
}

TEST_F(IcFixture, CopyAndPaste) {
    fillGolden();
    FakeClipboard clip;
    // Copies only the first record, the owner.
    ASSERT_TRUE(ic.SendIcToClipboard(clip, 0, 0));
    KrDataShared sh2;
    KrIncomingNumbers other{sh2};
    // Pasting with position -2 into an empty set puts the one record at index 0, relays and all.
    const KrPasteResult p = other.PasteIcFromClipboard(clip, -2);
    ASSERT_TRUE(p.ok) << p.message();
    ASSERT_EQ(other.MaxIcIndex(), 1u);
    EXPECT_EQ(other.records()[0].sPhone, "+441234567890");
    EXPECT_EQ(other.records()[0].Relays, ic.records()[0].Relays);
    // The paste leaves the site name empty, so the clipboard's title fields are not taken over.
    EXPECT_EQ(sh2.SiteName(), "");

    FakeClipboard none;
    // An empty clipboard makes the paste fail.
    EXPECT_FALSE(other.PasteIcFromClipboard(none, -2).ok);
}

}  // namespace

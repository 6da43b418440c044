// The settings conversions the dialogs and pages use, and each dialog's round trip from the
// record to its fields and back.
#include <gtest/gtest.h>

#include "data/settings/SettingsIo.h"
#include "shell/SettingsConv.h"
#include "shell/SettingsForms.h"

namespace kr::test {
namespace {

using namespace kr::shell;
using data::TKyRen;

// Each row gives day, hour and minute texts and the total minutes expected. Days are clamped to
// kMaxRunDays.
TEST(SettingsConv, DaysHoursMinutesBothWays) {
    const struct {
        const char *d, *h, *m;
        int minutes;
    } toMinutes[] = {
        {"7", "0", "0", 10080},
        {"1", "25", "75", 2879},  // hours and minutes clamped, not carried
        {"-3", "2", "5", 125},    // negative days are 0
        {"x", "1", "", 60},       // not a number is 0
        {"99999999999999", "23", "59", kMaxRunDays * 1440 + 23 * 60 + 59},  // never overflows
    };
    // The streamed texts name the failing row.
    for (const auto& c : toMinutes) EXPECT_EQ(DaysHoursMinsToMinutes(c.d, c.h, c.m), c.minutes) << c.d << "/" << c.h << "/" << c.m;
    // Going back, minutes split into whole days, then hours under 24, then minutes under 60: 2879
    // is 1 day, 23 hours, 59 minutes.
    EXPECT_EQ(MinutesToDaysHoursMins(10080), (DaysHoursMins{"7", "0", "0"}));
    EXPECT_EQ(MinutesToDaysHoursMins(2879), (DaysHoursMins{"1", "23", "59"}));
    EXPECT_EQ(MinutesToDaysHoursMins(-5), (DaysHoursMins{"0", "0", "0"}));
    // The largest accepted total survives a round trip, so the days clamp agrees in both
    // directions.
    const int top = DaysHoursMinsToMinutes("99999999999999", "23", "59");
    const DaysHoursMins back = MinutesToDaysHoursMins(top);
    EXPECT_EQ(DaysHoursMinsToMinutes(back.days, back.hours, back.mins), top);
}

// Blink times below 20 or above 32000, non-numbers and overflowing texts all fall back to 35. 2x5
// gives 25, while 1x5 gives the fallback.
TEST(SettingsConv, BlinkTimesSocketTimeoutAndSliders) {
    const struct {
        const char* text;
        int ms;
    } blink[] = {{"10", 35}, {"40000", 35}, {"abc", 35}, {"20", 20}, {"32000", 32000}, {"99999999999", 35}, {"1x5", 35}, {"2x5", 25}};
    for (const auto& c : blink) EXPECT_EQ(GetIndLEDBlinkTime(c.text), c.ms) << c.text;

    // The socket timeout text is read times 100. Empty, zero and overflowing texts give 3000, and
    // large values stop at 32000.
    EXPECT_EQ(socketTimeoutFromText("45"), 4500);
    EXPECT_EQ(socketTimeoutFromText(""), 3000);
    EXPECT_EQ(socketTimeoutFromText("0"), 3000);
    EXPECT_EQ(socketTimeoutFromText("99999999999"), 3000);
    EXPECT_EQ(socketTimeoutFromText("500"), 32000);
    EXPECT_EQ(socketTimeoutText(4500), "45");

    // The DTMF slider and the stored duration convert both ways: 150 is position 2.
    EXPECT_EQ(dtmfSliderPos(150), 2);
    EXPECT_EQ(dtmfFromSlider(2), 150);
    EXPECT_EQ(dtmfSliderPos(0), 0);  // an odd stored value never gives a negative position
    EXPECT_EQ(dialCompleteSliderPos(1500), 2);
    EXPECT_EQ(answerDelaySliderPos(700), 7);
    // The answer-delay slider never goes below position 1, even for a stored 0.
    EXPECT_EQ(answerDelaySliderPos(0), 1);
    // A digit string too long to fit yields no number rather than a wrapped one.
    EXPECT_EQ(digitsNumber("99999999999"), std::nullopt);
    // Digits are picked out of mixed text, so port 80a reads as 80.
    EXPECT_EQ(digitsOr("port 80a", 1), 80);
}

// The context gives the document folder, the program folder and a callback with a fixed result, so
// defaultKyRen builds the same record on every call.
data::SettingsContext context() { return {"/home/u/Docs", "/usr/bin", [] { return 45000.5; }}; }

// A record with every dialog field off its default, in range.
TKyRen editedRecord() {
    // The record starts from the defaults, and each dialog's fields are then moved to another
    // in-range value.
    TKyRen k = data::defaultKyRen(context());
    k.bKRcommShowSplash = !k.bKRcommShowSplash;
    k.nSavedAppTheme = 1;
    k.bKrOptionUploadAll = k.bKrCommSMSshowOnly = k.bKrCommStripPastedPhoneNo = true;
    k.sKrCommCharsToStrip = "-() ";
    k.nKRcommUpDnDelayTime = 120;
    k.nKRcommIFaceDTMFtoneDur[1] = 200;
    k.nKRcommIFaceDialCompleteTime[1] = 2000;
    k.nKRcommIFaceWaitAnsTime[1] = 1300;
    k.bKRcommIFaceMdmLineSpeedCap[1] = true;
    k.nKRcommIFaceMdmGSMtype[2] = 1;
    k.nKRcommIFaceMdmVolume[2] = 77;
    k.sKRcommCfgFileCPsuffix = "cp";
    k.sKRcommCfgFileTPextension = "dat";
    k.sKRcommCfgFileLoneBlankChar = "#";
    k.bKRcommCfgFileJournalingUse = true;
    k.sKRcommCfgFileJNsubFolder = "Notes";
    k.sKRmanGpsIFacePort = "/dev/ttyUSB3";
    k.nKRmanGpsIFaceBaud = 9;
    k.bKRmanGpsAlwaysUse = true;
    k.nKRmanGpsUseWithinPCmins = 4;
    k.nKRmanAudioAttentionTimeEvery = 11;
    k.nKRcommFmtKrfsPartNum = 3;
    k.sKRcommFmtKrfsPartName = "Pictures";
    k.nKRcommPrintPrevWidth = 640;
    return k;
}

// Both the default and the edited record go through every dialog's fill and collect. The result
// must match the input apart from the single base path.
TEST(SettingsForms, EveryDialogRoundTripsTheRecord) {
    for (const TKyRen& k : {data::defaultKyRen(context()), editedRecord()}) {
        TKyRen out = k;
        AppDialogToSettings(SettingsToAppDialog(k), out);
        ModemDialogToSettings(SettingsToModemDialog(k), out);
        std::vector<std::string> bases = {"/srv/sites", "/home/u/Sites"}, basesOut;
        // An empty error means the files dialog accepted its fields. The base folder list comes
        // back through basesOut.
        ASSERT_EQ(FilesDialogToSettings(SettingsToFilesDialog(k, bases), out, basesOut).error, "");
        ManufacturingDialogToSettings(SettingsToManufacturingDialog(k), out);
        KrfsFormatDialogToSettings(SettingsToKrfsFormatDialog(k), out);
        PrintPreviewToSettings(SettingsToPrintPreview(k), out);
        TKyRen want = k;
        want.sKRcommCfgFileBasePath.clear();  // the files dialog retires the single base folder
        EXPECT_TRUE(out == want);
        EXPECT_EQ(basesOut, bases);
    }
}

TEST(SettingsForms, CollectingRefusesOrMendsBadValues) {
    TKyRen k = data::defaultKyRen(context());
    // Saved and current theme both start at 0, so a later difference can only come from the
    // dialog.
    k.nSavedAppTheme = k.nCurrentAppTheme = 0;
    // The pending theme is shown, so confirming twice keeps it; the restart note is due.
    AppDialogFields app = SettingsToAppDialog(k);
    app.theme = 1;
    app.upDnDelay = "abc";
    EXPECT_TRUE(AppDialogToSettings(app, k));
    // A non-numeric delay is mended to 40 rather than refused, so collecting still succeeds.
    EXPECT_EQ(k.nKRcommUpDnDelayTime, 40);
    EXPECT_TRUE(AppDialogToSettings(SettingsToAppDialog(k), k));
    EXPECT_EQ(k.nSavedAppTheme, 1);
    // Collecting changes only the saved theme. The current theme stays until a restart.
    EXPECT_EQ(k.nCurrentAppTheme, 0);

    // Out-of-range lists show their default, never -1.
    k.nKRmanGpsIFaceBaud = 42;
    k.nKRcommIFaceMdmGSMtype[2] = -1;
    // A baud index of 42 shows entry 5, and a GSM type of -1 shows entry 0.
    EXPECT_EQ(SettingsToManufacturingDialog(k).gpsBaud, 5);
    EXPECT_EQ(SettingsToModemDialog(k).modemType, 0);

    // The four format fields are part number, name, pages and directory entries. Zero, blank,
    // non-numeric and empty texts each take their default.
    KrfsFormatDialogToSettings({"0", "  ", "x", ""}, k);
    EXPECT_EQ(k.nKRcommFmtKrfsPartNum, 1);
    EXPECT_EQ(k.sKRcommFmtKrfsPartName, "General");
    EXPECT_EQ(k.nKRcommFmtKrfsPartPages, 8000);
    EXPECT_EQ(k.nKRcommFmtKrfsPartDirEnts, 512);

    std::vector<std::string> bases = {"/srv/sites"};
    FilesDialogFields f = SettingsToFilesDialog(k, bases);
    f.suffix[FDM_IC] = "";  // empty takes the default at once
    // Blank lines are dropped and surrounding spaces trimmed, leaving two folders.
    f.basePaths = "\n /a \n\n/b\n";
    ASSERT_EQ(FilesDialogToSettings(f, k, bases).error, "");
    EXPECT_EQ(k.sKRcommCfgFileICsuffix, "i");
    EXPECT_EQ(bases, (std::vector<std::string>{"/a", "/b"}));

    // The snapshot shows that every refused collect below leaves both the record and the folder
    // list untouched.
    const TKyRen before = k;
    // Each bad suffix would make one member's file name equal another's, so the files dialog must
    // refuse it.
    for (auto bad : {std::pair<int, std::string>{FDM_TP, "T"}, {FDM_CN, "log"}}) {
        FilesDialogFields g = SettingsToFilesDialog(k, bases);
        g.suffix[static_cast<std::size_t>(bad.first)] = bad.second;  // same file name as another member
        EXPECT_NE(FilesDialogToSettings(g, k, bases).error, "") << bad.second;
    }
    FilesDialogFields root = SettingsToFilesDialog(k, bases);
    // A list containing the root folder is refused as a whole, even though /srv alone would be
    // accepted.
    root.basePaths = "/srv\n/\n";
    EXPECT_NE(FilesDialogToSettings(root, k, bases).error, "");
    EXPECT_TRUE(k == before);
    EXPECT_EQ(bases, (std::vector<std::string>{"/a", "/b"}));
}

}  // namespace
}  // namespace kr::test

/*
 * Pairs of functions, one pair per settings dialog: each SettingsTo… fills a plain field struct
 * from the TKyRen record, and each …ToSettings writes the fields back. Stored list indexes are
 * forced into range through listIndexOr, and texts are parsed through the SettingsConv helpers,
 * each with a fixed fallback. The files dialog alone can refuse: it collects into a copy, checks
 * file-name clashes and base folders, and replaces the record and the folder list only when every
 * check passes.
 */
#include "shell/SettingsForms.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "data/DataText.h"
#include "data/KrDataFileSet.h"
#include "shell/DataSets.h"
#include "shell/FileSet.h"
#include "shell/SettingsConv.h"

namespace kr::shell {

namespace {
// These index the per-method arrays in the record: the modem dialog's timing and line options live
// in the line-modem slot, while its modem type and volume live in the GSM slot.
constexpr int kMethodModem = data::COMMMETHOD_LINEMODEM;
constexpr int kMethodGsm = data::COMMMETHOD_GSMMODEM;

// The members the files dialog edits, in its order (FilesDialogMember); their suffix and
// extension fields are in the data-set table.
constexpr DataSetId kDialogMembers[kFilesDialogMembers] = {DataSetId::CallPoints,  DataSetId::IncomingNumbers,
                                                           DataSetId::EntryCodes,  DataSetId::TimePeriods,
                                                           DataSetId::Connection,  DataSetId::ActivityLog};

// Strips spaces, tabs and carriage returns at both ends; an all-blank text gives "", so " ab\r"
// becomes "ab". Once b is found, find_last_not_of cannot be npos.
std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

}  // namespace

// ---- application ----

AppDialogFields SettingsToAppDialog(const TKyRen& k) {
    AppDialogFields f;
    f.showSplash = k.bKRcommShowSplash;
    // The list has two entries, so a stored theme outside 0..1 shows as 0.
    f.theme = listIndexOr(k.nSavedAppTheme, 2, 0);
    f.uploadAll = k.bKrOptionUploadAll;
    f.downloadAll = k.bKrOptionDownloadAll;
    f.terminalDebug = k.bKrCommTerminalDebug;
    f.smsShowOnly = k.bKrCommSMSshowOnly;
    f.httpTest = k.bKrCommMethodServerHTTPtest;
    f.stripPasted = k.bKrCommStripPastedPhoneNo;
    // Cut to 20 characters in both directions, so a longer stored text never reaches the edit and
    // is shortened on the next OK.
    f.charsToStrip = k.sKrCommCharsToStrip.substr(0, 20);
    f.upDnDelay = std::to_string(k.nKRcommUpDnDelayTime);
    f.loginBeep = k.bKrCommServerLoginBeep;
    return f;
}

bool AppDialogToSettings(const AppDialogFields& f, TKyRen& k) {
    k.bKRcommShowSplash = f.showSplash;
    k.nSavedAppTheme = listIndexOr(f.theme, 2, 0);
    k.bKrOptionUploadAll = f.uploadAll;
    k.bKrOptionDownloadAll = f.downloadAll;
    k.bKrCommTerminalDebug = f.terminalDebug;
    k.bKrCommSMSshowOnly = f.smsShowOnly;
    k.bKrCommMethodServerHTTPtest = f.httpTest;
    k.bKrCommStripPastedPhoneNo = f.stripPasted;
    k.sKrCommCharsToStrip = f.charsToStrip.substr(0, 20);
    // Texts longer than 3 characters are refused before parsing, so "1000" or " 40 " gives 40;
    // "-5" parses but fails the >= 0 test and also gives 40.
    const std::optional<int> delay = f.upDnDelay.size() <= 3 ? wholeNumber(f.upDnDelay) : std::nullopt;
    k.nKRcommUpDnDelayTime = delay && *delay >= 0 ? *delay : 40;
    k.bKrCommServerLoginBeep = f.loginBeep;
    // Compares the newly saved choice with the theme in force: with 0 in force, choosing 1 gives
    // true, and choosing 0 again afterwards gives false.
    return k.nSavedAppTheme != k.nCurrentAppTheme;
}

// ---- modem ----

ModemDialogFields SettingsToModemDialog(const TKyRen& k) {
    ModemDialogFields f;
    // Stored times map to positions by whole steps: 150 ms gives (150-50)/50 = 2, and 175 ms also
    // gives 2, so a later OK stores 150 for it.
    f.dtmfPos = dtmfSliderPos(k.nKRcommIFaceDTMFtoneDur[kMethodModem]);
    f.dtmfAll = k.bKRcommIFaceDTMFtoneDurAll[kMethodModem];
    f.dialCompletePos = dialCompleteSliderPos(k.nKRcommIFaceDialCompleteTime[kMethodModem]);
    f.answerDelayPos = answerDelaySliderPos(k.nKRcommIFaceWaitAnsTime[kMethodModem]);
    f.lineSpeedCap = k.bKRcommIFaceMdmLineSpeedCap[kMethodModem];
    f.disableErrorCorrect = k.bKRcommIFaceMdmDisableErrorCorrect[kMethodModem];
    // Type and volume come from the GSM slot, unlike the timing fields above; the volume is
    // clamped to 0..100 when shown and again when saved.
    f.modemType = listIndexOr(k.nKRcommIFaceMdmGSMtype[kMethodGsm], 2, 0);
    f.volume = std::clamp(k.nKRcommIFaceMdmVolume[kMethodGsm], 0, 100);
    f.smsReconfig = k.bKrCommSMSreconfig;
    return f;
}

void ModemDialogToSettings(const ModemDialogFields& f, TKyRen& k) {
    k.nKRcommIFaceDTMFtoneDur[kMethodModem] = dtmfFromSlider(f.dtmfPos);
    k.bKRcommIFaceDTMFtoneDurAll[kMethodModem] = f.dtmfAll;
    k.nKRcommIFaceDialCompleteTime[kMethodModem] = dialCompleteFromSlider(f.dialCompletePos);
    // An answer delay of 250 ticks shows as position 2 and is saved back as 200, as each position
    // is a whole 100.
    k.nKRcommIFaceWaitAnsTime[kMethodModem] = answerDelayFromSlider(f.answerDelayPos);
    k.bKRcommIFaceMdmLineSpeedCap[kMethodModem] = f.lineSpeedCap;
    k.bKRcommIFaceMdmDisableErrorCorrect[kMethodModem] = f.disableErrorCorrect;
    k.nKRcommIFaceMdmGSMtype[kMethodGsm] = listIndexOr(f.modemType, 2, 0);
    k.nKRcommIFaceMdmVolume[kMethodGsm] = std::clamp(f.volume, 0, 100);
    k.bKrCommSMSreconfig = f.smsReconfig;
}

// ---- files ----

FilesDialogFields SettingsToFilesDialog(const TKyRen& k, const std::vector<std::string>& basePaths) {
    FilesDialogFields f;
    f.loginRemember = k.bKRcommCfgLoginRemember;
    f.storeLogins = k.bKRcommCfgFileStoreLogins;
    f.clearNoCn = k.bKRcommCfgFileClearNoCn;
    f.hidePasscode = k.bKRcommCfgFileHidePasscode;
    // The suffix and extension fields are reached through pointer-to-member entries in each data
    // set's descriptor, so the dialog's order comes from kDialogMembers while the record fields
    // come from the data-set table.
    for (int i = 0; i < kFilesDialogMembers; ++i) {
        const DataSetDesc& m = dataSet(kDialogMembers[i]);
        f.suffix[static_cast<std::size_t>(i)] = k.*m.suffixSetting;
        f.extension[static_cast<std::size_t>(i)] = k.*m.extensionSetting;
    }
    f.openBaseIsLogin = k.bKRcommCfgFileOpenBaseIsLogin;
    f.saveLoginAsBase = k.bKRcommCfgFileSaveLoginAsBase;
    f.termEsave71 = k.bKRcommCfgTermEsave71;
    f.loneBlankChar = k.sKRcommCfgFileLoneBlankChar.substr(0, 1);
    f.verifyLocal = k.sKRcommVerifyTempSaveLocal;
    f.verifyRemote = k.sKRcommVerifyTempSaveRemote;
    f.toolPath = k.sKRcommCompareToolPathFile;
    f.toolSwitches = k.sKRcommCompareToolSwitches;
    // Every folder is followed by a newline, so a non-empty list yields text ending in a newline
    // and an empty list yields "".
    for (const std::string& p : basePaths) f.basePaths += p + "\n";
    f.basePathUse = k.bKRcommCfgFileBasePathUse;
    f.journalingUse = k.bKRcommCfgFileJournalingUse;
    f.jnSubFolder = k.sKRcommCfgFileJNsubFolder;
    f.jnSuffix = k.sKRcommCfgFileJNsuffix;
    f.jnExtension = k.sKRcommCfgFileJNextension;
    return f;
}

FilesDialogResult FilesDialogToSettings(const FilesDialogFields& f, TKyRen& k, std::vector<std::string>& basePaths) {
    // Every change goes into n first; k is overwritten only by the move at the end, so any early
    // return leaves the caller's record as it was.
    TKyRen n = k;
    n.bKRcommCfgLoginRemember = f.loginRemember;
    n.bKRcommCfgFileStoreLogins = f.storeLogins;
    n.bKRcommCfgFileClearNoCn = f.clearNoCn;
    n.bKRcommCfgFileHidePasscode = f.hidePasscode;
    // An empty suffix or extension is the default from now on, not only from the next start.
    const KrFileSetNames defaults;
    for (int i = 0; i < kFilesDialogMembers; ++i) {
        const DataSetDesc& m = dataSet(kDialogMembers[i]);
        const std::string s = trimmed(f.suffix[static_cast<std::size_t>(i)]);
        const std::string e = trimmed(f.extension[static_cast<std::size_t>(i)]);
        // A blank or whitespace-only edit takes the default name at once; otherwise the trimmed
        // text is stored.
        n.*m.suffixSetting = s.empty() ? defaults.suffixOf(m.id) : s;
        n.*m.extensionSetting = e.empty() ? defaults.extensionOf(m.id) : e;
    }
    n.bKRcommCfgFileOpenBaseIsLogin = f.openBaseIsLogin;
    n.bKRcommCfgFileSaveLoginAsBase = f.saveLoginAsBase;
    n.bKRcommCfgTermEsave71 = f.termEsave71;
    n.sKRcommCfgFileLoneBlankChar = f.loneBlankChar.substr(0, 1);
    n.sKRcommVerifyTempSaveLocal = f.verifyLocal;
    n.sKRcommVerifyTempSaveRemote = f.verifyRemote;
    n.sKRcommCompareToolPathFile = f.toolPath;
    n.sKRcommCompareToolSwitches = f.toolSwitches;
    // Cleared on every OK, whatever the old value was.
    n.sKRcommCfgFileBasePath.clear();  // the older single base folder lives in the list now
    n.bKRcommCfgFileBasePathUse = f.basePathUse;
    n.bKRcommCfgFileJournalingUse = f.journalingUse;
    n.sKRcommCfgFileJNsubFolder = trimmed(f.jnSubFolder);
    n.sKRcommCfgFileJNsuffix = trimmed(f.jnSuffix).empty() ? defaults.suffixOf(DataSetId::Journal)
                                                            : trimmed(f.jnSuffix);
    n.sKRcommCfgFileJNextension = trimmed(f.jnExtension).empty() ? defaults.extensionOf(DataSetId::Journal)
                                                                  : trimmed(f.jnExtension);

    // Two members with one file name would overwrite each other's file in a Save All.
    const KrFileSetNames names = fileSetNames(n);
    // Checks every pair of data sets by index, cast to DataSetId, comparing case-insensitively:
    // suffix "_cp" with extension "TXT" clashes with "_CP" and "txt". The first clashing pair
    // found refuses the dialog with its two names.
    for (std::size_t a = 0; a < kFileSetMembers; ++a)
        for (std::size_t b = a + 1; b < kFileSetMembers; ++b) {
            const auto ma = static_cast<DataSetId>(a), mb = static_cast<DataSetId>(b);
            if (upperAscii(names.suffixOf(ma)) == upperAscii(names.suffixOf(mb)) &&
                upperAscii(names.extensionOf(ma)) == upperAscii(names.extensionOf(mb)))
                return {std::string(dataSet(ma).settingsName) + " and " + dataSet(mb).settingsName +
                            " files would have the same name: give each its own suffix or extension.",
                        false};
        }

    std::vector<std::string> paths;
    std::istringstream lines(f.basePaths);
    // Reading stops once 15 folders are kept; blank lines are skipped and do not count, and lines
    // past the fifteenth are never checked.
    for (std::string line; std::getline(lines, line) && paths.size() < 15;) {
        line = trimmed(line);
        if (line.empty()) continue;
        const std::filesystem::path p(line);
        // A path that is only a root, such as "/", is refused, and one such line refuses the whole
        // dialog; "/data" has a relative part and is kept.
        if (p.has_root_path() && p.relative_path().empty())
            return {"\"" + line + "\" cannot be a base folder: files are never written at the filesystem root.",
                    false};
        paths.push_back(line);
    }
    FilesDialogResult r;
    // Compared against k before k is replaced, so this must run before the move below.
    r.journalingChanged = n.bKRcommCfgFileJournalingUse != k.bKRcommCfgFileJournalingUse ||
                          n.sKRcommCfgFileJNsubFolder != k.sKRcommCfgFileJNsubFolder ||
                          n.sKRcommCfgFileJNsuffix != k.sKRcommCfgFileJNsuffix ||
                          n.sKRcommCfgFileJNextension != k.sKRcommCfgFileJNextension;
    k = std::move(n);
    basePaths = std::move(paths);
    return r;
}

// ---- manufacturing ----

ManufacturingDialogFields SettingsToManufacturingDialog(const TKyRen& k) {
    ManufacturingDialogFields f;
    f.gpsPort = k.sKRmanGpsIFacePort;
    // Fallbacks for out-of-range stored indexes: baud 5 is "9600" and data bits 3 is "8" in the
    // shared caption lists.
    f.gpsBaud = listIndexOr(k.nKRmanGpsIFaceBaud, 10, 5);
    f.gpsParity = listIndexOr(k.nKRmanGpsIFaceParity, 5, 0);
    f.gpsData = listIndexOr(k.nKRmanGpsIFaceData, 4, 3);
    f.gpsStop = listIndexOr(k.nKRmanGpsIFaceStop, 3, 0);
    f.useTimeDate = k.bKRmanGpsUseTimeDate;
    f.utcToLocal = k.bKRmanGpsUTCtoBST;
    f.alwaysUse = k.bKRmanGpsAlwaysUse;
    f.withinMins = std::to_string(k.nKRmanGpsUseWithinPCmins);
    f.setPcTime = k.bKRmanGpsSetPCtime;
    f.latencySecs = std::to_string(k.nKRmanTimeSetLatencySecs);
    f.stepEfile = k.bKRmanStepsEfile;
    f.stepRunFile = k.bKRmanStepsPrgRunFile;
    f.stepSerial = k.bKRmanStepsSetSerial;
    f.stepTimeDate = k.bKRmanSetTimeDate;
    f.debugExtCmd = k.bKRmanDebugExtCmd;
    f.audioPass = k.bKRmanAudioPass;
    f.audioFail = k.bKRmanAudioFail;
    f.audioAttention = k.bKRmanAudioAttention;
    f.attentionStart = std::to_string(k.nKRmanAudioAttentionTimeStart);
    f.attentionEvery = std::to_string(k.nKRmanAudioAttentionTimeEvery);
    f.testDinRelay = k.bKRmanTestDINrelay;
    return f;
}

void ManufacturingDialogToSettings(const ManufacturingDialogFields& f, TKyRen& k) {
    // The port name is trimmed, but an empty text is stored as empty.
    k.sKRmanGpsIFacePort = trimmed(f.gpsPort);
    k.nKRmanGpsIFaceBaud = listIndexOr(f.gpsBaud, 10, 5);
    k.nKRmanGpsIFaceParity = listIndexOr(f.gpsParity, 5, 0);
    k.nKRmanGpsIFaceData = listIndexOr(f.gpsData, 4, 3);
    k.nKRmanGpsIFaceStop = listIndexOr(f.gpsStop, 3, 0);
    k.bKRmanGpsUseTimeDate = f.useTimeDate;
    k.bKRmanGpsUTCtoBST = f.utcToLocal;
    k.bKRmanGpsAlwaysUse = f.alwaysUse;
    // wholeNumber accepts an optional sign and surrounding blanks, so "-3" is stored as -3; only a
    // non-number or overflow falls back to 10.
    k.nKRmanGpsUseWithinPCmins = wholeNumber(f.withinMins).value_or(10);
    k.bKRmanGpsSetPCtime = f.setPcTime;
    k.nKRmanTimeSetLatencySecs = wholeNumber(f.latencySecs).value_or(1);
    k.bKRmanStepsEfile = f.stepEfile;
    k.bKRmanStepsPrgRunFile = f.stepRunFile;
    k.bKRmanStepsSetSerial = f.stepSerial;
    k.bKRmanSetTimeDate = f.stepTimeDate;
    k.bKRmanDebugExtCmd = f.debugExtCmd;
    k.bKRmanAudioPass = f.audioPass;
    k.bKRmanAudioFail = f.audioFail;
    k.bKRmanAudioAttention = f.audioAttention;
    k.nKRmanAudioAttentionTimeStart = wholeNumber(f.attentionStart).value_or(20);
    k.nKRmanAudioAttentionTimeEvery = wholeNumber(f.attentionEvery).value_or(7);
    k.bKRmanTestDINrelay = f.testDinRelay;
}

// ---- format krfs partition ----

KrfsFormatFields SettingsToKrfsFormatDialog(const TKyRen& k) {
    return {std::to_string(k.nKRcommFmtKrfsPartNum), k.sKRcommFmtKrfsPartName, std::to_string(k.nKRcommFmtKrfsPartPages),
            std::to_string(k.nKRcommFmtKrfsPartDirEnts)};
}

void KrfsFormatDialogToSettings(const KrfsFormatFields& f, TKyRen& k) {
    // digitsOr keeps only the digits, so "p3" gives 3 and "-2" gives 2; no digits or 0 both end as
    // 1 through the max.
    k.nKRcommFmtKrfsPartNum = std::max(digitsOr(f.partNum, 1), 1);
    // Only a blank name is replaced; any other name is stored untrimmed, blanks included.
    k.sKRcommFmtKrfsPartName = trimmed(f.partName).empty() ? "General" : f.partName;
    // Pages and directory entries take any digit number, 0 included, with no lower bound.
    k.nKRcommFmtKrfsPartPages = digitsOr(f.pages, 8000);
    k.nKRcommFmtKrfsPartDirEnts = digitsOr(f.dirEntries, 512);
}

// ---- print preview ----

PrintPreviewGeometry SettingsToPrintPreview(const TKyRen& k) {
    return {k.nKRcommPrintPrevLeft, k.nKRcommPrintPrevTop, k.nKRcommPrintPrevWidth, k.nKRcommPrintPrevHeight};
}

void PrintPreviewToSettings(const PrintPreviewGeometry& g, TKyRen& k) {
    k.nKRcommPrintPrevLeft = g.left;
    k.nKRcommPrintPrevTop = g.top;
    // Negative sizes are stored as 0, while left and top are stored as given, negatives included.
    k.nKRcommPrintPrevWidth = std::max(g.width, 0);
    k.nKRcommPrintPrevHeight = std::max(g.height, 0);
}

}  // namespace kr::shell

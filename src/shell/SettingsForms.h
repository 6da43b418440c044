#pragma once
// What each settings dialog shows, as plain values (texts, list indexes, ticks, slider
// positions), and the two conversions between it and the settings record. A dialog is
// filled from the record every time it opens; OK collects into a copy of the record that
// then replaces the program's, Cancel changes nothing. Only the dialog's own fields are
// collected; every other field of the copy stays as it was.
#include <array>
#include <string>
#include <vector>

#include "data/settings/KyRen.h"

namespace kr::shell {

using data::TKyRen;

// ---- "Configure application" ----
struct AppDialogFields {
    bool showSplash = false;
    int theme = 0;  // 0 "Classic theme", 1 "DarRen theme"
    bool uploadAll = false, downloadAll = false, terminalDebug = false, smsShowOnly = false, httpTest = false;
    bool stripPasted = false;
    std::string charsToStrip;  // at most 20 characters
    std::string upDnDelay;     // seconds, at most 3 digits; not a number gives 40
    bool loginBeep = false;
    bool operator==(const AppDialogFields&) const = default;
};
// The theme shown is the one chosen last (it applies from the next start), so confirming
// the dialog again never reverts a pending choice.
AppDialogFields SettingsToAppDialog(const TKyRen& k);
// True when the chosen theme differs from the one in force (the restart message is due).
bool AppDialogToSettings(const AppDialogFields& f, TKyRen& k);

// ---- "Configure modem" ----
struct ModemDialogFields {
    int dtmfPos = 0, dialCompletePos = 0, answerDelayPos = 1;
    bool dtmfAll = false, lineSpeedCap = false, disableErrorCorrect = false;
    int modemType = 0;  // 0 "Generic", 1 "SIM800": the volume is shown only for SIM800
    int volume = 0;     // 0..100
    bool smsReconfig = false;
    bool operator==(const ModemDialogFields&) const = default;
};
ModemDialogFields SettingsToModemDialog(const TKyRen& k);
void ModemDialogToSettings(const ModemDialogFields& f, TKyRen& k);

// ---- "Configure files" ----
// The members with an edit of their own, in the dialog's order.
enum FilesDialogMember : int { FDM_CP, FDM_IC, FDM_AT, FDM_TP, FDM_CN, FDM_LOG, kFilesDialogMembers };
inline constexpr const char* kFilesDialogMemberLabels[kFilesDialogMembers] = {
    "Call points: SERIALNUM",   "Incoming calls: SERIALNUM",    "Relay operations: SERIALNUM",
    "Time periods: SERIALNUM", "Connect and login: SERIALNUM", "Activity log: SERIALNUM"};

struct FilesDialogFields {
    bool loginRemember = false, storeLogins = false, clearNoCn = false, hidePasscode = false;
    std::array<std::string, kFilesDialogMembers> suffix, extension;
    bool openBaseIsLogin = false, saveLoginAsBase = false, termEsave71 = false;
    std::string loneBlankChar;  // one character
    std::string verifyLocal, verifyRemote, toolPath, toolSwitches;
    std::string basePaths;  // one folder per line
    bool basePathUse = false;
    bool journalingUse = false;
    std::string jnSubFolder, jnSuffix, jnExtension;
    bool operator==(const FilesDialogFields&) const = default;
};
FilesDialogFields SettingsToFilesDialog(const TKyRen& k, const std::vector<std::string>& basePaths);
struct FilesDialogResult {
    std::string error;  // empty: collected; else why nothing was collected
    bool journalingChanged = false;
};
// An empty suffix or extension takes its default at once; two data sets whose files would
// have the same name, or a base folder at the filesystem root, refuse the whole dialog
// (k and basePaths unchanged). The folder list keeps its first 15 non-blank lines.
FilesDialogResult FilesDialogToSettings(const FilesDialogFields& f, TKyRen& k, std::vector<std::string>& basePaths);

// ---- "Configure manufacturing" ----
struct ManufacturingDialogFields {
    std::string gpsPort;
    int gpsBaud = 5, gpsParity = 0, gpsData = 3, gpsStop = 0;
    bool useTimeDate = false, utcToLocal = false;
    bool alwaysUse = false;      // "Always" rather than "within ... mins"
    std::string withinMins;      // not a number gives 10
    bool setPcTime = false;
    std::string latencySecs;     // not a number gives 1
    bool stepEfile = false, stepRunFile = false, stepSerial = false, stepTimeDate = false;
    bool debugExtCmd = false;
    bool audioPass = false, audioFail = false, audioAttention = false;
    std::string attentionStart, attentionEvery;  // not a number gives 20 and 7
    bool testDinRelay = false;
    bool operator==(const ManufacturingDialogFields&) const = default;
};
ManufacturingDialogFields SettingsToManufacturingDialog(const TKyRen& k);
void ManufacturingDialogToSettings(const ManufacturingDialogFields& f, TKyRen& k);

// ---- "Format krfs partition" ----
struct KrfsFormatFields {
    std::string partNum, partName, pages, dirEntries;
    bool operator==(const KrfsFormatFields&) const = default;
};
KrfsFormatFields SettingsToKrfsFormatDialog(const TKyRen& k);
// Numeric name: digits, none or 0 gives 1; name: empty gives "General"; pages: digits or
// 8000; files: digits or 512.
void KrfsFormatDialogToSettings(const KrfsFormatFields& f, TKyRen& k);

// ---- grid print preview geometry ----
struct PrintPreviewGeometry {
    int left = 0, top = 0, width = 0, height = 0;
    bool operator==(const PrintPreviewGeometry&) const = default;
};
PrintPreviewGeometry SettingsToPrintPreview(const TKyRen& k);
void PrintPreviewToSettings(const PrintPreviewGeometry& g, TKyRen& k);

// List captions shared by the serial line groups.
inline constexpr const char* kBaudNames[] = {"110", "300", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};
inline constexpr const char* kParityNames[] = {"None", "Odd", "Even", "Mark", "Space"};
inline constexpr const char* kDataBitNames[] = {"5", "6", "7", "8"};
inline constexpr const char* kStopBitNames[] = {"1", "1.5", "2"};

}  // namespace kr::shell

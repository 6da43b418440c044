#pragma once
// Reading and writing the settings record to the settings store, folder by folder, under
// the program's root ("\software\Brevanta\kyRENlink" on the original platform; here the
// folder paths are the section names of the store).
//
// Reading: a value that is absent or of another kind takes its default; some texts also
// take their default when stored empty. Index values outside their list take their
// default, so a hand-edited store never yields an index out of bounds.
//
// The Write... functions change the store in memory; saveSettings() and the two
// manufacturing writers end with a flush, which makes the changes durable.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/settings/KyRen.h"
#include "data/settings/SettingsContext.h"
#include "platform/SettingsStore.h"

namespace kr::data {

using platform::SettingsStore;
using platform::StoreStatus;

// Folder names of the six connection methods, by method number.
inline constexpr const char* kMethodFolders[kMethodCount] = {"J1", "LineModem", "GsmModem",
                                                             "TCPserver", "TCPclient", "J1overIP"};

// Placement of the main window: 0 normal, 1 minimised, 2 maximised.
struct WindowPlacement {
    int top = 16, left = 24, width = 1368, height = 734, state = 0;
    bool operator==(const WindowPlacement&) const = default;
};

// Three Engineering values that live in controls of the window rather than in the record.
struct EngineeringControls {
    int page = 0;        // page of the Engineering topic
    int toneLevel = 7;   // test tone level 0..9
    int toneSelect = 2;  // test tone 0..7 ("Busy (repeat)")
    bool operator==(const EngineeringControls&) const = default;
};

inline constexpr int kMaxBasePaths = 15;

// Everything the store holds for one user, as loaded at start-up and saved at exit.
struct SettingsState {
    TKyRen kr;
    int startTopic = 1;  // CurrentTopic: the topic shown at start, the topic shown at exit
    WindowPlacement window;
    EngineeringControls engineering;
    std::vector<std::string> basePaths;  // Storage\BasePaths
    bool operator==(const SettingsState&) const = default;
};

// ---- folder operations ---------------------------------------------------------------
int ReadTopicSettings(const SettingsStore& st, const SettingsContext& ctx, TKyRen& k);
void WriteTopicSettings(SettingsStore& st, const TKyRen& k, int nTopic);
void ReadWindowSettings(const SettingsStore& st, TKyRen& k, WindowPlacement& w);
void WriteWindowSettings(SettingsStore& st, const TKyRen& k, const WindowPlacement& w);
void ReadCommSettings(const SettingsStore& st, const SettingsContext& ctx, TKyRen& k, int nMethod,
                      const std::string& sFolder);
void WriteCommSettings(SettingsStore& st, const TKyRen& k, int nMethod, const std::string& sFolder);
void ReadTelephoneSettings(const SettingsStore& st, TKyRen& k);
void WriteTelephoneSettings(SettingsStore& st, const TKyRen& k);
void ReadRelaySettings(const SettingsStore& st, TKyRen& k);
void WriteRelaySettings(SettingsStore& st, const TKyRen& k);
void ReadModemSettings(const SettingsStore& st, TKyRen& k);
void WriteModemSettings(SettingsStore& st, const TKyRen& k);
void ReadTimeSettings(const SettingsStore& st, const SettingsContext& ctx, TKyRen& k);
void WriteTimeSettings(SettingsStore& st, const TKyRen& k);
void ReadTerminalSettings(const SettingsStore& st, TKyRen& k);
void WriteTerminalSettings(SettingsStore& st, const TKyRen& k);
void ReadAdditionalSettings(const SettingsStore& st, TKyRen& k);
void WriteAdditionalSettings(SettingsStore& st, const TKyRen& k);
void ReadEngineeringSettings(const SettingsStore& st, const SettingsContext& ctx, TKyRen& k, EngineeringControls& c);
void WriteEngineeringSettings(SettingsStore& st, const TKyRen& k, const EngineeringControls& c);
void ReadManufacturingSettings(const SettingsStore& st, TKyRen& k);
void WriteManufacturingSettings(SettingsStore& st, const TKyRen& k);
// Written alone, at once, when the user changes them (each ends with a flush).
StoreStatus WriteManufacturingFolder(SettingsStore& st, const TKyRen& k);
StoreStatus WriteManufacturingModel(SettingsStore& st, const TKyRen& k);
void ReadStorageSettings(const SettingsStore& st, const SettingsContext& ctx, TKyRen& k);
void WriteStorageSettings(SettingsStore& st, const TKyRen& k);
void ReadPrintPreviewSettings(const SettingsStore& st, TKyRen& k);
void WritePrintPreviewSettings(SettingsStore& st, const TKyRen& k);
void ReadKrfsFormatSettings(const SettingsStore& st, TKyRen& k);
void WriteKrfsFormatSettings(SettingsStore& st, const TKyRen& k);

// The base-folder list (Storage\BasePaths, "1".."15"). Without that folder, a non-empty
// legacy Storage\BasePath is the only entry.
std::vector<std::string> ReadBasePaths(const SettingsStore& st);
// Writes the non-empty entries as "1", "2", ... (at most 15) and deletes the numbers
// above them; an empty list clears the folder's numbers, so a cleared list stays cleared.
void WriteBasePaths(SettingsStore& st, const std::vector<std::string>& paths);

// ---- whole record ---------------------------------------------------------------------
// The start-up reads in their order, from a zeroed record. Manufacturing values are read
// only when the Manufacturing topic is enabled, unless `allValues`.
SettingsState loadSettings(const SettingsStore& st, const SettingsContext& ctx, bool allValues = false);
// The exit writes in their order, then a flush; the error says why the store was not saved.
StoreStatus saveSettings(SettingsStore& st, const SettingsState& s);
// What an empty store yields.
TKyRen defaultKyRen(const SettingsContext& ctx);

// ---- catalogue of known values ---------------------------------------------------------
enum class SettingKind { Integer, Boolean, Text, DateTime };
struct SettingDef {
    std::string folder;  // "Communication\J1"
    std::string name;
    SettingKind kind;
};
// Every value the program reads or writes, in write order (read-only switches included).
std::vector<SettingDef> knownSettings();
// The values the program would use for every known setting of `st`, in a fresh store.
std::unique_ptr<platform::MemoryStore> effectiveSettings(const SettingsStore& st, const SettingsContext& ctx);

// ---- helpers --------------------------------------------------------------------------
// "192.168.1.5" -> "192.168.001.005": four parts of at least three digits; missing parts
// are "000", further parts are dropped, non-digits are removed.
std::string PadIPaddress(const std::string& s);
// Date-time values are kept as 8-byte binary values (little-endian IEEE double).
std::vector<std::uint8_t> dateTimeToBinary(TDateTime t);
std::optional<TDateTime> binaryToDateTime(const std::vector<std::uint8_t>& b);

}  // namespace kr::data

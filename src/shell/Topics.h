#pragma once
// The window's topics and pages, the rules that enable them from the settings, the method
// selector's entries and the File menu's enabling: plain functions over the settings
// record, so every front end applies the same rules and a test reads them as a table.
#include <span>
#include <string>
#include <vector>

#include "data/settings/KyRen.h"

namespace kr::shell {

using data::TKyRen;

enum Topic : int {
    TOPIC_NONE = 0,
    TOPIC_CONNECT = 1,
    TOPIC_PHONE = 2,
    TOPIC_TONES = 3,
    TOPIC_PERIODS = 4,
    TOPIC_TERMINAL = 5,
    TOPIC_FUNCTIONS = 6,
    TOPIC_ENGINEERING = 7,
    TOPIC_PREFERENCES = 8,
    TOPIC_ALERTS = 9,
    TOPIC_INPUTS = 10,
};
inline constexpr int kTopicCount = 10;

// Pages with a meaning of their own beyond their place.
inline constexpr int kConnectMethodsPage = 0, kConnectLoginPage = 1, kConnectProgressPage = 3,
                     kConnectNetScanPage = 4, kConnectJournalingPage = 5;
inline constexpr int kEngManufacturingPage = 7, kEngGenerateFilesPage = 8, kEngDtagConfigPage = 9, kEngKrfsPage = 11;
inline constexpr int kPeriodsClockUnitsPage = 3;

struct TopicInfo {
    const char* name;                    // the topic button's caption
    std::span<const char* const> pages;  // page captions in order (Preferences has none)
    // Pages reached from the topic's menu and tool buttons (the topic button keeps the page).
    std::span<const int> toolPages;
};
// n in 1..kTopicCount.
const TopicInfo& topicInfo(int n);

// A topic's own switch; Alerts also needs the Phone topic.
bool topicEnabled(int n, const TKyRen& k);
// A page of an enabled topic that is shown: Engineering's manufacturing and display-tag
// configuration pages follow their switches, Connect's journaling page the storage settings,
// Periods' clock-unit page the installation's switch.
bool pageShown(int topic, int page, const TKyRen& k);

struct TopicView {
    int topic = TOPIC_NONE;  // the current topic afterwards (gnCurrentTopic)
    bool shown = false;      // a topic's pages are visible
    int page = 0;            // the page shown
};
// Selecting topic n on page p (-1 keeps the page), where the topic was last on
// `keptPage`. A disabled topic shows nothing and leaves the current topic as it was; an
// unknown number shows nothing and makes it none. A request for a hidden page keeps the
// page (Engineering) or falls back to the first (Connect's journaling); a kept page that is
// hidden falls back to the first too.
TopicView selectTopic(int current, int keptPage, int n, int p, const TKyRen& k);

// The method selector: the offered methods in order, each with its caption and note.
struct MethodEntry {
    int method;
    const char* caption;
    const char* note;  // shown beside the entry; empty for most
};
std::vector<MethodEntry> connMethodsShown(const TKyRen& k);
inline constexpr const char* kNoMethods = "Sorry, there are no communication methods available";

// The settings groups of the "Communication Methods" page. The page shows the groups the
// chosen method uses, not every offered method's at once: the serial line of a lead or
// modem, the TCP/IP endpoints, the mobile network and SMS service given to the Device
// (server and client), and the PC's own modem (dial-up and the server's kick-off).
enum class ConnGroup { J1Line, LandlineLine, MobileLine, Server, Client, Joip, Network, Sms, PcModem };
bool connGroupUsed(ConnGroup g, int method);

// The File menu for a topic and page: which entries the rule enables (the page shown may
// narrow it further). Exit is always enabled, whatever is shown. Import and Export are
// offered only where a page has a comma-separated form of its data; the terminal's Save
// and Save As keep the manual terminal's last capture.
struct FileMenuState {
    bool newFile = false, newAll = false, open = false, save = false, saveAs = false, importFile = false,
         exportFile = false, exit = true;
    // Print layout and Printer setup; Print preview and Print (the page narrows these to a
    // grid that holds rows).
    bool printSetup = false, print = false;
};
FileMenuState fileMenuFor(int topic, int page);

// The status strip's fields before anything is known.
struct StatusPlaceholders {
    static constexpr const char* status = "Not connected";
    static constexpr const char* serial = "------";
    static constexpr const char* firmware = "V--.---";
    static constexpr const char* time = "TIME: --:--  ---, --/--/----";
    static constexpr const char* psu = "PSU: --.--/--.--";
    static constexpr const char* temperature = "--.-C";
    static constexpr const char* humidity = "--.-%";
};

// The engine's status line as the status strip shows it. The terminal emulator page puts
// the link in the manual terminal's states too; the line says "Manual terminal mode" only
// while the "Manual mode" tick asked for it, else "Terminal mode".
std::string statusLineShown(const std::string& line, bool manualTicked);
// Whether a new status line from the engine takes the place of what the status shows. The
// engine's return to its idle "Connected" after a transfer does not hide what the user's
// action ended with ("Call points downloaded: 5 records"); any other line does.
bool statusLineReplaces(const std::string& line, bool actionResultShown);

inline constexpr const char* kThemeNames[] = {"Classic theme", "DarRen theme"};
inline constexpr const char* kThemeChanged =
    "A new theme was selected.\r\nIt will take effect when this application is restarted.";

}  // namespace kr::shell

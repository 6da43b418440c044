/*
 * Holds the fixed tables of topic captions, page captions and tool-button pages, and applies the
 * settings' switches to them. topicInfo indexes the table by topic number. topicEnabled and
 * pageShown gate topics and pages, and selectTopic combines both to pick the page a topic opens
 * on. The remaining functions map a chosen connection method, a topic and page, or an engine
 * status line to what the window shows or enables.
 */
#include "shell/Topics.h"

#include <array>

#include "shell/ConnMethod.h"

namespace kr::shell {

namespace {

// Each array's index is the page number, so the page constants in the header (Journaling is 5,
// Manufacturing 7, KRFS 11) depend on this order; inserting a caption shifts them.
constexpr const char* kConnectPages[] = {"Communication Methods", "Login Details", "Voice/DTMF",
                                         "Progress", "GSM Net Scan", "Journaling",
                                         "Site archive"};
constexpr const char* kPhonePages[] = {"Call Points", "Incoming Calls"};
constexpr const char* kTonesPages[] = {"Access Tones/Entry Codes/Special Functions",
                                       "Relay state monitoring (experimental)"};
constexpr const char* kPeriodsPages[] = {"Time Periods", "Set Clock/Date", "Activity Logs", "Vimcor Clock"};
constexpr const char* kTerminalPages[] = {"Terminal Emulator"};
constexpr const char* kFunctionsPages[] = {"Display Messages", "System Parameters"};
constexpr const char* kEngineeringPages[] = {"CANbus List", "Buttons/Keys", "Backlight", "Audio Route",
                                             "Relays", "Flash Memory", "GSM module", "Manufacturing",
                                             "Generate files", "Display Tag Config", "Quorvox RFID", "KRFS",
                                             "Production statistics"};
constexpr const char* kAlertsPages[] = {"SMS Alerts"};
constexpr const char* kInputsPages[] = {"Inputs Grid View"};

// "Production statistics" follows the Manufacturing page's switch.
constexpr int kEngProductionStatsPage = 12;

// Tool lists name page numbers of their own topic: Engineering's tools skip pages 4, 8, 10, 11 and
// 12.
constexpr int kConnectTools[] = {0, 1, 2, 3, 4, 5};
constexpr int kTwoTools[] = {0, 1};
constexpr int kPeriodsTools[] = {0, 1, 2};
constexpr int kEngineeringTools[] = {0, 1, 2, 3, 5, 6, 7, 9};

// Entries sit at topic number minus one, in the Topic enum's order; an empty span means no pages
// or no tool pages.
const std::array<TopicInfo, kTopicCount> kTopics = {{
    {"Connect", kConnectPages, kConnectTools},
    {"Phone", kPhonePages, kTwoTools},
    {"Tones/Codes", kTonesPages, kTwoTools},
    {"Periods", kPeriodsPages, kPeriodsTools},
    {"Terminal", kTerminalPages, {}},
    {"Functions", kFunctionsPages, kTwoTools},
    {"Engineering", kEngineeringPages, kEngineeringTools},
    {"Preferences", {}, {}},
    {"Alerts", kAlertsPages, {}},
    {"Inputs", kInputsPages, {}},
}};

}  // namespace

// An n outside 1..kTopicCount makes at() throw std::out_of_range; the callers below check the
// range first.
const TopicInfo& topicInfo(int n) { return kTopics.at(static_cast<std::size_t>(n - 1)); }

bool topicEnabled(int n, const TKyRen& k) {
    switch (n) {
        case TOPIC_CONNECT: return k.bKRcommTopicConnect;
        case TOPIC_PHONE: return k.bKRcommTopicPhone;
        case TOPIC_TONES: return k.bKRcommTopicTones;
        case TOPIC_PERIODS: return k.bKRcommTopicPeriods;
        case TOPIC_TERMINAL: return k.bKRcommTopicTerminal;
        case TOPIC_FUNCTIONS: return k.bKRcommTopicFunctions;
        case TOPIC_ENGINEERING: return k.bKRcommTopicEngineering;
        case TOPIC_PREFERENCES: return k.bKRcommTopicPreferences;
        // Alerts is shown only while the Phone topic is also switched on.
        case TOPIC_ALERTS: return k.bKRcommTopicAlerts && k.bKRcommTopicPhone;
        case TOPIC_INPUTS: return k.bKRcommTopicInputs;
        default: return false;
    }
}

bool pageShown(int topic, int page, const TKyRen& k) {
    if (topic < 1 || topic > kTopicCount) return false;
    // Bounds come first so topicInfo is never asked for an unknown topic; a page past the caption
    // list, or any page of Preferences, is hidden.
    if (page < 0 || page >= static_cast<int>(topicInfo(topic).pages.size())) return false;
    if (topic == TOPIC_CONNECT && page == kConnectJournalingPage) return k.bKRcommCfgFileJournalingUse;
    // Production statistics (page 12) shares the manufacturing switch.
    if (topic == TOPIC_ENGINEERING && (page == kEngManufacturingPage || page == kEngProductionStatsPage))
        return k.bKRcommTopicManufacturing;
    if (topic == TOPIC_ENGINEERING && page == kEngDtagConfigPage) return k.bKRcommTopicDtagConfig;
    if (topic == TOPIC_PERIODS && page == kPeriodsClockUnitsPage) return k.bKRcommVimcorClock;
    return true;
}

// Example: Engineering kept on page 9 with display-tag config off and p = -1 opens on page 0;
// asking for hidden page 7 instead leaves the kept page in place, while Connect asked for page 5
// with journaling off falls to 0.
TopicView selectTopic(int current, int keptPage, int n, int p, const TKyRen& k) {
    if (n < 1 || n > kTopicCount) return {TOPIC_NONE, false, 0};
    if (!topicEnabled(n, k)) return {current, false, 0};
    TopicView v{n, true, pageShown(n, keptPage, k) ? keptPage : 0};
    // A topic without pages (Preferences) is still shown, always on page 0.
    if (topicInfo(n).pages.empty()) return {n, true, 0};
    if (p >= 0) {
        if (pageShown(n, p, k))
            v.page = p;
        else if (n == TOPIC_CONNECT)
            v.page = 0;
        // Engineering and the rest keep the page they were on.
    }
    return v;
}

// kAll's order is the selector's order; methods that connMethodOffered refuses for these settings
// are dropped, so the result may be empty.
std::vector<MethodEntry> connMethodsShown(const TKyRen& k) {
    static constexpr MethodEntry kAll[] = {
        {CONNMETHOD_J1, "USB lead direct to J1", ""},
        {CONNMETHOD_LANDLINE, "Dial up landline modem", ""},
        {CONNMETHOD_MOBILE, "Dial up mobile modem", ""},
        {CONNMETHOD_TCPSERVER, "TCP/IP server (standard)", ""},
        // The client's entry is named by its note, so the list has no blank entry.
        {CONNMETHOD_TCPCLIENT, "TCP/IP client (private GSM network only. Device firmware Vxx.102 or greater required)",
         ""},
        {CONNMETHOD_JOIP, "J1 over TCP/IP (JoE)", ""},
    };
    std::vector<MethodEntry> out;
    for (const MethodEntry& e : kAll)
        if (connMethodOffered(e.method, k)) out.push_back(e);
    return out;
}

std::string statusLineShown(const std::string& line, bool manualTicked) {
    if (line == "Manual terminal mode" && !manualTicked) return "Terminal mode";
    return line;
}

bool statusLineReplaces(const std::string& line, bool actionResultShown) {
    return !(actionResultShown && line == "Connected");
}

// Groups may serve several methods: Network is used by server and client, PcModem by both dial-up
// modems and the server.
bool connGroupUsed(ConnGroup g, int method) {
    switch (g) {
        case ConnGroup::J1Line: return method == CONNMETHOD_J1;
        case ConnGroup::LandlineLine: return method == CONNMETHOD_LANDLINE;
        case ConnGroup::MobileLine: return method == CONNMETHOD_MOBILE;
        case ConnGroup::Server: return method == CONNMETHOD_TCPSERVER;
        case ConnGroup::Client: return method == CONNMETHOD_TCPCLIENT;
        case ConnGroup::Joip: return method == CONNMETHOD_JOIP;
        case ConnGroup::Network: return method == CONNMETHOD_TCPSERVER || method == CONNMETHOD_TCPCLIENT;
        case ConnGroup::Sms: return method == CONNMETHOD_TCPSERVER;
        case ConnGroup::PcModem:
            return method == CONNMETHOD_LANDLINE || method == CONNMETHOD_MOBILE || method == CONNMETHOD_TCPSERVER;
    }
    // Reached only for a value outside the ConnGroup enumerators.
    return false;
}

// Example: Periods page 3 (Vimcor Clock) gets the full data set plus Import and Export but no
// printing; Connect's Progress page gets only New and Save As; every Terminal page gets Save and
// Save As.
FileMenuState fileMenuFor(int topic, int page) {
    FileMenuState s;
    // A data page: New (and New all) clears, Open reads, Save and Save As write its set.
    auto dataPage = [&s] { s.newFile = s.newAll = s.open = s.save = s.saveAs = true; };
    // A grid that prints: call points, incoming numbers, relay operations, time periods, alerts.
    auto printing = [&s] { s.printSetup = s.print = true; };
    switch (topic) {
        case TOPIC_CONNECT:
            if (page == kConnectMethodsPage || page == kConnectLoginPage) s.open = s.save = s.saveAs = true;
            if (page == kConnectProgressPage) s.newFile = s.saveAs = true;
            if (page == kConnectJournalingPage) s.newFile = s.open = s.save = s.saveAs = true;
            break;
        case TOPIC_PHONE:
            if (page == 0 || page == 1) dataPage(), printing();
            break;
        case TOPIC_FUNCTIONS:
            if (page == 0 || page == 1) dataPage();
            break;
        case TOPIC_TONES:
        case TOPIC_ALERTS:
            if (page == 0) dataPage(), printing();
            break;
        case TOPIC_PERIODS:
            if (page == 0) dataPage(), printing();
            if (page == 2) s.newFile = s.newAll = s.save = s.saveAs = true;
            if (page == 3) {
                dataPage();
                s.importFile = s.exportFile = true;
            }
            break;
        case TOPIC_ENGINEERING:
            if (page == 1 || page == 5 || page == 6) dataPage();
            break;
        case TOPIC_TERMINAL: s.save = s.saveAs = true; break;
        default: break;
    }
    return s;
}

}  // namespace kr::shell

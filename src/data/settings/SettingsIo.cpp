/*
 * Reads and writes the whole settings record (TKyRen plus window, topic, engineering controls and
 * base paths) in a folder-and-name store. Each folder's values are described once by a template
 * that calls the same methods on either a Reader, which fills fields and falls back to defaults,
 * or a Writer, which stores fields and ignores defaults. loadSettings reads the folders in one
 * order and writeEverything writes them in the exit order; method folders and logins go through
 * ReadCommSettings and writeComm. In catalogue mode the writer also emits read-only values and
 * every login name, which knownSettings records through CatalogueRecorder and effectiveSettings
 * copies into a memory store.
 */
#include "data/settings/SettingsIo.h"

#include <cctype>
#include <cstring>

namespace kr::data {

using platform::MemoryStore;
using platform::StoreValue;

namespace {

// Example: PastedCharsToStrip stored as "" reads back as " -()" because it uses Default.
// LoneBlankChar, read with Keep, stays empty.
enum class Empty { Keep, Default };  // a stored empty text: kept, or replaced by the default

// The folder contents are described once, by templates over an IO object: the reader
// fills the record (K = TKyRen), the writer stores it (K = const TKyRen). Read-only
// values (switches of the installation) are read and never written, except when the
// writer lists every known value (catalogue mode).

class Reader {
public:
    // Keeps a reference to the store and a fixed folder name. Every read method looks up one name
    // in that folder and falls back to the given default when the store has no value.
    Reader(const SettingsStore& st, std::string folder) : st_(st), folder_(std::move(folder)) {}
    // Lets the folder templates pick reader-only steps, either with if constexpr or with ordinary
    // conditions on IO::reading.
    static constexpr bool reading = true;
    bool catalogue() const { return false; }
    const std::string& folder() const { return folder_; }

    void i(const char* name, int& f, int def) { f = st_.readInt(folder_, name, def); }
    // An index into a list: a value outside lo..hi takes the default.
    void idx(const char* name, int& f, int def, int lo, int hi) {
        int v = st_.readInt(folder_, name, def);
        // Example: Interface is read with the range -1..kMethodCount-1, so a stored value above
        // the top method reads as -1.
        f = (v < lo || v > hi) ? def : v;
    }
    void b(const char* name, bool& f, bool def) { f = st_.readBool(folder_, name, def); }
    void s(const char* name, std::string& f, const std::string& def, Empty e = Empty::Keep) {
        auto v = st_.readText(folder_, name);
        // A missing value always takes the default. An empty one takes it only with
        // Empty::Default.
        f = (!v || (e == Empty::Default && v->empty())) ? def : std::move(*v);
    }
    // An IP address, kept in the three-digit form.
    void ip(const char* name, std::string& f, const std::string& def) { s(name, f, def); }
    void dt(const char* name, TDateTime& f, TDateTime def) {
        // A value that is not 8 bytes, or that decodes outside the sane range, is treated as
        // missing.
        auto b = st_.readBinary(folder_, name);
        auto v = b ? binaryToDateTime(*b) : std::nullopt;
        f = v ? *v : def;
    }
    // Read-only values are read like any other; they differ only in how the writer handles them.
    void roB(const char* name, bool& f, bool def) { b(name, f, def); }
    void roS(const char* name, std::string& f, const std::string& def) { s(name, f, def); }
    // True only when the name holds a value readInt can return, whatever its range.
    bool hasInt(const char* name) const { return st_.readInt(folder_, name).has_value(); }

private:
    const SettingsStore& st_;
    std::string folder_;
};

class Writer {
public:
    // Every write method ignores its default. The folder is created at construction, so it exists
    // even when every value in it is skipped.
    Writer(SettingsStore& st, std::string folder, bool catalogue = false)
        : st_(st), folder_(std::move(folder)), catalogue_(catalogue) {
        st_.createFolder(folder_);
    }
    static constexpr bool reading = false;
    bool catalogue() const { return catalogue_; }
    const std::string& folder() const { return folder_; }
    SettingsStore& store() { return st_; }

    void i(const char* name, const int& f, int) { st_.writeInt(folder_, name, f); }
    // There is no range check: an index is written as it stands and corrected only when read back.
    void idx(const char* name, const int& f, int, int, int) { st_.writeInt(folder_, name, f); }
    void b(const char* name, const bool& f, bool) { st_.writeBool(folder_, name, f); }
    void s(const char* name, const std::string& f, const std::string&, Empty = Empty::Keep) {
        st_.writeText(folder_, name, f);
    }
    void ip(const char* name, const std::string& f, const std::string&) {
        st_.writeText(folder_, name, PadIPaddress(f));
    }
    // Stored as the 8-byte pattern of the double, which the reader accepts only in that same form.
    void dt(const char* name, const TDateTime& f, TDateTime) { st_.writeBinary(folder_, name, dateTimeToBinary(f)); }
    void roB(const char* name, const bool& f, bool def) {
        // Outside catalogue mode nothing is written, so the store keeps whatever value it already
        // has.
        if (catalogue_) b(name, f, def);
    }
    void roS(const char* name, const std::string& f, const std::string& def) {
        if (catalogue_) s(name, f, def);
    }

private:
    SettingsStore& st_;
    std::string folder_;
    bool catalogue_;
};

std::string docPath(const SettingsContext& ctx, const char* leaf) {
    // Example: leaf "x.ini" gives {Documents}/Ky-Ren/x.ini. A null or empty leaf gives
    // {Documents}/Ky-Ren with no trailing slash.
    return ctx.documentsFolder + "/Ky-Ren" + (leaf && *leaf ? std::string("/") + leaf : std::string());
}

// Defaults that depend on the context; the writer ignores defaults, so it passes an
// empty context.
const SettingsContext& noContext() {
    // Has empty folders and no clock. Defaults built from it, such as "/Ky-Ren/..." paths, are
    // never stored because writers ignore defaults.
    static const SettingsContext ctx{};
    return ctx;
}
// Falls back to 0.0, which is 1899-12-30, when the context has no clock.
TDateTime nowOf(const SettingsContext& ctx) { return ctx.now ? ctx.now() : 0.0; }

// Defaults for the URL values. Each is read with Empty::Default, so a stored empty text returns to
// them.
const char* const kPublicIpLookupUrl = "https://api.ipify.org/?format=json";
const char* const kSmsServiceUrl = "https://rest.messagebird.com";
const char* const kGetPublicIpPage = "https://duckduckgo.com/?q=My+IP";

// ---- folder descriptions -----------------------------------------------------------

template <class IO, class K, class T>
void topicValues(IO& io, K& k, T& topic) {
    // Reads into the caller's topic rather than the record. The default 1 applies when the store
    // has no value.
    io.i("CurrentTopic", topic, 1);
    io.b("ShowSplash", k.bKRcommShowSplash, true);
    io.b("TerminalDebug", k.bKrCommTerminalDebug, false);
    io.b("OnlyShowSMS", k.bKrCommSMSshowOnly, false);
    io.b("AlwaysReconfigSMS", k.bKrCommSMSreconfig, true);
    io.b("StripPastedPhoneNo", k.bKrCommStripPastedPhoneNo, true);
    io.s("PastedCharsToStrip", k.sKrCommCharsToStrip, " -()", Empty::Default);
    io.i("UpDownResponseWaitTime", k.nKRcommUpDnDelayTime, 40);
    io.b("DisplayTagIPEauto", k.bKRcommDtagIPEauto, false);
    io.roB("Connect", k.bKRcommTopicConnect, false);
    io.roB("Phone", k.bKRcommTopicPhone, false);
    io.roB("Relay", k.bKRcommTopicTones, false);
    io.roB("Time", k.bKRcommTopicPeriods, false);
    io.roB("Terminal", k.bKRcommTopicTerminal, false);
    io.roB("Functions", k.bKRcommTopicFunctions, false);
    io.roB("Alerts", k.bKRcommTopicAlerts, false);
    io.roB("Preferences", k.bKRcommTopicPreferences, false);
    io.roB("Engineering", k.bKRcommTopicEngineering, false);
    // bKRcommTopicManufacturing, read here, also decides whether loadSettings and writeEverything
    // handle the manufacturing values.
    io.roB("Manufacturing", k.bKRcommTopicManufacturing, false);
    io.roB("DtagConfig", k.bKRcommTopicDtagConfig, false);
    io.roB("TestData", k.bKRcommTopicTestData, false);
    io.roB("Inputs", k.bKRcommTopicInputs, false);
    io.roB("CommJ1", k.bKRcommMethodJ1, false);
    io.roB("CommModem", k.bKRcommMethodModem, false);
    io.roB("CommGSM", k.bKRcommMethodGSM, false);
    io.roB("CommTCPIPserver", k.bKRcommMethodTCPIPserver, false);
    io.roB("CommTCPIPclient", k.bKRcommMethodTCPIPclient, false);
    io.roB("CommJoIP", k.bKRcommMethodJoIP, false);
    io.i("SMSservice", k.nKRsmsService, 0);
    io.s("MessagebirdKey", k.sKRsmsMsgBirdAuthKey, "");
    io.s("AqlKey", k.sKRsmsAqlAuthKey, "");
    io.s("SMSoriginatingNumber", k.sKRsmsOriginatorNo, "");
    io.s("SMSserviceURL", k.sKRsmsServiceURL, kSmsServiceUrl, Empty::Default);
    io.s("SMSserviceCAfile", k.sKRsmsCAfile, "");
    io.s("PublicIPlookupURL", k.sKRpublipIPlookupURL, kPublicIpLookupUrl, Empty::Default);
    io.b("PublicIPlookupEnable", k.bKRpublipIPlookupEnable, true);
    io.b("UploadAllOption", k.bKrOptionUploadAll, false);
    io.b("DownloadOption", k.bKrOptionDownloadAll, false);
}

template <class IO, class K, class W>
void windowValues(IO& io, K& k, W& w) {
    // A maximised or minimised window keeps its last normal placement in the store.
    if (IO::reading || w.state == 0 || io.catalogue()) {
        // Writing skips the placement unless the state is 0, so a maximised window keeps the
        // placement last saved in normal state. The reader always reads it.
        io.i("Top", w.top, 16);
        io.i("Left", w.left, 24);
        io.i("Width", w.width, 1368);
        io.i("Height", w.height, 734);
    }
    // State is read after the placement and checked against 0..2. The writer tests w.state as it
    // stands in the record.
    io.idx("State", w.state, 0, 0, 2);
    if constexpr (IO::reading) {
        // State 1 becomes 0 only on reading, so a minimised state may still be stored but is never
        // restored.
        if (w.state == 1) w.state = 0;  // never open minimised
    }
    io.i("LinkBarWidth", k.nKRlinkWidth, 300);
    io.b("ModemBarEnabled", k.bKRbvtModemBar, false);
    // The saved theme; loadSettings copies it into nCurrentAppTheme.
    io.idx("Theme", k.nSavedAppTheme, 1, 0, 1);
}

template <class IO, class K>
void printPreviewValues(IO& io, K& k) {
    io.i("PrintPreviewTop", k.nKRcommPrintPrevTop, 10);
    io.i("PrintPreviewLeft", k.nKRcommPrintPrevLeft, 10);
    io.i("PrintPreviewWidth", k.nKRcommPrintPrevWidth, 700);
    io.i("PrintPreviewHeight", k.nKRcommPrintPrevHeight, 300);
}

template <class IO, class K>
void communicationValues(IO& io, K& k) {
    io.s("SystemTitle", k.sKRcommSysTitle, "KY-REN");
    // The range runs from -1, which is also the default, up to the last method.
    io.idx("Interface", k.nKRcommIFace, -1, -1, kMethodCount - 1);
    io.i("Page", k.nKRcommPage, 0);
    io.b("TerminalManual", k.bKRcommTerminalManual, false);
    io.b("RememberLastLogin", k.bKRcommCfgLoginRemember, true);
    io.b("TerminalInfoMenuSaveAs", k.bKRcommCfgTermEsave71, false);
}

// The values of one method folder except the remembered login.
template <class IO, class K>
void methodValues(IO& io, K& k, int m, const SettingsContext& ctx) {
    // Serial values apply only to methods numbered up to COMMMETHOD_GSMMODEM. Each method uses its
    // own slot m of the per-method arrays.
    if (m <= COMMMETHOD_GSMMODEM) {
        io.s("Port", k.sKRcommIFacePort[m], "");
        // Example: the line modem defaults to baud index 3 and the other serial methods to 5. J1
        // defaults to stop index 2 and the others to 0.
        io.idx("Baud", k.nKRcommIFaceBaud[m], m == COMMMETHOD_LINEMODEM ? 3 : 5, 0, 9);
        io.idx("Parity", k.nKRcommIFaceParity[m], 0, 0, 4);
        io.idx("Data", k.nKRcommIFaceData[m], 3, 0, 3);
        io.idx("Stop", k.nKRcommIFaceStop[m], m == COMMMETHOD_J1 ? 2 : 0, 0, 2);
        // The writer stores Volume for every serial method, but the reader reads it only for the
        // GSM modem. The other slots keep the record's own values on load.
        if (!IO::reading || m == COMMMETHOD_GSMMODEM) io.i("Volume", k.nKRcommIFaceMdmVolume[m], 60);
    }
    switch (m) {
        case COMMMETHOD_J1:
            if constexpr (IO::reading) {
                // J1 has no stored wait times; reading sets both slot-0 times to 0.
                k.nKRcommIFaceWaitAnsTime[0] = 0;
                k.nKRcommIFaceWaitPanSelTime[0] = 0;
            }
            break;
        case COMMMETHOD_LINEMODEM:
            io.i("AnswerTime", k.nKRcommIFaceWaitAnsTime[1], 700);
            io.i("PanelSelectTime", k.nKRcommIFaceWaitPanSelTime[1], 300);
            io.i("DTMFtoneDuration", k.nKRcommIFaceDTMFtoneDur[1], 150);
            io.b("DTMFtoneDurAllDialling", k.bKRcommIFaceDTMFtoneDurAll[1], true);
            io.i("DialCompleteTime", k.nKRcommIFaceDialCompleteTime[1], 1500);
            io.b("LineSpeedCap", k.bKRcommIFaceMdmLineSpeedCap[1], false);
            io.b("DisableErrorCorrect", k.bKRcommIFaceMdmDisableErrorCorrect[1], true);
            break;
        case COMMMETHOD_GSMMODEM:
            io.idx("GSMmodemType", k.nKRcommIFaceMdmGSMtype[2], 1, 0, 1);
            break;
        case COMMMETHOD_TCPSERVER:
            // Reset on every read and never stored.
            if constexpr (IO::reading) k.bKrCommMethodServerHTTPtest = false;
            io.b("TCPserverIPauto", k.bKrCommMethodServerLocalIPauto, false);
            io.ip("TCPserverIPaddr", k.sKRcommIFaceServerIPaddr[3], "0.0.0.0");
            io.i("TCPserverPort", k.nKRcommIFaceServerTCPport[3], 80);
            io.s("TCPpublicIPaddr", k.sKRcommServerPublicIPaddr, "");
            io.i("TCPpublicPort", k.nKRcommServerPublicTCPport, 80);
            io.i("TCPpublicRetries", k.nKRcommServerConnectRetries, 1);
            io.i("TCPpublicRetryInterval", k.nKRcommServerRetryInterval, 15);
            io.i("TCPpublicServerContactTimeout", k.nKrCommServerContactTimeout, 60);
            io.b("TCPserverRequirePrompt", k.bKrCommServerRequirePrompt, false);
            io.s("GSMNoperator", k.sKrCommGSMNoperator, "");
            io.s("GSMNprotocol", k.sKrCommGSMNprotocol, "IP", Empty::Default);
            io.s("GSMNaccessPointName", k.sKrCommGSMNapn, "");
            io.i("GSMNtimeout", k.nKrCommGSMNactivateSocketTimeout, 3000);
            io.i("GSMNauthenticationType", k.nKrCommGSMNauthType, 0);
            io.s("GSMNauthenticationUsername", k.sKrCommGSMNuser, "");
            io.s("GSMNauthenticationPassword", k.sKrCommGSMNpass, "");
            io.s("GSMNactivation", k.sKrCommGSMNactivation, "\"TCP\"", Empty::Default);
            io.i("GSMNprotocolNumber", k.nKrCommGSMNactivationNum, 0);
            io.s("TCPfailReportSMSnumber", k.sKrCommGSMNclientFailSMSnumber, "");
            io.s("GetPublicIP", k.sGetPublicIP, kGetPublicIpPage, Empty::Default);
            io.s("TCPIPcommandPathFile", k.sKRcommTCPIPcmndSaveFile, docPath(ctx, "GSMNcmnd.ini"), Empty::Default);
            io.b("TCPremoteServerAutoRun", k.bKrCommGSMNsvrAutoRun, true);
            io.i("TCPremoteServerAutoTimeout", k.nKrCommGSMNsvrTimeoutMins, 10080);
            io.s("TCPremoteServerSMSstatusResponseNumber", k.sKrCommGSMNsvrSMSresponseNumber, "");
            io.b("TCPsendConnectAndLoginBySMS", k.bKrCommServerSendLoginBySMS, true);
            io.b("TCPsetConnectAndLoginByDTMF", k.bKrCommServerSetLoginByDTMF, false);
            io.b("TCPconnectAndLoginDTMFquick", k.bKrCommServerQuickKickoffByDTMF, false);
            io.b("TCPconnectAndLoginDTMFportOnly", k.bKrCommServerPortOnlyKickoffByDTMF, false);
            io.b("TCPbeepAtLogin", k.bKrCommServerLoginBeep, true);
            break;
        case COMMMETHOD_TCPCLIENT:
            io.b("TCPclientIPauto", k.bKrCommMethodClientLocalIPauto, false);
            io.ip("TCPclientIPaddr", k.sKRcommIFaceClientIPaddr[4], "0.0.0.0");
            io.i("TCPclientPort", k.nKRcommIFaceClientTCPport[4], 80);
            io.ip("TCPremoteIPaddr", k.sKRcommRemoteIPaddr, "");
            io.i("TCPremotePort", k.nKRcommRemoteTCPport, 80);
            io.i("TCPclientRetries", k.nKRcommClientConnectRetries, 1);
            io.i("TCPclientRetryInterval", k.nKRcommClientRetryInterval, 15);
            io.i("TCPclientContactTimeout", k.nKrCommClientContactTimeout, 60);
            io.s("GSMNiOperator", k.sKrCommGSMNiOperator, "");
            io.s("TCPIPicommandPathFile", k.sKRcommTCPIPicmnSaveFile, docPath(ctx, "GSMNicmn.ini"), Empty::Default);
            break;
        case COMMMETHOD_JOIP:
            io.ip("JoIPaddr", k.sKRcommServerJoIPaddr[5], "0.0.0.0");
            io.i("JoIPport", k.nKRcommServerJoIPport[5], 10001);
            io.s("JoIPpassword", k.sKRcommServerJoIPpassword, "");
            break;
        default: break;
    }
    // Indexed by m, which both callers have already checked to be within 0..kMethodCount-1.
    static const int kIdleDefaults[kMethodCount] = {0, 300, 300, 180, 300, 0};
    io.i("IdleTimeout", k.nKRcommIFaceIdleTimeout[m], kIdleDefaults[m]);
}

// Methods from COMMMETHOD_LINEMODEM to COMMMETHOD_TCPCLIENT keep phone and panel numbers and their
// own serial number. The others keep only sKRcommSerialNo.
bool isDialled(int m) { return m >= COMMMETHOD_LINEMODEM && m <= COMMMETHOD_TCPCLIENT; }

template <class IO, class K>
void modemValues(IO& io, K& k) {
    io.b("GSMhardwareFlowControl", k.bKrConnVoiceModemHwFlow, false);
    io.i("VoiceSIM800spkrLevel", k.nKrConnVoiceSIM800spkrLevel, 60);
    io.i("VoiceSIM800micLevel", k.nKrConnVoiceSIM800micLevel, 9);
    io.i("VoiceSIM800DTMFlevel", k.nKrConnVoiceSIM800DTMFlevel, 50);
    io.i("VoiceSIM7500spkrLevel", k.nKrConnVoiceSIM7500spkrLevel, 4);
    io.i("VoiceSIM7500micLevel", k.nKrConnVoiceSIM7500micLevel, 3);
    io.i("VoiceSIM7500DTMFlevel", k.nKrConnVoiceSIM7500DTMFlevel, 4);
    io.s("VoiceNumber", k.sKRcommVoiceNo, "");
}

template <class IO, class K>
void telephoneValues(IO& io, K& k) {
    io.b("CallpointSearch", k.bKRcommTSsearchCallPoints, false);
    io.b("IncomingSearch", k.bKRcommTSsearchIncomingCalls, false);
    io.i("Page", k.nKRphonePage, 0);
}

template <class IO, class K>
void relayValues(IO& io, K& k) {
    io.b("OperationSearch", k.bKRcommTSsearchRelayOperations, false);
    io.i("Page", k.nKRrelayPage, 0);
    io.b("MatchColumns", k.bKRcommMatchNumberColumns, false);
}

template <class IO, class K>
void timeValues(IO& io, K& k, const SettingsContext& ctx) {
    // The clock is read once, so both log dates default to the same instant. The writer never
    // calls it.
    const TDateTime now = IO::reading ? nowOf(ctx) : 0.0;
    io.i("Page", k.nKRperPage, 0);
    io.s("VimcorCommandFile", k.sKRcommVimcorCmdFile, "");
    io.roB("Vimcor", k.bKRcommVimcorClock, false);
    io.b("PeriodSearch", k.bKRcommTSsearchTimePeriods, false);
    io.i("LogStartIndex", k.nKRcommLogStartIdx, 1);
    io.b("LogStartDateEnable", k.bKRcommLogStartDate, false);
    io.dt("LogStartDate", k.tdKRcommLogStartDate, now);
    io.i("LogEndIndex", k.nKRcommLogEndIdx, 10746);
    io.b("LogEndDateEnable", k.bKRcommLogEndDate, false);
    io.dt("LogEndDate", k.tdKRcommLogEndDate, now);
    io.b("LogAutoSave", k.bKRcommLogAutoSave, true);
    io.b("LogAutoDisconnect", k.bKRcommLogAutoDisconnect, false);
    // An empty leaf makes the default the Ky-Ren folder itself, with no trailing slash.
    io.s("LogAutoSaveFolder", k.sKRcommLogSavePath, docPath(ctx, ""), Empty::Default);
}

template <class IO, class K>
void terminalValues(IO& io, K& k) {
    io.idx("FontIndex", k.nKRcommTerminalFontIndex, 1, 0, 2);
    io.i("FontColour", k.nKRcommTerminalFontColour, 0x00FFFF);
    io.i("BackgroundColour", k.nKRcommTerminalBackColour, 0);
}

template <class IO, class K>
void additionalValues(IO& io, K& k) {
    if constexpr (IO::reading) {
        // Page is taken only from a folder whose DisplayMessagesPanel could be read.
        const bool panelRead = io.hasInt("DisplayMessagesPanel");
        // hasInt is checked before idx, so a stored integer outside 0..7 still counts as read even
        // though the panel becomes 0.
        io.idx("DisplayMessagesPanel", k.nKRcommDispMsgPanel, 0, 0, 7);
        // Otherwise Page keeps whatever the record held before this call.
        if (panelRead) io.i("Page", k.nKRadditionalPage, 0);
    } else {
        io.idx("DisplayMessagesPanel", k.nKRcommDispMsgPanel, 0, 0, 7);
        // The writer always stores both values.
        io.i("Page", k.nKRadditionalPage, 0);
    }
    io.b("DisplayMessagesUploadMerge", k.bKRcommDispMsgUploadMerge, true);
    io.idx("LCDCsize", k.nKRcommLCDCsizeIndex, 0, 0, 3);
    io.idx("LCDCcolour", k.nKRcommLCDCcolourIndex, 0, 0, 1);
}

template <class IO, class K, class C>
void engineeringValues(IO& io, K& k, C& c, const SettingsContext& ctx) {
    io.idx("Page", c.page, 0, 0, 12);  // up to "Production statistics"
    io.idx("ToneLevel", c.toneLevel, 7, 0, 9);
    io.idx("ToneSelect", c.toneSelect, 2, 0, 7);
    if constexpr (IO::reading) {
        io.s("FlashCommandFile", k.sKRcommFlashCmdFile, "");
        io.s("FlashSpath", k.sKRcommFlashSpath, "");
    } else {
        // An empty file name is removed rather than stored.
        for (auto [name, value] : {std::pair<const char*, const std::string*>{"FlashCommandFile", &k.sKRcommFlashCmdFile},
                                   {"FlashSpath", &k.sKRcommFlashSpath}}) {
            // In catalogue mode the empty value is still written so the name is listed.
            // deleteValue needs io.store(), which only Writer has, so this loop sits in the
            // non-reading branch.
            if (value->empty() && !io.catalogue())
                io.store().deleteValue(io.folder(), name);
            else
                io.s(name, *value, "");
        }
    }
    io.s("krfsPcFolder", k.sKRcommKrfsPcDir, "");
    io.i("CallingIndicatorBlinkTime", k.nKRcommEngIndCallingBlinkRate, 35);
    io.i("DoorOpenIndicatorBlinkTime", k.nKRcommEngIndDoorOpenBlinkRate, 35);
    io.i("AudioOnIndicatorBlinkTime", k.nKRcommEngIndAudioOnBlinkRate, 35);
    io.i("EngagedIndicatorBlinkTime", k.nKRcommEngIndEngagedBlinkRate, 35);
    // Read normally but saved only in catalogue mode, like the topic switches.
    io.roS("ManufacturingFolderPath", k.sKRmanufacturingRootFolderPath, "");
    io.s("ManufacturingCurrentFolder", k.sKRmanufacturingCurrentFolder, "");
    io.i("ManufacturingCurrentModel", k.nKRmanufacturingCurrentModel, -1);
    // These path defaults depend on ctx.documentsFolder, and an empty stored text returns to them.
    io.s("ATcommandPathFile", k.sKRcommModuleCmndSaveFile, docPath(ctx, "ATcommands.txt"), Empty::Default);
    io.s("CameraSnapPathFile", k.sKRcommModuleJpegSaveFile, docPath(ctx, "CameraSnap.jpg"), Empty::Default);
    io.i("CameraPictureQuality", k.nKRcommModulePictureQual, 50);
    io.s("ProgramButtonsFilePath", k.sKRcommProgramButtonsPath, "");
    io.s("ProgramButtonsPictureSubPath", k.sKRcommProgramButtonsPictureSub, "ButtonPictures", Empty::Default);
    io.s("ManufacturingGenerateFilesInfoPathFile", k.sKRgenInfoPath, "");
    io.s("ManufacturingGenerateFilesBasePath", k.sKRgenBasePath, "");
    io.s("ManufacturingGenerateFilesLastSiteName", k.sKRgenLastSiteName, "");
    io.i("ManufacturingGenerateFilesLastModelIndex", k.nKRgenLastModelIndex, -1);
    io.s("ManufacturingGenerateFilesLastSerialNum", k.sKRgenLastSerialNum, "");
    io.s("ManufacturingGenerateFilesLastFirmwareVersion", k.sKRgenLastFirmwareVersion, "");
    io.i("ManufacturingGenerateFilesLastCallPoints", k.nKRgenLastCallPoints, 0);
    io.b("ManufacturingGenerateFilesLastSaveFiles", k.bKRgenLastSaveFiles, true);
    io.b("ManufacturingGenerateFilesLastJournal", k.bKRgenLastJournal, true);
    io.b("ManufacturingGenerateFilesLastUpload", k.bKRgenLastUpload, false);
    io.b("ManufacturingGenerateFilesLastStayLoggedIn", k.bKRgenLastStayLoggedIn, false);
    io.b("ManufacturingGenerateFilesPrintEnabled", k.bKRgenPrintEnabled, false);
    io.i("ManufacturingGenerateFilesPrintQuantity", k.nKRgenPrintQuantity, 1);
    io.b("ManufacturingGenerateFilesAutoPrint", k.bKRgenAutoPrint, false);
}

template <class IO, class K>
void manufacturingValues(IO& io, K& k) {
    // Lives in Engineering, the same folder as engineeringValues. It is read or saved only while
    // bKRcommTopicManufacturing is set, or when all values are wanted.
    io.b("ManufacturingGPSuseTimeDate", k.bKRmanGpsUseTimeDate, true);
    io.b("ManufacturingGPSUTCtoBST", k.bKRmanGpsUTCtoBST, true);
    io.s("ManufacturingGPSport", k.sKRmanGpsIFacePort, "");
    io.idx("ManufacturingGPSbaud", k.nKRmanGpsIFaceBaud, 4, 0, 9);
    io.idx("ManufacturingGPSparity", k.nKRmanGpsIFaceParity, 0, 0, 4);
    io.idx("ManufacturingGPSdata", k.nKRmanGpsIFaceData, 3, 0, 3);
    io.idx("ManufacturingGPSstop", k.nKRmanGpsIFaceStop, 0, 0, 2);
    io.b("ManufacturingGPSalwaysUse", k.bKRmanGpsAlwaysUse, false);
    io.i("ManufacturingGPSuseInMinsPC", k.nKRmanGpsUseWithinPCmins, 10);
    io.b("ManufacturingGPSsetPCtime", k.bKRmanGpsSetPCtime, false);
    io.i("ManufacturingTimeSetLatencySecs", k.nKRmanTimeSetLatencySecs, 1);
    io.b("ManufacturingStepPrgAndExecuteE", k.bKRmanStepsEfile, true);
    io.b("ManufacturingStepPrgRUN", k.bKRmanStepsPrgRunFile, true);
    io.b("ManufacturingStepSetSerNo", k.bKRmanStepsSetSerial, true);
    io.b("ManufacturingStepSetTimeDate", k.bKRmanSetTimeDate, true);
    io.b("ManufacturingAudioWarningPass", k.bKRmanAudioPass, true);
    io.b("ManufacturingAudioWarningFail", k.bKRmanAudioFail, true);
    io.b("ManufacturingAudioWarningAttention", k.bKRmanAudioAttention, false);
    io.i("ManufacturingAudioWarningAttentionStart", k.nKRmanAudioAttentionTimeStart, 20);
    io.i("ManufacturingAudioWarningAttentionEvery", k.nKRmanAudioAttentionTimeEvery, 7);
    io.b("ManufacturingDebugExtCmd", k.bKRmanDebugExtCmd, false);
    io.b("ManufacturingTestDINrelay", k.bKRmanTestDINrelay, false);
    io.b("ManufacturingSerialLabelPrintEnable", k.bKRmanPrintSerialEnable, true);
    io.i("ManufacturingSerialLabelPrintQuantity", k.nKRmanPrintSerialQuantity, 1);
    io.b("ManufacturingFirmwareLabelPrintEnable", k.bKRmanPrintFWverEnable, true);
    io.i("ManufacturingFirmwareLabelPrintQuantity", k.nKRmanPrintFWverQuantity, 1);
    io.b("ManufacturingQRlabelPrintEnable", k.bKRmanPrintQRenable, true);
    io.i("ManufacturingQRlabelPrintQuantity", k.nKRmanPrintQRquantity, 1);
}

template <class IO, class K>
void krfsFormatValues(IO& io, K& k) {
    io.i("NumericName", k.nKRcommFmtKrfsPartNum, 1);
    io.s("TextName", k.sKRcommFmtKrfsPartName, "General", Empty::Default);
    io.i("MaxPages", k.nKRcommFmtKrfsPartPages, 8000);
    io.i("MaxFiles", k.nKRcommFmtKrfsPartDirEnts, 512);
}

template <class IO, class K>
void storageValues(IO& io, K& k, const SettingsContext& ctx) {
    // Every suffix and extension here uses Empty::Default, so none of them can stay empty after a
    // reload.
    io.s("CPsuffix", k.sKRcommCfgFileCPsuffix, "t", Empty::Default);
    io.s("ICsuffix", k.sKRcommCfgFileICsuffix, "i", Empty::Default);
    io.s("ATsuffix", k.sKRcommCfgFileATsuffix, "p", Empty::Default);
    io.s("TPsuffix", k.sKRcommCfgFileTPsuffix, "tp", Empty::Default);
    io.s("ALsuffix", k.sKRcommCfgFileALsuffix, "a", Empty::Default);
    io.s("KCsuffix", k.sKRcommCfgFileKCsuffix, "k", Empty::Default);
    io.s("LOGsuffix", k.sKRcommCfgFileLOGsuffix, "log", Empty::Default);
    io.s("CNsuffix", k.sKRcommCfgFileCNsuffix, "cn", Empty::Default);
    io.s("CPextension", k.sKRcommCfgFileCPextension, "txt", Empty::Default);
    io.s("ICextension", k.sKRcommCfgFileICextension, "txt", Empty::Default);
    io.s("ATextension", k.sKRcommCfgFileATextension, "txt", Empty::Default);
    io.s("TPextension", k.sKRcommCfgFileTPextension, "txt", Empty::Default);
    io.s("ALextension", k.sKRcommCfgFileALextension, "txt", Empty::Default);
    io.s("KCextension", k.sKRcommCfgFileKCextension, "txt", Empty::Default);
    io.s("LOGextension", k.sKRcommCfgFileLOGextension, "txt", Empty::Default);
    io.s("CNextension", k.sKRcommCfgFileCNextension, "txt", Empty::Default);
    io.b("StoreLogins", k.bKRcommCfgFileStoreLogins, true);
    io.b("ClearLoginNoCNfile", k.bKRcommCfgFileClearNoCn, false);
    io.b("OpenBaseAsLogin", k.bKRcommCfgFileOpenBaseIsLogin, true);
    io.b("LoginAsSaveBase", k.bKRcommCfgFileSaveLoginAsBase, true);
    io.b("HidePasscode", k.bKRcommCfgFileHidePasscode, false);
    io.s("LoneBlankChar", k.sKRcommCfgFileLoneBlankChar, "*");  // stored empty: no lone blank character
    io.s("LocalVerifyPathFile", k.sKRcommVerifyTempSaveLocal, docPath(ctx, "VerifyLocal.txt"), Empty::Default);
    io.s("RemoteVerifyPathFile", k.sKRcommVerifyTempSaveRemote, docPath(ctx, "VerifyRemote.txt"), Empty::Default);
    // The default tool path is built from ctx.programFilesFolder, which fromEnvironment sets to
    // /usr/bin.
    io.s("CompareToolPathFile", k.sKRcommCompareToolPathFile, ctx.programFilesFolder + "/meld", Empty::Default);
    io.s("CompareToolOptions", k.sKRcommCompareToolSwitches, "LOCAL REMOTE", Empty::Default);
    // ReadBasePaths also reads this as the single base path when Storage\\BasePaths does not
    // exist.
    io.s("BasePath", k.sKRcommCfgFileBasePath, "");
    io.b("UseBasePath", k.bKRcommCfgFileBasePathUse, false);
    io.b("UseJournal", k.bKRcommCfgFileJournalingUse, false);
    io.s("JOURNALsubFolder", k.sKRcommCfgFileJNsubFolder, "Details", Empty::Default);
    io.s("JOURNALsuffix", k.sKRcommCfgFileJNsuffix, "hist", Empty::Default);
    io.s("JOURNALextension", k.sKRcommCfgFileJNextension, "txt", Empty::Default);
}

// ---- write helpers shared by the exit sequence and the catalogue --------------------

void writeComm(SettingsStore& st, const TKyRen& k, int m, const std::string& sFolder, bool catalogue) {
    {
        // The general Communication folder is written on every call, so writeEverything writes it
        // once per method with the same values.
        Writer w(st, "Communication", catalogue);
        communicationValues(w, k);
    }
    // An out-of-range method writes only the general folder.
    if (m < 0 || m >= kMethodCount) return;
    Writer w(st, "Communication\\" + sFolder, catalogue);
    // noContext is enough here because the writer never uses defaults.
    methodValues(w, k, m, noContext());
    const std::string& f = w.folder();
    // Catalogue mode writes every login value so all names are listed, whatever the remember
    // switch says.
    if (k.bKRcommCfgLoginRemember || catalogue) {
        if (!isDialled(m)) {
            st.writeText(f, "SerialNumber", k.sKRcommSerialNo);
            // Outside catalogue mode, a non-dialled method leaves its stored VoiceNumber
            // untouched, although ReadCommSettings reads VoiceNumber for every method.
            if (catalogue) st.writeText(f, "VoiceNumber", k.sKRcommVoiceNo);
        } else {
            st.writeText(f, "SerialNumber", k.sKRcommDialSerialNo);
            st.writeText(f, "PhoneNumber", k.sKRcommPhoneNo);
            st.writeText(f, "VoiceNumber", k.sKRcommVoiceNo);
            st.writeText(f, "PanelNumber", k.sKRcommPanelNo);
        }
    } else {
        // Logins are not remembered: remove them (the voice number stays).
        st.deleteValue(f, "SerialNumber");
        st.deleteValue(f, "PhoneNumber");
        st.deleteValue(f, "PanelNumber");
    }
}

void writeEverything(SettingsStore& st, const SettingsState& s, bool catalogue) {
    const TKyRen& k = s.kr;
    const SettingsContext& none = noContext();
    // Each folder gets its own Writer, created and dropped inside this lambda.
    auto folder = [&](const char* name, auto&& values) {
        Writer w(st, name, catalogue);
        values(w);
    };
    // The exit order: manufacturing, krfs format, print preview, base folders, storage,
    // then (after the window's controls are collected) modem, engineering, time, terminal,
    // additional, relay, telephone, the six method folders, topic and window.
    if (k.bKRcommTopicManufacturing || catalogue) folder("Engineering", [&](Writer& w) { manufacturingValues(w, k); });
    folder("Engineering\\krfsFormat", [&](Writer& w) { krfsFormatValues(w, k); });
    // Window is opened twice: print preview values here and the window placement at the end.
    folder("Window", [&](Writer& w) { printPreviewValues(w, k); });
    // Base paths are written between print preview and storage, matching the exit order above.
    WriteBasePaths(st, s.basePaths);
    folder("Storage", [&](Writer& w) { storageValues(w, k, none); });
    folder("Communication\\BrevantaModem", [&](Writer& w) { modemValues(w, k); });
    folder("Engineering", [&](Writer& w) { engineeringValues(w, k, s.engineering, none); });
    folder("Time", [&](Writer& w) { timeValues(w, k, none); });
    folder("Terminal", [&](Writer& w) { terminalValues(w, k); });
    folder("Additional", [&](Writer& w) { additionalValues(w, k); });
    folder("Relay", [&](Writer& w) { relayValues(w, k); });
    folder("Telephone", [&](Writer& w) { telephoneValues(w, k); });
    // kMethodFolders[m] names each method's subfolder under Communication.
    for (int m = 0; m < kMethodCount; ++m) writeComm(st, k, m, kMethodFolders[m], catalogue);
    folder("Topic", [&](Writer& w) { topicValues(w, k, s.startTopic); });
    folder("Window", [&](Writer& w) { windowValues(w, k, s.window); });
}

}  // namespace

// ---- public folder operations ------------------------------------------------------

int ReadTopicSettings(const SettingsStore& st, const SettingsContext&, TKyRen& k) {
    // The context argument is unused. The topic starts at 1, and dual pane is forced on whatever
    // the store holds.
    Reader r(st, "Topic");
    int topic = 1;
    topicValues(r, k, topic);
    k.bKRcommDualPane = true;
    return topic;
}
void WriteTopicSettings(SettingsStore& st, const TKyRen& k, int nTopic) {
    Writer w(st, "Topic");
    topicValues(w, k, nTopic);
}

void ReadWindowSettings(const SettingsStore& st, TKyRen& k, WindowPlacement& wp) {
    Reader r(st, "Window");
    windowValues(r, k, wp);
}
void WriteWindowSettings(SettingsStore& st, const TKyRen& k, const WindowPlacement& wp) {
    Writer w(st, "Window");
    windowValues(w, k, wp);
}

void ReadCommSettings(const SettingsStore& st, const SettingsContext& ctx, TKyRen& k, int nMethod,
                      const std::string& sFolder) {
    {
        Reader r(st, "Communication");
        communicationValues(r, k);
    }
    // Uses the same bounds as writeComm: for an out-of-range method only the general folder is
    // read.
    if (nMethod < 0 || nMethod >= kMethodCount) return;
    Reader r(st, "Communication\\" + sFolder);
    methodValues(r, k, nMethod, ctx);
    const std::string& f = r.folder();
    // communicationValues has just read bKRcommCfgLoginRemember, so the value in the store decides
    // this branch.
    if (k.bKRcommCfgLoginRemember) {
        if (isDialled(nMethod)) {
            // A missing value reads as empty.
            k.sKRcommDialSerialNo = st.readText(f, "SerialNumber", "");
            k.sKRcommPhoneNo = st.readText(f, "PhoneNumber", "");
            k.sKRcommPanelNo = st.readText(f, "PanelNumber", "");
        } else {
            k.sKRcommSerialNo = st.readText(f, "SerialNumber", "");
        }
        k.sKRcommVoiceNo = st.readText(f, "VoiceNumber", "");
    } else {
        // Not remembering clears all four login texts, including those belonging to other methods.
        // The voice number keeps its prior value.
        k.sKRcommSerialNo.clear();
        k.sKRcommDialSerialNo.clear();
        k.sKRcommPhoneNo.clear();
        k.sKRcommPanelNo.clear();
    }
}
void WriteCommSettings(SettingsStore& st, const TKyRen& k, int nMethod, const std::string& sFolder) {
    writeComm(st, k, nMethod, sFolder, false);
}

// Generates a Read and Write pair for folders whose description needs neither a context nor extra
// controls. Both functions use the same folder text.
#define KR_SIMPLE_FOLDER(Name, Folder, fn)                      \
    void Read##Name##Settings(const SettingsStore& st, TKyRen& k) { \
        Reader r(st, Folder);                                   \
        fn(r, k);                                               \
    }                                                           \
    void Write##Name##Settings(SettingsStore& st, const TKyRen& k) { \
        Writer w(st, Folder);                                   \
        fn(w, k);                                               \
    }
// The Manufacturing and PrintPreview pairs share the Engineering and Window folders with other
// descriptions.
KR_SIMPLE_FOLDER(Telephone, "Telephone", telephoneValues)
KR_SIMPLE_FOLDER(Relay, "Relay", relayValues)
KR_SIMPLE_FOLDER(Modem, "Communication\\BrevantaModem", modemValues)
KR_SIMPLE_FOLDER(Terminal, "Terminal", terminalValues)
KR_SIMPLE_FOLDER(Additional, "Additional", additionalValues)
KR_SIMPLE_FOLDER(Manufacturing, "Engineering", manufacturingValues)
KR_SIMPLE_FOLDER(PrintPreview, "Window", printPreviewValues)
KR_SIMPLE_FOLDER(KrfsFormat, "Engineering\\krfsFormat", krfsFormatValues)
#undef KR_SIMPLE_FOLDER

void ReadTimeSettings(const SettingsStore& st, const SettingsContext& ctx, TKyRen& k) {
    // Reading needs ctx for the clock and the default save folder; writing does not.
    Reader r(st, "Time");
    timeValues(r, k, ctx);
}
void WriteTimeSettings(SettingsStore& st, const TKyRen& k) {
    Writer w(st, "Time");
    timeValues(w, k, noContext());
}

// c carries the page and tone controls that live outside TKyRen.
void ReadEngineeringSettings(const SettingsStore& st, const SettingsContext& ctx, TKyRen& k, EngineeringControls& c) {
    Reader r(st, "Engineering");
    engineeringValues(r, k, c, ctx);
}
void WriteEngineeringSettings(SettingsStore& st, const TKyRen& k, const EngineeringControls& c) {
    Writer w(st, "Engineering");
    engineeringValues(w, k, c, noContext());
}

// Stores one value and flushes at once, independent of the full save, and returns the flush
// status.
StoreStatus WriteManufacturingFolder(SettingsStore& st, const TKyRen& k) {
    st.writeText("Engineering", "ManufacturingCurrentFolder", k.sKRmanufacturingCurrentFolder);
    return st.flush();
}
StoreStatus WriteManufacturingModel(SettingsStore& st, const TKyRen& k) {
    st.writeInt("Engineering", "ManufacturingCurrentModel", k.nKRmanufacturingCurrentModel);
    return st.flush();
}

void ReadStorageSettings(const SettingsStore& st, const SettingsContext& ctx, TKyRen& k) {
    Reader r(st, "Storage");
    storageValues(r, k, ctx);
}
void WriteStorageSettings(SettingsStore& st, const TKyRen& k) {
    Writer w(st, "Storage");
    storageValues(w, k, noContext());
}

// Numbered names "1" to kMaxBasePaths are read in order, and reading stops at the first missing or
// empty one. For example, stored 1="a", 2="", 3="b" gives just ["a"].
std::vector<std::string> ReadBasePaths(const SettingsStore& st) {
    std::vector<std::string> out;
    if (st.folderExists("Storage\\BasePaths")) {
        for (int n = 1; n <= kMaxBasePaths; ++n) {
            auto v = st.readText("Storage\\BasePaths", std::to_string(n));
            if (!v || v->empty()) break;
            out.push_back(*v);
        }
    } else if (auto legacy = st.readText("Storage", "BasePath"); legacy && !legacy->empty()) {
        // The single BasePath counts only when the numbered folder is absent, and only if it is
        // non-empty.
        out.push_back(*legacy);
    }
    return out;
}

void WriteBasePaths(SettingsStore& st, const std::vector<std::string>& paths) {
    const std::string folder = "Storage\\BasePaths";
    // With nothing to store and no folder yet, the store is left as is, so ReadBasePaths keeps
    // using the single BasePath.
    if (paths.empty() && !st.folderExists(folder)) return;
    st.createFolder(folder);
    int n = 1;
    for (const auto& p : paths) {
        // Empty paths are skipped so numbering stays contiguous, because the reader stops at the
        // first gap.
        if (p.empty()) continue;
        if (n > kMaxBasePaths) break;  // the reader stops at 15
        st.writeText(folder, std::to_string(n++), p);
    }
    // Clears the slots above the last one written, so shrinking a list from three paths to two
    // deletes "3".
    for (; n <= kMaxBasePaths; ++n) st.deleteValue(folder, std::to_string(n));
}

// ---- whole record --------------------------------------------------------------------

SettingsState loadSettings(const SettingsStore& st, const SettingsContext& ctx, bool allValues) {
    // Reads each folder into a fresh state. Folders the store lacks leave every field at its
    // default.
    SettingsState s;
    TKyRen& k = s.kr;
    ReadWindowSettings(st, k, s.window);
    // The current theme starts as the saved one.
    k.nCurrentAppTheme = k.nSavedAppTheme;
    s.startTopic = ReadTopicSettings(st, ctx, k);
    // Each call overwrites the shared login fields. With logins remembered, the method folder read
    // last supplies the voice number, and the dialled fields come from the last dialled method.
    for (int m = 0; m < kMethodCount; ++m) ReadCommSettings(st, ctx, k, m, kMethodFolders[m]);
    ReadTelephoneSettings(st, k);
    ReadRelaySettings(st, k);
    ReadTimeSettings(st, ctx, k);
    ReadTerminalSettings(st, k);
    ReadAdditionalSettings(st, k);
    ReadEngineeringSettings(st, ctx, k, s.engineering);
    ReadModemSettings(st, k);
    ReadStorageSettings(st, ctx, k);
    s.basePaths = ReadBasePaths(st);
    ReadPrintPreviewSettings(st, k);
    ReadKrfsFormatSettings(st, k);
    // allValues loads the manufacturing folder even when the topic is off; defaultKyRen and
    // effectiveSettings rely on this.
    if (k.bKRcommTopicManufacturing || allValues) ReadManufacturingSettings(st, k);
    return s;
}

StoreStatus saveSettings(SettingsStore& st, const SettingsState& s) {
    // Writes in exit order without catalogue values, then returns the store's flush status.
    writeEverything(st, s, false);
    return st.flush();
}

TKyRen defaultKyRen(const SettingsContext& ctx) {
    // Every read on an empty store falls back to its default, so the result is the default record
    // for ctx, manufacturing values included.
    MemoryStore empty;
    return loadSettings(empty, ctx, true).kr;
}

// ---- catalogue -------------------------------------------------------------------------

namespace {

// Records the values written, with the kind the writer meant.
class CatalogueRecorder : public MemoryStore {
public:
    // Holds one entry per folder and name, in the order each was first written.
    std::vector<SettingDef> defs;
    void writeValue(const std::string& folder, const std::string& name, const StoreValue& v) override {
        // Integer and text keep their kind. Any other value kind, here only the 8-byte dates, is
        // recorded as DateTime.
        SettingKind kind = v.kind == platform::ValueKind::Integer ? SettingKind::Integer
                           : v.kind == platform::ValueKind::Text  ? SettingKind::Text
                                                                  : SettingKind::DateTime;
        // Values that arrive here while writeBool is running are recorded as Boolean.
        note(folder, name, pendingBool_ ? SettingKind::Boolean : kind);
        MemoryStore::writeValue(folder, name, v);
    }
    void writeBool(const std::string& folder, const std::string& name, bool v) override {
        // Set around the base call so that any writeValue made during it records the Boolean kind.
        pendingBool_ = true;
        MemoryStore::writeBool(folder, name, v);
        pendingBool_ = false;
    }

private:
    void note(const std::string& folder, const std::string& name, SettingKind kind) {
        // A name written again, as happens in Window, Engineering and Communication, keeps the
        // kind noted first.
        for (const auto& d : defs)
            if (d.folder == folder && d.name == name) return;
        defs.push_back({folder, name, kind});
    }
    bool pendingBool_ = false;
};

SettingsState catalogueState() {
    SettingsState s;
    // Empty folders and a clock fixed at 0.0 keep the catalogue independent of the user and the
    // time.
    s.kr = defaultKyRen(SettingsContext{"", "", [] { return 0.0; }});
    // Every base path slot gets a non-empty text, so WriteBasePaths writes, and the recorder
    // lists, each numbered name.
    s.basePaths.assign(kMaxBasePaths, "x");
    return s;
}

}  // namespace

std::vector<SettingDef> knownSettings() {
    CatalogueRecorder rec;
    // Catalogue mode writes every value into the recorder, read-only ones and all login names
    // included.
    writeEverything(rec, catalogueState(), true);
    return rec.defs;
}

std::unique_ptr<MemoryStore> effectiveSettings(const SettingsStore& st, const SettingsContext& ctx) {
    // Loaded with allValues and then written in catalogue mode. The result holds every known name
    // with the value the program would use, defaults filled in.
    SettingsState s = loadSettings(st, ctx, true);
    auto out = std::make_unique<MemoryStore>();
    writeEverything(*out, s, true);
    return out;
}

// ---- helpers -----------------------------------------------------------------------------

std::string PadIPaddress(const std::string& s) {
    // Splits on dots, starting from one empty part. For example, "10.1.22" gives three parts, and
    // a fourth empty part is added below.
    std::vector<std::string> parts(1);
    for (char c : s) {
        if (c == '.')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    while (parts.size() < 4) parts.emplace_back();
    std::string out;
    for (int i = 0; i < 4; ++i) {
        std::string digits;
        for (char c : parts[i])
            if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
        while (digits.size() < 3) digits.insert(digits.begin(), '0');
        if (i) out += '.';
        out += digits;
    }
    return out;
}

std::vector<std::uint8_t> dateTimeToBinary(TDateTime t) {
    std::uint64_t bits;
    // memcpy takes the bits of the double without any numeric conversion.
    std::memcpy(&bits, &t, sizeof bits);
    std::vector<std::uint8_t> out(8);
    // Writes the least significant byte first, whatever the host's byte order.
    for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    return out;
}

std::optional<TDateTime> binaryToDateTime(const std::vector<std::uint8_t>& b) {
    // Anything but exactly 8 bytes is rejected.
    if (b.size() != 8) return std::nullopt;
    std::uint64_t bits = 0;
    // Reassembles the bytes in the same least-significant-first order that dateTimeToBinary
    // writes.
    for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(b[i]) << (8 * i);
    TDateTime t;
    std::memcpy(&t, &bits, sizeof t);
    if (!isSaneDateTime(t)) return std::nullopt;  // garbage never reaches date arithmetic
    return t;
}

}  // namespace kr::data

#include "shell/ConnectPageForm.h"

#include <algorithm>

#include "data/settings/SettingsIo.h"

namespace kr::shell {

namespace {
// The digits' number held to the page's range; no digits (or too many) give the default.
int rangedDigits(const std::string& text, int min, int max, int none) {
    // digitsNumber gives no value when the text has no digits or too many. So "90000" with
    // 0..86400 gives 86400, and "" gives none.
    const std::optional<int> v = digitsNumber(text);
    return v ? std::clamp(*v, min, max) : none;
}

// 86400 seconds is one day, the longest idle time-out the page accepts.
constexpr int kMaxIdle = 86400;
// The serial line lists: their sizes and the entry shown for a stored index outside them.
constexpr int kBauds = 10, kParities = 5, kDataBits = 4, kStopBits = 3;
constexpr int kBaudDefault = 5, kDataDefault = 3;

// Addresses are shown and stored in PadIPaddress's form, so both directions pass through this.
std::string padded(const std::string& a) { return data::PadIPaddress(a); }
}  // namespace

// An empty path fails before anything touches the disk. The built-in list matching the server flag
// is only used to create a missing file, and loading runs after that, so a new file loads its
// built-in networks.
bool openPresetFile(data::GsmPresetFile& file, bool server) {
    if (file.path().empty()) return false;
    if (!data::ensurePresetFile(file.path(), server ? data::builtinServerPresets() : data::builtinClientPresets()).ok)
        return false;
    return file.load().ok;
}

// Starts from a default ConnectPageFields and fills every field from the record. Numbers become
// decimal text, and list indexes and ranges are checked the same way ConnectPageToSettings checks
// them.
ConnectPageFields SettingsToConnectPage(const data::TKyRen& k, const data::GsmPresetFile& serverFile,
                                        const data::GsmPresetFile& clientFile) {
    ConnectPageFields f;
    for (std::size_t m = 0; m < f.lines.size(); ++m) {
        SerialLineFields& l = f.lines[m];
        l.port = k.sKRcommIFacePort[m];
        // Indexes are checked when shown as well as when saved, so a bad stored index shows the
        // list's default entry.
        l.baud = listIndexOr(k.nKRcommIFaceBaud[m], kBauds, kBaudDefault);
        l.parity = listIndexOr(k.nKRcommIFaceParity[m], kParities, 0);
        l.data = listIndexOr(k.nKRcommIFaceData[m], kDataBits, kDataDefault);
        l.stop = listIndexOr(k.nKRcommIFaceStop[m], kStopBits, 0);
        l.idle = std::to_string(k.nKRcommIFaceIdleTimeout[m]);
    }
    using data::COMMMETHOD_JOIP, data::COMMMETHOD_TCPCLIENT, data::COMMMETHOD_TCPSERVER;
    // Each TCP/IP field reads only its own method's slot of the per-method arrays.
    f.serverAddr = padded(k.sKRcommIFaceServerIPaddr[COMMMETHOD_TCPSERVER]);
    f.serverPort = std::to_string(k.nKRcommIFaceServerTCPport[COMMMETHOD_TCPSERVER]);
    f.serverIdle = std::to_string(k.nKRcommIFaceIdleTimeout[COMMMETHOD_TCPSERVER]);
    f.publicAddr = padded(k.sKRcommServerPublicIPaddr);
    f.publicPort = std::to_string(k.nKRcommServerPublicTCPport);
    f.clientAddr = padded(k.sKRcommIFaceClientIPaddr[COMMMETHOD_TCPCLIENT]);
    f.clientPort = std::to_string(k.nKRcommIFaceClientTCPport[COMMMETHOD_TCPCLIENT]);
    f.clientIdle = std::to_string(k.nKRcommIFaceIdleTimeout[COMMMETHOD_TCPCLIENT]);
    // The controller's address is shown as stored, without padding, unlike the other addresses.
    f.remoteAddr = k.sKRcommRemoteIPaddr;
    f.remotePort = std::to_string(k.nKRcommRemoteTCPport);
    f.joipAddr = padded(k.sKRcommServerJoIPaddr[COMMMETHOD_JOIP]);
    f.joipPort = std::to_string(k.nKRcommServerJoIPport[COMMMETHOD_JOIP]);
    f.joipPassword = k.sKRcommServerJoIPpassword;
    f.joipIdle = std::to_string(k.nKRcommIFaceIdleTimeout[COMMMETHOD_JOIP]);
    f.serialNo = k.sKRcommSerialNo;
    f.passcode = k.sKRcommPasscode;
    f.phoneNo = k.sKRcommPhoneNo;
    f.panelNo = k.sKRcommPanelNo;
    f.dialSerialNo = k.sKRcommDialSerialNo;
    f.dialPasscode = k.sKRcommDialPasscode;
    f.serverLocalIPauto = k.bKrCommMethodServerLocalIPauto;
    f.clientLocalIPauto = k.bKrCommMethodClientLocalIPauto;
    f.publicIPlookup = k.bKRpublipIPlookupEnable;
    // Out-of-range stored values are shown clamped. For example, a contact time-out of 5 shows as
    // "10" and 900 shows as "600".
    f.contactTimeout = std::to_string(std::clamp(k.nKrCommServerContactTimeout, 10, 600));
    f.retries = std::to_string(std::clamp(k.nKRcommServerConnectRetries, 0, 10));
    f.retryInterval = std::to_string(std::clamp(k.nKRcommServerRetryInterval, 0, 300));
    // With both kick-off flags set this shows SMS.
    f.serverKickOff = serverKickOffOf(k);
    f.serverNetwork = k.sKrCommGSMNoperator;
    f.clientNetwork = k.sKrCommGSMNiOperator;
    f.network = shownNetworkFields(k, serverFile, clientFile);
    f.failSmsNumber = k.sKrCommGSMNclientFailSMSnumber;
    f.serverResponseNumber = k.sKrCommGSMNsvrSMSresponseNumber;
    f.serverAutoRun = k.bKrCommGSMNsvrAutoRun;
    // The stored run time in minutes is split into days, hours and minutes for the page.
    f.runTime = MinutesToDaysHoursMins(k.nKrCommGSMNsvrTimeoutMins);
    // 4 is the number of entries in kSmsServiceNames.
    f.smsService = listIndexOr(k.nKRsmsService, 4, 0);
    f.msgBirdKey = k.sKRsmsMsgBirdAuthKey;
    f.aqlKey = k.sKRsmsAqlAuthKey;
    f.originatorNo = k.sKRsmsOriginatorNo;
    f.voiceNo = k.sKRcommVoiceNo;
    return f;
}

// The SMS flag is tested first, so a record with both flags gives KICKOFF_SMS; neither flag gives
// KICKOFF_NONE.
int serverKickOffOf(const data::TKyRen& k) {
    if (k.bKrCommServerSendLoginBySMS) return KICKOFF_SMS;
    return k.bKrCommServerSetLoginByDTMF ? KICKOFF_DTMF : KICKOFF_NONE;
}

// Only the form's fields are written, so a caller collects into the record that was shown to keep
// its other settings.
void ConnectPageToSettings(const ConnectPageFields& f, data::TKyRen& k) {
    for (std::size_t m = 0; m < f.lines.size(); ++m) {
        const SerialLineFields& l = f.lines[m];
        // Spaces and tabs are trimmed from both ends. " /dev/ttyS0\t" becomes "/dev/ttyS0", and an
        // all-blank port becomes empty.
        const auto b = l.port.find_first_not_of(" \t"), e = l.port.find_last_not_of(" \t");
        k.sKRcommIFacePort[m] = b == std::string::npos ? std::string() : l.port.substr(b, e - b + 1);
        k.nKRcommIFaceBaud[m] = listIndexOr(l.baud, kBauds, kBaudDefault);
        k.nKRcommIFaceParity[m] = listIndexOr(l.parity, kParities, 0);
        k.nKRcommIFaceData[m] = listIndexOr(l.data, kDataBits, kDataDefault);
        k.nKRcommIFaceStop[m] = listIndexOr(l.stop, kStopBits, 0);
        k.nKRcommIFaceIdleTimeout[m] = rangedDigits(l.idle, 0, kMaxIdle, 0);
    }
    using data::COMMMETHOD_JOIP, data::COMMMETHOD_TCPCLIENT, data::COMMMETHOD_TCPSERVER;
    k.sKRcommIFaceServerIPaddr[COMMMETHOD_TCPSERVER] = padded(f.serverAddr);
    // A port with no usable digits becomes 80; "80a0" would use its digits.
    k.nKRcommIFaceServerTCPport[COMMMETHOD_TCPSERVER] = digitsOr(f.serverPort, 80);
    k.nKRcommIFaceIdleTimeout[COMMMETHOD_TCPSERVER] = rangedDigits(f.serverIdle, 0, kMaxIdle, 0);
    k.sKRcommServerPublicIPaddr = padded(f.publicAddr);
    k.nKRcommServerPublicTCPport = digitsOr(f.publicPort, 80);
    k.sKRcommIFaceClientIPaddr[COMMMETHOD_TCPCLIENT] = padded(f.clientAddr);
    k.nKRcommIFaceClientTCPport[COMMMETHOD_TCPCLIENT] = digitsOr(f.clientPort, 80);
    k.nKRcommIFaceIdleTimeout[COMMMETHOD_TCPCLIENT] = rangedDigits(f.clientIdle, 0, kMaxIdle, 0);
    k.sKRcommRemoteIPaddr = f.remoteAddr;
    // The controller's port is parsed as a whole number, not from its digits, and is 0 when
    // wholeNumber gives no value.
    k.nKRcommRemoteTCPport = wholeNumber(f.remotePort).value_or(0);
    k.sKRcommServerJoIPaddr[COMMMETHOD_JOIP] = padded(f.joipAddr);
    // The J1-over-TCP/IP port defaults to 10001 instead of 80.
    k.nKRcommServerJoIPport[COMMMETHOD_JOIP] = digitsOr(f.joipPort, 10001);
    k.sKRcommServerJoIPpassword = f.joipPassword;
    k.nKRcommIFaceIdleTimeout[COMMMETHOD_JOIP] = rangedDigits(f.joipIdle, 0, kMaxIdle, 0);
    k.sKRcommSerialNo = f.serialNo;
    k.sKRcommPasscode = f.passcode;
    k.sKRcommPhoneNo = f.phoneNo;
    k.sKRcommPanelNo = f.panelNo;
    k.sKRcommDialSerialNo = f.dialSerialNo;
    k.sKRcommDialPasscode = f.dialPasscode;
    k.bKrCommMethodServerLocalIPauto = f.serverLocalIPauto;
    k.bKrCommMethodClientLocalIPauto = f.clientLocalIPauto;
    k.bKRpublipIPlookupEnable = f.publicIPlookup;
    // Empty text gives 60, "5" gives 10 and "900" gives 600; retries and interval follow the same
    // pattern with their own defaults.
    k.nKrCommServerContactTimeout = rangedDigits(f.contactTimeout, 10, 600, 60);
    k.nKRcommServerConnectRetries = rangedDigits(f.retries, 0, 10, 1);
    k.nKRcommServerRetryInterval = rangedDigits(f.retryInterval, 0, 300, 15);
    // Only a changed choice is written: a record asking for both kick-offs keeps both.
    if (f.serverKickOff != serverKickOffOf(k)) {
        k.bKrCommServerSendLoginBySMS = f.serverKickOff == KICKOFF_SMS;
        k.bKrCommServerSetLoginByDTMF = f.serverKickOff == KICKOFF_DTMF;
    }
    k.sKrCommGSMNoperator = f.serverNetwork;
    k.sKrCommGSMNiOperator = f.clientNetwork;
    networkFieldsToSettings(f.network, k);
    k.sKrCommGSMNclientFailSMSnumber = f.failSmsNumber;
    k.sKrCommGSMNsvrSMSresponseNumber = f.serverResponseNumber;
    k.bKrCommGSMNsvrAutoRun = f.serverAutoRun;
    // Turns days, hours and minutes back into one minute count for the record.
    k.nKrCommGSMNsvrTimeoutMins = DaysHoursMinsToMinutes(f.runTime.days, f.runTime.hours, f.runTime.mins);
    // Checked against the four SMS services; an out-of-range index saves as 0.
    k.nKRsmsService = listIndexOr(f.smsService, 4, 0);
    k.sKRsmsMsgBirdAuthKey = f.msgBirdKey;
    k.sKRsmsAqlAuthKey = f.aqlKey;
    k.sKRsmsOriginatorNo = f.originatorNo;
    k.sKRcommVoiceNo = f.voiceNo;
}

// An empty lookup result changes nothing. Otherwise the padded address overwrites only the slots
// whose auto tick is set in the record, not on the page.
void applyLocalAddress(data::TKyRen& k, const std::string& localAddress) {
    if (localAddress.empty()) return;
    const std::string padded = data::PadIPaddress(localAddress);
    if (k.bKrCommMethodServerLocalIPauto) k.sKRcommIFaceServerIPaddr[data::COMMMETHOD_TCPSERVER] = padded;
    if (k.bKrCommMethodClientLocalIPauto) k.sKRcommIFaceClientIPaddr[data::COMMMETHOD_TCPCLIENT] = padded;
}

// Only the TCP/IP client method uses the client network name and client file; every other method
// uses the server ones. An empty name returns the current network fields unchanged.
NetworkFields networkForMethod(int method, const ConnectPageFields& f, const data::GsmPresetFile& serverFile,
                               const data::GsmPresetFile& clientFile) {
    const bool client = method == data::COMMMETHOD_TCPCLIENT;
    const std::string& name = client ? f.clientNetwork : f.serverNetwork;
    if (name.empty()) return f.network;
    return presetFields(client ? clientFile : serverFile, name);
}

}  // namespace kr::shell

#include "shell/ConnectPageForm.h"

#include <algorithm>

#include "data/settings/SettingsIo.h"

namespace kr::shell {

namespace {
// The digits' number held to the page's range; no digits (or too many) give the default.
int rangedDigits(const std::string& text, int min, int max, int none) {
    const std::optional<int> v = digitsNumber(text);
    return v ? std::clamp(*v, min, max) : none;
}
}  // namespace

bool openPresetFile(data::GsmPresetFile& file, bool server) {
    if (file.path().empty()) return false;
    if (!data::ensurePresetFile(file.path(), server ? data::builtinServerPresets() : data::builtinClientPresets()).ok)
        return false;
    return file.load().ok;
}

ConnectPageFields SettingsToConnectPage(const data::TKyRen& k, const data::GsmPresetFile& serverFile,
                                        const data::GsmPresetFile& clientFile) {
    ConnectPageFields f;
    f.serverLocalIPauto = k.bKrCommMethodServerLocalIPauto;
    f.clientLocalIPauto = k.bKrCommMethodClientLocalIPauto;
    f.publicIPlookup = k.bKRpublipIPlookupEnable;
    f.contactTimeout = std::to_string(std::clamp(k.nKrCommServerContactTimeout, 10, 600));
    f.retries = std::to_string(std::clamp(k.nKRcommServerConnectRetries, 0, 10));
    f.retryInterval = std::to_string(std::clamp(k.nKRcommServerRetryInterval, 0, 300));
    f.serverNetwork = k.sKrCommGSMNoperator;
    f.clientNetwork = k.sKrCommGSMNiOperator;
    f.network = shownNetworkFields(k, serverFile, clientFile);
    f.failSmsNumber = k.sKrCommGSMNclientFailSMSnumber;
    f.serverResponseNumber = k.sKrCommGSMNsvrSMSresponseNumber;
    f.serverAutoRun = k.bKrCommGSMNsvrAutoRun;
    f.runTime = MinutesToDaysHoursMins(k.nKrCommGSMNsvrTimeout60sec);
    f.smsService = listIndexOr(k.nKRsmsService, 4, 0);
    f.msgBirdKey = k.sKRsmsMsgBirdAuthKey;
    f.aqlKey = k.sKRsmsAqlAuthKey;
    f.originatorNo = k.sKRsmsOriginatorNo;
    f.voiceNo = k.sKRcommVoiceNo;
    return f;
}

void ConnectPageToSettings(const ConnectPageFields& f, data::TKyRen& k) {
    k.bKrCommMethodServerLocalIPauto = f.serverLocalIPauto;
    k.bKrCommMethodClientLocalIPauto = f.clientLocalIPauto;
    k.bKRpublipIPlookupEnable = f.publicIPlookup;
    k.nKrCommServerContactTimeout = rangedDigits(f.contactTimeout, 10, 600, 60);
    k.nKRcommServerConnectRetries = rangedDigits(f.retries, 0, 10, 1);
    k.nKRcommServerRetryInterval = rangedDigits(f.retryInterval, 0, 300, 15);
    k.sKrCommGSMNoperator = f.serverNetwork;
    k.sKrCommGSMNiOperator = f.clientNetwork;
    networkFieldsToSettings(f.network, k);
    k.sKrCommGSMNclientFailSMSnumber = f.failSmsNumber;
    k.sKrCommGSMNsvrSMSresponseNumber = f.serverResponseNumber;
    k.bKrCommGSMNsvrAutoRun = f.serverAutoRun;
    k.nKrCommGSMNsvrTimeout60sec = DaysHoursMinsToMinutes(f.runTime.days, f.runTime.hours, f.runTime.mins);
    k.nKRsmsService = listIndexOr(f.smsService, 4, 0);
    k.sKRsmsMsgBirdAuthKey = f.msgBirdKey;
    k.sKRsmsAqlAuthKey = f.aqlKey;
    k.sKRsmsOriginatorNo = f.originatorNo;
    k.sKRcommVoiceNo = f.voiceNo;
}

void applyLocalAddress(data::TKyRen& k, const std::string& localAddress) {
    if (localAddress.empty()) return;
    const std::string padded = data::PadIPaddress(localAddress);
    if (k.bKrCommMethodServerLocalIPauto) k.sKRcommIFaceServerIPaddr[data::COMMMETHOD_TCPSERVER] = padded;
    if (k.bKrCommMethodClientLocalIPauto) k.sKRcommIFaceClientIPaddr[data::COMMMETHOD_TCPCLIENT] = padded;
}

NetworkFields networkForMethod(int method, const ConnectPageFields& f, const data::GsmPresetFile& serverFile,
                               const data::GsmPresetFile& clientFile) {
    const bool client = method == data::COMMMETHOD_TCPCLIENT;
    const std::string& name = client ? f.clientNetwork : f.serverNetwork;
    if (name.empty()) return f.network;
    return presetFields(client ? clientFile : serverFile, name);
}

}  // namespace kr::shell

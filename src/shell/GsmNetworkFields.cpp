/*
 * Converts the GSM network page's eight text fields to and from the settings record and named
 * presets. Presets are kept in separate server and client files, chosen by the communication
 * interface. The auth type passes through authIndex in every direction. The add and delete helpers
 * return an empty string on success, or the message to show.
 */
#include "shell/GsmNetworkFields.h"

#include <algorithm>

#include "shell/SettingsConv.h"

namespace kr::shell {

namespace {
// A string made only of spaces or tabs trims to the empty string.
std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}
int authIndex(int stored) { return listIndexOr(stored, 4, 0); }
}  // namespace

// The field order here must match the order of NetworkFields' members, as must every braced return
// below.
NetworkFields networkFieldsFromSettings(const data::TKyRen& k) {
    return {k.sKrCommGSMNprotocol,
            k.sKrCommGSMNapn,
            authIndex(k.nKrCommGSMNauthType),
            k.sKrCommGSMNuser,
            k.sKrCommGSMNpass,
            socketTimeoutText(k.nKrCommGSMNactivateSocketTimeout),
            k.sKrCommGSMNactivation,
            std::to_string(k.nKrCommGSMNactivationNum)};
}

void networkFieldsToSettings(const NetworkFields& f, data::TKyRen& k) {
    k.sKrCommGSMNprotocol = f.protocol;
    k.sKrCommGSMNapn = f.apn;
    k.nKrCommGSMNauthType = authIndex(f.authType);
    k.sKrCommGSMNuser = f.user;
    k.sKrCommGSMNpass = f.password;
    k.nKrCommGSMNactivateSocketTimeout = socketTimeoutFromText(f.timeout);
    k.sKrCommGSMNactivation = f.activation;
    k.nKrCommGSMNactivationNum = digitsOr(f.activationNum, 0);
}

NetworkFields defaultNetworkFields() {
    const data::GsmNetworkPreset p;
    return {p.protocol, p.accessPointName, p.authenticationType, p.userName, p.password,
            socketTimeoutText(p.timeout), p.activation, std::to_string(p.activationNum)};
}

NetworkFields presetFields(const data::GsmPresetFile& file, const std::string& name) {
    const std::optional<data::GsmNetworkPreset> p = file.get(name);
    // A name missing from the file shows the default fields rather than leaving the page
    // unchanged.
    if (!p) return defaultNetworkFields();
    return {p->protocol, p->accessPointName, authIndex(p->authenticationType), p->userName, p->password,
            socketTimeoutText(p->timeout), p->activation, std::to_string(p->activationNum)};
}

data::GsmNetworkPreset presetFromFields(const std::string& name, const NetworkFields& f) {
    data::GsmNetworkPreset p;
    p.name = trimmed(name);
    p.protocol = f.protocol;
    p.accessPointName = f.apn;
    p.authenticationType = authIndex(f.authType);
    p.userName = f.user;
    p.password = f.password;
    p.timeout = socketTimeoutFromText(f.timeout);  // "0" stores 3000, as the page collects it
    p.activation = f.activation;
    // The activation number falls back to 0 through digitsOr.
    p.activationNum = digitsOr(f.activationNum, 0);
    return p;
}

NetworkFields shownNetworkFields(const data::TKyRen& k, const data::GsmPresetFile& serverFile,
                                 const data::GsmPresetFile& clientFile) {
    // A TCP client uses the client operator name and the client file; every other interface uses
    // the server pair. An empty operator name shows the settings' own values.
    const bool client = k.nKRcommIFace == data::COMMMETHOD_TCPCLIENT;
    const std::string& name = client ? k.sKrCommGSMNiOperator : k.sKrCommGSMNoperator;
    if (name.empty()) return networkFieldsFromSettings(k);
    return presetFields(client ? clientFile : serverFile, name);
}

std::string addNetworkPreset(data::GsmPresetFile& file, const std::string& name, const NetworkFields& f) {
    if (trimmed(name).empty()) return "Type the network's name first.";
    // A failed put returns before saving, so the file on disk is untouched.
    if (const platform::StoreStatus st = file.put(presetFromFields(name, f)); !st.ok) return st.error;
    if (const platform::StoreStatus st = file.save(); !st.ok) return st.error;
    return {};
}

std::string deleteNetworkPreset(data::GsmPresetFile& file, const std::string& name, NetworkFields& f) {
    // The lookup uses the trimmed name, but the message quotes the name as typed. The fields are
    // reset to defaults only once the save succeeded.
    if (!file.erase(trimmed(name))) return "\"" + name + "\" is not in the list.";
    if (const platform::StoreStatus st = file.save(); !st.ok) return st.error;
    f = defaultNetworkFields();
    return {};
}

}  // namespace kr::shell

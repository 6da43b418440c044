#pragma once
// The Connect page's mobile network fields and the GSM network presets behind its two
// network lists (server and client). Only the selected method's preset fills the fields:
// the client list's for the TCP/IP client, the server list's otherwise, so one method's
// network never shows (and is collected) while the other method is selected.
#include <string>

#include "data/settings/GsmPresets.h"
#include "data/settings/KyRen.h"

namespace kr::shell {

struct NetworkFields {
    std::string protocol, apn;
    int authType = 0;  // 0 "None", 1 "PAP", 2 "CHAP", 3 "PAP or CHAP"
    std::string user, password;
    std::string timeout;  // seconds
    std::string activation, activationNum;
    bool operator==(const NetworkFields&) const = default;
};
inline constexpr const char* kAuthNames[] = {"None", "PAP", "CHAP", "PAP or CHAP"};

NetworkFields networkFieldsFromSettings(const data::TKyRen& k);
// The timeout: its digits x 100, or 3000; the activation number: its digits or 0.
void networkFieldsToSettings(const NetworkFields& f, data::TKyRen& k);

// A preset's values as the fields show them; a name without a section gives the defaults.
NetworkFields presetFields(const data::GsmPresetFile& file, const std::string& name);
data::GsmNetworkPreset presetFromFields(const std::string& name, const NetworkFields& f);
NetworkFields defaultNetworkFields();

// The fields shown: the record's, then, when the selected method's network is named, its
// preset (client file for the TCP/IP client, server file otherwise).
NetworkFields shownNetworkFields(const data::TKyRen& k, const data::GsmPresetFile& serverFile,
                                 const data::GsmPresetFile& clientFile);

// Add: the name (trimmed) with the fields' values, replacing a network of that name; the
// file is saved. The error says why nothing was added.
std::string addNetworkPreset(data::GsmPresetFile& file, const std::string& name, const NetworkFields& f);
// Delete: removes the network and saves; the fields return to the defaults. The error says
// why nothing was deleted (not in the file, or the file could not be saved).
std::string deleteNetworkPreset(data::GsmPresetFile& file, const std::string& name, NetworkFields& f);

}  // namespace kr::shell

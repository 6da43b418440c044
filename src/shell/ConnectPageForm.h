#pragma once
// The Connect topic's network, kick-off, controller server, SMS service and voice login
// fields, as plain values, and their two conversions with the settings record. The serial
// line groups, addresses and ports live beside them on the page; these are the rest.
//
// Showing the page runs, in order: the local address lookup for an "Auto find local IP"
// tick, the preset lists from the two preset files (each created with its built-in
// networks when missing), the network fields from the record and then the selected
// method's preset over them, the controller server's run time. Collecting starts from the
// record and overwrites only these fields.
#include <optional>
#include <string>
#include <vector>

#include "data/settings/GsmPresets.h"
#include "data/settings/KyRen.h"
#include "shell/GsmNetworkFields.h"
#include "shell/SettingsConv.h"

namespace kr::shell {

inline constexpr const char* kSmsServiceNames[] = {"Use GSM modem", "Copy to clipboard", "MessageBird",
                                                   "MessageBird (CURL)"};

struct ConnectPageFields {
    // TCP/IP server and client
    bool serverLocalIPauto = false, clientLocalIPauto = false, publicIPlookup = false;
    std::string contactTimeout, retries, retryInterval;  // none: 60, 1, 15
    // mobile network given to the controller
    std::string serverNetwork, clientNetwork;  // names in the server and client preset lists
    NetworkFields network;
    std::string failSmsNumber, serverResponseNumber;
    bool serverAutoRun = false;
    DaysHoursMins runTime;
    // SMS service: its list index (0..3) and the fields of the web services
    int smsService = 0;
    std::string msgBirdKey, aqlKey, originatorNo;
    // dial login
    std::string voiceNo;
    bool operator==(const ConnectPageFields&) const = default;
};

// Opens a preset file, first creating it (with its folder) holding the built-in networks
// when it does not exist. False, with the file left empty, when it cannot be made or read.
bool openPresetFile(data::GsmPresetFile& file, bool server);

// The fields shown: the record's, with the selected method's named preset over the
// network fields (a name without a section shows the preset defaults).
ConnectPageFields SettingsToConnectPage(const data::TKyRen& k, const data::GsmPresetFile& serverFile,
                                        const data::GsmPresetFile& clientFile);
// Overwrites the record's fields of the form; the numbers are clamped to what the page
// offers (contact 10..600, retries 0..10, interval 0..300), a text with no digits gives
// the default.
void ConnectPageToSettings(const ConnectPageFields& f, data::TKyRen& k);

// The addresses the "Auto find local IP" ticks replace in the record being shown.
void applyLocalAddress(data::TKyRen& k, const std::string& localAddress);

// The network fields for a method newly chosen in the selector: that method's named
// preset (client list for the TCP/IP client, server list otherwise) when it has a name,
// else the fields as they are.
NetworkFields networkForMethod(int method, const ConnectPageFields& f, const data::GsmPresetFile& serverFile,
                               const data::GsmPresetFile& clientFile);

}  // namespace kr::shell

#pragma once
// The Connect topic's fields ("Communication Methods" and "Login Details"), as plain values
// (texts, list indexes, ticks), and their two conversions with the settings record.
//
// Showing the page runs, in order: the local address lookup for an "Auto find local IP"
// tick, the preset lists from the two preset files (each created with its built-in
// networks when missing), the network fields from the record and then the selected
// method's preset over them, the controller server's run time. Collecting starts from the
// record and overwrites only these fields.
#include <array>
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

// How the TCP/IP server method starts the controller's call: the "Kick-off:" list.
inline constexpr const char* kServerKickOffNames[] = {"SMS", "DTMF voice call", "None (the Device calls in itself)"};
enum ServerKickOff { KICKOFF_SMS = 0, KICKOFF_DTMF = 1, KICKOFF_NONE = 2 };
// The kick-off the record asks for: SMS before DTMF, as a connection tries them.
int serverKickOffOf(const data::TKyRen& k);

// The serial line of the J1 lead, the landline modem or the mobile modem.
struct SerialLineFields {
    std::string port;                       // a device path, as typed or chosen
    int baud = 5, parity = 0, data = 3, stop = 0;  // list indexes
    std::string idle;                       // seconds, 0..86400
    bool operator==(const SerialLineFields&) const = default;
};

struct ConnectPageFields {
    std::array<SerialLineFields, 3> lines;  // methods 0, 1 and 2
    // TCP/IP server: addresses in the three-digit form, ports as typed
    std::string serverAddr, serverPort, serverIdle, publicAddr, publicPort;
    // TCP/IP client; the controller's address is kept as typed
    std::string clientAddr, clientPort, clientIdle, remoteAddr, remotePort;
    // J1 over TCP/IP
    std::string joipAddr, joipPort, joipPassword, joipIdle;
    // logins: the lead and network login, and the dial login
    std::string serialNo, passcode, phoneNo, panelNo, dialSerialNo, dialPasscode;
    bool serverLocalIPauto = false, clientLocalIPauto = false, publicIPlookup = false;
    std::string contactTimeout, retries, retryInterval;  // none: 60, 1, 15
    int serverKickOff = KICKOFF_SMS;  // ServerKickOff; unchanged, it leaves the record's two flags as they are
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
// Overwrites the record's fields of the form. A number is formed by the text's digits; with
// none (or one too big to hold) the field takes its default: ports 80 (the adapter's 10001,
// the controller's 0, which is read as a whole number), idle time-outs 0, contact 60,
// retries 1, interval 15; idle time-outs, contact, retries and interval are held to what
// the page offers (0..86400, 10..600, 0..10, 0..300). List indexes outside their list take
// the list's default, never -1.
void ConnectPageToSettings(const ConnectPageFields& f, data::TKyRen& k);

// The addresses the "Auto find local IP" ticks replace in the record being shown.
void applyLocalAddress(data::TKyRen& k, const std::string& localAddress);

// The network fields for a method newly chosen in the selector: that method's named
// preset (client list for the TCP/IP client, server list otherwise) when it has a name,
// else the fields as they are.
NetworkFields networkForMethod(int method, const ConnectPageFields& f, const data::GsmPresetFile& serverFile,
                               const data::GsmPresetFile& clientFile);

}  // namespace kr::shell

#pragma once
// The command line's --method and the options of each link family, applied to the
// settings record before the shell prepares the link. One function per family, each in
// its own file; an empty string means the options were applied, otherwise it is why not.
#include <optional>
#include <string>

#include "cli/Cli.h"
#include "data/settings/KyRen.h"
#include "shell/Session.h"

namespace kr::cli {

// The method --method names (a shell CONNMETHOD_*), nullopt when none was given.
std::optional<int> methodFromOption(const std::string& name);

// Landline and GSM modems: the modem's port from -p, --phone.
std::string applyModemOptions(const GlobalOptions& opts, int method, data::TKyRen& k);
// TCP server, TCP client and J1 over IP: --host, --tcp-port, --listen-port, the adapter's password.
std::string applyTcpOptions(const GlobalOptions& opts, int method, data::TKyRen& k);
// The SMS services' options: --sms-service, --sms-url, --originator, --ca-file and the key
// from KYREN_SMS_KEY (each only when given; the settings' values otherwise).
void applySmsOptions(const GlobalOptions& opts, data::TKyRen& k);
// The kick-off --kick-off names for the tcp-server method (run before the server waits);
// empty when none was asked for. The settings are those applyTcpOptions prepared.
std::optional<shell::SessionSetup::KickOffRequest> tcpKickOff(const GlobalOptions& opts, const data::TKyRen& k);

}  // namespace kr::cli

#pragma once
// The SMS kick-off of the TCP/IP server method through the PC's GSM modem: the controller is
// sent the kick-off SMS (the address and port it is to call, its contact time, retry
// interval and retries) and, once the modem has sent it, the PC's server listens. A text
// that cannot be built and an SMS the modem did not send are failures with the reason;
// the server then never listens.
#include <chrono>
#include <functional>
#include <string>

#include "data/settings/KyRen.h"

namespace kr {
class TKrLink;
}

namespace kr::shell {

// advertise: "ADDR:PORT" the controller is told to call. True once the server listens.
bool runSmsKickOff(TKrLink& link, const data::TKyRen& settings, const std::string& advertise,
                   std::chrono::milliseconds timeout, const std::function<bool()>& cancelled, std::string& why);

}  // namespace kr::shell

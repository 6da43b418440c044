#pragma once
// The SMS kick-off of the TCP/IP server method: the controller is sent the kick-off SMS (the
// address and port it is to call, its contact time, retry interval and retries) by the
// settings' SMS service, and then the PC's server listens:
//   - the GSM modem: the engine sends the SMS and opens the server once the modem has sent it;
//   - the web service, or the same through the curl program: the form is posted, and only
//     an accepted post lets the caller go on to listen;
//   - copy to clipboard: the text is shown for the user to send by other means, and the
//     caller goes on to listen.
// A text that cannot be built and an SMS that was not sent are failures with the reason;
// the server then never listens.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "data/settings/KyRen.h"

namespace kr {
class TKrLink;
}

namespace kr::shell {

struct SmsKickOffIo {
    // Lines for the connection log (the web services' requests and answers; never the key).
    std::function<void(const std::string&)> log;
    // Copy to clipboard: the recipient and the text to copy. Without it that service fails.
    std::function<void(const std::string& to, const std::string& text)> show;
    std::string curlProgram = "curl";
};

// "public:PORT" as the address told: the PC's public address from the settings' lookup
// service, with that port (forwarded to the PC by its router).
inline constexpr std::string_view kAdvertisePublic = "public:";

// advertise: "ADDR:PORT" (or "public:PORT") the controller is told to call. True once the SMS has gone: for the
// modem once the server listens; for the other services the caller opens the server
// (LINKCMND_CONNECT of the server method).
bool runSmsKickOff(TKrLink& link, const data::TKyRen& settings, const std::string& advertise,
                   std::chrono::milliseconds timeout, const std::function<bool()>& cancelled, std::string& why,
                   const SmsKickOffIo& io = {});

}  // namespace kr::shell

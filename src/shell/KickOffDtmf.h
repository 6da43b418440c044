#pragma once
// The DTMF kick-off of the TCP/IP server method as a user action, for the window and for
// kyrenctl: the engine is told what the controller must call (the advertised address and
// port, which behind a router are not the server's bind address), the kick-off variant and
// the start delay; LINKCMND_DTMFMODEMVOICE is posted; and the kick-off is followed to its
// end: the PC's server waiting for the controller, or a failure with the reason.
//
//   DtmfKickOff k(link, settings, ui);                 // ui: message boxes (may be null)
//   if (!k.dtmf()) return;                             // refused: ui has been told why
//   ... poll() from a timer until ServerWaiting or Failed (why())
//
// The kick-off's command ends, for its poster, when the PC's server listens (done) or when the
// engine is back at rest without it (failed); the engine's result of the kick-off
// (LinkDtmfPart::result) then says why.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "data/settings/KyRen.h"
#include "shell/Orchestrator.h"

namespace kr {
class TKrLink;
struct LinkOutcome;
}

namespace kr::shell {

// "ADDR:PORT" (four decimal parts of 0..255, a port of 1..65535) into its parts; "" when
// it is good, else why not.
std::string parseAdvertise(std::string_view text, std::array<int, 4>& ip, int& port);

class DtmfKickOff final : public IKickOff {
public:
    enum class State { Idle, Running, ServerWaiting, Failed };

    // advertise: "ADDR:PORT" told to the controller; empty: the settings' public address
    // and port when both are set, else the server's own. other: the HTTP test and SMS
    // kick-offs, when the front end has them.
    DtmfKickOff(TKrLink& link, const data::TKyRen& settings, IShellUi* ui, std::string advertise = {},
                IKickOff* other = nullptr);

    bool httpTest() override;
    bool sms() override;
    // Prepares the engine and posts the kick-off; false (with the reason shown) when refused.
    bool dtmf() override;
    // The SMS kick-off is the other front end's, when it has one.
    bool smsAvailable() const override { return other_ != nullptr && other_->smsAvailable(); }

    State poll();
    const std::string& why() const { return why_; }

    // For a command line: dtmf(), then polls until the server waits (true) or the kick-off
    // failed, the time ran out or cancelled() said so (false, why() says which).
    bool run(std::chrono::milliseconds timeout, const std::function<bool()>& cancelled);

private:
    bool refuse(const std::string& why);
    void ended(const LinkOutcome& o);

    TKrLink& link_;
    const data::TKyRen& settings_;
    IShellUi* ui_;
    std::string advertise_;
    IKickOff* other_;
    State state_ = State::Idle;
    std::uint64_t posted_ = 0;  // the kick-off's command, whose outcome ends it
    std::string why_;
};

}  // namespace kr::shell

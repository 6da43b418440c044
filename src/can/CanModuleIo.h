#pragma once
// One module of the CAN bus list, opened for its own operations (lights, audio, relays, the
// RFID reader): requests go to one of its filters, replies are taken only from its own
// identifier and only while their request is pending. Anything else the module sends
// meanwhile (its own reports) goes to onReport; messages of other modules are dropped.
//
// A request whose reply does not come within kCanReplyTicks of the request leaving the PC
// ends the operation: error() names the module and the value that was asked for. A reply
// that comes later is then no longer pending and is not taken.
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "can/CanOps.h"
#include "data/CanDevice.h"
#include "link/CanFrame.h"

namespace kr {
class TKrLink;
}

namespace kr::can {

// Ticks (10 ms) a module has to answer a request once it has left the PC: 2 s.
inline constexpr int kCanReplyTicks = 200;

class CanModuleIo {
public:
    CanModuleIo(TKrLink& link, const TDeviceInfo& dv, const CanWait& wait);

    const TDeviceInfo& module() const { return dv_; }
    const std::string& name() const { return name_; }
    // Why the last operation failed.
    const std::string& error() const { return error_; }
    bool fail(std::string why);

    // Queues a message to the module's filter n (2..5). False, with error(), when the
    // module has no such filter or the engine refused the message.
    bool send(int filter, std::initializer_list<std::uint8_t> bytes);
    // Sends, then waits for the reply of replyLen bytes starting with head. `what` names
    // the value in the message of a lost reply ("channel 3 level").
    std::optional<KYRENpassMsg> ask(int filter, std::initializer_list<std::uint8_t> bytes, int replyLen,
                                    std::initializer_list<std::uint8_t> head, std::string_view what);
    // Waits for a message of replyLen bytes starting with head, sent by the module on its own
    // (a tone that ended), for at most `ticks` ticks; nullopt without an error on time-out.
    std::optional<KYRENpassMsg> awaitReport(int replyLen, std::initializer_list<std::uint8_t> head, int ticks);
    // Waits (at most `ticks`) until every message queued so far has left the PC, even when
    // the operation was cancelled: a stop that must reach the module still goes out. False
    // when it did not leave in time or the pass-through ended.
    bool flush(int ticks);
    // Waits this many ticks, taking reports. False (error set) when cancelled or the
    // pass-through ended.
    bool pause(int ticks);

    // The module's own messages that answer no pending request.
    std::function<void(const KYRENpassMsg&)> onReport;

private:
    bool step();
    void drain(const std::function<bool(const KYRENpassMsg&)>& take);

    TKrLink& link_;
    TDeviceInfo dv_;
    CanWait wait_;
    std::string name_;
    std::string error_;
};

// A 16-bit value of a reply, high byte first.
inline int canWord(const KYRENpassMsg& m, int at) { return m.DATA[at] * 256 + m.DATA[at + 1]; }
inline std::uint8_t canHi(int v) { return static_cast<std::uint8_t>((v >> 8) & 0xFF); }
inline std::uint8_t canLo(int v) { return static_cast<std::uint8_t>(v & 0xFF); }

}  // namespace kr::can

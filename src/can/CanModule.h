#pragma once
// One module of the CAN device list opened for its own operations (key codes, touch, LEDs,
// lights, audio, relays, the RFID reader): requests go to one of its filter identifiers,
// replies are taken from its own identifier only, and only while the request they answer
// is pending. Messages of other modules are dropped; what the module sends on its own goes
// to onKey (a key module's key presses and releases) or onReport (anything else that
// answers no pending request).
//
// A request waits for its reply at most the channel's reply time, counted from the moment
// the request has left the PC; a reply that comes later is not taken (the operation that
// asked has ended with a message naming the module and the value). The reply time is the
// module's: key modules answer within 1 s, the others (lights, audio, relays, RFID) are
// given 2 s. One request is outstanding at a time, so a module is never asked twice before
// it answered.
//
// The engine must be in CAN pass-through and ticking (CanOps.h's CanWait paces the waits).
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

// Ticks (10 ms) a module has to answer a request once it has left the PC.
inline constexpr int kCanKeyReplyTicks = 100;  // a key module: 1 s
inline constexpr int kCanReplyTicks = 200;     // any other module: 2 s

// What kind of module a channel talks to: a key module's own key reports are never a
// reply, and it answers sooner.
enum class CanModuleKind { Keys, Other };

// A key pressed or released on the module (its own report).
struct CanKeyEvent {
    std::uint8_t opcode = 255;  // 1, 2, 3, 4 or 16
    std::uint8_t number = 255;
    bool pressed = true;
};

// True for a key module's own two-byte key reports: op code 1, 2, 3, 4 or 16, or the same
// plus 80 (hexadecimal) for the release.
bool isKeyReport(const KYRENpassMsg& m);

class CanModuleChannel {
public:
    // Opens the module `dv` of a list; open() is false (error() says why) when it is not a
    // module read from the bus.
    CanModuleChannel(TKrLink& link, const TDeviceInfo& dv, const CanWait& wait,
                     CanModuleKind kind = CanModuleKind::Other);
    CanModuleChannel(const CanModuleChannel&) = delete;
    CanModuleChannel& operator=(const CanModuleChannel&) = delete;
    CanModuleChannel(CanModuleChannel&&) = default;

    bool open() const { return open_; }
    const TDeviceInfo& module() const { return dv_; }
    // "Switch inputs (buttons/codepad) (ID 0348)"
    const std::string& name() const { return name_; }
    // Why the last operation failed.
    const std::string& error() const { return error_; }
    bool fail(std::string why);

    // ---- requests named by what they ask ("the read of call input 3") ----
    // Sends a message with no reply to filter `filter` (2..5). False with error() set when
    // the module has no such filter or the engine refused it.
    bool send(int filter, std::initializer_list<std::uint8_t> bytes, const std::string& what);
    // Sends a request and waits for the reply `match` accepts from the module. Nothing
    // (error() names the module and `what`) when the reply did not come in time, the wait
    // was cancelled or pass-through ended.
    std::optional<KYRENpassMsg> ask(int filter, std::initializer_list<std::uint8_t> bytes,
                                    const std::function<bool(const KYRENpassMsg&)>& match, const std::string& what);
    // Waits until every message queued so far has left the PC (a message with no answer,
    // before the bus is left); false with error() set when it does not.
    bool flush(const std::string& what);
    // Takes the module's reports for `ticks` ticks (live key presses); false when cancelled
    // or pass-through ended.
    bool listen(std::uint64_t ticks);

    // ---- requests named by the value they ask for ("channel 3 level") ----
    // Queues a message to the module's filter n (2..5). False, with error(), when the
    // module has no such filter or the engine refused the message.
    bool send(int filter, std::initializer_list<std::uint8_t> bytes);
    // Sends, then waits for the reply of replyLen bytes starting with head.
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

    // Key presses and releases as they are taken (a key module's).
    std::function<void(const KYRENpassMsg&)> onReport;
    std::function<void(const CanKeyEvent&)> onKey;

private:
    // The messages of a failed request.
    struct Texts {
        std::string noFilter, unqueued, stuck, unanswered, ended;
    };
    using Match = std::function<bool(const KYRENpassMsg&)>;
    bool queue(int filter, std::initializer_list<std::uint8_t> bytes, const std::string& noFilter,
               const std::string& unqueued);
    std::optional<KYRENpassMsg> request(int filter, std::initializer_list<std::uint8_t> bytes, const Match& match,
                                        const Texts& texts);
    // One wait, then whether the operation may go on (`ended` is the message when the
    // pass-through is gone).
    bool step(const std::string& ended);
    void idle();
    // Takes the module's messages that arrived: key reports, the pending reply (`match`),
    // reports.
    void drain(const Match& match, std::optional<KYRENpassMsg>* reply);

    TKrLink* link_;
    TDeviceInfo dv_;
    CanWait wait_;
    CanModuleKind kind_;
    int replyTicks_;
    std::string name_;
    std::string error_;
    bool open_ = false;
};

// A 16-bit value of a reply, high byte first.
inline int canWord(const KYRENpassMsg& m, int at) { return m.DATA[at] * 256 + m.DATA[at + 1]; }
inline std::uint8_t canHi(int v) { return static_cast<std::uint8_t>((v >> 8) & 0xFF); }
inline std::uint8_t canLo(int v) { return static_cast<std::uint8_t>(v & 0xFF); }

}  // namespace kr::can

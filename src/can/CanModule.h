#pragma once
// One module of the CAN device list opened for its own operations (key codes, touch, LEDs,
// ...): requests go to one of its filter identifiers, replies are taken from its own
// identifier only, and only while the request they answer is pending. What the module
// reports on its own (key presses and releases) is taken at any time.
//
// A request waits at most kCanModuleReplyTicks for its reply, counted from the moment the
// request has left the PC; a reply that comes later is not taken (the chain that asked has
// ended with a message naming the module and the value). One request is outstanding at a
// time, so a module is never asked twice before it answered.
//
// The engine must be in CAN pass-through and ticking (CanOps.h's CanWait paces the waits).
// While a channel is open it receives the list's other messages (TKrCAN::onOtherMessage).
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

#include "can/CanOps.h"
#include "can/KrCAN.h"

namespace kr::can {

// A reply is awaited 1 s after its request left the PC.
inline constexpr int kCanModuleReplyTicks = 100;

// A key pressed or released on the module (its own report).
struct CanKeyEvent {
    std::uint8_t opcode = 255;  // 1, 2, 3, 4 or 16
    std::uint8_t number = 255;
    bool pressed = true;
};

// True for the module's own two-byte key reports: op code 1, 2, 3, 4 or 16, or the same
// plus 80 (hexadecimal) for the release.
bool isKeyReport(const KYRENpassMsg& m);

class CanModuleChannel {
public:
    // Opens module `item` of the list; open() is false (error() says why) when it is not a
    // module read from the bus or takes no commands.
    CanModuleChannel(TKrCAN& can, TKrLink& link, int item, const CanWait& wait);
    ~CanModuleChannel();
    CanModuleChannel(const CanModuleChannel&) = delete;
    CanModuleChannel& operator=(const CanModuleChannel&) = delete;

    bool open() const { return open_; }
    int item() const { return item_; }
    const TDeviceInfo& module() const { return dv_; }
    // "Switch inputs (buttons/codepad) (ID 0348)"
    const std::string& name() const { return name_; }
    const std::string& error() const { return error_; }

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

    // Key presses and releases as they are taken.
    std::function<void(const CanKeyEvent&)> onKey;

private:
    void take(const KYRENpassMsg& m);
    bool sendRaw(int filter, std::initializer_list<std::uint8_t> bytes, const std::string& what);
    bool alive(const std::string& what);

    TKrCAN& can_;
    TKrLink& link_;
    CanWait wait_;
    int item_ = -1;
    TDeviceInfo dv_;
    std::string name_;
    bool open_ = false;
    std::string error_;
    std::function<void(const KYRENpassMsg&)> previous_;
    const std::function<bool(const KYRENpassMsg&)>* pending_ = nullptr;
    std::optional<KYRENpassMsg> reply_;
};

}  // namespace kr::can

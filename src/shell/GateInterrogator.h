#pragma once
// The gate interrogator's inputs and relays as the controller streams them while its
// monitoring is on, without a toolkit.
//
// A monitoring line carries one report between "#~" and "~#" (a line cut short is read to
// its end): B and E open and close the report, D<ddmmyyyy>, T<hhmmss> and S<ss> set the time
// the report's fields are stamped with, and the fields
//
//   !n=v  input n active (v not 0)     ^n=v  input n inverted      &n=v  input n observed
//   $n="name"  input n's name          *n=v[:i]  relay n on (v not 0), inverted when i is 1
//
// set the model. Text between double quotes is never read as fields, so a name may hold any
// letter. Input n is 10 x panel + input (panel 0..7, input 1..9); relay n is 10 x panel + k,
// k 1..4 for slot 0 side A, slot 0 side B, slot 1 side A, slot 1 side B (so up to 74).
// "!0=0" says the controller has no inputs, "*0=0" no relays.
//
// The line comes from the controller, so nothing in it is trusted: numbers outside the
// ranges, input numbers whose input digit is 0, dates and times that are no real date or
// time, and fields without "=" or digits are passed over, and every field is bounded.
//
// GiMonitor adds what a page does with the model: starting and stopping the monitoring, the
// no-response time-out, the wait before a new relay's module type is asked, the engineer's
// changes to inputs (observe, invert, name) and relay operations.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/RelayTypes.h"

namespace kr::shell {

inline constexpr int kGiInputMax = 79;
inline constexpr int kGiRelayMax = 74;
inline constexpr std::int64_t kGiNoResponseMs = 10000;
inline constexpr std::int64_t kGiRelayDetailsMs = 5000;
inline constexpr std::size_t kGiNameMax = 32;

// Input commands, sent with the panel, the input and the value.
inline constexpr int kGiCmdObserve = 3032;
inline constexpr int kGiCmdInvert = 3022;
inline constexpr int kGiCmdName = 3012;

struct GiStamp {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool operator==(const GiStamp&) const = default;
};
// "dd/mm/yyyy hh:mm:ss"; "" for a stamp never set.
std::string giStampText(const GiStamp& s);
// The present local time.
GiStamp giStampNow();

struct GiInput {
    bool available = false;  // the input has reported its state
    GiStamp stamp;           // of the last state or name report
    bool active = false;
    bool inverted = false;
    bool observed = true;
    std::uint16_t analogUpper = 65535, analogValue = 0, analogLower = 0;
    std::string name;
};

struct GiRelay {
    bool available = false;
    bool wantsDetails = false;  // its module type has not been asked yet
    GiStamp stamp;
    int panel = -1, slot = -1;
    int type = 2;  // module type 0..14
    TRelayAB ab = RELAY_A;
    bool inverted = false;
    bool on = false;
};

struct GiInputPlace {
    int panel = -1, input = -1;
};
struct GiRelayPlace {
    int panel = -1, slot = -1;
    TRelayAB ab = RELAY_A;
};
// Panel and input of input number n; -1, -1 outside 1..79 or with input digit 0.
GiInputPlace giInputPlace(int n);
// Panel, slot and side of relay number n; -1 outside 1..74 or with k not in 1..4.
GiRelayPlace giRelayPlace(int n);

// What one line did.
struct GiLineEffects {
    bool began = false, ended = false;
    bool reported = false;  // an input or relay reported (the no-response wait is over)
    bool noInputs = false, noRelays = false;
    std::vector<int> newInputs, newRelays;  // first reports, in line order
    bool changed = false;                   // anything shown changed
};

class GiModel {
public:
    explicit GiModel(GiStamp now = {}) { clear(now); }

    // Forgets every input and relay; reports are stamped `now` until a line sets the time.
    void clear(GiStamp now);
    GiLineEffects decode(std::string_view line);

    const GiInput& input(int n) const { return inputs_[static_cast<std::size_t>(n)]; }
    const GiRelay& relay(int n) const { return relays_[static_cast<std::size_t>(n)]; }
    // Input and relay numbers in the order they first reported (the tables' rows).
    const std::vector<int>& inputRows() const { return inputRows_; }
    const std::vector<int>& relayRows() const { return relayRows_; }
    bool reportOpen() const { return reportOpen_; }
    const GiStamp& lastStamp() const { return last_; }

    // The first relay that still wants its module type, or 0.
    int nextRelayWantingDetails() const;
    void markDetailsAsked(int n);
    // The module type of the relay at panel/slot/side (0..14; others are ignored).
    bool setRelayType(int panel, int slot, TRelayAB ab, int type);
    // The engineer's change, kept until the controller reports the input again.
    bool setObserved(int n, bool v);
    bool setInverted(int n, bool v);
    bool setName(int n, const std::string& name);

private:
    void field(char kind, std::string_view text, GiLineEffects& fx);

    std::array<GiInput, kGiInputMax + 2> inputs_{};
    std::array<GiRelay, kGiRelayMax + 1> relays_{};
    std::vector<int> inputRows_, relayRows_;
    bool reportOpen_ = false;
    GiStamp last_;
};

// The relay's picture in the table (0 none; 13 added when inverted), by module type, side
// and state.
int giRelayPicture(const GiRelay& r);

enum class GiUiState : std::uint8_t { Init, Disabled, MonInactive, MonStart, MonActive, NoInputs, NoRelays, NoResponse };
std::string_view giUiStateName(GiUiState s);  // "inactive", "starting", "active", ...

// Whether the controller's firmware can reach gate interrogators: "" when it can, else why.
std::string giSupportMessage(int firmVer, int firmRev);

// A name as it may be sent: control characters and double quotes removed (they would end
// the command or the monitor's quoting), at most kGiNameMax characters.
std::string giSafeName(std::string_view name);

// What the monitor asks of the link.
class GiLink {
public:
    virtual ~GiLink() = default;
    virtual void startMonitoring() = 0;
    virtual void stopMonitoring() = 0;
    virtual void inputCommand(int command, int panel, int input, const std::string& value) = 0;
    virtual void relayOperation(int panel, int slot, TRelayAB ab, TRelayOp op) = 0;
    virtual void askSlotType(int panel, int slot, TRelayAB ab) = 0;
};

class GiMonitor {
public:
    explicit GiMonitor(GiLink& link) : link_(link) {}

    // Transfers on (the controller linked): the monitoring can be started when the firmware
    // supports it. Off: disabled.
    void enable(bool on, int firmVer, int firmRev);
    // Clears the model and starts the monitoring (when supported); the controller has
    // kGiNoResponseMs to report.
    void start(std::int64_t nowMs, GiStamp now);
    void stop();
    // A monitoring line; true when what is shown changed.
    bool line(std::string_view text, std::int64_t nowMs);
    // The module type answer for the relay asked for (its side when panel and slot match);
    // asks the next one.
    bool slotType(int panel, int slot, TRelayAB ab, int type);
    // Time-outs: no response, and the wait before new relays' types are asked.
    void tick(std::int64_t nowMs);

    // The engineer's changes; false (nothing sent) for an input not in the table.
    bool setObserved(int n, bool v);
    bool setInverted(int n, bool v);
    bool setName(int n, const std::string& name);
    // False (nothing sent) for a relay number that names no panel 0..7, slot 0..1.
    bool operate(int relayNumber, TRelayOp op);

    GiUiState state() const { return state_; }
    // The message shown with the state ("" when none).
    const std::string& message() const { return message_; }
    bool startEnabled() const { return startOn_; }
    bool stopEnabled() const { return stopOn_; }
    const GiModel& model() const { return model_; }
    // Started and not stopped: lines are taken.
    bool listening() const;

private:
    void setState(GiUiState s);
    void askDetails();

    GiLink& link_;
    GiModel model_;
    GiUiState state_ = GiUiState::Disabled;
    std::string message_;
    bool supported_ = false;
    bool startOn_ = false, stopOn_ = false;
    std::optional<std::int64_t> noResponseAt_, detailsAt_;
    bool detailsPending_ = false;  // a slot type was asked and not yet answered
    std::int64_t pendingSince_ = 0;
    int pendingRelay_ = 0;
    std::int64_t lastMs_ = 0;
};

}  // namespace kr::shell

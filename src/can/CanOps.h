#pragma once
// The CAN bus operations every front end shares (kyrenctl now, the window later): entering
// and leaving pass-through, a scan that ends once the list has settled, planning a move of
// a module to another panel or index with its clash verdicts, and carrying the move out.
//
// The engine must be logged in and ticking, on its own thread or (in tests) in waitStep.
// Time is counted in the engine's ticks (10 ms each), so a test that ticks the engine in
// waitStep runs a scan in microseconds.
//
// The scan's quiet period (1 s without a change to the list) starts only once the last frame
// the PC queued has actually left it, so a slow link cannot end a scan before the modules
// have heard it. A scan fails, naming the module, when a filter chain stops short; it fails
// too when damaged or overflowing frames were dropped meanwhile. An empty bus is not a
// failure: the list is empty and `empty` says so.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "can/KrCAN.h"

namespace kr {
class TKrLink;
}

namespace kr::can {

struct CanWait {
    // One wait between polls; the default sleeps 10 ms. Tests tick the engine here.
    std::function<void()> waitStep;
    // True stops the wait (the operation fails).
    std::function<bool()> cancelled;
    // Filter chains complete so far and modules listed.
    std::function<void(int processed, int total)> onProgress;
};

struct CanOutcome {
    bool ok = false;
    std::string error;                  // why it failed
    std::vector<std::string> warnings;  // what the user should know even when it worked
};

// Ticks of quiet that end a scan (1 s), and of waiting for a change reply (5 s).
inline constexpr int kCanSettleTicks = 100;
inline constexpr int kCanChangeReplyTicks = 500;

// LINKCMND_CANPASSON, then waits until the engine is in CANPASSTHROUGH.
CanOutcome enterCanPass(TKrLink& link, const CanWait& wait);
// LINKCMND_CANPASSOFF, then waits until the engine is back in the PC menu.
CanOutcome leaveCanPass(TKrLink& link, const CanWait& wait);

struct CanScanResult : CanOutcome {
    bool empty = false;  // no module answered
};
// A new list: the scan, the filter chains, the quiet period.
CanScanResult scanCanBus(TKrCAN& can, TKrLink& link, const CanWait& wait);

// "Description (ID 0049)" for messages about one listed module.
std::string canModuleName(const TDeviceInfo& dv);

struct CanMoveStep {
    CanChangeKind kind = CanChangeKind::Panel;
    int from = 0, to = 0;
    TcanIDclash verdict = CANIDCLASH_ORIGINAL;
};

struct CanMovePlan {
    int item = -1;                  // the module in the list
    std::uint32_t fromID = 0;
    std::vector<CanMoveStep> steps;  // the panel first, then the index; only what changes
    bool allowed = false;            // every step's verdict allows it
    std::string refusal;             // why not, when the verdicts are not the reason
};

// Plans moving the module at fromPanel:fromIndex (of `type` when given, for a panel and
// index that several module types share) to toPanel:toIndex.
CanMovePlan planCanMove(const TKrCAN& can, int fromPanel, int fromIndex, int toPanel, int toIndex,
                        std::optional<int> type = std::nullopt);

struct CanMoveResult : CanOutcome {
    std::vector<std::string> done;  // "Device panel number changed." ... per step carried out
};
// Carries out an allowed plan: each step is an unlock and a set message answered by its own
// reply. After a panel change the bus is scanned again (the module answers from its new
// identifier, and its filters may have moved with it) and the index step judged again.
CanMoveResult carryOutCanMove(TKrCAN& can, TKrLink& link, const CanMovePlan& plan, const CanWait& wait);

}  // namespace kr::can

#pragma once
// Waiting for a command posted with TKrLink::postCommand: its outcome, or why the wait ended
// without one (the caller stopped, the time ran out, the engine never took it). The engine
// publishes outcomes on its own thread; these waits block on that publication, or tick the
// engine themselves when it runs without its thread (tests).
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "link/KrLink.h"

namespace kr {

// One wait for a command's outcome: on the engine's thread's schedule, a blocking wait of at
// most `most`; without the thread (tests ticking the engine in `pace`), one pace and a look
// (with no pace, a short sleep).
std::optional<LinkOutcome> awaitOutcome(TKrLink& link, LinkCommandId id, std::chrono::milliseconds most,
                                        const std::function<void()>& pace);

// What a wait for a posted command may give up on, besides its outcome.
struct CommandWait {
    std::function<void()> pace{};      // ticks the engine when it runs without its thread (tests)
    std::function<bool()> cancelled{}; // the caller's stop, seen before each look
    std::chrono::milliseconds most{0};         // no outcome this long: timed out (0: no bound)
    std::chrono::milliseconds startWithin{0};  // the engine has not taken it this long (0: no bound)
    // What the command needs still holds (a pass-through, say); when it stops holding, the
    // outcome gets one more look of half a second, then the wait ends Lost.
    std::function<bool()> holds{};
    std::function<void()> between{};   // after each look without an outcome (progress)
};

// How a wait for a posted command ended: with its outcome, or why not. Every end but
// Outcome and Refused has given the command up with the engine.
struct AwaitedCommand {
    enum class End : std::uint8_t { Outcome, Refused, Cancelled, TimedOut, NotStarted, Lost };
    End end = End::Refused;
    std::optional<LinkOutcome> outcome;  // set when end is Outcome
    explicit operator bool() const { return end == End::Outcome; }
    const LinkOutcome* operator->() const { return &*outcome; }
};

// Waits for the outcome of the command `id` (0: the engine's queue refused it) in steps of
// 50 ms, giving it up as `w` says.
AwaitedCommand awaitCommand(TKrLink& link, LinkCommandId id, const CommandWait& w);
// Waits until the engine is back at rest - in its PC menu's idle with nothing queued (done),
// or with no link (failed) - by posting LINKCMND_SETTLE and waiting for its outcome. What
// was queued before is served first.
AwaitedCommand awaitRest(TKrLink& link, const CommandWait& w);
// awaitRest, true when the engine came to rest in its PC menu, logged in.
bool awaitPcMenu(TKrLink& link, const CommandWait& w);

}  // namespace kr

/*
 * Waits for the outcome of a command posted to a TKrLink. It either blocks on the running link or
 * polls it when nothing ticks it. awaitCommand loops on awaitOutcome in 50 ms steps and checks the
 * caller's CommandWait hooks and limits between steps, cancelling the command whenever it gives
 * up.
 */
#include "link/LinkAwait.h"

#include <algorithm>
#include <thread>

namespace kr {

std::optional<LinkOutcome> awaitOutcome(TKrLink& link, LinkCommandId id, std::chrono::milliseconds most,
                                        const std::function<void()>& pace) {
    // A running link is ticked by its own thread, so this can block for up to most.
    if (link.running()) return link.waitOutcome(id, most);
    if (auto o = link.takeOutcome(id)) return o;
    // Without that thread, pace drives the link; the fallback sleep of at most 10 ms keeps the
    // loop from spinning.
    if (pace)
        pace();
    else
        std::this_thread::sleep_for(std::min(most, std::chrono::milliseconds(10)));  // nothing ticks it: no hot loop
    return link.takeOutcome(id);
}

AwaitedCommand awaitCommand(TKrLink& link, LinkCommandId id, const CommandWait& w) {
    using Clock = std::chrono::steady_clock;
    using End = AwaitedCommand::End;
    AwaitedCommand r;
    // Id 0 returns the default result at once, with nothing cancelled.
    if (id == 0) return r;
    const auto posted = Clock::now();
    const auto giveUp = [&](End end) {
        link.cancelCommand(id);
        r.end = end;
        return r;
    };
    for (;;) {
        // A stop is seen before the look: a command that ends quickly does not outrun it.
        if (w.cancelled && w.cancelled()) return giveUp(End::Cancelled);
        if ((r.outcome = awaitOutcome(link, id, std::chrono::milliseconds(50), w.pace))) break;
        if (w.holds && !w.holds()) {
            // The command ends with what it needed; its outcome follows within a tick.
            if ((r.outcome = awaitOutcome(link, id, std::chrono::milliseconds(500), w.pace))) break;
            return giveUp(End::Lost);
        }
        const auto waited = Clock::now() - posted;
        // NotStarted applies only when startWithin is set and the link reports the command has not
        // begun.
        if (w.startWithin.count() > 0 && waited > w.startWithin && !link.commandStarted(id))
            return giveUp(End::NotStarted);
        if (w.most.count() > 0 && waited > w.most) return giveUp(End::TimedOut);
        if (w.between) w.between();
    }
    r.end = End::Outcome;
    return r;
}

AwaitedCommand awaitRest(TKrLink& link, const CommandWait& w) {
    return awaitCommand(link, link.postCommand(LINKCMND_SETTLE), w);
}

// True only when the settle wait's result tests true and FbKyRenLoggedIn is set afterwards.
bool awaitPcMenu(TKrLink& link, const CommandWait& w) { return awaitRest(link, w) && link.FbKyRenLoggedIn.load(); }

}  // namespace kr

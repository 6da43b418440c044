/*
 * Runs a job's lifecycle on the caller's thread: run() claims the runner, checks login and the
 * gate, and builds a JobContext over the link, engine, pacer and stop flag. It then enters the
 * pass-through, runs the work and leaves again. EngineTicks is the usual pacer: each engine tick
 * bumps a counter that waiting jobs wake on.
 */
#include "shell/Job.h"

#include <algorithm>

#include "can/CanOps.h"
#include "link/KrLink.h"
#include "shell/GsmModule.h"
#include "shell/LinkEngine.h"
#include "shell/Session.h"

namespace kr::shell {

void EngineTicks::tick() {
    {
        std::lock_guard lk(m_);
        ++n_;
    }
    cv_.notify_all();
}

void EngineTicks::waitNext(std::chrono::milliseconds most) {
    std::unique_lock lk(m_);
    // Only a tick after this call wakes the wait, because the predicate compares with the count
    // seen on entry and so absorbs spurious wake-ups. With no tick, the wait returns after `most`.
    const std::uint64_t seen = n_;
    cv_.wait_for(lk, most, [&] { return n_ != seen; });
}

double JobProgress::fraction() const {
    // A total of 0 or less gives -1; otherwise it is done over total, clamped, so 12 of 10 gives
    // 1.0.
    if (total <= 0) return -1.0;
    return std::clamp(static_cast<double>(done) / total, 0.0, 1.0);
}

bool JobContext::cancelled() const { return stop_.load() || (events_.cancelled && events_.cancelled()); }

void JobContext::progress(int done, int total, std::string message) {
    if (events_.onProgress) events_.onProgress(JobProgress{done, total, std::move(message)});
}

JobAnswer JobContext::ask(const JobQuestion& question) const {
    return events_.ask ? events_.ask(question) : JobAnswer::No;
}

void JobContext::pause() { pause_(); }

JobRunner::JobRunner(Session& session)
    : JobRunner(session.link(), session.engine(), [&ticks = session.ticks()] { ticks.waitNext(); }) {}

JobRunner::JobRunner(TKrLink& link, ILinkEngine& engine, std::function<void()> pause)
    : link_(link), engine_(engine), pause_(std::move(pause)) {}

bool JobRunner::loggedIn() const { return engine_.loggedIn(); }

bool JobRunner::linked() const { return engine_.linked(); }

namespace {

// Without cancellable the wait gets no canceller, which keeps leave() running to its end.
can::CanWait canWait(JobContext& ctx, bool cancellable) {
    can::CanWait w;
    w.waitStep = ctx.pacer();
    if (cancellable) w.cancelled = ctx.canceller();
    return w;
}

GsmWait gsmWait(JobContext& ctx, bool cancellable) {
    GsmWait w;
    w.waitStep = ctx.pacer();
    if (cancellable) w.cancelled = ctx.canceller();
    return w;
}

}  // namespace

JobOutcome JobRunner::enter(PassThrough pass, JobContext& ctx) {
    switch (pass) {
        case PassThrough::None: return JobOutcome::done();
        case PassThrough::Can: {
            const can::CanOutcome in = can::enterCanPass(link_, canWait(ctx, true));
            if (in.ok) return JobOutcome::done();
            return JobOutcome::failed("CAN pass-through could not be entered: " + in.error);
        }
        case PassThrough::GsmModule: {
            // Already in modem pass: there is nothing to enter.
            if (link_.GetIsKrInModemPass()) return JobOutcome::done();
            const GsmOutcome in = GsmModuleRunner(link_).enter(gsmWait(ctx, true));
            if (in.ok) return JobOutcome::done();
            return JobOutcome::failed("cannot reach the GSM module: " + in.error);
        }
    }
    return JobOutcome::done();
}

// Leaving is never cancelled: a job stopped half-way still hands the controller back at
// its PC menu (the engine's own time limits end a leave that cannot succeed).
JobOutcome JobRunner::leave(PassThrough pass, JobContext& ctx) {
    switch (pass) {
        case PassThrough::None: return JobOutcome::done();
        case PassThrough::Can: {
            const can::CanOutcome out = can::leaveCanPass(link_, canWait(ctx, false));
            if (out.ok) return JobOutcome::done();
            return JobOutcome::failed("CAN pass-through could not be left: " + out.error);
        }
        case PassThrough::GsmModule: {
            const GsmOutcome out = GsmModuleRunner(link_).leave(gsmWait(ctx, false));
            if (out.ok) return JobOutcome::done();
            return JobOutcome::failed(out.error);
        }
    }
    return JobOutcome::done();
}

JobOutcome JobRunner::run(const Job& job, const JobEvents& events) {
    // exchange claims the runner atomically, so a second run() on any thread is refused; Release
    // clears the flag on every return below.
    if (running_.exchange(true)) return JobOutcome::refused("another operation is running");
    struct Release {
        std::atomic<bool>& r;
        ~Release() { r = false; }
    } release{running_};
    // Reset only after the claim, so a cancel() made before this run has no effect on it.
    stop_ = false;

    if (job.needsLogin && !engine_.loggedIn()) return JobOutcome::refused("not logged in to the controller");
    if (gate_) {
        if (std::string why = gate_(); !why.empty()) return JobOutcome::refused(std::move(why));
    }
    JobContext ctx(link_, engine_, pause_, events, stop_);
    if (ctx.cancelled()) return {JobEnd::Cancelled, "cancelled", {}};

    JobOutcome out = enter(job.pass, ctx);
    if (!out.ok()) out.error = job.passFailurePrefix + out.error;
    if (out.ok()) {
        out = job.work ? job.work(ctx) : JobOutcome::done();
        // A failure while a cancel is pending counts as Cancelled.
        if (!out.ok() && out.end == JobEnd::Failed && ctx.cancelled()) out.end = JobEnd::Cancelled;
        // Leaves unless the work went well and the job stays in the pass. A leave failure replaces
        // only a successful outcome, so a failed work keeps its own words.
        if (!(out.ok() && job.stayInPass)) {
            const JobOutcome left = leave(job.pass, ctx);
            if (out.ok() && !left.ok()) {
                out.end = left.end;
                out.error = job.passFailurePrefix + left.error;
            }
        }
        return out;
    }
    if (ctx.cancelled()) out.end = JobEnd::Cancelled;
    // A half-made entry is undone too: the command to enter may still take effect.
    if (job.pass == PassThrough::Can || engine_.inModemPass()) leave(job.pass, ctx);
    return out;
}

std::string jobOutcomeText(const JobOutcome& outcome) { return outcome.ok() ? std::string() : outcome.error; }

}  // namespace kr::shell

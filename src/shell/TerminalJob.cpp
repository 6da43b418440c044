/*
 * Wraps the terminal window's typing in a job: typed characters go to the controller byte by byte
 * until input ends, then the job lingers for the controller's reply.
 */
#include "shell/TerminalJob.h"

#include <thread>

#include "link/KrLink.h"

namespace kr::shell {

Job terminalJob(TerminalTyping t) {
    Job job;
    job.name = "terminal";
    job.needsLogin = false;  // the text menus, not the PC menu
    job.work = [t = std::move(t)](JobContext& ctx) {
        using Clock = std::chrono::steady_clock;
        std::string typed;
        while (t.linked() && !ctx.cancelled()) {
            typed.clear();
            const bool more = t.input(typed);
            for (const char c : typed) ctx.link().SendSerialChar(static_cast<std::uint8_t>(c));
            if (!more) break;
        }
        // Waits until output has been quiet for t.quiet, capped at 30 s, or until the link drops
        // or the job is cancelled.
        const auto end = Clock::now() + std::chrono::seconds(30);
        while (t.linked() && !ctx.cancelled() && Clock::now() < end && Clock::now() - t.lastOutput() < t.quiet)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return ctx.cancelled() ? JobOutcome{JobEnd::Cancelled, "cancelled", {}} : JobOutcome::done();
    };
    return job;
}

}  // namespace kr::shell

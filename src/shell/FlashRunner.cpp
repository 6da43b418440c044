/*
 * Drives a FlashSequencer over the link engine. The sequencer's posts are split in two: outcomes
 * that need no controller are queued and fed straight back, and a command for the controller is
 * held until it can be sent. run loops over these steps: feed back the queued outcomes, stop once
 * the sequencer is finished, wait for the engine's PC menu, post the held command, and poll it to
 * its end while reporting progress and turning a cancel into the table's abort flag. serial posts
 * a single query and keeps the first answer line. flashJob and flashSerialJob wrap both as jobs
 * that use the job's pacing and cancel.
 */
#include "shell/FlashRunner.h"

#include <fmt/core.h>

#include <deque>
#include <thread>
#include <utility>

#include "shell/LinkEngine.h"

namespace kr::shell {

namespace {

// Relies on the enum ordering the local outcome commands from ERASENOTREQUIRED through
// DOWNLOADFAILED.
bool outcomeOnly(TLinkCmnd c) { return c >= LINKCMND_ERASENOTREQUIRED && c <= LINKCMND_DOWNLOADFAILED; }

// Any value in that range without its own case maps to the download-failed event.
TLinkProg outcomeOf(TLinkCmnd c) {
    switch (c) {
        case LINKCMND_ERASENOTREQUIRED: return LINKPROG_FLASHSECERASENOTREQUIRED;
        case LINKCMND_ERASEFAILED: return LINKPROG_FLASHERASEFAILED;
        case LINKCMND_UPLOADNOTREQUIRED: return LINKPROG_FLASHUPLOADNOTREQUIRED;
        case LINKCMND_UPLOADFAILED: return LINKPROG_FLASHUPLOADFAILED;
        default: return LINKPROG_FLASHDOWNLOADFAILED;
    }
}

// The events that end a command posted to the engine (its refusal included).
bool ends(TLinkCmnd c, TLinkProg p) {
    // Any other command never matches here, so its end always reaches the sequencer as
    // LINKPROG_IDLE.
    switch (c) {
        case LINKCMND_QFERASE: return p == LINKPROG_FLASHSECERASECOMPLETED || p == LINKPROG_FLASHERASEFAILED;
        case LINKCMND_QFSEND: return p == LINKPROG_FLASHWRITECOMPLETED || p == LINKPROG_FLASHUPLOADFAILED;
        case LINKCMND_QFRECEIVE: return p == LINKPROG_FLASHREADCOMPLETED || p == LINKPROG_FLASHDOWNLOADFAILED;
        default: return false;
    }
}

}  // namespace

// Without a waitStep, each poll sleeps 10 ms.
void FlashRunner::pause(const FlashWait& wait) {
    if (wait.waitStep)
        wait.waitStep();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

bool FlashRunner::waitIdle(const FlashWait& wait) {
    // False when the engine is not at its PC menu within idleTimeout.
    return awaitPcMenu(link_, {.pace = [&] { pause(wait); }, .most = wait.idleTimeout});
}

bool FlashRunner::run(TKrFlash& table, FlashSequencer::Mode mode, const FlashWait& wait, std::string& error) {
    if (!waitIdle(wait)) {
        error = "not logged in to the controller";
        return false;
    }
    LinkFlashPart& part = linkFlash(link_);
    // Outcomes are queued rather than fed back inside post, because post is called from within the
    // sequencer's own calls.
    std::deque<TLinkProg> outcomes;
    TLinkCmnd toPost = LINKCMND_NONE;
    FlashPort port;
    port.part = &part;
    // toPost holds one command; a later post before it is sent replaces it.
    port.post = [&](TLinkCmnd c) {
        if (outcomeOnly(c))
            outcomes.push_back(outcomeOf(c));
        else
            toPost = c;
    };
    FlashSequencer seq(table, port);
    seq.start(mode);
    for (;;) {
        while (!outcomes.empty()) {
            const TLinkProg p = outcomes.front();
            outcomes.pop_front();
            seq.onProgress(p);
        }
        // Checked after draining, so an outcome that ends the run stops the loop before anything
        // more is posted.
        if (seq.finished()) break;
        if (toPost == LINKCMND_NONE) {
            pause(wait);
            continue;
        }
        // Cleared before posting, so a command posted by the sequencer's onProgress below is
        // picked up on the next pass.
        const TLinkCmnd cmnd = std::exchange(toPost, LINKCMND_NONE);
        if (!waitIdle(wait)) {
            // An engine that never came back to rest is reported to the sequencer as its failure
            // signal.
            seq.onProgress(LINKPROG_IDLE);
            continue;
        }
        // A stop leaves the command to run to its own end: the sequencer stops after it.
        const auto ended = awaitCommand(link_, link_.postCommand(cmnd),
                                        {.pace = [&] { pause(wait); },
                                         .between = [&] {
                                             // A cancel only raises the abort flag; the command in
                                             // flight still runs to its end.
                                             if (wait.cancelled && wait.cancelled()) table.FbFlashAbort = true;
                                             if (!wait.onProgress) return;
                                             const auto pr = part.progress();
                                             wait.onProgress(table.nCurrentFlashRow, pr.position, pr.max);
                                         }});
        // The row's end event goes to the sequencer; any other end (the link lost, the
        // engine back at rest without one) is the engine's failure signal.
        seq.onProgress(ended && ends(cmnd, ended->event) ? ended->event : LINKPROG_IDLE);
    }
    if (seq.aborted()) {
        // The error is "interrupted" after a cancel, otherwise the engine's last failure text, and
        // a fixed message when that is empty.
        error = table.FbFlashAbort ? "interrupted" : part.lastFailure();
        if (error.empty()) error = "the connection to the controller ended";
        return false;
    }
    // The last command ends with the engine on its way back to the PC menu.
    if (!waitIdle(wait)) {
        error = "the connection ended before the controller was back at its menu";
        return false;
    }
    return true;
}

bool FlashRunner::serial(std::string& digits, const FlashWait& wait, std::string& error) {
    if (!waitIdle(wait)) {
        error = "not logged in to the controller";
        return false;
    }
    // The query times out after 10 s inside the engine; this bound allows for the queue.
    const auto ended = awaitCommand(link_, link_.postCommand(LINKCMND_GETFLASHSERIAL),
                                    {.pace = [&] { pause(wait); }, .cancelled = wait.cancelled,
                                     .most = std::chrono::seconds(20)});
    if (!ended || !ended->done()) {
        // Cancelled is told apart from a timeout or an unfinished query.
        error = ended.end == AwaitedCommand::End::Cancelled ? "interrupted" : "no answer to the flash serial number request";
        return false;
    }
    // Only the first answer line is kept; an empty answer counts as a failure.
    digits = ended->lines.empty() ? std::string() : ended->lines.front();
    if (digits.empty()) {
        error = "the controller's answer held no serial number";
        return false;
    }
    return true;
}

namespace {

// onProgress stays empty and idleTimeout keeps its default.
FlashWait jobWait(JobContext& ctx) {
    FlashWait w;
    w.waitStep = ctx.pacer();
    w.cancelled = ctx.canceller();
    return w;
}

}  // namespace

Job flashJob(TKrFlash& table, FlashSequencer::Mode mode, std::function<void(int, int, int)> onRow) {
    Job job;
    job.name = "flash transfer";
    // table is captured by reference, so it must outlive the job's work.
    job.work = [&table, mode, onRow = std::move(onRow)](JobContext& ctx) {
        FlashWait wait = jobWait(ctx);
        wait.onProgress = [&ctx, &onRow](int row, int pos, int max) {
            if (onRow) onRow(row, pos, max);
            // For example, row 3 at 512 of 2048 bytes reports "Row 3: 512 of 2048 bytes".
            ctx.progress(pos, max, fmt::format("Row {}: {} of {} bytes", row, pos, max));
        };
        std::string error;
        if (!FlashRunner(ctx.link()).run(table, mode, wait, error)) return JobOutcome::failed(error);
        return JobOutcome::done();
    };
    return job;
}

Job flashSerialJob(std::string& digits) {
    Job job;
    job.name = "flash serial number";
    // digits is captured by reference and filled only on success.
    job.work = [&digits](JobContext& ctx) {
        std::string error;
        if (!FlashRunner(ctx.link()).serial(digits, jobWait(ctx), error)) return JobOutcome::failed("flash serial: " + error);
        return JobOutcome::done();
    };
    return job;
}

}  // namespace kr::shell

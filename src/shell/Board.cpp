#include "shell/Board.h"

#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <functional>

#include "link/KrLink.h"
#include "link/LinkBoardRun.h"
#include "link/LinkInfo.h"
#include "shell/Flash.h"
#include "shell/Session.h"

namespace kr::shell {

namespace {

// The engine answers or gives up within its own time-outs (10 s for a query, 30 s between
// the dots of an initialisation); these bound a wait only against an engine that never
// comes back.
constexpr auto kQueryWait = std::chrono::seconds(60);
constexpr auto kInitWait = std::chrono::minutes(10);
// After a run is abandoned the engine logs out at its next tick.
constexpr auto kAbandonWait = std::chrono::seconds(30);

// Waits for a posted command's outcome between the engine's ticks, giving the command up
// when the job is cancelled or `most` passes; nothing, with why, then.
std::optional<LinkOutcome> awaitJobCommand(JobContext& ctx, LinkCommandId id, std::chrono::milliseconds most,
                                           const char* what, std::string& why,
                                           const std::function<void()>& between = {}) {
    using End = AwaitedCommand::End;
    auto r = awaitCommand(ctx.link(), id, {.pace = ctx.pacer(), .cancelled = ctx.canceller(), .most = most,
                                           .between = between});
    if (r) return std::move(r.outcome);
    why = r.end == End::Refused    ? "the engine's command queue is full"
          : r.end == End::TimedOut ? fmt::format("no answer while {}", what)
                                   : "cancelled";
    return std::nullopt;
}

// Posts a PC-menu query's command (with its parameter) and waits for its outcome: the
// engine ends it on the controller's answer, done with the value read as its data, or
// failed with why.
std::optional<std::string> ask(JobContext& ctx, TLinkCmnd cmnd, const std::string& param, const char* what,
                               std::string& why) {
    const auto o = awaitJobCommand(ctx, ctx.link().postCommand(cmnd, param), kQueryWait, what, why);
    if (!o) return std::nullopt;
    if (!o->done()) {
        why = o->words.empty() ? fmt::format("the link ended before {}", what) : o->words;
        return std::nullopt;
    }
    return o->lines.empty() ? std::string() : o->lines.front();
}

}  // namespace

const char* boardImageName(BoardImage image) { return image == BoardImage::D ? "D file" : "E file"; }

BoardRunOutcome runBoardImage(Session& session, BoardImage image, const JobEvents& events,
                              std::chrono::milliseconds most) {
    BoardRunOutcome out;
    const char* name = boardImageName(image);
    if (!session.openBoardLine(image == BoardImage::D)) {
        out.error = session.failure();
        return out;
    }
    TKrLink& link = session.link();
    const LinkBoardRunPart& run = linkBoardRun(link);
    const auto end = std::chrono::steady_clock::now() + most;
    std::string abandoned;
    std::chrono::steady_clock::time_point abandonedAt;
    BoardProgress last{-1, -1};
    const auto report = [&] {
        const BoardProgress p = run.progress();
        if (p.max > 0) out.announced = p.max;
        out.dots = std::max(out.dots, p.position);
        if (events.onProgress && (p.position != last.position || p.max != last.max)) {
            events.onProgress({p.position, p.max, fmt::format("{} running", name)});
            last = p;
        }
    };
    // The run is over when the line's outcome comes: closed, and the engine cleaned up. The
    // progress is told between the looks, and once more at the end (a short run may have
    // announced itself and ended within one look).
    while (!awaitOutcome(link, session.boardLine(), std::chrono::milliseconds(50), {})) {
        report();
        if (abandoned.empty()) {
            if (events.cancelled && events.cancelled())
                abandoned = "cancelled";
            else if (std::chrono::steady_clock::now() >= end)
                abandoned = fmt::format("the {} run took more than {} s", name,
                                        std::chrono::duration_cast<std::chrono::seconds>(most).count());
            if (!abandoned.empty()) {
                link.abandonRun();  // the engine drops its wait and logs out
                abandonedAt = std::chrono::steady_clock::now();
            }
        } else if (std::chrono::steady_clock::now() >= abandonedAt + kAbandonWait) {
            break;
        }
    }
    report();
    // An abandoned run reports itself as such, whatever the engine had reached.
    out.result = abandoned.empty() ? link.nManfResult() : static_cast<int>(MANFRESULT_ABORTED);
    out.resultName = manfResultName(out.result);
    out.meaning = manfResultText(out.result);
    out.passed = abandoned.empty() && out.result == MANFRESULT_RUNPASSED;
    const bool ended = out.result == MANFRESULT_RUNPASSED || out.result == MANFRESULT_RUNFAILED ||
                       out.result == MANFRESULT_ISDDETECTFAIL || out.result == MANFRESULT_ISDERASEFAIL ||
                       out.result == MANFRESULT_ISDFLASHFAIL;
    if (!abandoned.empty())
        out.error = abandoned;
    else if (!out.passed)
        out.error = ended ? out.meaning : session.engineFailure(false);
    session.logout(kAbandonWait);
    return out;
}

bool validBoardSerial(const std::string& serial, std::string& why) {
    if (serial.empty() || serial.size() > 12 ||
        !std::all_of(serial.begin(), serial.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) {
        why = fmt::format("\"{}\" is no serial number: 1 to 12 decimal digits", serial);
        return false;
    }
    return true;
}

Job initSerialJob(const std::string& serial, InitSerialOutcome& out) {
    Job job;
    job.name = "memory initialisation";
    job.work = [serial, &out](JobContext& ctx) {
        out = {};
        std::string why;
        if (!validBoardSerial(serial, why)) return JobOutcome::failed(why);
        TKrLink& link = ctx.link();
        LinkBoardRunPart& run = linkBoardRun(link);
        // The engine marks the initialisation as the run's own when it takes the command,
        // so its own "done" is never overwritten; the board restarts at the end, and the
        // engine then drops the login.
        run.clearInitOutcome();
        const LinkCommandId id = TKrFlash().InitMemory(link, serial);
        const auto showProgress = [&] {
            const BoardProgress p = run.progress();
            out.width = p.max;
            out.dots = std::max(out.dots, p.position);
            ctx.progress(p.position, p.max, "Initialising memory");
        };
        const auto ended = awaitJobCommand(ctx, id, kInitWait, "the board took its serial number", why, showProgress);
        if (!ended) return JobOutcome::failed(why);
        showProgress();
        const auto end = run.initOutcome();
        out.result = end.result;
        if (end.event == LINKPROG_NOSNONBLANK || ended->event == LINKPROG_NOSNONBLANK) {
            out.notBlank = true;
            return JobOutcome::failed("the board is not blank: it has its serial number already (nothing was changed)");
        }
        if (!ended->done() && end.event == LINKPROG_IDLE)
            return JobOutcome::failed(ended->words.empty() ? "the link ended before the board took its serial number"
                                                           : ended->words);
        if (end.result != MANFRESULT_NOSERIALDONE)
            return JobOutcome::failed("the board did not finish initialising its memory in time");
        return JobOutcome::done();
    };
    return job;
}

Job dfsec1Job(std::string& line) {
    Job job;
    job.name = "DFSEC1";
    job.work = [&line](JobContext& ctx) {
        line.clear();
        std::string why;
        const auto read = ask(ctx, LINKCMND_GETDFSEC1, {}, "reading DFSEC1", why);
        if (!read) return JobOutcome::failed(why);
        line = *read;
        return JobOutcome::done();
    };
    return job;
}

Job modelJob(std::optional<int> set, ModelOutcome& out) {
    Job job;
    job.name = "product model number";
    job.work = [set, &out](JobContext& ctx) {
        out = {};
        out.set = set;
        std::string why;
        const auto failedAt = [&out](ModelFailure step, std::string words) {
            out.failed = step;
            return JobOutcome::failed(std::move(words));
        };
        if (set) {
            if (*set < 0) return failedAt(ModelFailure::Set, fmt::format("{} is no model number", *set));
            if (!ask(ctx, LINKCMND_SETMODELNUM, std::to_string(*set), "setting the model number", why))
                return failedAt(ModelFailure::Set, why);
        }
        const auto read = ask(ctx, LINKCMND_GETMODELNUM, {}, "reading the model number back", why);
        if (!read) return failedAt(ModelFailure::Read, why);
        out.read = std::stoi(*read);  // the engine hands on only a number it decoded
        if (set && out.read != *set)
            return failedAt(ModelFailure::Verify,
                            fmt::format("the controller reads back model {} after {} was set", out.read, *set));
        return JobOutcome::done();
    };
    return job;
}

}  // namespace kr::shell

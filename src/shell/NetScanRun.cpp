#include "shell/NetScanRun.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "link/KrLink.h"
#include "shell/ClockUnits.h"
#include "shell/LinkEngine.h"

namespace kr::shell {

namespace {

// Posts the scan and waits for its outcome, which brings the scan's lines; false with the
// reason when it failed or never ran (refused, or the engine came back to rest without the
// scan's end: the port did not open).
bool runScan(TKrLink& link, TLinkCmnd cmnd, TLinkProg done, TLinkProg failed, JobContext& ctx, NetScanOutcome& out) {
    link.ClearDataProgress();
    const auto o = awaitCommand(link, link.postCommand(cmnd), {.pace = ctx.pacer(), .cancelled = ctx.canceller()});
    if (o && o->done() && o->event == done) {
        out.ok = true;
        out.result = parseNetScan(o->lines);
        return true;
    }
    out.error = o.end == AwaitedCommand::End::Refused ? "the link engine is busy"
                : !o          ? "interrupted"
                : o->event == failed ? "the modem answered ERROR, or nothing, to the network scan commands"
                                     : "the network scan did not run (the modem's port did not open?)";
    return false;
}

// Runs a one-shot modem operation: its outcome comes when the engine is back at rest, and
// the engine then closes the modem's port on its way to idle. False when stopped.
bool runModemOperation(TKrLink& link, TLinkCmnd cmnd, JobContext& ctx) {
    const auto pace = ctx.pacer();
    const auto cancelled = ctx.canceller();
    awaitCommand(link, link.postCommand(cmnd), {.pace = pace, .cancelled = cancelled});
    awaitRest(link, {.pace = pace, .cancelled = cancelled});
    return !cancelled();
}

}  // namespace

Job pcModemNetScanJob(NetScanOutcome& out) {
    Job job;
    job.name = "network scan";
    job.needsLogin = false;
    job.work = [&out](JobContext& ctx) {
        TKrLink& link = ctx.link();
        if (!link.isIdle()) return JobOutcome::refused("disconnect from the controller first");
        const bool started = !link.running();
        if (started) link.start();
        if (!runModemOperation(link, LINKCMND_QUERYGSMMODEMTYPE, ctx)) {
            if (started) link.stop();
            return JobOutcome::failed("interrupted");
        }
        if (!link.isSim800Link()) {
            if (started) link.stop();
            return JobOutcome::failed("the PC's modem did not answer as a SIM800, the only modem that scans");
        }
        runScan(link, LINKCMND_GETBVTMDMGSMNETSCAN, LINKPROG_GETBVTMDMGSMNETSCANCOMPLETE,
                LINKPROG_GETBVTMDMGSMNETSCANERROR, ctx, out);
        if (started) link.stop();
        return out.ok ? JobOutcome::done() : JobOutcome::failed(out.error);
    };
    return job;
}

// The clock units use the same set-up: the GSM modem method, each number given later.
std::string preparePcModemLink(Session& session, const data::TKyRen& settings) {
    return prepareClockUnitLink(session, settings);
}

Job moduleNetScanJob(NetScanOutcome& out) {
    Job job;
    job.name = "GSM module network scan";
    job.pass = PassThrough::GsmModule;
    job.work = [&out](JobContext& ctx) {
        runScan(ctx.link(), LINKCMND_MODEMNETSCAN, LINKPROG_GETSIM800GSMNETSCANCOMPLETE,
                LINKPROG_GETSIM800GSMNETSCANERROR, ctx, out);
        // The job runner's leave lets the module come back to its resting state first.
        return out.ok ? JobOutcome::done() : JobOutcome::failed(out.error);
    };
    return job;
}

}  // namespace kr::shell

/*
 * Keeps one controller's CAN device list behind CanBus and wraps its scan and its module move as
 * jobs run in the CAN pass-through. Both jobs read the bus over the job's link, using canWait's
 * pacing and cancel test. The move scans first, judges its plan on that fresh list, carries it out
 * and may scan again. The chosen module is kept as its 12-bit sender identifier and type rather
 * than its position, so chosen() finds it again in a later list.
 */
#include "shell/CanBus.h"

#include <fmt/core.h>

#include "link/KrLink.h"

namespace kr::shell {

namespace {

// The controller's texts hold CR LF; a message line ends with LF.
std::string lines(std::string s) {
    // Each CR LF pair becomes a lone LF, and the search starts again from the beginning after
    // every replacement: "a\r\nb\r\n" turns into "a\nb\n".
    for (std::size_t at; (at = s.find("\r\n")) != std::string::npos;) s.replace(at, 2, "\n");
    return s;
}

can::CanWait canWait(JobContext& ctx) {
    can::CanWait w;
    w.waitStep = ctx.pacer();
    w.cancelled = ctx.canceller();
    // The progress callback holds ctx by reference, so this wait is good only while the job runs.
    w.onProgress = [&ctx](int done, int total) { ctx.progress(done, total, canScanMessage(done, total)); };
    return w;
}

}  // namespace

std::string canScanMessage(int processed, int total) {
    return fmt::format("Scanning: {} of {} modules read", processed, total);
}

CanBus::CanBus() : can_(std::make_unique<can::TKrCAN>()) {}
CanBus::~CanBus() = default;

CanDeviceTable CanBus::table() const { return can::buildDeviceTable(*can_); }
int CanBus::count() const { return can_->nNumberOfDVitems(); }
const TDeviceInfo& CanBus::module(int item) const { return can_->DVitem(item); }

CanModuleDescription CanBus::describe(int item) const {
    const TDeviceInfo& dv = module(item);
    return can::describeModule({dv.cDVtype, dv.cDVhwVer, dv.cDVhwPCB, dv.cDVfwVer, dv.cDVfwRev});
}

CanMovePlan CanBus::plan(int fromPanel, int fromIndex, int toPanel, int toIndex, std::optional<int> type) const {
    return can::planCanMove(*can_, fromPanel, fromIndex, toPanel, toIndex, type);
}

Job CanBus::scan(CanScanResult& out) {
    Job job;
    job.name = "CAN bus scan";
    job.pass = PassThrough::Can;
    job.passFailurePrefix = "CAN bus scan failed: ";
    // The job keeps this and out by reference, so the CanBus and the result must outlive its run;
    // the scan's warnings reach the outcome whether the scan failed or not.
    job.work = [this, &out](JobContext& ctx) {
        out = can::scanCanBus(*can_, ctx.link(), canWait(ctx));
        JobOutcome o = out.ok ? JobOutcome::done() : JobOutcome::failed("CAN bus scan failed: " + out.error);
        o.warnings = out.warnings;
        return o;
    };
    return job;
}

Job CanBus::move(CanMoveRequest request, CanMoveOutcome& out) {
    Job job;
    job.name = "CAN module move";
    job.pass = PassThrough::Can;
    job.work = [this, r = std::move(request), &out](JobContext& ctx) {
        out = {};
        const can::CanWait wait = canWait(ctx);
        const CanScanResult before = can::scanCanBus(*can_, ctx.link(), wait);
        if (!before.ok) return JobOutcome::failed("CAN bus scan failed: " + before.error);
        out.plan = plan(r.fromPanel, r.fromIndex, r.toPanel, r.toIndex, r.type);
        out.planned = true;
        // A missing module or a planner refusal ends the job before onPlan, so the callback only
        // sees plans with a module item.
        if (out.plan.item < 0 || !out.plan.refusal.empty()) return JobOutcome::refused(out.plan.refusal);
        if (r.onPlan) r.onPlan(out.plan, module(out.plan.item));
        if (!out.plan.allowed) return JobOutcome::refused("move refused");
        if (r.dryRun) return JobOutcome::done();
        out.carriedOut = true;
        out.move = can::carryOutCanMove(*can_, ctx.link(), out.plan, wait);
        JobOutcome o = out.move.ok ? JobOutcome::done() : JobOutcome::failed(lines(out.move.error));
        if (r.rescanAfter) {
            const CanScanResult after = can::scanCanBus(*can_, ctx.link(), wait);
            // A failing rescan only turns a successful move into a failure; a move that already
            // failed keeps its own words.
            if (!after.ok && o.ok()) o = JobOutcome::failed("CAN bus scan failed: " + after.error);
        }
        return o;
    };
    return job;
}

int CanBus::chosen() const {
    if (!chosen_) return -1;
    for (int i = 0; i < can_->nNumberOfDVitems(); ++i) {
        const TDeviceInfo& dv = can_->DVitem(i);
        // Entries made from a file never match; the first bus entry with the same low 12 sender
        // bits and the same type is the chosen one.
        if (!dv.bDVfromFile && (dv.lwDVsenderID & 0xFFF) == chosen_->id && dv.cDVtype == chosen_->type) return i;
    }
    return -1;
}

void CanBus::choose(int item) {
    // An out-of-range item or a file-made entry clears the choice instead of keeping the old one.
    if (item < 0 || item >= can_->nNumberOfDVitems() || can_->DVitem(item).bDVfromFile) {
        chosen_.reset();
        return;
    }
    const TDeviceInfo& dv = can_->DVitem(item);
    chosen_ = Chosen{dv.lwDVsenderID & 0xFFF, dv.cDVtype};
}

}  // namespace kr::shell

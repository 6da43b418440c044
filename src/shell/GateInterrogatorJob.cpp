/*
 * Runs the gate interrogator monitor as a job on its own thread. GiInbox gathers the engine's
 * monitoring lines and slot-type answers under a mutex; each pass of the loop drains them into a
 * GiMonitor, whose requests go to GiEngineLink, which posts them to the engine one at a time and
 * waits on a settle command after each. GiMonitorControl lets other threads queue engineer changes
 * and a stop, applied by the loop between passes. When the loop ends, the monitoring is switched
 * off and the queue pumped for up to 30 s; giInputPresentJob reuses the job to watch for one
 * input.
 */
#include "shell/GateInterrogatorJob.h"

#include <algorithm>

#include <fmt/format.h>

#include <vector>

#include "link/KrLink.h"
#include "link/LinkRelay.h"
#include "shell/LinkEngine.h"

namespace kr::shell {

void GiMonitorControl::setObserved(int n, bool v) {
    std::lock_guard lk(m_);
    // Requests are queued as calls on the monitor and run by apply on the job's thread, so the
    // monitor is only touched there.
    asked_.push_back([n, v](GiMonitor& m) { m.setObserved(n, v); });
}

void GiMonitorControl::setInverted(int n, bool v) {
    std::lock_guard lk(m_);
    asked_.push_back([n, v](GiMonitor& m) { m.setInverted(n, v); });
}

void GiMonitorControl::setName(int n, std::string name) {
    std::lock_guard lk(m_);
    asked_.push_back([n, name = std::move(name)](GiMonitor& m) { m.setName(n, name); });
}

void GiMonitorControl::operate(int relayNumber, TRelayOp op) {
    std::lock_guard lk(m_);
    asked_.push_back([relayNumber, op](GiMonitor& m) { m.operate(relayNumber, op); });
}

void GiMonitorControl::stop() {
    std::lock_guard lk(m_);
    stop_ = true;
}

bool GiMonitorControl::apply(GiMonitor& m) {
    // The queue is swapped out under the lock and run outside it, so callers can queue more
    // meanwhile; requests queued before a stop still run in the same pass.
    std::deque<std::function<void(GiMonitor&)>> now;
    bool go = false;
    {
        std::lock_guard lk(m_);
        now.swap(asked_);
        go = !stop_;
    }
    for (auto& f : now) f(m);
    return go;
}

namespace {

constexpr std::chrono::seconds kServeWait{30};

// The steady clock keeps time-outs unaffected by changes to the wall clock; only differences
// between values are used.
std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What the engine tells on its own thread, kept for the job's thread.
class GiInbox final : public LinkRelayListener {
public:
    struct TypeAnswer {
        int panel, slot;
        TRelayAB ab;
        int type;
    };
    // Called on the engine's thread; entries wait here until the job's loop takes them.
    void giLine(const std::string& line) override {
        std::lock_guard lk(m_);
        lines_.push_back(line);
    }
    void giRelay(const TKrRelay& r) override {
        std::lock_guard lk(m_);
        // Keeps only what the monitor needs, with the module identifier as the type.
        types_.push_back({r.nRlPanel, r.nRlSlot, r.RlAB, r.nRlModIdent});
    }
    void take(std::vector<std::string>& lines, std::vector<TypeAnswer>& types) {
        std::lock_guard lk(m_);
        // Swaps rather than copies: callers hand in emptied vectors, since whatever they held
        // would go back into the inbox and be taken again.
        lines.swap(lines_);
        types.swap(types_);
    }

private:
    std::mutex m_;
    std::vector<std::string> lines_;
    std::vector<TypeAnswer> types_;
};

// The monitor's requests to the engine, one served before the next is posted.
class GiEngineLink final : public GiLink {
public:
    explicit GiEngineLink(TKrLink& link) : link_(link), part_(linkRelay(link)) {}

    void startMonitoring() override {
        queue([this] { return link_.AddLinkCommand(LINKCMND_GISTARTMONITOR); });
    }
    void stopMonitoring() override {
        queue([this] { return link_.AddLinkCommand(LINKCMND_GISTOPMONITOR); });
    }
    void inputCommand(int command, int panel, int input, const std::string& value) override {
        GiInputTexts t{std::to_string(command), std::to_string(panel), std::to_string(input), value};
        queue([this, t] { return postGiInput(link_, LINKCMND_GIINPUTCOMMAND, t); });
    }
    void relayOperation(int panel, int slot, TRelayAB ab, TRelayOp op) override {
        // Dropped without queueing when relayFirmware refuses; for a type question the monitor
        // then gives up after its 10 s wait.
        if (!relayFirmware(link_.FirmVer(), link_.FirmRev())) return;
        queue([this, panel, slot, ab, op] {
            // The part's fields are set when the request is posted, not when it is queued, so with
            // one request served at a time they are not overwritten before the engine reads them.
            part_.setPanel(panel);
            part_.setSlot(slot);
            part_.setRelayAB(ab, link_.FirmVer());
            part_.setRelayOp(op);
            return link_.AddLinkCommand(LINKCMND_OPERATERELAY);
        });
    }
    void askSlotType(int panel, int slot, TRelayAB ab) override {
        if (!relayFirmware(link_.FirmVer(), link_.FirmRev())) return;
        queue([this, panel, slot, ab] {
            part_.relayMon = false;
            // Same numbering as the monitor's relays: panel 1, slot 0, side B clears 12.
            part_.clearGrelay(10 * panel + 2 * slot + (ab == RELAY_B ? 2 : 1));
            part_.setPanel(panel);
            part_.setSlot(slot);
            part_.setRelayAB(ab, link_.FirmVer());
            return link_.AddLinkCommand(LINKCMND_GETMODSLOTTYPE);
        });
    }

    // Posts the next request once the engine has served the last one: a settle posted after
    // it ends when the engine is back at rest with nothing queued (or it is given up on).
    void pump() {
        if (waiting_) {
            // Until the settle ends or 30 s pass, nothing new is posted.
            if (!link_.takeOutcome(settle_) && std::chrono::steady_clock::now() < giveUpAt_) return;
            link_.cancelCommand(settle_);  // no-op once it has ended
            waiting_ = false;
        }
        while (!waiting_ && !asked_.empty()) {
            std::function<bool()> post = std::move(asked_.front());
            asked_.pop_front();
            // A request that was not posted, or a settle that got no id, lets the loop go straight
            // on to the next request.
            if (post() && (settle_ = link_.postCommand(LINKCMND_SETTLE)) != 0) {
                waiting_ = true;
                giveUpAt_ = std::chrono::steady_clock::now() + kServeWait;
            }
        }
    }
    bool idle() const { return !waiting_ && asked_.empty(); }

private:
    void queue(std::function<bool()> post) { asked_.push_back(std::move(post)); }

    TKrLink& link_;
    LinkRelayPart& part_;
    std::deque<std::function<bool()>> asked_;
    bool waiting_ = false;
    LinkCommandId settle_ = 0;
    std::chrono::steady_clock::time_point giveUpAt_{};
};

JobOutcome monitor(JobContext& ctx, const GiMonitorJobOptions& o) {
    TKrLink& link = ctx.link();
    const std::string unsupported = giSupportMessage(link.FirmVer(), link.FirmRev());
    // Refused before the listener is set, so nothing is sent to firmware that cannot reach the
    // interrogators.
    if (!unsupported.empty()) return JobOutcome::refused(unsupported);

    LinkRelayPart& part = linkRelay(link);
    GiInbox inbox;
    part.setListener(&inbox);
    // The listener points to a local inbox, so it is removed on every return, including the early
    // one when the connection ends.
    struct Unhook {
        LinkRelayPart& p;
        ~Unhook() { p.setListener(nullptr); }
    } unhook{part};

    // gl must outlive mon, which holds a reference to it; enable must come before start, since
    // start sends nothing while supported_ is false.
    GiEngineLink gl(link);
    GiMonitor mon(gl);
    mon.enable(true, link.FirmVer(), link.FirmRev());
    mon.start(nowMs(), giStampNow());

    // A duration of zero or less runs until cancelled, stopped or failed.
    const auto end = o.duration.count() > 0 ? std::chrono::steady_clock::now() + o.duration
                                            : std::chrono::steady_clock::time_point::max();
    JobOutcome out = JobOutcome::done();
    std::vector<std::string> lines;
    std::vector<GiInbox::TypeAnswer> types;
    for (;;) {
        // Pumping first posts what the previous pass queued, including the start request on the
        // first pass.
        gl.pump();
        inbox.take(lines, types);
        for (const std::string& l : lines) {
            if (o.onLine) o.onLine(l);
            // onLine sees every line, onUpdate only those that changed what is shown.
            if (mon.line(l, nowMs()) && o.onUpdate) o.onUpdate(mon, l);
        }
        for (const auto& t : types)
            if (mon.slotType(t.panel, t.slot, t.ab, t.type) && o.onUpdate) o.onUpdate(mon, {});
        // Cleared so the next take hands empty vectors back to the inbox.
        lines.clear();
        types.clear();
        mon.tick(nowMs());
        // A monitor that got no response still leaves through the switch-off below.
        if (mon.state() == GiUiState::NoResponse) {
            out = JobOutcome::failed(mon.message());
            break;
        }
        if (!link.isLoggedIn()) {
            out = JobOutcome::failed("the connection ended while monitoring");
            return out;  // nothing left to switch off
        }
        // A stop asked through the control ends the loop after the requests queued with it have
        // run.
        if (o.control && !o.control->apply(mon)) break;
        if (ctx.cancelled() || std::chrono::steady_clock::now() >= end) break;
        ctx.pause();
    }

    // Switch the monitoring off; what was asked before goes first.
    mon.stop();
    // Pumping ends when the queue is served, the connection drops or 30 s pass; an earlier
    // failure's message is kept over this one.
    const auto until = std::chrono::steady_clock::now() + kServeWait;
    while (!gl.idle() && link.isLoggedIn() && std::chrono::steady_clock::now() < until) {
        gl.pump();
        ctx.pause();
    }
    if (!gl.idle() && out.ok()) out = JobOutcome::failed("the controller did not take the end of the monitoring");
    return out;
}

}  // namespace

Job giMonitorJob(GiMonitorJobOptions options) {
    Job job;
    job.name = "gate interrogator monitoring";
    // The options are moved into the job, so the callbacks and control live as long as it does.
    job.work = [o = std::move(options)](JobContext& ctx) { return monitor(ctx, o); };
    return job;
}

Job giInputPresentJob(int number, std::chrono::milliseconds within, bool& seen) {
    // `seen` is captured by reference and must outlive the job; it stays false if the input does
    // not report within `within`.
    seen = false;
    GiMonitorJobOptions o;
    o.duration = within;
    o.control = std::make_shared<GiMonitorControl>();
    o.onUpdate = [number, &seen, control = o.control](const GiMonitor& m, const std::string&) {
        const std::vector<int>& rows = m.model().inputRows();
        // Stops at the first update in which the input number is among the rows; the loop ends at
        // its next apply.
        if (std::find(rows.begin(), rows.end(), number) == rows.end()) return;
        seen = true;
        control->stop();
    };
    Job job = giMonitorJob(std::move(o));
    job.name = "gate interrogator input check";
    return job;
}

}  // namespace kr::shell

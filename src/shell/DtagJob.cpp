/*
 * Turns the display tag sequence into a job over the engine's link. dtagJob first runs
 * checkHeldCallPoints, which leaves any CAN pass-through, downloads the controller's call points
 * and refuses the run if they would be replaced without consent. Only then does it build an
 * EngineDtagEnv and hand it to runDtagSequence. EngineDtagEnv answers the sequence with CAN
 * frames, bus scans, a call-point upload and relay EE writes, all on the same link, and it buffers
 * tag events it reads while the sequence pauses.
 */
#include "shell/DtagJob.h"

#include <fmt/format.h>

#include <chrono>
#include <deque>

#include "can/CanOps.h"
#include "can/KrCAN.h"
#include "link/KrLink.h"
#include "link/LinkCanPass.h"
#include "shell/LinkEngine.h"
#include "shell/Relays.h"
#include "shell/Transfer.h"

namespace kr::shell {

namespace {

// Every frame send() puts on the bus goes out under this identifier.
constexpr std::uint32_t kDtagId = 1;

class EngineDtagEnv final : public DtagEnv {
public:
    EngineDtagEnv(JobContext& ctx, const DtagJobOptions& o) : ctx_(ctx), link_(ctx.link()), o_(o) {
        can_.setKyRenLink(&link_);
    }

    // Time is the link's tick count times ten, so a count of 250 reads as 2500.
    std::int64_t nowMs() override { return static_cast<std::int64_t>(link_.tickCount()) * 10; }
    // Each pause also empties the incoming CAN queue into events_, so a tag press made during a
    // long wait is kept for the next tagEvent.
    void pause() override {
        ctx_.pause();
        drain();
    }
    bool cancelled() override { return ctx_.cancelled(); }
    bool nextPressed() override { return o_.nextPressed && o_.nextPressed(); }
    bool inCanPass() override { return ctx_.engine().inCanPass(); }

    std::string enterCanPass(int) override {
        const can::CanOutcome r = can::enterCanPass(link_, canWait(true));
        return r.ok ? std::string() : r.error;
    }
    std::string leaveCanPass(int) override {
        const can::CanOutcome r = can::leaveCanPass(link_, canWait(false));
        return r.ok ? std::string() : r.error;
    }
    // Events buffered before the scan are dropped, and the counts are read from the device table
    // the scan leaves in can_.
    std::optional<DtagCounts> listBus(std::string& why) override {
        events_.clear();
        const can::CanScanResult r = can::scanCanBus(can_, link_, canWait(true));
        if (!r.ok) {
            why = r.error;
            return std::nullopt;
        }
        DtagCounts c;
        c.total = can_.nNumberOfDVitems();
        c.lcd = can_.CountDVhwVer(9, kDtagHwLcd);
        c.tags = can_.CountDVhwVer(13, kDtagHwTag);
        c.satellites = can_.CountDVhwVer(13, kDtagHwSatellite);
        return c;
    }
    // Copies at most eight bytes into a zeroed frame and sends the data's size capped at eight as
    // the length. A five-byte message goes with length 5, and anything past eight bytes is cut
    // off.
    bool send(const std::vector<std::uint8_t>& data) override {
        std::array<std::uint8_t, 8> d{};
        for (std::size_t i = 0; i < data.size() && i < d.size(); ++i) d[i] = data[i];
        return SendCANmessage(link_, kDtagId, static_cast<std::uint8_t>(std::min<std::size_t>(data.size(), 8)), d);
    }
    std::optional<DtagTagEvent> tagEvent() override {
        drain();
        if (events_.empty()) return std::nullopt;
        const DtagTagEvent e = events_.front();
        events_.pop_front();
        return e;
    }
    // The records go up in a fresh store, so a failed upload leaves the working store untouched.
    // The title is the option's, else the working store's, else none. The serial is set only when
    // the engine reports a valid one.
    std::string uploadCallPoints(const std::vector<TCpData>& records) override {
        TKrData data;
        const std::string title = !o_.systemTitle.empty() ? o_.systemTitle
                                  : o_.workingStore       ? o_.workingStore->SystemTitle()
                                                          : std::string();
        if (!title.empty()) data.setSystemTitle(title);
        if (const std::string serial = ctx_.engine().validSerialNumber(); !serial.empty()) data.setSerialNumber(serial);
        for (const TCpData& r : records)
            if (!data.cp.InsertCpIntoKrData(r, -1, false)) return "the call points do not fit the store";
        TransferRequest req;
        req.set = TransferSet::CallPoints;
        req.erase = true;
        req.waitStep = ctx_.pacer();
        req.cancelled = {};  // once begun, the upload goes to its end
        const TransferOutcome out = TransferRunner(link_, data).upload(req);
        if (!out.ok) return out.error.empty() ? "the upload did not complete" : out.error;
        // The working store's call points are blanked and refilled with the same records only
        // after the upload succeeded.
        if (o_.workingStore) {
            o_.workingStore->cp.BlankCpStorage();
            for (const TCpData& r : records) o_.workingStore->cp.InsertCpIntoKrData(r, -1, false);
        }
        return {};
    }
    // A failed relay exchange and a negative address both give no address.
    std::optional<int> eeAddress(const std::string& label) override {
        std::int32_t a = 0;
        if (!RelayRunner(link_).eeAddress(label, a, relayWait()).ok || a < 0) return std::nullopt;
        return a;
    }
    bool eeWrite(int address, int value) override {
        return RelayRunner(link_).eeWriteAddress(address, value, relayWait()).ok;
    }

private:
    // With cancellable false the wait carries no canceller, so leaving the pass-through runs to
    // its end even after a stop.
    can::CanWait canWait(bool cancellable) {
        can::CanWait w;
        w.waitStep = ctx_.pacer();
        if (cancellable) w.cancelled = ctx_.canceller();
        return w;
    }
    // Relay waits allow 20 seconds and take no canceller.
    RelayWait relayWait() {
        RelayWait w;
        w.waitStep = ctx_.pacer();
        w.timeout = std::chrono::seconds(20);
        return w;
    }
    // Tag events (LEN 7, D0 88) from any identifier; everything else the modules say now
    // answers nothing the sequence asked.
    void drain() {
        // Outside the pass-through the queue is not read at all.
        if (!ctx_.engine().inCanPass()) return;
        KYRENpassMsg m;
        while (GetCANmessage(link_, m))
            if (m.LEN == 7 && m.DATA[0] == 0xD0 && m.DATA[1] == 0x88)
                events_.push_back({m.DATA[3], m.DATA[4], m.DATA[5], m.DATA[6]});
    }

    JobContext& ctx_;
    TKrLink& link_;
    const DtagJobOptions& o_;
    can::TKrCAN can_;
    std::deque<DtagTagEvent> events_;
};

// Reads the controller's call points (out of the CAN pass-through, which the sequence
// enters again) to count them: the run's upload replaces them all, which the engineer must
// have agreed to before anything is sent.
JobOutcome checkHeldCallPoints(JobContext& ctx, const DtagJobOptions& o, DtagResult& result) {
    // An open pass-through is left first, and a failure to leave it fails the job before anything
    // is sent. The sequence enters the pass-through again itself.
    if (ctx.engine().inCanPass()) {
        can::CanWait w;
        w.waitStep = ctx.pacer();
        w.cancelled = ctx.canceller();
        if (const can::CanOutcome left = can::leaveCanPass(ctx.link(), w); !left.ok)
            return JobOutcome::failed("the CANbus could not be left to read the controller's call points: " + left.error);
    }
    TKrData held;
    TransferRequest req;
    req.set = TransferSet::CallPoints;
    req.waitStep = ctx.pacer();
    req.cancelled = ctx.canceller();
    const TransferOutcome got = TransferRunner(ctx.link(), held).download(req);
    // Cancellation is checked before the download's result, so a stop reports Cancelled rather
    // than Failed.
    if (ctx.cancelled()) return {JobEnd::Cancelled, "stopped by the user; nothing was sent", {}};
    if (!got.ok)
        return JobOutcome::failed("the controller's call points could not be read (nothing was sent): " +
                                  (got.error.empty() ? std::string("the download did not complete") : got.error));
    // After a transfer the engine passes a few states on its way back to the PC menu's idle;
    // the pass-through is entered only from there.
    awaitRest(ctx.link(), {.pace = ctx.pacer(), .cancelled = ctx.canceller(), .most = std::chrono::seconds(45)});
    // The count is recorded even when the run is then refused, so the caller can show it.
    result.heldCallPoints = static_cast<int>(got.rows);
    // An empty controller needs no consent.
    if (got.rows == 0) return JobOutcome::done();
    const std::string heldText = fmt::format("The controller holds {} call point{}", got.rows, got.rows == 1 ? "" : "s");
    if (!o.replaceCallPoints) {
        result.refusedReplace = true;
        return JobOutcome::refused(heldText + ", which the display tags' call points would replace; nothing was sent");
    }
    if (o.view.progress) o.view.progress(heldText + "; the display tags' call points will replace them", false);
    return JobOutcome::done();
}

}  // namespace

// The work lambda keeps result by reference, so result must outlive the job. It is reset at the
// start of every run.
Job dtagJob(DtagJobOptions options, DtagResult& result) {
    Job job;
    job.name = "display tag configuration";
    job.work = [o = std::move(options), &result](JobContext& ctx) {
        result = DtagResult{};
        if (JobOutcome held = checkHeldCallPoints(ctx, o, result); !held.ok()) return held;
        // The environment is built only once the check has passed, binding its CAN device table to
        // the job's link.
        EngineDtagEnv env(ctx, o);
        // runDtagSequence returns a fresh result, so the held count is saved here and put back
        // afterwards.
        const int heldCallPoints = result.heldCallPoints;
        result = runDtagSequence(env, o.run, o.view);
        result.heldCallPoints = heldCallPoints;
        if (result.finished) return JobOutcome::done();
        // A stopped sequence becomes Failed with its step and message, such as "stopped at assign
        // tags: - Assign tags timeout -".
        return JobOutcome::failed(fmt::format("stopped at {}: {}", result.stoppedAt, result.stopMessage));
    };
    return job;
}

}  // namespace kr::shell

#include "shell/CanModules.h"

#include <fmt/format.h>

#include "can/CanModuleIo.h"
#include "link/KrLink.h"

namespace kr::shell {

namespace {

can::CanWait moduleWait(JobContext& ctx) {
    can::CanWait w;
    w.waitStep = ctx.pacer();
    w.cancelled = ctx.canceller();
    return w;
}

// The module the job works on: the one given, or the one a new scan finds at panel:index.
// nullopt with the outcome set when there is none (or more than one).
std::optional<TDeviceInfo> findModule(JobContext& ctx, const CanModuleTarget& t, bool relayTestForm, JobOutcome& o) {
    if (t.module) {
        if (t.module->bDVfromFile || !t.module->bValid) {
            o = JobOutcome::refused("the module was read from a key-code file, not from the bus");
            return std::nullopt;
        }
        return t.module;
    }
    can::TKrCAN list;
    list.setDINrelayTestMode(relayTestForm);
    const can::CanScanResult scan = can::scanCanBus(list, ctx.link(), moduleWait(ctx));
    list.setDINrelayTestMode(false);
    if (!scan.ok) {
        o = JobOutcome::failed("CAN bus scan failed: " + scan.error);
        return std::nullopt;
    }
    std::vector<int> found;
    for (int i = 0; i < list.nNumberOfDVitems(); ++i) {
        const TDeviceInfo& dv = list.DVitem(i);
        if (dv.bDVfromFile || static_cast<int>(PanelFromID(dv.lwDVsenderID)) != t.panel ||
            static_cast<int>(IndexFromID(dv.lwDVsenderID)) != t.index)
            continue;
        if (t.type && dv.cDVtype != *t.type) continue;
        found.push_back(i);
    }
    if (found.empty()) {
        o = JobOutcome::refused(fmt::format("no module at panel {} index {}", t.panel, t.index));
        return std::nullopt;
    }
    if (found.size() > 1) {
        std::string names;
        for (int i : found) names += (names.empty() ? "" : ", ") + canModuleName(list.DVitem(i));
        o = JobOutcome::refused(fmt::format("{} modules sit at panel {} index {} ({}); name one with its type",
                                            found.size(), t.panel, t.index, names));
        return std::nullopt;
    }
    return list.DVitem(found.front());
}

JobOutcome failedBy(const can::CanModuleIo& io) { return JobOutcome::failed(io.error()); }

Job makeJob(std::string name, bool stayInPass, std::function<JobOutcome(JobContext&)> work) {
    Job job;
    job.stayInPass = stayInPass;
    job.passFailurePrefix = name + " failed: ";
    job.name = std::move(name);
    job.pass = PassThrough::Can;
    job.work = std::move(work);
    return job;
}

std::string relayRefusalOf(const RelayBoard& b, const CanRelayRequest& r) {
    using can::RelayAction;
    auto check = [&](bool wanted, RelayAction a, std::optional<RelayOp> op = std::nullopt) {
        return wanted ? can::relayRefusal(b, r.slot, r.relay, a, op) : std::string{};
    };
    for (const std::string& why :
         {check(true, RelayAction::NormalState), check(r.op.has_value(), RelayAction::Operate, r.op),
          check(r.pulseTime.has_value(), RelayAction::PulseTime), check(r.override.has_value(), RelayAction::Override),
          check(r.latchTime.has_value(), RelayAction::LatchTime), check(r.retrigger.has_value(), RelayAction::Retrigger)})
        if (!why.empty()) return why;
    if (r.pulseTime && (*r.pulseTime < 1 || *r.pulseTime > kPulseTimeMax))
        return fmt::format("a pulse time is 1 to {} seconds", kPulseTimeMax);
    if (r.override && *r.override && (**r.override < 1 || **r.override > kPulseTimeMax))
        return fmt::format("an override pulse time is 1 to {} seconds", kPulseTimeMax);
    if (r.latchTime && (*r.latchTime < 0 || *r.latchTime > kLatchTimeMax))
        return fmt::format("a latch time is 0 to {} minutes", kLatchTimeMax);
    return "";
}

}  // namespace

std::string canLightsRefusal(const TDeviceInfo& dv, const CanLightsRequest& r) {
    const std::string name = canModuleName(dv);
    if (r.contrastOnly) {
        if (!hasContrast(dv) || dv.cDVtype != 9) return fmt::format("module {} has no display contrast", name);
        if (r.level && (*r.level < 0 || *r.level > 255)) return "a contrast level is 0 to 255";
        return "";
    }
    // The Backlight selector lists a module by its catalogue entry; the channels it has
    // come from its hardware version.
    const CanModuleDescription d = can::describeModule({dv.cDVtype, dv.cDVhwVer, dv.cDVhwPCB, dv.cDVfwVer, dv.cDVfwRev});
    const auto channels = lightChannels(dv);
    if (channels.empty() || !d.backlight) return fmt::format("module {} has no light channels", name);
    if (r.level && !r.channel) return "a level needs its channel";
    if (r.channel) {
        bool has = false;
        for (const LightChannel& c : channels) has = has || c.channel == *r.channel;
        if (!has) return fmt::format("module {} has no light channel {}", name, *r.channel);
    }
    if (r.level && (*r.level < 0 || *r.level > 255)) return "a light level is 0 to 255";
    if (r.keep && r.channel && *r.channel >= 20) return "the RFID light ring takes previews only (no --keep)";
    return "";
}

std::string canAudioRefusal(const TDeviceInfo& dv, const CanAudioRequest& r) {
    const std::string name = canModuleName(dv);
    if (!isAudioRouter(dv)) return fmt::format("module {} is not an audio router", name);
    if ((r.mic || r.micLevel) && !can::hasMicSwitch(dv)) return fmt::format("module {} has no microphone", name);
    if (r.micLevel && (*r.micLevel < 0 || *r.micLevel > kAudioLevelMax)) return "a microphone level is 0 to 9";
    if (r.tone && (*r.tone < 1 || *r.tone > kTestTones)) return fmt::format("test tones are 1 to {}", kTestTones);
    if (r.toneLevel < 0 || r.toneLevel > kAudioLevelMax) return "a tone level is 0 to 9";
    if (r.toneSeconds < 0 || r.toneSeconds > 600) return "a tone plays 0 to 600 seconds";
    return "";
}

std::string canRfidRefusal(const TDeviceInfo& dv, const CanRfidRequest& r) {
    if (dv.cDVtype != 5) return fmt::format("module {} is not an RFID reader", canModuleName(dv));
    if (r.sampling && (*r.sampling < 0 || *r.sampling > 63) && *r.sampling != kRfidAutoSampling)
        return "the sampling is 0 to 63 or auto";
    for (const auto& page : {r.page0, r.page1})
        if (page && (*page < 0 || *page > 15)) return "a configuration page holds 0 to 15";
    if (r.monitorSeconds < 0 || r.monitorSeconds > 86400) return "the read-out runs 0 to 86400 seconds";
    return "";
}

Job CanModules::lights(CanModuleTarget target, CanLightsRequest request, CanLightsResult& out) {
    const char* name = request.contrastOnly ? "CAN display contrast" : "CAN lights";
    const bool stay = target.stayInPass;
    return makeJob(name, stay, [t = std::move(target), r = request, &out](JobContext& ctx) {
        out = {};
        JobOutcome o;
        const auto dv = findModule(ctx, t, false, o);
        if (!dv) return o;
        out.module = *dv;
        if (const std::string why = canLightsRefusal(*dv, r); !why.empty()) return JobOutcome::refused(why);
        can::CanModuleIo io(ctx.link(), *dv, moduleWait(ctx));
        if (r.contrastOnly) {
            if (r.level && !can::writeContrast(io, *r.level, r.keep)) return failedBy(io);
            out.contrast = can::readContrast(io);
            return out.contrast ? JobOutcome::done() : failedBy(io);
        }
        if (r.channel && r.level) {
            for (const LightChannel& c : lightChannels(*dv))
                if (c.channel == *r.channel && !can::writeLight(io, c, *r.level, r.keep)) return failedBy(io);
        }
        auto levels = can::readLights(io);
        if (!levels) return failedBy(io);
        out.levels = std::move(*levels);
        if (hasContrast(*dv)) {
            out.contrast = can::readContrast(io);
            if (!out.contrast) return failedBy(io);
        }
        return JobOutcome::done();
    });
}

Job CanModules::audio(CanModuleTarget target, CanAudioRequest request, CanAudioResult& out) {
    const bool stay = target.stayInPass;
    return makeJob("CAN audio route", stay, [t = std::move(target), r = request, &out](JobContext& ctx) {
        out = {};
        JobOutcome o;
        const auto dv = findModule(ctx, t, false, o);
        if (!dv) return o;
        out.module = *dv;
        if (const std::string why = canAudioRefusal(*dv, r); !why.empty()) return JobOutcome::refused(why);
        can::CanModuleIo io(ctx.link(), *dv, moduleWait(ctx));
        if (r.route && !can::setRoute(io, *r.route)) return failedBy(io);
        if (r.mic && !can::setMicSwitch(io, *r.mic)) return failedBy(io);
        if (r.micLevel && !can::setMicLevel(io, *r.micLevel)) return failedBy(io);
        if (r.tone) {
            if (!can::playTone(io, *r.tone, r.toneLevel)) return failedBy(io);
            const int ticks = static_cast<int>(r.toneSeconds * 100);
            out.toneEndedEarly = can::toneEnded(io, ticks);
            if (!io.error().empty()) {
                // Cancelled or the pass-through ended: the tone is stopped all the same
                // when the module can still be reached.
                const std::string why = io.error();
                can::stopToneNow(io);
                return JobOutcome::failed(why);
            }
            if (!out.toneEndedEarly && !can::stopTone(io)) return failedBy(io);
        }
        auto state = can::readAudio(io);
        if (!state) return failedBy(io);
        out.state = *state;
        return JobOutcome::done();
    });
}

Job CanModules::relays(CanModuleTarget target, std::optional<CanRelayRequest> request, CanRelayResult& out) {
    const bool stay = target.stayInPass;
    return makeJob("CAN relay board", stay, [t = std::move(target), r = std::move(request), &out](JobContext& ctx) {
        out = {};
        JobOutcome o;
        const auto dv = findModule(ctx, t, false, o);
        if (!dv) return o;
        out.module = *dv;
        if (dv->cDVtype != 15) return JobOutcome::refused(fmt::format("module {} is not a relay board", canModuleName(*dv)));
        can::CanModuleIo io(ctx.link(), *dv, moduleWait(ctx));
        auto board = can::readRelayBoard(io);
        if (!board) return failedBy(io);
        out.board = std::move(*board);
        if (!r) return JobOutcome::done();
        if (const std::string why = relayRefusalOf(out.board, *r); !why.empty()) return JobOutcome::refused(why);
        RelayBoard& b = out.board;
        if (r->pulseTime) {
            if (!can::setPulseTime(io, b, r->slot, r->relay, *r->pulseTime)) return failedBy(io);
            out.done.push_back(fmt::format("pulse time {} s", *r->pulseTime));
        }
        if (r->override) {
            if (!can::setOverride(io, b, r->slot, r->relay, *r->override)) return failedBy(io);
            out.done.push_back(*r->override ? fmt::format("time override {} s", **r->override) : "time override off");
        }
        if (r->energised) {
            if (!can::setNormalState(io, b, r->slot, r->relay, *r->energised)) return failedBy(io);
            out.done.push_back(*r->energised ? "normal state energised" : "normal state de-energised");
        }
        if (r->latchTime) {
            if (!can::setLatchTime(io, b, r->slot, r->relay, *r->latchTime)) return failedBy(io);
            out.done.push_back(fmt::format("latch time {} min", *r->latchTime));
        }
        if (r->retrigger) {
            if (!can::setRetrigger(io, b, r->slot, r->relay, *r->retrigger)) return failedBy(io);
            out.done.push_back(*r->retrigger ? "maximum latch retrigger on" : "maximum latch retrigger off");
        }
        if (r->op) {
            if (!can::operateRelay(io, b, r->slot, r->relay, *r->op)) return failedBy(io);
            out.done.push_back(relayOpName(*r->op));
        }
        return JobOutcome::done();
    });
}

Job CanModules::dinTest(CanModuleTarget target, std::function<void(const std::string&)> onStep, CanRelayResult& out) {
    const bool stay = target.stayInPass;
    return makeJob("DIN relay test", stay, [t = std::move(target), step = std::move(onStep), &out](JobContext& ctx) {
        out = {};
        JobOutcome o;
        if (step) step("Listing the CAN bus (relay-test form)");
        // The relay-test form of the scan is used for this list only; later lists use the
        // plain form again.
        // Three lists in all, as the factory test looks three times for its board.
        std::optional<TDeviceInfo> dv;
        for (int attempt = 1; attempt <= 3 && !dv; ++attempt) {
            dv = findModule(ctx, t, true, o);
            if (dv || o.error.rfind("no module at", 0) != 0 || t.module || attempt == 3) break;
            if (step) step(fmt::format("{}; listing again", o.error));
        }
        if (!dv) return o;
        out.module = *dv;
        if (!isDinRelayBoard(*dv))
            return JobOutcome::refused(fmt::format(
                "module {} is not a DIN relay board (relay board of version 34): nothing was pulsed", canModuleName(*dv)));
        can::CanModuleIo io(ctx.link(), *dv, moduleWait(ctx));
        return can::runDinRelayTest(io, step) ? JobOutcome::done() : failedBy(io);
    });
}

Job CanModules::rfid(CanModuleTarget target, CanRfidRequest request, CanRfidResult& out) {
    const bool stay = target.stayInPass;
    return makeJob("CAN RFID reader", stay, [t = std::move(target), r = std::move(request), &out](JobContext& ctx) {
        out = {};
        JobOutcome o;
        const auto dv = findModule(ctx, t, false, o);
        if (!dv) return o;
        out.module = *dv;
        if (const std::string why = canRfidRefusal(*dv, r); !why.empty()) return JobOutcome::refused(why);
        can::CanModuleIo io(ctx.link(), *dv, moduleWait(ctx));
        if (r.page0 && !can::writeRfidPage(io, 0, *r.page0)) return failedBy(io);
        if (r.page1 && !can::writeRfidPage(io, 1, *r.page1)) return failedBy(io);
        if (r.sampling && !can::writeRfidSampling(io, *r.sampling)) return failedBy(io);
        if (r.testOutput && !can::setRfidTestOutput(io, *r.testOutput)) return failedBy(io);
        auto config = can::readRfidConfig(io);
        if (!config) return failedBy(io);
        out.config = *config;
        for (int n = 0; n <= r.monitorSeconds; ++n) {
            if (n > 0) {
                // One read-out a second.
                if (!io.pause(100)) return failedBy(io);
            }
            auto readout = can::readRfidReadout(io);
            if (!readout) return failedBy(io);
            out.readout = *readout;
            if (r.onReadout) r.onReadout(*readout);
        }
        return JobOutcome::done();
    });
}

}  // namespace kr::shell

#include "shell/CanModules.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "can/CanModuleIo.h"
#include "link/KrLink.h"

namespace kr::shell {

namespace {

// The on/off channels of the five RGB keys: red, green and blue of each in turn.
constexpr int kRgbKeyFirst = 5, kRgbKeyLast = 19;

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

int RfidSettings::page0(int current) const {
    int v = current & 15;
    static constexpr int gains[] = {100, 200, 500, 1000};
    for (int i = 0; i < 4; ++i)
        if (gain && *gain == gains[i]) v = (v & ~12) | (i << 2);
    if (highPass160) v = *highPass160 ? v | 2 : v & ~2;
    if (lowPass6k) v = *lowPass6k ? v | 1 : v & ~1;
    return v;
}

int RfidSettings::page1(int current) const {
    int v = current & 15;
    if (hysteresis) v = *hysteresis ? v | 2 : v & ~2;
    if (rfEnabled) v = *rfEnabled ? v & ~1 : v | 1;
    return v;
}

namespace {

std::optional<int> wholeNumber(const std::string& s, int lo, int hi) {
    if (s.empty() || s.size() > 6 || s.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    const int v = std::stoi(s);
    if (v < lo || v > hi) return std::nullopt;
    return v;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

std::string setRfidSetting(const std::string& nameValue, RfidSettings& st, std::optional<int>& sampling) {
    const auto eq = nameValue.find('=');
    if (eq == std::string::npos) return fmt::format("a reader setting is NAME=VALUE, not \"{}\"", nameValue);
    const std::string name = lower(nameValue.substr(0, eq)), value = lower(nameValue.substr(eq + 1));
    auto onOff = [&](std::optional<bool>& to) {
        if (value != "on" && value != "off") return fmt::format("{} takes on or off, not \"{}\"", name, value);
        to = value == "on";
        return std::string();
    };
    auto either = [&](std::optional<bool>& to, const std::string& off, const std::string& on) {
        if (value != lower(off) && value != lower(on))
            return fmt::format("{} takes {} or {}, not \"{}\"", name, off, on, nameValue.substr(eq + 1));
        to = value == lower(on);
        return std::string();
    };
    auto number = [&](std::optional<int>& to, int hi) {
        to = wholeNumber(value, 0, hi);
        return to ? std::string() : fmt::format("{} is 0 to {}, not \"{}\"", name, hi, value);
    };
    if (name == "gain") {
        const auto g = wholeNumber(value, 0, 1000);
        if (!g || (*g != 100 && *g != 200 && *g != 500 && *g != 1000))
            return fmt::format("gain takes 100, 200, 500 or 1000, not \"{}\"", value);
        st.gain = g;
        return {};
    }
    if (name == "low-pass") return either(st.lowPass6k, "3kHz", "6kHz");
    if (name == "high-pass") return either(st.highPass160, "40Hz", "160Hz");
    if (name == "hysteresis") return onOff(st.hysteresis);
    if (name == "rf") return onOff(st.rfEnabled);
    if (name == "stop-time") return number(st.stopTime, 65535);
    if (name == "logic0-time") return number(st.logic0Time, 65535);
    if (name == "logic1-time") return number(st.logic1Time, 65535);
    if (name == "low-field-time") return number(st.lowFieldTime, 15);
    if (name == "phase") {
        if (value == "auto") {
            sampling = kRfidAutoSampling;
            return {};
        }
        return number(sampling, 63);
    }
    return fmt::format("\"{}\" is not a reader setting (gain, low-pass, high-pass, hysteresis, rf, stop-time, "
                       "logic0-time, logic1-time, low-field-time, phase)",
                       name);
}

std::string canRfidRefusal(const TDeviceInfo& dv, const CanRfidRequest& r) {
    if (dv.cDVtype != 5) return fmt::format("module {} is not an RFID reader", canModuleName(dv));
    const RfidSettings& st = r.settings;
    if (st.gain && *st.gain != 100 && *st.gain != 200 && *st.gain != 500 && *st.gain != 1000)
        return "the demodulator gain is 100, 200, 500 or 1000";
    for (const auto& t : {st.stopTime, st.logic0Time, st.logic1Time})
        if (t && (*t < 0 || *t > 65535)) return "a reader time is 0 to 65535";
    if (st.lowFieldTime && (*st.lowFieldTime < 0 || *st.lowFieldTime > 15)) return "the low-field time is 0 to 15";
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
        const bool partial = r.onlyWritten && r.level && (r.contrastOnly || r.channel);
        if (!partial) out = {};
        JobOutcome o;
        const auto dv = findModule(ctx, t, false, o);
        if (!dv) return o;
        out.module = *dv;
        if (const std::string why = canLightsRefusal(*dv, r); !why.empty()) return JobOutcome::refused(why);
        can::CanModuleIo io(ctx.link(), *dv, moduleWait(ctx));
        if (r.contrastOnly) {
            if (r.level && !can::writeContrast(io, *r.level, r.keep)) return failedBy(io);
            out.contrast = partial ? r.level : can::readContrast(io);  // the write read it back
            return out.contrast ? JobOutcome::done() : failedBy(io);
        }
        if (r.channel && r.level) {
            const std::vector<LightChannel> channels = lightChannels(*dv);
            for (const LightChannel& c : channels)
                if (c.channel == *r.channel && !can::writeLight(io, c, *r.level, r.keep)) return failedBy(io);
            // A key's colours are kept together: keeping one colour of an RGB key keeps the
            // other two at the levels the module shows now, so none is lost at its restart.
            if (r.keep && *r.channel >= kRgbKeyFirst && *r.channel <= kRgbKeyLast) {
                const int first = kRgbKeyFirst + (*r.channel - kRgbKeyFirst) / 3 * 3;
                for (const LightChannel& c : channels) {
                    if (c.channel < first || c.channel > first + 2 || c.channel == *r.channel) continue;
                    const auto now = can::readLight(io, c);
                    if (!now || !can::writeLight(io, c, *now, true)) return failedBy(io);
                }
            }
        }
        if (partial) {
            // The write read its channel back and found the level written.
            auto at = std::find_if(out.levels.begin(), out.levels.end(),
                                   [&](const LightLevel& l) { return l.ch.channel == *r.channel; });
            if (at != out.levels.end()) at->level = *r.level;
            return JobOutcome::done();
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
        // Three lists in all, as the factory test looks three times for its board. Between
        // two, the pass-through is left and entered again, so the controller starts its CAN
        // side afresh; the login stays (the session's, which the front end owns: logging out
        // here would end a dialled call and leave the front end logged out unasked).
        std::optional<TDeviceInfo> dv;
        for (int attempt = 1; attempt <= 3 && !dv; ++attempt) {
            dv = findModule(ctx, t, true, o);
            if (dv || o.error.rfind("no module at", 0) != 0 || t.module || attempt == 3) break;
            if (step) step(fmt::format("{}; leaving the CAN bus and listing again", o.error));
            if (const can::CanOutcome left = can::leaveCanPass(ctx.link(), moduleWait(ctx)); !left.ok)
                return JobOutcome::failed("the CAN bus could not be left before listing again: " + left.error);
            if (const can::CanOutcome back = can::enterCanPass(ctx.link(), moduleWait(ctx)); !back.ok)
                return JobOutcome::failed("the CAN bus could not be entered again: " + back.error);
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
        const RfidSettings& st = r.settings;
        if (st.touchesPage0() || st.touchesPage1()) {
            // A page field is written by rewriting the page as the module holds it now.
            const auto now = can::readRfidConfig(io);
            if (!now) return failedBy(io);
            if (st.touchesPage0() && !can::writeRfidPage(io, 0, st.page0(now->page0))) return failedBy(io);
            if (st.touchesPage1() && !can::writeRfidPage(io, 1, st.page1(now->page1))) return failedBy(io);
        }
        const std::pair<can::RfidReg, std::optional<int>> times[] = {
            {can::RFID_STOP, st.stopTime}, {can::RFID_LOGIC0, st.logic0Time}, {can::RFID_LOGIC1, st.logic1Time}};
        for (const auto& [reg, value] : times)
            if (value && !can::writeRfidTime(io, reg, *value)) return failedBy(io);
        if (st.lowFieldTime && !can::writeRfidLowField(io, *st.lowFieldTime)) return failedBy(io);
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

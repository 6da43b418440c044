/*
 * Runs the CAN pass-through jobs that work on one module of the bus: lights and display contrast,
 * audio routes and test tones, relay boards and the DIN relay test, RFID reader settings, and a
 * key module's key codes, touch parameters, piezo gains, LEDs, beeper and sub-type. Each public
 * job is built by makeJob around a lambda that first finds its module through findModule, either
 * in the bus's list or in a list of the job's own. It then checks the request against that module
 * with a refusal function or a fits test. Only after that does it open a CanModuleChannel and send
 * anything. Results go into an outcome object that the caller passes by reference; the job resets
 * it at the start of its run, so it must outlive the job.
 */
#include "shell/CanModules.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "can/CanCatalogue.h"
#include "can/CanModule.h"
#include "data/KrData.h"
#include "link/KrLink.h"
#include "shell/CanKeyCodes.h"

namespace kr::shell {

namespace {

using can::CanModuleChannel;
using can::CanWait;

// The on/off channels of the five RGB keys: red, green and blue of each in turn.
constexpr int kRgbKeyFirst = 5, kRgbKeyLast = 19;

// Hands the job's pacer and canceller to every bus wait, so a long wait on a module paces with the
// engine and ends when the job is cancelled.
CanWait moduleWait(JobContext& ctx) {
    CanWait w;
    w.waitStep = ctx.pacer();
    w.cancelled = ctx.canceller();
    return w;
}

// Packs the five identity fields of a listed device in the order can::describeModule and
// can::subTypeDialogFor take them.
can::CanModuleIdentity identity(const TDeviceInfo& dv) {
    return {dv.cDVtype, dv.cDVhwVer, dv.cDVhwPCB, dv.cDVfwVer, dv.cDVfwRev};
}

// Why a module does not suit the job ("" when it does).
using Fits = std::function<std::string(const TDeviceInfo&)>;

std::string anyModule(const TDeviceInfo&) { return {}; }

// Refuses a module the catalogue does not mark as Buttons/Keys, or one whose layout has neither
// call buttons nor a full matrix. For example, nButtons 0 with nRows 4 and nCols 0 is refused.
std::string keyModule(const TDeviceInfo& dv) {
    const ModuleLayout& l = can::moduleLayout(dv.cDVhwVer);
    if (!can::describeModule(identity(dv)).buttonsKeys || (l.nButtons == 0 && (l.nRows == 0 || l.nCols == 0)))
        return fmt::format("module {} has no key codes (it is not a Buttons/Keys module)", canModuleName(dv));
    return {};
}

// The module a job works on and its place in the list (-1: a module given as it is).
struct Found {
    TDeviceInfo dv;
    int item = -1;
};

// Why no module was found.
enum class NotFound { None, NoModuleThere, Other };

// The module of the target: the one of the list at its item, the one it gives, or the one
// at its panel:index of a new scan into `list` (with the relay-test form when asked).
// Nothing, with the outcome set, when there is none that suits (or more than one).
std::optional<Found> findModule(JobContext& ctx, can::TKrCAN& list, const CanModuleTarget& t, const Fits& fits,
                                JobOutcome& why, bool relayTestForm = false, NotFound* notFound = nullptr) {
    // nf starts at Other and only the scan path changes it: NoModuleThere when nothing sits at
    // panel:index, None when exactly one module suits. A success through an item or a given module
    // leaves it at Other, so callers must test the result before nf.
    NotFound none;
    NotFound& nf = notFound ? *notFound : none;
    nf = NotFound::Other;
    auto refuse = [&why](std::string text) -> std::optional<Found> {
        why = JobOutcome::refused(std::move(text));
        return std::nullopt;
    };
    // A list item is only usable while it is still in range and was read from the bus; a device
    // made from a key-code file has no module behind it to talk to.
    if (t.item >= 0) {
        if (t.item >= list.nNumberOfDVitems()) return refuse("the chosen module is no longer in the CAN bus list");
        const TDeviceInfo& dv = list.DVitem(t.item);
        if (dv.bDVfromFile)
            return refuse(fmt::format("{} was made from a key-code file, not read from the bus", dv.sDVfileName));
        if (std::string no = fits(dv); !no.empty()) return refuse(std::move(no));
        return Found{dv, t.item};
    }
    // A module handed in directly skips the list entirely, so the Found it yields has item -1.
    if (t.module) {
        if (t.module->bDVfromFile || !t.module->bValid)
            return refuse("the module was read from a key-code file, not from the bus");
        if (std::string no = fits(*t.module); !no.empty()) return refuse(std::move(no));
        return Found{*t.module, -1};
    }
    // The relay-test form is switched back off right after the scan, before its result is checked,
    // so a failed scan does not leave later scans in that form.
    if (relayTestForm) list.setDINrelayTestMode(true);
    const can::CanScanResult scan = can::scanCanBus(list, ctx.link(), moduleWait(ctx));
    if (relayTestForm) list.setDINrelayTestMode(false);
    if (!scan.ok) {
        why = JobOutcome::failed("CAN bus scan failed: " + scan.error);
        return std::nullopt;
    }
    // found holds every bus module at panel:index (of the given type, if one is named); suiting
    // holds those the fits test accepts. The two are kept apart so that the refusal can tell "no
    // module there" from "a module there that does not suit".
    std::vector<int> found, suiting;
    for (int i = 0; i < list.nNumberOfDVitems(); ++i) {
        const TDeviceInfo& dv = list.DVitem(i);
        if (dv.bDVfromFile || static_cast<int>(PanelFromID(dv.lwDVsenderID)) != t.panel ||
            static_cast<int>(IndexFromID(dv.lwDVsenderID)) != t.index)
            continue;
        if (t.type && dv.cDVtype != *t.type) continue;
        found.push_back(i);
        if (fits(dv).empty()) suiting.push_back(i);
    }
    // Only this case sets NoModuleThere, which dinTest uses to decide whether listing again might
    // help.
    if (found.empty()) {
        nf = NotFound::NoModuleThere;
        return refuse(fmt::format("no module at panel {} index {}", t.panel, t.index));
    }
    if (suiting.size() == 1) {
        nf = NotFound::None;
        return Found{list.DVitem(suiting.front()), suiting.front()};
    }
    // When modules sit there but none suits, the refusal gives the first one's own reason, e.g.
    // "module … has no beeper".
    if (suiting.empty()) return refuse(fits(list.DVitem(found.front())));
    std::string names;
    for (int i : suiting) names += (names.empty() ? "" : ", ") + canModuleName(list.DVitem(i));
    return refuse(fmt::format("{} modules sit at panel {} index {} ({}); name one with its type", suiting.size(),
                              t.panel, t.index, names));
}

// Every job made here runs inside the CAN pass-through; stayInPass tells the runner whether to
// stay in it after the job.
Job makeJob(std::string name, bool stayInPass, std::function<JobOutcome(JobContext&)> work) {
    Job job;
    job.stayInPass = stayInPass;
    // The failure prefix is built from name before name is moved into the job; swapping these two
    // lines would leave the prefix without the job's name.
    job.passFailurePrefix = name + " failed: ";
    job.name = std::move(name);
    job.pass = PassThrough::Can;
    job.work = std::move(work);
    return job;
}

// A key module's job: finds the module (in the bus's list, or in a list of the job's own),
// opens it and runs `work` on it.
template <class Out, class Work>
Job keyModuleJob(std::string name, CanBus* bus, const CanModuleTarget& target, Fits fits, Out& out, Work work) {
    // The lambda captures out by reference and the target and fits test by value, so the request
    // may go out of scope but the outcome object must live until the job has run.
    return makeJob(name, target.stayInPass, [bus, target, fits = std::move(fits), &out, work = std::move(work)](JobContext& ctx) {
        out = {};
        can::TKrCAN own;
        // Without a bus the list is local to this run and discarded with it, so items found in it
        // mean nothing to a front end.
        can::TKrCAN& list = bus ? bus->list() : own;
        JobOutcome why;
        const std::optional<Found> found = findModule(ctx, list, target, fits, why);
        if (!found) return why;
        CanModuleChannel ch(ctx.link(), found->dv, moduleWait(ctx), can::CanModuleKind::Keys);
        if (!ch.open()) return JobOutcome::refused(ch.error());
        out.item = found->item;
        out.module = ch.name();
        // The layout comes from the hardware version the opened channel reports, and work reads it
        // from out.layout, so it is set before work is called.
        out.layout = can::moduleLayout(ch.module().cDVhwVer);
        return work(ch, list, ctx);
    });
}

// The module of one of the other jobs, scanned for in a list of the job's own unless the
// jobs have the bus.
std::optional<TDeviceInfo> otherModule(JobContext& ctx, CanBus* bus, const CanModuleTarget& t, JobOutcome& why,
                                       bool relayTestForm = false, NotFound* notFound = nullptr) {
    // Finds with anyModule, so any module at the target is accepted here; each caller then applies
    // its own refusal test to the device it gets back.
    can::TKrCAN own;
    can::TKrCAN& list = bus ? bus->list() : own;
    const std::optional<Found> found = findModule(ctx, list, t, anyModule, why, relayTestForm, notFound);
    if (!found) return std::nullopt;
    return found->dv;
}

JobOutcome fromCan(const can::CanOutcome& o) { return o.ok ? JobOutcome::done() : JobOutcome::failed(o.error); }

JobOutcome failedBy(const CanModuleChannel& io) { return JobOutcome::failed(io.error()); }

// The checks run in a fixed order and the first non-empty reason wins. The normal state is always
// checked, and each other action only when the request asks for it. After that come the time
// ranges, which need no board.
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
    // override is an optional of an optional: an outer value with an empty inner one turns the
    // time override off and needs no range check, while an inner value must be 1 to kPulseTimeMax
    // seconds.
    if (r.override && *r.override && (**r.override < 1 || **r.override > kPulseTimeMax))
        return fmt::format("an override pulse time is 1 to {} seconds", kPulseTimeMax);
    if (r.latchTime && (*r.latchTime < 0 || *r.latchTime > kLatchTimeMax))
        return fmt::format("a latch time is 0 to {} minutes", kLatchTimeMax);
    return "";
}

}  // namespace

// Checks a lights request against a module before anything is sent; the empty string means it may
// go ahead. A contrast-only request is checked apart from the light channels and needs type 9 as
// well as hasContrast.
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
    // A level with no channel is refused, since there would be no single channel to write it to; a
    // channel with no level is allowed and only narrows nothing, as the job then just reads.
    if (r.level && !r.channel) return "a level needs its channel";
    if (r.channel) {
        bool has = false;
        for (const LightChannel& c : channels) has = has || c.channel == *r.channel;
        if (!has) return fmt::format("module {} has no light channel {}", name, *r.channel);
    }
    if (r.level && (*r.level < 0 || *r.level > 255)) return "a light level is 0 to 255";
    // --keep is refused for channels 20 and up, so only channels below 20 can be kept.
    if (r.keep && r.channel && *r.channel >= 20) return "the RFID light ring takes previews only (no --keep)";
    return "";
}

// Both levels are bounded by kAudioLevelMax and the tone number by kTestTones. The tone length is
// 0 to 600 seconds, which the job turns into at most 60000 ticks of 10 ms.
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

// Rebuilds configuration page 0 from the module's current value, keeping its low four bits and
// changing only the fields that were set. Bits 2–3 hold the gain index, bit 1 the 160 Hz high-pass
// and bit 0 the 6 kHz low-pass.
int RfidSettings::page0(int current) const {
    int v = current & 15;
    static constexpr int gains[] = {100, 200, 500, 1000};
    // The gain's place in the table becomes bits 2–3: gain 500 is index 2, so v becomes (v & ~12)
    // | 8. A gain not in the table leaves those bits as they were.
    for (int i = 0; i < 4; ++i)
        if (gain && *gain == gains[i]) v = (v & ~12) | (i << 2);
    if (highPass160) v = *highPass160 ? v | 2 : v & ~2;
    if (lowPass6k) v = *lowPass6k ? v | 1 : v & ~1;
    return v;
}

// Rebuilds page 1 the same way, from the current value's low four bits: bit 1 is hysteresis and
// bit 0 is the RF bit.
int RfidSettings::page1(int current) const {
    int v = current & 15;
    if (hysteresis) v = *hysteresis ? v | 2 : v & ~2;
    // The RF bit is inverted: enabling RF clears bit 0 and disabling it sets bit 0.
    if (rfEnabled) v = *rfEnabled ? v & ~1 : v | 1;
    return v;
}

namespace {

// Accepts only plain decimal digits, at most six of them, so std::stoi can neither throw on signs
// or spaces nor overflow an int. For example "065535" gives 65535, while "-1" and "" give nothing.
std::optional<int> wholeNumber(const std::string& s, int lo, int hi) {
    if (s.empty() || s.size() > 6 || s.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    const int v = std::stoi(s);
    if (v < lo || v > hi) return std::nullopt;
    return v;
}

// Casts to unsigned char before std::tolower, since passing a negative char is undefined.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// Parses one NAME=VALUE reader setting into st (or into sampling, for phase) and returns the empty
// string on success, or the reason it was refused. Names and values are matched without regard to
// case.
std::string setRfidSetting(const std::string& nameValue, RfidSettings& st, std::optional<int>& sampling) {
    const auto eq = nameValue.find('=');
    if (eq == std::string::npos) return fmt::format("a reader setting is NAME=VALUE, not \"{}\"", nameValue);
    // Splits at the first '=', so a value may itself contain '='. An empty value then fails the
    // value checks rather than the split.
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
            // "auto" stores kRfidAutoSampling, which canRfidRefusal accepts alongside 0 to 63.
            sampling = kRfidAutoSampling;
            return {};
        }
        return number(sampling, 63);
    }
    return fmt::format("\"{}\" is not a reader setting (gain, low-pass, high-pass, hysteresis, rf, stop-time, "
                       "logic0-time, logic1-time, low-field-time, phase)",
                       name);
}

// Checks an RFID request against a module before anything is sent, and refuses any module type but
// 5. The limits match those of setRfidSetting, so settings it parsed always pass here; raw page
// values and the read-out time are bounded here as well.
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

// The lambda copies the request and captures out by reference. Contrast-only requests write then
// read the contrast; channel requests write the level and then read every light level back.
Job CanModules::lights(CanModuleTarget target, CanLightsRequest request, CanLightsResult& out) {
    const char* name = request.contrastOnly ? "CAN display contrast" : "CAN lights";
    const bool stay = target.stayInPass;
    return makeJob(name, stay, [bus = bus_, t = std::move(target), r = request, &out](JobContext& ctx) {
        // A partial run writes one level and patches the earlier result instead of reading every
        // channel again. That is why out is only reset when the run is not partial.
        const bool partial = r.onlyWritten && r.level && (r.contrastOnly || r.channel);
        if (!partial) out = {};
        JobOutcome o;
        const auto dv = otherModule(ctx, bus, t, o);
        if (!dv) return o;
        out.module = *dv;
        if (const std::string why = canLightsRefusal(*dv, r); !why.empty()) return JobOutcome::refused(why);
        CanModuleChannel io(ctx.link(), *dv, moduleWait(ctx));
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
                // The fifteen RGB channels form five groups of three, and first is the group's
                // first channel. For example, channel 12 gives 5 + (7 / 3) * 3 = 11, so channels
                // 11 and 13 are read and kept at their present levels.
                const int first = kRgbKeyFirst + (*r.channel - kRgbKeyFirst) / 3 * 3;
                for (const LightChannel& c : channels) {
                    if (c.channel < first || c.channel > first + 2 || c.channel == *r.channel) continue;
                    const auto now = can::readLight(io, c);
                    if (!now || !can::writeLight(io, c, *now, true)) return failedBy(io);
                }
            }
        }
        // Only the patched entry changes; a channel missing from the earlier levels is left
        // unlisted.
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

// Writes are applied in a fixed order, route then microphone switch then microphone level, and a
// test tone comes last so that it plays on the new route. The audio state is read back at the end.
Job CanModules::audio(CanModuleTarget target, CanAudioRequest request, CanAudioResult& out) {
    const bool stay = target.stayInPass;
    return makeJob("CAN audio route", stay, [bus = bus_, t = std::move(target), r = request, &out](JobContext& ctx) {
        out = {};
        JobOutcome o;
        const auto dv = otherModule(ctx, bus, t, o);
        if (!dv) return o;
        out.module = *dv;
        if (const std::string why = canAudioRefusal(*dv, r); !why.empty()) return JobOutcome::refused(why);
        CanModuleChannel io(ctx.link(), *dv, moduleWait(ctx));
        if (r.route && !can::setRoute(io, *r.route)) return failedBy(io);
        if (r.mic && !can::setMicSwitch(io, *r.mic)) return failedBy(io);
        if (r.micLevel && !can::setMicLevel(io, *r.micLevel)) return failedBy(io);
        if (r.tone) {
            if (!can::playTone(io, *r.tone, r.toneLevel)) return failedBy(io);
            // Ticks are 10 ms, so 2.5 seconds waits 250 ticks. The fraction below one tick is
            // dropped by the int cast.
            const int ticks = static_cast<int>(r.toneSeconds * 100);
            out.toneEndedEarly = can::toneEnded(io, ticks);
            if (!io.error().empty()) {
                // Cancelled or the pass-through ended: the tone is stopped all the same
                // when the module can still be reached.
                const std::string why = io.error();
                can::stopToneNow(io);
                return JobOutcome::failed(why);
            }
            // A tone that ended on its own needs no stop; one still playing after the wait is
            // stopped, and a failed stop fails the job.
            if (!out.toneEndedEarly && !can::stopTone(io)) return failedBy(io);
        }
        auto state = can::readAudio(io);
        if (!state) return failedBy(io);
        out.state = *state;
        return JobOutcome::done();
    });
}

// Reads the board first and returns it when no change is asked. Otherwise the request is checked
// against that board and the changes are written in this order: pulse time, override, normal
// state, latch time, retrigger, and the operation last. out.done gains one line per change, so
// after a failure part way it lists what was already written.
Job CanModules::relays(CanModuleTarget target, std::optional<CanRelayRequest> request, CanRelayResult& out) {
    const bool stay = target.stayInPass;
    return makeJob("CAN relay board", stay, [bus = bus_, t = std::move(target), r = std::move(request), &out](JobContext& ctx) {
        out = {};
        JobOutcome o;
        const auto dv = otherModule(ctx, bus, t, o);
        if (!dv) return o;
        out.module = *dv;
        if (dv->cDVtype != 15) return JobOutcome::refused(fmt::format("module {} is not a relay board", canModuleName(*dv)));
        CanModuleChannel io(ctx.link(), *dv, moduleWait(ctx));
        auto board = can::readRelayBoard(io);
        if (!board) return failedBy(io);
        out.board = std::move(*board);
        if (!r) return JobOutcome::done();
        // The refusal is checked against the board as read, before any write, so a request refused
        // here sends nothing.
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

// Lists the bus in the relay-test form, up to three times, until a module at the target is found.
// It then refuses anything but a DIN relay board and runs the relay test on it, reporting each
// step through onStep when one is given.
Job CanModules::dinTest(CanModuleTarget target, std::function<void(const std::string&)> onStep, CanRelayResult& out) {
    const bool stay = target.stayInPass;
    return makeJob("DIN relay test", stay, [bus = bus_, t = std::move(target), step = std::move(onStep), &out](JobContext& ctx) {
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
            NotFound notFound = NotFound::None;
            dv = otherModule(ctx, bus, t, o, true, &notFound);
            // Listing again is tried only when the scan found nothing at panel:index and the
            // target is a panel:index one. A given module or item cannot change by rescanning, and
            // the third attempt ends without leaving the bus once more.
            if (dv || notFound != NotFound::NoModuleThere || t.module || t.item >= 0 || attempt == 3) break;
            if (step) step(fmt::format("{}; leaving the CAN bus and listing again", o.error));
            if (const can::CanOutcome left = can::leaveCanPass(ctx.link(), moduleWait(ctx)); !left.ok)
                return JobOutcome::failed("the CAN bus could not be left before listing again: " + left.error);
            if (const can::CanOutcome back = can::enterCanPass(ctx.link(), moduleWait(ctx)); !back.ok)
                return JobOutcome::failed("the CAN bus could not be entered again: " + back.error);
        }
        // After three empty lists o still holds the last refusal, "no module at panel … index …".
        if (!dv) return o;
        out.module = *dv;
        if (!isDinRelayBoard(*dv))
            return JobOutcome::refused(fmt::format(
                "module {} is not a DIN relay board (relay board of version 34): nothing was pulsed", canModuleName(*dv)));
        CanModuleChannel io(ctx.link(), *dv, moduleWait(ctx));
        return can::runDinRelayTest(io, step) ? JobOutcome::done() : failedBy(io);
    });
}

// Sends the RFID changes in order: raw pages, page fields, the three times, the low-field time,
// sampling and the test output. It then reads the configuration and takes read-outs, passing each
// to onReadout when given.
Job CanModules::rfid(CanModuleTarget target, CanRfidRequest request, CanRfidResult& out) {
    const bool stay = target.stayInPass;
    return makeJob("CAN RFID reader", stay, [bus = bus_, t = std::move(target), r = std::move(request), &out](JobContext& ctx) {
        out = {};
        JobOutcome o;
        const auto dv = otherModule(ctx, bus, t, o);
        if (!dv) return o;
        out.module = *dv;
        if (const std::string why = canRfidRefusal(*dv, r); !why.empty()) return JobOutcome::refused(why);
        CanModuleChannel io(ctx.link(), *dv, moduleWait(ctx));
        // Raw page values are written before the field-by-field changes, so when both are asked
        // the fields are applied on top of the raw pages.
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
        // Each time is written only when it was set; the table keeps the register and its value
        // together so one loop serves all three.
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
        // The loop runs monitorSeconds + 1 times, one second apart: 0 gives a single read-out, and
        // 3 gives four over three seconds. out.readout keeps only the last one.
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


// Both hexadecimal fields start at 255, the value keyCodeText shows as empty, so a field left at
// 255 by the split is taken as not given.
std::optional<can::TKeyCode> parseKeyName(const std::string& text, std::string& why) {
    std::uint8_t opc = 255, opn = 255;
    if (text.find(':') != std::string::npos) {
        const std::string name = can::KCSplitKeyName(text, opc, opn);
        // When the long form's code is incomplete, the name before ':' is resolved instead. Its
        // code then replaces both fields, or the name is refused with the hexadecimal hint.
        if (opc == 255 || opn == 255) {
            std::uint8_t c = 255, n = 255;
            if (!can::KCgetKeyOpCOpN(name, c, n)) {
                why = fmt::format("\"{}\": the code after \":\" is two hexadecimal numbers 00 to FE, \"opcode, number\"",
                                  text);
                return std::nullopt;
            }
            opc = c;
            opn = n;
        }
    } else if (!can::KCgetKeyOpCOpN(text, opc, opn)) {
        why = fmt::format(
            "\"{}\" is not a key name (CALL n or GROUP n with n up to 254, a digit, A, B, CLEAR, UP, DOWN, TRADE, CALL, "
            "S.UP, S.DOWN; or NAME:opcode,number in hexadecimal)",
            text);
        return std::nullopt;
    }
    return can::TKeyCode{opc, opn, can::KCgetKeyName(opc, opn, true)};
}

std::string keyPlaceText(const CanKey& key) { return can::keyPlace(key); }

// A code with both fields 255 is shown as "(empty)". A code with no known name shows only the
// hexadecimal pair, with no leading space, e.g. "(3a, 05)".
std::string keyCodeText(const can::TKeyCode& k) {
    if (k.cKCopcode == 255 && k.cKCopnum == 255) return "(empty)";
    const std::string n = can::KCgetKeyName(k.cKCopcode, k.cKCopnum, false);
    return fmt::format("{}{}({:02x}, {:02x})", n, n.empty() ? "" : " ", k.cKCopcode, k.cKCopnum);
}

const char* ledModeName(LedMode m) { return m == LedMode::On ? "on" : m == LedMode::Blink ? "blink" : "off"; }
const char* touchParamName(TouchParam p) { return can::touchName(p); }
bool hasTouch(const ModuleLayout& l) { return can::hasTouch(l); }

// Validates every input and matrix position first, and refuses a file of another layout unless the
// engineer agreed. Then it writes the single keys and the loaded file's keys, optionally reads
// every key and listens for key presses. A failure after the first write leaves the earlier writes
// on the module; out.done and out.written record them.
Job CanModules::keys(CanKeysRequest r, CanKeysOutcome& out) {
    const CanModuleTarget target = r.module;
    return keyModuleJob("CAN module key codes", bus_, target, keyModule, out,
                        [r = std::move(r), &out](CanModuleChannel& ch, can::TKrCAN&, JobContext& ctx) {
        const ModuleLayout& l = out.layout;
        // Every position, and a key-code file's layout, is checked before anything is written.
        if (r.loaded && !r.loadOtherLayout)
            if (std::string why = keyFileLayoutMismatch(*r.loaded, ch.module().cDVhwVer, out.module); !why.empty())
                return JobOutcome::refused(std::move(why));
        // All single writes are gathered here, so a bad position anywhere in the request refuses
        // the job before any key is sent.
        std::vector<CanKey> writes;
        for (const auto& s : r.setInputs) {
            if (s.input < 1 || s.input > l.nButtons)
                return JobOutcome::refused(l.nButtons == 0
                                               ? fmt::format("module {} has no call inputs", out.module)
                                               : fmt::format("module {} has call inputs 1 to {}", out.module, l.nButtons));
            CanKey k;
            // On a module whose call buttons sit in its matrix, input n is written to that
            // button's matrix place; otherwise it is written as input n.
            if (l.bBtnsInMatrix) k = can::buttonInMatrix(l, s.input - 1);
            else k.input = s.input;
            k.code = s.code;
            writes.push_back(k);
        }
        for (const auto& s : r.setMatrix) {
            if (l.bBtnsInMatrix || l.nRows == 0 || l.nCols == 0)
                return JobOutcome::refused(fmt::format("module {} has no key matrix{}", out.module,
                                                       l.bBtnsInMatrix ? " of its own (its call buttons are in it: set them as inputs)" : ""));
            // Rows run from nStartRow to nRows as labelled and are stored zero-based. With
            // nStartRow 2 and nRows 5, rows 2 to 5 are accepted and sent as 1 to 4.
            if (s.row < l.nStartRow || s.row > l.nRows || s.col < 1 || s.col > l.nCols)
                return JobOutcome::refused(fmt::format("module {} has matrix rows {} to {} and columns 1 to {}", out.module,
                                                       l.nStartRow, l.nRows, l.nCols));
            CanKey k;
            k.matrix = true;
            k.row = s.row - 1;
            k.col = s.col - 1;
            k.code = s.code;
            writes.push_back(k);
        }
        for (const CanKey& k : writes) {
            if (JobOutcome o = fromCan(can::writeKey(ch, k)); !o.ok()) return o;
            out.done.push_back(fmt::format("{}: {} written", keyPlaceText(k), keyCodeText(k.code)));
            ++out.written;
        }
        std::vector<std::string> warnings;
        // A different hardware version only warns here: the file reaches this point only when its
        // layout matches, or when the engineer agreed to another layout.
        if (r.loaded) {
            if (r.loaded->cDVhwVer != ch.module().cDVhwVer)
                warnings.push_back(fmt::format("{} was saved from hardware version {}; module {} is version {}",
                                               keysFileLabel(*r.loaded), r.loaded->cDVhwVer, out.module,
                                               ch.module().cDVhwVer));
            // loadedKeys lays the file's codes out on this module's layout. Progress and the error
            // text count out.written, which already includes the single writes made above.
            const std::vector<CanKey> keys = can::loadedKeys(l, *r.loaded);
            for (const CanKey& k : keys) {
                ctx.progress(out.written, static_cast<int>(keys.size()),
                             fmt::format("Writing key codes: {} of {}", out.written, keys.size()));
                if (JobOutcome o = fromCan(can::writeKey(ch, k)); !o.ok()) {
                    o.error = fmt::format("{} ({} of {} key codes were written)", o.error, out.written, keys.size());
                    return o;
                }
                ++out.written;
            }
            out.done.push_back(fmt::format("{} key codes of {} written", keys.size(), keysFileLabel(*r.loaded)));
        }
        // Reading happens after every write, so the codes shown are what the module holds now.
        if (r.read) {
            if (JobOutcome o = fromCan(can::readKeyCodes(ch, l, out.codes)); !o.ok()) return o;
            out.read = true;
        }
        // The key callback is handed to the channel only for the listening phase, and listening
        // runs on the job's thread until listenTicks ticks of 10 ms have passed.
        if (r.listenTicks > 0) {
            ch.onKey = r.onKey;
            if (!ch.listen(static_cast<std::uint64_t>(r.listenTicks))) return JobOutcome::failed(ch.error());
        }
        JobOutcome done = JobOutcome::done();
        done.warnings = std::move(warnings);
        return done;
    });
}

// Besides being a key module, the module must have touch parameters in its layout. Every parameter
// and gain is checked before any is written, parameters are written before gains, and the touch
// values are read back at the end.
Job CanModules::touch(CanTouchRequest r, CanTouchOutcome& out) {
    auto fits = [](const TDeviceInfo& dv) {
        if (std::string no = keyModule(dv); !no.empty()) return no;
        if (!can::hasTouch(can::moduleLayout(dv.cDVhwVer)))
            return fmt::format("module {} has no touch parameters", canModuleName(dv));
        return std::string();
    };
    const CanModuleTarget target = r.module;
    return keyModuleJob("CAN module touch", bus_, target, fits, out,
                        [r = std::move(r), &out](CanModuleChannel& ch, can::TKrCAN&, JobContext&) {
        const ModuleLayout& l = out.layout;
        const std::pair<TouchParam, std::optional<int>> params[] = {{TouchParam::Sensitivity, r.sensitivity},
                                                                     {TouchParam::Separation, r.separation},
                                                                     {TouchParam::Debounce, r.debounce}};
        // Each parameter that is set must be settable on this layout and within its own limits
        // from touchLimits; one bad value refuses the whole job.
        for (const auto& [p, v] : params) {
            if (!v) continue;
            const can::TouchLimits lim = can::touchLimits(l, p);
            if (!lim.settable())
                return JobOutcome::refused(fmt::format("module {} has no touch {} to set", out.module, can::touchName(p)));
            if (*v < lim.min || *v > lim.max)
                return JobOutcome::refused(fmt::format("the touch {} of module {} is {} to {}; {} is out of range",
                                                       can::touchName(p), out.module, lim.min, lim.max, *v));
        }
        // The piezo-gain test sits inside the loop, so a request with no gains works on a module
        // without them. gain100 0 to 999 stands for 0 to 9.99.
        for (const auto& g : r.gains) {
            if (!can::hasPiezoGains(l, ch.module()))
                return JobOutcome::refused(fmt::format("module {} has no piezo gains", out.module));
            if (g.row < 1 || g.row > l.nRows || g.col < 1 || g.col > l.nCols || g.gain100 < 0 || g.gain100 > 999)
                return JobOutcome::refused(fmt::format("module {} takes piezo gains 0 to 9.99 at rows 1 to {} and columns 1 to {}",
                                                       out.module, l.nRows, l.nCols));
        }
        for (const auto& [p, v] : params) {
            if (!v) continue;
            if (JobOutcome o = fromCan(can::writeTouch(ch, l, p, static_cast<std::uint16_t>(*v))); !o.ok()) return o;
            out.done.push_back(fmt::format("Touch {} set to {}", can::touchName(p), *v));
        }
        // Rows and columns are 1-based in the request and sent zero-based, and the done line shows
        // the gain with two decimals, e.g. 125 as 1.25.
        for (const auto& g : r.gains) {
            if (JobOutcome o = fromCan(can::writeGain(ch, l, g.row - 1, g.col - 1, g.gain100)); !o.ok()) return o;
            out.done.push_back(fmt::format("Piezo gain at row {} column {} set to {:.2f}", g.row, g.col, g.gain100 / 100.0));
        }
        if (JobOutcome o = fromCan(can::readTouch(ch, l, out.touch)); !o.ok()) return o;
        out.read = true;
        return JobOutcome::done();
    });
}

// A beep request needs a beeper and returns at once without reading the LEDs, since the module
// does not answer a beep. Otherwise the module must have LEDs, an optional LED change is checked
// and sent, and all LEDs are read back.
Job CanModules::leds(CanLedsRequest r, CanLedsOutcome& out) {
    const bool beeping = r.beep;
    auto fits = [beeping](const TDeviceInfo& dv) {
        if (std::string no = keyModule(dv); !no.empty()) return no;
        const ModuleLayout& l = can::moduleLayout(dv.cDVhwVer);
        if (beeping && !l.beeper) return fmt::format("module {} has no beeper", canModuleName(dv));
        if (!beeping && !l.leds) return fmt::format("module {} has no indicator LEDs", canModuleName(dv));
        return std::string();
    };
    const CanModuleTarget target = r.module;
    return keyModuleJob(beeping ? "CAN module beep" : "CAN module LEDs", bus_, target, fits, out,
                        [r = std::move(r), &out](CanModuleChannel& ch, can::TKrCAN&, JobContext&) {
        if (r.beep) {
            if (JobOutcome o = fromCan(can::beep(ch)); !o.ok()) return o;
            out.done.push_back("Beep sent (the module does not answer it)");
            return JobOutcome::done();
        }
        if (r.set) {
            const auto& s = *r.set;
            // The period is only bounded for Blink; for On and Off it is passed through unchecked.
            // The check on s.led also keeps the kLedNames index in range.
            if (s.led < 1 || s.led > can::kLedCount)
                return JobOutcome::refused(fmt::format("LEDs are numbered 1 to {}", can::kLedCount));
            if (s.mode == LedMode::Blink && (s.period < can::kLedPeriodMin || s.period > can::kLedPeriodMax))
                return JobOutcome::refused(
                    fmt::format("the blink period is {} to {}", can::kLedPeriodMin, can::kLedPeriodMax));
            if (JobOutcome o = fromCan(can::setLed(ch, s.led, s.mode, s.period)); !o.ok()) return o;
            out.done.push_back(fmt::format("LED {} ({}) set {}", s.led, can::kLedNames[static_cast<std::size_t>(s.led - 1)],
                                           ledModeName(s.mode)));
        }
        if (JobOutcome o = fromCan(can::readLeds(ch, out.leds)); !o.ok()) return o;
        out.read = true;
        return JobOutcome::done();
    });
}

// Changes a module's sub-type through a one-step move plan on the bus list, then scans again and
// checks the version the module now answers with. out.item is moved to the module's place in the
// new list.
Job CanModules::subType(CanSubTypeRequest r, CanSubTypeOutcome& out) {
    auto fits = [](const TDeviceInfo& dv) {
        if (!can::subTypeDialogFor(identity(dv)))
            return fmt::format("module {} offers no sub-type change", canModuleName(dv));
        return std::string();
    };
    return keyModuleJob("CAN module sub-type", bus_, r.module, fits, out,
                        [r, &out](CanModuleChannel& ch, can::TKrCAN& list, JobContext& ctx) {
        const TDeviceInfo dv = ch.module();
        out.from = dv.cDVhwVer;
        out.dialog = can::subTypeDialogFor(identity(dv));
        // Refused when the module's dialog does not offer r.to, when r.to is the present version,
        // or when the module is not in a list; the move plan needs a list item.
        if (!can::subTypeChoice(*out.dialog, r.to))
            return JobOutcome::refused(fmt::format("module {} can be set to sub-type {} only", out.module,
                                                   can::subTypeList(*out.dialog)));
        if (r.to == out.from) return JobOutcome::refused(fmt::format("module {} is sub-type {} already", out.module, r.to));
        if (out.item < 0)
            return JobOutcome::refused(fmt::format("module {} is not one of the CAN bus list: list the bus first", out.module));
        can::CanMovePlan plan;
        plan.item = out.item;
        // Only the low 12 bits of the sender ID are kept for the plan, and the same 12 bits
        // identify the module again after the rescan.
        plan.fromID = dv.lwDVsenderID & 0xFFF;
        plan.steps.push_back({CanChangeKind::SubType, out.from, r.to, can::CANIDCLASH_DIFFERENT});
        plan.allowed = true;
        const CanWait wait = moduleWait(ctx);
        const can::CanMoveResult moved = can::carryOutCanMove(list, ctx.link(), plan, wait);
        if (!moved.ok) {
            std::string e = moved.error;
            // The move's error may span lines; CR LF pairs become spaces so the failure reads as
            // one line.
            for (std::size_t at; (at = e.find("\r\n")) != std::string::npos;) e.replace(at, 2, " ");
            return JobOutcome::failed(fmt::format("{} (module {})", e, out.module));
        }
        out.done = moved.done;
        // The new version is read back by a scan: the module answers with its identity.
        const can::CanScanResult scan = can::scanCanBus(list, ctx.link(), wait);
        if (!scan.ok) return JobOutcome::failed("the sub-type was changed but the scan after it failed: " + scan.error);
        // The rescan rebuilds the list, so the module is found again by its sender ID bits and
        // type, not by its old item. The first match wins.
        for (int i = 0; i < list.nNumberOfDVitems(); ++i) {
            const TDeviceInfo& now = list.DVitem(i);
            if (!now.bDVfromFile && (now.lwDVsenderID & 0xFFF) == (dv.lwDVsenderID & 0xFFF) && now.cDVtype == dv.cDVtype) {
                out.readBack = now.cDVhwVer;
                out.item = i;
                break;
            }
        }
        if (out.readBack < 0)
            return JobOutcome::failed(fmt::format("module {} did not answer the scan after its sub-type change", out.module));
        // A module that answers with another version than asked fails the job, although the move
        // itself reported success.
        if (out.readBack != r.to)
            return JobOutcome::failed(fmt::format("module {} answers as sub-type {} after the change, not {}", out.module,
                                                  out.readBack, r.to));
        return JobOutcome::done();
    });
}

// Reads the file against an empty CAN list, so no bus module is needed. Issues that are not errors
// become warnings even when the read fails, and a file that reads but holds no record is refused
// as well.
std::optional<TDeviceInfo> readKeyCodeFile(const std::string& path, std::string& why,
                                           std::vector<std::string>& warnings) {
    TKrData data;
    const can::TKrCAN list;
    const KrReadResult r = data.kc.ReadKcFromFile(CanKeyCodes(list), path);
    for (const DataIssue& i : r.issues)
        if (!i.error) warnings.push_back(i.text());
    if (!r.ok) {
        why = r.message();
        if (why.empty()) why = fmt::format("{}: cannot be read as a key-code file", path);
        return std::nullopt;
    }
    // A file can read cleanly yet store nothing, e.g. when every row was only warned about; such a
    // file is refused here.
    if (r.records == 0) {
        why = fmt::format("{}: holds no key code", path);
        return std::nullopt;
    }
    return data.kc.DVloadedInfo();
}

// Builds an outcome that shows a file's codes as if read from a module of the file's hardware
// version. Keys go to the matrix list, except on layouts whose buttons are in the matrix, where
// even matrix keys go to the inputs list.
CanKeysOutcome keysOfFile(const TDeviceInfo& loaded) {
    CanKeysOutcome out;
    out.module = keysFileLabel(loaded);
    out.layout = can::moduleLayout(loaded.cDVhwVer);
    for (const CanKey& k : can::loadedKeys(out.layout, loaded))
        (k.matrix && !out.layout.bBtnsInMatrix ? out.codes.matrix : out.codes.inputs).push_back(k);
    out.read = true;
    return out;
}

// Compares the five layout fields only, so two different versions with identical layouts pass. For
// example, a file from version 7 may be written to a module of version 9 when both have the same
// rows, first row, columns, buttons and button placement.
std::string keyFileLayoutMismatch(const TDeviceInfo& loaded, int moduleVersion, const std::string& moduleName) {
    const ModuleLayout& f = can::moduleLayout(loaded.cDVhwVer);
    const ModuleLayout& m = can::moduleLayout(moduleVersion);
    if (f.nRows == m.nRows && f.nStartRow == m.nStartRow && f.nCols == m.nCols && f.nButtons == m.nButtons &&
        f.bBtnsInMatrix == m.bBtnsInMatrix)
        return {};
    return fmt::format("{} was saved from hardware version {}, whose keys are laid out unlike those of module {} "
                       "(version {}); writing it would empty the module's keys it has no codes for. Nothing was written",
                       keysFileLabel(loaded), loaded.cDVhwVer, moduleName, moduleVersion);
}

// A file with no name recorded falls back to "the key-code file", so messages never show an empty
// label.
std::string keysFileLabel(const TDeviceInfo& loaded) {
    return loaded.sDVfileName.empty() ? std::string("the key-code file") : loaded.sDVfileName;
}

}  // namespace kr::shell

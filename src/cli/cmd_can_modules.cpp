// `kyrenctl can light|contrast|audio|relays|relay|din-test|rfid`: one module of the CAN bus,
// named PANEL:INDEX as `can move` names it.
//
//   can light P:I [--channel C --level L [--keep]]      light channels and their levels
//   can contrast P:I [--level L [--keep]]               a display's contrast
//   can audio P:I [--route on|off] [--mic on|off] [--mic-level N] [--tone N [--seconds S]]
//   can relays P:I [--json]                             every slot and relay of a relay board
//   can relay P:I SLOT:A|B [pulse|latch|unlatch|toggle] [--pulse-time S] [--normal ...] ...
//   can din-test P:I                                    the DIN relay board's factory test
//   can rfid P:I [--monitor SECONDS] [--sampling auto|N] [--test on|off] [--set NAME=VALUE]...
//
// Each logs in and runs the shell's module job, which scans the bus, finds the module and
// works on it inside CAN pass-through (entered before and left after, also after a failure
// or an interrupt), then logs out. Bad input: exit 2 before anything is sent; a module of
// the wrong kind or an action it cannot do: exit 2 with nothing sent to it; a lost reply or
// a write the module did not take: exit 1, stderr naming the module and the value.
#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "cli/LinkSession.h"
#include "shell/CanModules.h"
#include "shell/CanPlace.h"

namespace kr::cli {

namespace {

using namespace kr::shell;

// Holds every option of every module subcommand in one place, filled by the parser and read by the
// run function of the subcommand that fires; an option its subcommand does not define keeps the
// default set here.
struct ModuleArgs {
    std::string place;
    // Copied into the target by target() so that one of several modules at the same PANEL:INDEX
    // can be picked.
    std::optional<int> type;
    bool json = false;
    // light / contrast
    std::optional<int> channel, level;
    bool keep = false;
    // audio
    std::string route, mic, pot;
    std::optional<int> micLevel, tone;
    // The tone defaults to 3 seconds at level 5, so a bare --tone N plays for 3 seconds at level
    // 5.
    double seconds = 3;
    int toneLevel = 5;
    // relay
    std::string relay, op, normal, retrigger, override;
    std::optional<int> pulseTime, latchTime;
    // rfid
    int monitor = 0;
    std::string sampling, test;
    // Each --set NAME=VALUE adds one entry, applied in the order given.
    std::vector<std::string> rfidSet;
};

// Prints the reason and returns the usage exit code; callers return it before any session is
// opened, so nothing reaches the bus.
int usage(const std::string& why) {
    std::fprintf(stderr, "kyrenctl: %s\n", why.c_str());
    return kExitUsage;
}

// Fails when the PANEL:INDEX text does not parse, leaving t untouched; on success it also carries
// the optional --type into the target.
bool target(const ModuleArgs& a, CanModuleTarget& t) {
    const auto place = parseCanPlace(a.place);
    if (!place) return false;
    t = CanModuleTarget::at(place->panel, place->index);
    t.type = a.type;
    return true;
}

// on|off to a switch; nullopt for an empty text; false in ok for anything else.
std::optional<bool> onOff(const std::string& s, bool& ok) {
    if (s.empty()) return std::nullopt;
    if (s == "on") return true;
    if (s == "off") return false;
    // ok is only ever cleared, never set back to true, so several calls can share one flag and a
    // single test afterwards catches any bad value, e.g. --route on --mic maybe clears it on the
    // second call.
    ok = false;
    return std::nullopt;
}

// Logs in, runs the job, reports it and logs out. Refused: exit 2 with why.
int withModule(const CliContext& ctx, const std::function<Job()>& make, const std::function<void()>& report) {
    // Stays kExitOk unless opening the session fails, in which case openLoggedIn leaves the exit
    // code to return in it.
    int code = kExitOk;
    auto session = LinkSession::openLoggedIn(ctx.opts, {}, code);
    if (!session) return code;
    JobEvents events;
    // The job polls this to stop early when the user interrupts, and the outcome then ends as
    // Cancelled.
    events.cancelled = [] { return LinkSession::interrupted(); };
    const JobOutcome out = session->session().jobs().run(make(), events);
    // The report runs only for a job that succeeded, so it never prints a half-filled result.
    if (out.ok()) report();
    // Flushing stdout before the warnings go to stderr keeps the report ahead of them when both
    // streams go to one terminal or file.
    std::fflush(stdout);
    for (const auto& w : out.warnings) std::fprintf(stderr, "kyrenctl: warning: %s\n", w.c_str());
    // A failed or cancelled job leaves through session->fail with the job's error and does not
    // reach the logout below.
    if (out.end == JobEnd::Failed || out.end == JobEnd::Cancelled) return session->fail(out.error);
    // A refused job still logs out first; its exit code is then 2, whatever logout returned.
    const int end = session->logout();
    if (out.end == JobEnd::Refused) {
        std::fprintf(stderr, "kyrenctl: %s\n", out.error.c_str());
        return kExitUsage;
    }
    return end;
}

void printModule(const TDeviceInfo& dv) { fmt::print("Module: {}\n", canModuleName(dv)); }

// ---- light / contrast ----
int runLight(const CliContext& ctx, const ModuleArgs& a, bool contrast) {
    // Checks the place and every value before anything opens; contrast mode ignores the channel
    // pairing, so `contrast P:I --level 40` is valid with no --channel.
    CanModuleTarget t;
    if (!target(a, t)) return usage(fmt::format("the module is named {}", kCanPlaceForm));
    CanLightsRequest r;
    r.contrastOnly = contrast;
    r.channel = a.channel;
    r.level = a.level;
    r.keep = a.keep;
    // For lights the two options come as a pair: --channel 3 alone or --level 200 alone gives exit
    // 2.
    if (!contrast && a.level.has_value() != a.channel.has_value()) return usage("--channel and --level go together");
    if (a.keep && !a.level) return usage("--keep needs --level");
    // Both checks run only when a value was given, so -1 or 256 for a level, or 59 for a channel,
    // is refused.
    if (a.level && (*a.level < 0 || *a.level > 255)) return usage("a level is 0 to 255");
    if (a.channel && (*a.channel < 0 || *a.channel > 58)) return usage("light channels are 0 to 58");
    CanModules jobs;
    CanLightsResult out;
    // jobs, r and out are captured by reference; this is safe because withModule runs both lambdas
    // before runLight returns.
    return withModule(ctx, [&] { return jobs.lights(t, r, out); }, [&] {
        printModule(out.module);
        // With a level given, this prints e.g. "Channel 3 written and kept" with --keep, or
        // "Contrast written (preview)" without it.
        if (a.level) fmt::print("{} written{}\n", contrast ? "Contrast" : fmt::format("Channel {}", *a.channel),
                                a.keep ? " and kept" : " (preview)");
        // An on/off channel shows its switch together with the raw level, e.g. "on (255)"; any
        // other channel shows the level alone.
        if (!contrast) {
            fmt::print("Channel  Group       Light                            Level\n");
            for (const LightLevel& l : out.levels)
                fmt::print("{:<8} {:<11} {:<32} {}\n", l.ch.channel, lightGroupName(l.ch.group), lightChannelName(l.ch.channel),
                           l.ch.onOff ? fmt::format("{} ({})", l.on() ? "on" : "off", l.level) : std::to_string(l.level));
        }
        // Contrast is printed whenever the result carries one, in light mode as well as contrast
        // mode.
        if (out.contrast) fmt::print("Contrast: {}\n", *out.contrast);
    });
}

// ---- audio ----
int runAudio(const CliContext& ctx, const ModuleArgs& a) {
    CanModuleTarget t;
    if (!target(a, t)) return usage(fmt::format("the module is named {}", kCanPlaceForm));
    // One flag is shared by both onOff calls below, so a bad --route or --mic gives the same
    // message.
    bool ok = true;
    CanAudioRequest r;
    r.route = onOff(a.route, ok);
    r.mic = onOff(a.mic, ok);
    if (!ok) return usage("--route and --mic take on or off");
    // Any --pot value is refused: one with '=' gets the explanation, anything else gets the
    // expected form.
    if (!a.pot.empty()) {
        if (a.pot.find('=') != std::string::npos)
            return usage("the potentiometers cannot be set from here: the router takes no message that sets them "
                         "(they are read and shown by `can audio P:I`)");
        return usage("--pot takes speaker=V or mic=V");
    }
    r.micLevel = a.micLevel;
    if (r.micLevel && (*r.micLevel < 0 || *r.micLevel > kAudioLevelMax)) return usage("--mic-level is 0 to 9");
    r.tone = a.tone;
    if (r.tone && (*r.tone < 1 || *r.tone > kTestTones)) return usage(fmt::format("--tone is 1 to {}", kTestTones));
    // The explicit NaN test is needed because NaN fails both range comparisons and would otherwise
    // pass.
    if (a.seconds < 0 || a.seconds > 600 || std::isnan(a.seconds)) return usage("--seconds is 0 to 600");
    if (a.toneLevel < 0 || a.toneLevel > kAudioLevelMax) return usage("--tone-level is 0 to 9");
    r.toneSeconds = a.seconds;
    r.toneLevel = a.toneLevel;
    CanModules jobs;
    CanAudioResult out;
    // The report reads the state the job returned; the potentiometer and microphone lines appear
    // only for values that state holds.
    return withModule(ctx, [&] { return jobs.audio(t, r, out); }, [&] {
        printModule(out.module);
        // The tone line says whether the tone stopped by itself before its time ran out or was
        // stopped at the end.
        if (r.tone)
            fmt::print("Tone {} \"{}\" played{}\n", *r.tone, testToneName(*r.tone),
                       out.toneEndedEarly ? " (it ended on its own)" : " and stopped");
        const AudioState& s = out.state;
        fmt::print("Route: {}\n", s.route ? "on" : "off");
        if (s.mic) fmt::print("Mic: {}\n", *s.mic ? "on" : "off");
        if (s.micLevel) fmt::print("Mic level: {}\n", *s.micLevel);
        if (s.speakerPot) fmt::print("Speaker pot: {} (indicator {})\n", *s.speakerPot, potIndicator(*s.speakerPot));
        if (s.micPot) fmt::print("Mic pot: {} (indicator {})\n", *s.micPot, potIndicator(*s.micPot));
    });
}

// ---- relays ----
std::string contactText(const RelayRecord& r) { return fmt::format("{}/{}", r.contactKind, r.contactValue); }

// Prints the board either as one JSON object (module, slot counts and each slot's relays) or as a
// table; both show slots numbered from 1 and relays as A for index 0 and B after it.
void printBoard(const CanRelayResult& out, bool json) {
    const RelayBoard& b = out.board;
    if (json) {
        nlohmann::json slots = nlohmann::json::array();
        // Only the first slotCount records are walked; reportedCount, which can be larger, is
        // printed separately.
        for (int s = 0; s < b.slotCount; ++s) {
            const RelaySlot& slot = b.slotRecords[static_cast<std::size_t>(s)];
            nlohmann::json relays = nlohmann::json::array();
            // The slot type decides how many relay records are read, so a slot type with no relays
            // gives an empty array.
            for (int r = 0; r < relaysOfSlotType(slot.type); ++r) {
                const RelayRecord& rec = slot.relay[static_cast<std::size_t>(r)];
                relays.push_back({{"relay", r == 0 ? "A" : "B"},
                                  {"contactKind", rec.contactKind},
                                  {"contactValue", rec.contactValue},
                                  {"pulseTime", rec.pulseTime},
                                  {"override", rec.override()},
                                  {"normalState", rec.energised() ? "Energised" : "De-energised"},
                                  {"latchTime", rec.latchTime ? nlohmann::json(*rec.latchTime) : nlohmann::json(nullptr)},
                                  {"retrigger", rec.retrigger()}});
            }
            slots.push_back({{"slot", s + 1}, {"type", slot.type}, {"name", relaySlotTypeName(slot.type)}, {"relays", relays}});
        }
        fmt::print("{}\n", nlohmann::json{{"module", canModuleName(out.module)},
                                          {"slotCount", b.slotCount},
                                          {"reportedSlotCount", b.reportedCount},
                                          {"slots", slots}}
                               .dump(2));
        return;
    }
    printModule(out.module);
    // Tells the reader when the board reports more slots than were read, e.g. "reports 8 slots;
    // the first 6 are read".
    if (b.reportedCount > b.slotCount)
        fmt::print("The board reports {} slots; the first {} are read\n", b.reportedCount, b.slotCount);
    fmt::print("Slot  Module Type           A/B  Contact  Pulse(s)  Override  Normal State  Latch(min)  ReTrig\n");
    for (int s = 0; s < b.slotCount; ++s) {
        const RelaySlot& slot = b.slotRecords[static_cast<std::size_t>(s)];
        const int n = relaysOfSlotType(slot.type);
        // A slot without relays still gets a row, holding its number and type name only.
        if (n == 0) fmt::print("{:<5} {}\n", s + 1, relaySlotTypeName(slot.type));
        for (int r = 0; r < n; ++r) {
            const RelayRecord& rec = slot.relay[static_cast<std::size_t>(r)];
            // The slot number and type appear only on relay A's row, so relay B's row sits under
            // it with those columns blank; ReTrig shows "-" whenever there is no latch time.
            fmt::print("{:<5} {:<21} {:<4} {:<8} {:<9} {:<9} {:<13} {:<11} {}\n", r == 0 ? std::to_string(s + 1) : "",
                       r == 0 ? relaySlotTypeName(slot.type) : "", r == 0 ? "A" : "B", contactText(rec), rec.pulseTime,
                       rec.override() ? "on" : "off", rec.energised() ? "Energised" : "De-energised",
                       rec.latchTime ? std::to_string(*rec.latchTime) : "-",
                       rec.latchTime ? (rec.retrigger() ? "on" : "off") : "-");
        }
    }
}

int runRelays(const CliContext& ctx, const ModuleArgs& a) {
    CanModuleTarget t;
    if (!target(a, t)) return usage(fmt::format("the module is named {}", kCanPlaceForm));
    CanModules jobs;
    CanRelayResult out;
    // No request is given, so the job only reads the board and the report prints it.
    return withModule(ctx, [&] { return jobs.relays(t, std::nullopt, out); }, [&] { printBoard(out, a.json); });
}

int runRelay(const CliContext& ctx, const ModuleArgs& a) {
    CanModuleTarget t;
    if (!target(a, t)) return usage(fmt::format("the module is named {}", kCanPlaceForm));
    CanRelayRequest r;
    std::string why;
    // The slot range is checked against kRelaySlots here, before any link is opened; why carries
    // the parser's message.
    const auto relay = parseCanRelayPlace(a.relay, shell::kRelaySlots, why);
    if (!relay) return usage(why);
    r.slot = relay->slot;
    r.relay = relay->relay;
    // With no operation given, r.op is left unset and only the settings below are made.
    if (!a.op.empty()) {
        if (a.op == "pulse") r.op = RelayOp::Pulse;
        else if (a.op == "latch") r.op = RelayOp::Latch;
        else if (a.op == "unlatch") r.op = RelayOp::Unlatch;
        else if (a.op == "toggle") r.op = RelayOp::Toggle;
        else return usage("the operation is pulse, latch, unlatch or toggle");
    }
    r.pulseTime = a.pulseTime;
    // Both limits come from shell constants, and the message quotes the same constants, so the two
    // cannot drift apart.
    if (r.pulseTime && (*r.pulseTime < 1 || *r.pulseTime > kPulseTimeMax))
        return usage(fmt::format("--pulse-time is 1 to {} seconds", kPulseTimeMax));
    if (!a.normal.empty()) {
        if (a.normal != "energised" && a.normal != "deenergised") return usage("--normal is energised or deenergised");
        // Only the two exact words are accepted; "energized" gives exit 2.
        r.energised = a.normal == "energised";
    }
    r.latchTime = a.latchTime;
    if (r.latchTime && (*r.latchTime < 0 || *r.latchTime > kLatchTimeMax))
        return usage(fmt::format("--latch-time is 0 to {} minutes", kLatchTimeMax));
    bool ok = true;
    r.retrigger = onOff(a.retrigger, ok);
    if (!ok) return usage("--retrigger takes on or off");
    if (!a.override.empty()) {
        if (a.override == "off") {
            // off is stored as an empty value, which tells the job to clear the override, while a
            // number below stores that pulse time.
            r.override = std::optional<int>{};
        } else {
            try {
                std::size_t used = 0;
                // The used count rejects trailing text: "12x" parses 12 with used 2 against size 3
                // and is refused; stoi's own throws for text or huge numbers land in the same
                // catch.
                const int s = std::stoi(a.override, &used);
                if (used != a.override.size() || s < 1 || s > kPulseTimeMax) throw std::out_of_range("override");
                r.override = std::optional<int>{s};
            } catch (const std::exception&) {
                return usage(fmt::format("--override takes a pulse time of 1 to {} seconds, or off", kPulseTimeMax));
            }
        }
    }
    // This check runs after parsing, so giving --pulse-time with any --override, off included, is
    // refused.
    if (r.pulseTime && r.override) return usage("--pulse-time and --override both set the pulse time: give one");
    CanModules jobs;
    CanRelayResult out;
    return withModule(ctx, [&] { return jobs.relays(t, r, out); }, [&] {
        // Each line the job adds to done is printed first, naming the relay as entered, e.g. "Slot
        // 2 relay B: ..."; the board read back follows.
        for (const std::string& d : out.done) fmt::print("Slot {} relay {}: {}\n", r.slot + 1, r.relay == 0 ? 'A' : 'B', d);
        printBoard(out, a.json);
    });
}

int runDinTest(const CliContext& ctx, const ModuleArgs& a) {
    CanModuleTarget t;
    if (!target(a, t)) return usage(fmt::format("the module is named {}", kCanPlaceForm));
    CanModules jobs;
    CanRelayResult out;
    // Each step is printed and flushed as soon as the job calls it, so progress shows while the
    // pulses run their 2 s gaps.
    auto step = [](const std::string& s) {
        fmt::print("{}\n", s);
        std::fflush(stdout);
    };
    // The report is empty because everything was already printed through step.
    return withModule(ctx, [&] { return jobs.dinTest(t, step, out); }, [] {});
}

// ---- rfid ----
void printRfidConfig(const TDeviceInfo& dv, const RfidConfig& c) {
    printModule(dv);
    // Both pages are printed as raw hex, followed by the fields decoded from them.
    fmt::print("Page 0: {:x} (gain {}, high-pass {}, low-pass {})\n", c.page0, c.gain(), c.highPass(), c.lowPass());
    fmt::print("Page 1: {:x} (hysteresis {}, RF {})\n", c.page1, c.hysteresis() ? "on" : "off",
               c.rfEnabled() ? "enabled" : "disabled");
    fmt::print("Stop time: {}  Logic-0 time: {}  Logic-1 time: {}  Low-field time: {}\n", c.stopTime, c.logic0Time,
               c.logic1Time, c.lowFieldTime);
    // The auto marker prints as "auto"; any other value prints as its number.
    fmt::print("Manual sampling: {}\n", c.manualSampling == kRfidAutoSampling ? std::string("auto") : std::to_string(c.manualSampling));
}

void printReadout(const RfidReadout& r) {
    fmt::print("Phase: {} ({:.3f} degrees)  Sampling: {}  Antenna: {}\n", r.phase, r.phaseDegrees(), r.sampling,
               r.antennaOk ? "ok" : "fault");
    // Flushing each readout makes it appear when it arrives during --monitor rather than when the
    // program ends.
    std::fflush(stdout);
}

int runRfid(const CliContext& ctx, const ModuleArgs& a) {
    CanModuleTarget t;
    if (!target(a, t)) return usage(fmt::format("the module is named {}", kCanPlaceForm));
    CanRfidRequest r;
    // auto stores kRfidAutoSampling; a number must be a whole 0 to 63 with nothing after it,
    // checked by the same used-count test as --override.
    if (!a.sampling.empty()) {
        if (a.sampling == "auto") {
            r.sampling = kRfidAutoSampling;
        } else {
            try {
                std::size_t used = 0;
                const int v = std::stoi(a.sampling, &used);
                if (used != a.sampling.size() || v < 0 || v > 63) throw std::out_of_range("sampling");
                r.sampling = v;
            } catch (const std::exception&) {
                return usage("--sampling is auto or 0 to 63");
            }
        }
    }
    // --set entries are applied after --sampling and also receive r.sampling, so they can change
    // it; the first entry refused stops with exit 2.
    for (const std::string& s : a.rfidSet)
        if (const std::string why = setRfidSetting(s, r.settings, r.sampling); !why.empty()) return usage(why);
    bool ok = true;
    r.testOutput = onOff(a.test, ok);
    if (!ok) return usage("--test takes on or off");
    // --monitor is capped at 86400 seconds, one day; 0, the default, asks for no monitoring.
    if (a.monitor < 0 || a.monitor > 86400) return usage("--monitor is 0 to 86400 seconds");
    r.monitorSeconds = a.monitor;
    CanModules jobs;
    CanRfidResult out;
    bool first = true;
    // The configuration header is printed once, just before the first readout, from whatever out
    // holds at that moment; later readouts print only their own line.
    r.onReadout = [&](const RfidReadout& ro) {
        if (first) printRfidConfig(out.module, out.config);
        first = false;
        printReadout(ro);
    };
    // The report is empty because onReadout has already printed the readouts as they came.
    return withModule(ctx, [&] { return jobs.rfid(t, r, out); }, [] {});
}

// Gives every subcommand the same required PANEL:INDEX argument and --type option, both written to
// the shared ModuleArgs.
void addPlace(CLI::App* s, ModuleArgs& a) {
    s->add_option("module", a.place, "The module, PANEL:INDEX")->required();
    s->add_option("--type", a.type, "The module's type, when several modules sit at PANEL:INDEX");
}

}  // namespace

void setupCanModules(CLI::App& c, CliContext& ctx) {
    // One ModuleArgs is shared by all the subcommands, and each callback holds the shared_ptr,
    // which keeps the struct alive after setup returns.
    auto a = std::make_shared<ModuleArgs>();
    // The exit-code text is appended to the footer of every subcommand.
    const char* codes =
        "Exit codes: 0 done; 1 the link failed, a reply was lost or the module did not take a write\n"
        "(stderr names the module and the value); 2 bad options, or the module cannot do it (nothing\n"
        "sent to it).";

    auto* l = c.add_subcommand("light", "Light channels of a module and their levels");
    addPlace(l, *a);
    l->add_option("--channel", a->channel, "The channel to write (0 to 58)");
    l->add_option("--level", a->level, "Its level, 0 to 255 (on/off channels: 101 and above is on)");
    l->add_flag("--keep", a->keep, "Keep the level (stored by the module), not just preview it");
    l->footer(std::string("Prints each channel the module has (as its hardware version has them) with its level.\n") + codes);
    // ctx is captured by reference, so it must outlive the parse; the callback stores the exit
    // code in ctx rather than returning it.
    l->callback([&ctx, a] { ctx.exitCode = runLight(ctx, *a, false); });

    auto* k = c.add_subcommand("contrast", "A display's contrast");
    addPlace(k, *a);
    k->add_option("--level", a->level, "The contrast to write, 0 to 255");
    k->add_flag("--keep", a->keep, "Keep it (stored by the module), not just preview it");
    k->footer(codes);
    k->callback([&ctx, a] { ctx.exitCode = runLight(ctx, *a, true); });

    auto* u = c.add_subcommand("audio", "An audio router's route, microphone, potentiometers and test tones");
    addPlace(u, *a);
    u->add_option("--route", a->route, "Switch the route on or off");
    u->add_option("--mic", a->mic, "Switch the microphone on or off");
    u->add_option("--mic-level", a->micLevel, "The microphone level, 0 to 9");
    u->add_option("--pot", a->pot, "speaker=V or mic=V (refused: the router takes no message that sets them)");
    u->add_option("--tone", a->tone, "Play test tone N (1 to 27) and stop it");
    u->add_option("--seconds", a->seconds, "How long the tone plays (default 3)");
    u->add_option("--tone-level", a->toneLevel, "The tone's level, 0 to 9 (default 5)");
    u->footer(std::string("Prints the route, the microphone switch and level, and the potentiometers the router has.\n") +
              codes);
    u->callback([&ctx, a] { ctx.exitCode = runAudio(ctx, *a); });

    auto* rs = c.add_subcommand("relays", "Every slot and relay of a relay board");
    addPlace(rs, *a);
    rs->add_flag("--json", a->json, "Print JSON instead of a table");
    rs->footer(std::string("Slots are numbered from 1. Contact is kind/value as the board gives them.\n") + codes);
    rs->callback([&ctx, a] { ctx.exitCode = runRelays(ctx, *a); });

    auto* r = c.add_subcommand("relay", "Operate or set up one relay of a relay board");
    addPlace(r, *a);
    r->add_option("relay", a->relay, "The relay, SLOT:A or SLOT:B (slots from 1)")->required();
    r->add_option("operation", a->op, "pulse, latch, unlatch or toggle");
    r->add_option("--pulse-time", a->pulseTime, "Pulse time, 1 to 6500 seconds (switches the time override on)");
    r->add_option("--normal", a->normal, "Normal state: energised or deenergised");
    r->add_option("--latch-time", a->latchTime, "Latch time, 0 to 65000 minutes (firmware revision 7 on)");
    r->add_option("--retrigger", a->retrigger, "Maximum latch retrigger on or off (firmware revision 7 on)");
    r->add_option("--override", a->override, "Time override: a pulse time in seconds, or off");
    r->add_flag("--json", a->json, "Print the board as JSON afterwards");
    r->footer(std::string("The settings are made first, then the operation; each is read back from the board.\n"
                          "A latching relay cannot pulse or toggle and has no pulse or latch time.\n") +
              codes);
    r->callback([&ctx, a] { ctx.exitCode = runRelay(ctx, *a); });

    auto* d = c.add_subcommand("din-test", "The DIN relay board's factory test (relay board of version 34)");
    addPlace(d, *a);
    d->footer(std::string("Lists the bus with the relay-test scan, reads the board, then pulses relay A of slots 1,\n"
                          "2 and 3, relay B of slot 3 and relay A of slot 4, 2 s apart, printing each step. Any other\n"
                          "module is refused with nothing pulsed.\n") +
              codes);
    d->callback([&ctx, a] { ctx.exitCode = runDinTest(ctx, *a); });

    auto* f = c.add_subcommand("rfid", "The RFID reader's configuration, timing, phase and sampling");
    addPlace(f, *a);
    f->add_option("--monitor", a->monitor, "Print the read-out every second for this many seconds");
    f->add_option("--sampling", a->sampling, "Manual sampling: auto or 0 to 63");
    f->add_option("--test", a->test, "The reader's analogue test output on or off");
    f->add_option("--set", a->rfidSet,
                  "Write a reader setting NAME=VALUE (repeatable): gain=100|200|500|1000, low-pass=3kHz|6kHz,\n"
                  "high-pass=40Hz|160Hz, hysteresis=on|off, rf=on|off (RF enable), stop-time=N,\n"
                  "logic0-time=N, logic1-time=N (0 to 65535), low-field-time=N (0 to 15), phase=N|auto\n"
                  "(the manual sampling, 0 to 63 in steps of 5.625 degrees)");
    f->footer(std::string("The settings are written, then every setting is read back and printed.\n") + codes);
    f->callback([&ctx, a] { ctx.exitCode = runRfid(ctx, *a); });
}

}  // namespace kr::cli

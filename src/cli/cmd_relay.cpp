// `kyrenctl relay|ee|gi`: relay modules, EE labels and the gate interrogator.
//
//   relay list [--json]                                   panels, slots, module types, states
//   relay set PANEL:SLOT:A|B --override SECONDS|off | --normal energised|deenergised
//   relay operate PANEL:SLOT:A|B pulse|latch|unlatch|toggle   then its new contact state
//   ee get LABEL / ee set LABEL VALUE                      by label; a set is read back
//   gi monitor [--seconds N] [--json | --table]            each reading as it came, as a JSON
//                                                         object of the decoded inputs and
//                                                         relays, or as a table redrawn live
//   gi input N [--observe on|off] [--invert on|off] [--name TEXT]   input N = 10 x panel + input
//   gi relay N pulse|latch|unlatch                        relay N = 10 x panel + k (k 1..4:
//                                                         slot 1 A, slot 1 B, slot 2 A, slot 2 B)
//
// SLOT counts from 1, as the controller's panels are labelled. The work itself is in
// shell::RelayRunner and the gate interrogator's monitoring job; this file parses, opens the
// session and prints.
#include <fmt/core.h>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "cli/Cli.h"
#include "cli/CliJobs.h"
#include "cli/LinkSession.h"
#include "shell/GateInterrogatorJob.h"
#include "shell/Relays.h"

namespace {

using namespace kr;
using namespace kr::cli;

// One struct serves every relay, ee and gi subcommand. Each subcommand binds only the fields it
// reads, and the others keep their defaults. seconds starts at 10, the gi monitor default that the
// help shows.
struct RelayArgs {
    bool json = false;
    std::string address;
    std::string override;
    std::string normal;
    std::string op;
    std::string label;
    std::string value;
    int seconds = 10;
    bool table = false;
    int number = 0;
    std::string observe, invert;
    std::string name;
    bool hasName = false;
};

// slot is zero-based here; addressOf converts it from the one-based text.
struct RelayAddress {
    int panel = 0, slot = 0;  // slot index
    TRelayAB ab = RELAY_A;
};

// The whole text must parse as a decimal int. For example, "12x", "" and values outside int's
// range (from_chars reports result_out_of_range) give nullopt, and "-3" gives -3.
std::optional<int> intOf(std::string_view s) {
    int v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// "PANEL:SLOT:A|B", panel 0..7, slot from 1.
std::optional<RelayAddress> addressOf(const std::string& text) {
    // The second colon is searched for only when the first was found, so text missing either colon
    // is rejected. "1:2:A:B" passes this step, but its side "A:B" is rejected below.
    const std::size_t c1 = text.find(':');
    const std::size_t c2 = c1 == std::string::npos ? c1 : text.find(':', c1 + 1);
    if (c2 == std::string::npos) return std::nullopt;
    const auto panel = intOf(std::string_view(text).substr(0, c1));
    const auto slot = intOf(std::string_view(text).substr(c1 + 1, c2 - c1 - 1));
    const std::string side = text.substr(c2 + 1);
    // Panel must lie in 0..7 and the one-based slot in 1..16. Any parse failure or out-of-range
    // value gives nullopt.
    if (!panel || !slot || *panel < 0 || *panel > 7 || *slot < 1 || *slot > 16) return std::nullopt;
    if (side != "A" && side != "B" && side != "a" && side != "b") return std::nullopt;
    // For example, "3:2:b" becomes panel 3, slot index 1, RELAY_B. Lower- and upper-case sides are
    // treated alike.
    return RelayAddress{*panel, *slot - 1, side == "B" || side == "b" ? RELAY_B : RELAY_A};
}

// Returns kExitUsage so callers can write "return usage(...)" before any session is opened.
int usage(const std::string& why) {
    std::fprintf(stderr, "kyrenctl: %s\n", why.c_str());
    return kExitUsage;
}

// Returns kExitLinkFailed so a failed job maps to exit 1.
int failed(const char* what, const std::string& error) {
    std::fprintf(stderr, "kyrenctl: %s failed: %s\n", what, error.c_str());
    return kExitLinkFailed;
}

// Logs in, runs `op` as a relay job, prints a failure as "<what> failed: ..." and logs
// out. What `op` has to say on success it prints itself.
// `before` (when given) runs first on the session; an exit code other than 0 ends the
// command with it, nothing of `op` sent.
int withSession(const CliContext& ctx, const char* what, shell::RelayOperation op,
                const std::function<int(LinkSession&)>& before = {}) {
    // A session that fails to open returns its own code, and neither before nor op runs.
    int code = kExitOk;
    auto session = LinkSession::openLoggedIn(ctx.opts, {}, code);
    if (!session) return code;
    if (before) code = before(*session);
    if (code != kExitOk) {
        const int out = session->logout();
        // When before stops the command, a failing logout code wins over before's code unless that
        // logout code is kExitUsage. For example, before returning kExitUsage with logout
        // returning kExitLinkFailed gives kExitLinkFailed.
        return out != kExitOk && out != kExitUsage ? out : code;
    }
    // op runs as a relay job with no progress label.
    const shell::JobOutcome o = runCliJob(*session, shell::relayJob(what, std::move(op)), nullptr);
    if (!o.ok()) code = failed(what, o.error);
    const int out = session->logout();
    // A job failure keeps its code; logout's code is returned only when the job succeeded.
    return code != kExitOk ? code : out;
}

std::string sideText(TRelayAB ab) { return ab == RELAY_B ? "B" : "A"; }
std::string normalText(TRelayNState n) { return n == NSTATE_ENERGISED ? "energised" : "deenergised"; }
std::string contactText(const shell::RelayState& s) {
    // Any contact operation other than pulse, latch or unlatch prints as "idle".
    switch (s.contactOp) {
        case RLOP_PULSE: return "pulsing";
        case RLOP_LATCH: return "latched";
        case RLOP_UNLATCH: return "unlatched";
        default: return "idle";
    }
}

// slot is written one-based, as the panels are labelled, while the raw contact value is kept
// beside its text.
nlohmann::json relayJson(const shell::RelayState& s) {
    return {{"panel", s.panel},         {"slot", s.slot + 1},           {"side", sideText(s.ab)},
            {"type", s.type},           {"type_name", std::string(shell::relayModuleTypeName(s.type))},
            {"pulse_time", s.pulseTime}, {"override", s.override},       {"normal", normalText(s.normal)},
            {"contact", contactText(s)}, {"contact_state", s.contact}};
}

// One relay per line: address, then (in a list) module type and name, then its states.
void printRelay(const shell::RelayState& s, bool withType) {
    // The module type number and name columns appear only in the list. set and operate print the
    // address and states alone.
    const std::string type =
        withType ? fmt::format("\t{}\t{}", s.type, shell::relayModuleTypeName(s.type)) : std::string();
    fmt::print("{}:{}:{}{}\tpulse {} s{}\t{}\t{} ({})\n", s.panel, s.slot + 1, sideText(s.ab), type, s.pulseTime,
               s.override ? " (override)" : "", normalText(s.normal), contactText(s), s.contact);
}

// The whole listing is printed inside the job, after list returns. A failed list is returned as a
// plain RelayOutcome, so withSession prints the failure.
int runList(const CliContext& ctx, const RelayArgs& a) {
    return withSession(ctx, "relay list", [&](shell::RelayRunner& r, const shell::RelayWait& w) {
        const shell::RelayListOutcome o = r.list(w);
        if (!o.ok) return static_cast<shell::RelayOutcome>(o);
        if (a.json) {
            nlohmann::json panels = nlohmann::json::array(), relays = nlohmann::json::array();
            // panels and slotCounts are read as parallel vectors with the same index.
            for (std::size_t i = 0; i < o.panels.size(); ++i)
                panels.push_back({{"panel", o.panels[i]}, {"slots", o.slotCounts[i]}});
            for (const auto& s : o.relays) relays.push_back(relayJson(s));
            fmt::print("{}\n", nlohmann::json{{"panels", panels}, {"relays", relays}}.dump(2));
        } else {
            for (std::size_t i = 0; i < o.panels.size(); ++i)
                fmt::print("Panel {}: {} slots\n", o.panels[i], o.slotCounts[i]);
            for (const auto& s : o.relays) printRelay(s, true);
        }
        std::fflush(stdout);
        return shell::RelayOutcome{true, {}};
    });
}

// Every argument is checked before withSession, so a usage error sends nothing to the controller.
int runSet(const CliContext& ctx, const RelayArgs& a) {
    const auto addr = addressOf(a.address);
    if (!addr) return usage("a relay is PANEL:SLOT:A|B (panel 0..7, slot from 1)");
    // Exactly one of --override and --normal must be given: both empty or both set is a usage
    // error.
    if (a.override.empty() == a.normal.empty()) return usage("give either --override or --normal");
    std::optional<int> seconds;
    if (!a.override.empty()) {
        // "off" maps to 0; any number must lie in kPulseTimeMin..kPulseTimeMax. A literal "0"
        // parses to 0 but is rejected by the third test, because only "off" may stand for zero.
        seconds = a.override == "off" ? std::optional<int>(0) : intOf(a.override);
        if (!seconds || (*seconds != 0 && (*seconds < kPulseTimeMin || *seconds > kPulseTimeMax)) ||
            (*seconds == 0 && a.override != "off"))
            return usage(fmt::format("--override takes seconds {}..{} or off", kPulseTimeMin, kPulseTimeMax));
    }
    if (!a.normal.empty() && a.normal != "energised" && a.normal != "deenergised")
        return usage("--normal takes energised or deenergised");
    return withSession(ctx, "relay set", [&](shell::RelayRunner& r, const shell::RelayWait& w) {
        // A set seconds value selects the override path; otherwise --normal was given and decides
        // the state.
        const shell::RelayOutcome o =
            seconds ? r.setOverride(addr->panel, addr->slot, addr->ab, *seconds, w)
                    : r.setNormal(addr->panel, addr->slot, addr->ab,
                                  a.normal == "energised" ? NSTATE_ENERGISED : NSTATE_DEENERGISED, w);
        if (!o.ok) return o;
        shell::RelayState s;
        // After the change the relay is read back, so the printed line shows what the controller
        // holds rather than what was asked.
        const shell::RelayOutcome rd = r.read(addr->panel, addr->slot, addr->ab, s, w);
        if (!rd.ok) return rd;
        printRelay(s, false);
        return shell::RelayOutcome{true, {}};
    });
}

int runOperate(const CliContext& ctx, const RelayArgs& a) {
    const auto addr = addressOf(a.address);
    if (!addr) return usage("a relay is PANEL:SLOT:A|B (panel 0..7, slot from 1)");
    // relayOpOfWord yields nullopt for any word it does not know, which becomes a usage error.
    const auto op = shell::relayOpOfWord(a.op);
    if (!op) return usage("the operation is pulse, latch, unlatch or toggle");
    return withSession(ctx, "relay operate", [&](shell::RelayRunner& r, const shell::RelayWait& w) {
        const shell::RelayOutcome o = r.operate(addr->panel, addr->slot, addr->ab, *op, w);
        if (!o.ok) return o;
        shell::RelayState s;
        const shell::RelayOutcome rd = r.read(addr->panel, addr->slot, addr->ab, s, w);
        if (!rd.ok) return rd;
        printRelay(s, false);
        return shell::RelayOutcome{true, {}};
    });
}

int runEEGet(const CliContext& ctx, const RelayArgs& a) {
    // The label goes out in a command line, so an empty label or one holding CR or LF is rejected
    // before login.
    if (a.label.empty() || !lineSafe(a.label)) return usage("an EE label must not be empty or hold CR or LF");
    return withSession(ctx, "ee get", [&](shell::RelayRunner& r, const shell::RelayWait& w) {
        std::int32_t v = 0;
        const shell::RelayOutcome o = r.eeGet(a.label, v, w);
        if (!o.ok) return o;
        fmt::print("{}\n", v);
        return shell::RelayOutcome{true, {}};
    });
}

int runEESet(const CliContext& ctx, const RelayArgs& a) {
    if (a.label.empty() || !lineSafe(a.label)) return usage("an EE label must not be empty or hold CR or LF");
    // The value must be a complete decimal integer that fits an int; for example, "12.5" or "0x10"
    // is rejected.
    const auto v = intOf(a.value);
    if (!v) return usage("the value is a whole number that fits 32 bits");
    return withSession(ctx, "ee set", [&](shell::RelayRunner& r, const shell::RelayWait& w) {
        const shell::RelayOutcome o = r.eeSet(a.label, *v, w);
        if (!o.ok) return o;
        // Printed only after eeSet reports success.
        fmt::print("{} = {}\n", a.label, *v);
        return shell::RelayOutcome{true, {}};
    });
}

// Builds one object per update from the monitor's model, with inputs in inputRows order and relays
// in relayRows order. "message" and the raw "line" are added only when they are non-empty.
nlohmann::json giJson(const shell::GiMonitor& m, const std::string& line) {
    const shell::GiModel& g = m.model();
    nlohmann::json inputs = nlohmann::json::array(), relays = nlohmann::json::array();
    for (int n : g.inputRows()) {
        const shell::GiInput& in = g.input(n);
        // Splits the input number into its panel and input for the output.
        const shell::GiInputPlace p = shell::giInputPlace(n);
        inputs.push_back({{"number", n},           {"panel", p.panel},         {"input", p.input},
                          {"active", in.active},   {"observed", in.observed},  {"inverted", in.inverted},
                          {"name", in.name},       {"time", shell::giStampText(in.stamp)}});
    }
    for (int n : g.relayRows()) {
        const shell::GiRelay& r = g.relay(n);
        relays.push_back({{"number", n},
                          {"panel", r.panel},
                          {"slot", r.slot + 1},
                          {"side", sideText(r.ab)},
                          {"on", r.on},
                          {"inverted", r.inverted},
                          {"type", r.type},
                          {"type_name", std::string(shell::relayModuleTypeName(r.type))}});
    }
    nlohmann::json j{{"state", std::string(shell::giUiStateName(m.state()))}, {"inputs", inputs}, {"relays", relays}};
    if (!m.message().empty()) j["message"] = m.message();
    if (!line.empty()) j["line"] = line;
    return j;
}

// Builds the whole screen as one string, so it is written in a single print.
std::string giTable(const shell::GiMonitor& m) {
    const shell::GiModel& g = m.model();
    std::string out = fmt::format("Gate interrogator: {}{}\n\n", shell::giUiStateName(m.state()),
                                  m.message().empty() ? "" : " - " + m.message());
    out += fmt::format("{:<6} {:<8} {:<8} {:<20} {:<20} {}\n", "Input", "Observe", "Invert", "Name", "Last change",
                       "State");
    for (int n : g.inputRows()) {
        const shell::GiInput& in = g.input(n);
        // Ignored inputs show a blank time and state, and "ON" appears only for an observed,
        // active input.
        out += fmt::format("{:<6} {:<8} {:<8} {:<20} {:<20} {}\n", n, in.observed ? "observe" : "ignore",
                           in.inverted ? "inverted" : "normal", in.name,
                           in.observed ? shell::giStampText(in.stamp) : "", in.observed && in.active ? "ON" : "");
    }
    out += fmt::format("\n{:<6} {:<6} {:<5} {:<5} {:<9} {}\n", "Relay", "Panel", "Slot", "Side", "Contacts", "Module");
    for (int n : g.relayRows()) {
        const shell::GiRelay& r = g.relay(n);
        // The contacts column reads "on" or "off", with " inv" added for an inverted relay, for
        // example "off inv".
        out += fmt::format("{:<6} {:<6} {:<5} {:<5} {:<9} {}\n", n, r.panel, r.slot + 1, sideText(r.ab),
                           std::string(r.on ? "on" : "off") + (r.inverted ? " inv" : ""),
                           shell::relayModuleTypeName(r.type));
    }
    return out;
}

// tty is tested once before the job. Both callbacks capture this function's locals by reference,
// so they are valid only while runCliJob runs below.
int runGiMonitor(const CliContext& ctx, const RelayArgs& a) {
    int code = kExitOk;
    auto session = LinkSession::openLoggedIn(ctx.opts, {}, code);
    if (!session) return code;
    const bool tty = ::isatty(STDOUT_FILENO) == 1;
    int readings = 0;
    shell::GiMonitorJobOptions o;
    o.duration = std::chrono::seconds(a.seconds);
    o.onLine = [&](const std::string& line) {
        // Garbled lines are reported and skipped; they are neither printed nor counted as
        // readings.
        if (!shell::giReadingComplete(line)) {
            std::fprintf(stderr, "kyrenctl: a garbled monitoring line was skipped\n");
            return;
        }
        ++readings;
        // Plain mode echoes each complete line as it comes. JSON and table output come from
        // onUpdate instead.
        if (!a.json && !a.table) {
            fmt::print("{}\n", line);
            std::fflush(stdout);
        }
    };
    o.onUpdate = [&](const shell::GiMonitor& m, const std::string& line) {
        if (a.json) {
            fmt::print("{}\n", giJson(m, line).dump());
        } else if (a.table) {
            // On a terminal the table is drawn over the last one; elsewhere each follows.
            fmt::print("{}{}", tty ? "\x1b[H\x1b[2J" : "\n", giTable(m));
        }
        std::fflush(stdout);
    };
    const shell::JobOutcome out = runCliJob(*session, shell::giMonitorJob(std::move(o)), nullptr);
    if (!out.ok()) code = failed("gi monitor", out.error);
    else if (readings == 0) code = failed("gi monitor", "the gate interrogator sent no reading");
    const int lo = session->logout();
    // Logout always runs; its code counts only when the monitoring itself succeeded.
    return code != kExitOk ? code : lo;
}

// Only the exact lowercase words are accepted; anything else gives nullopt.
std::optional<bool> onOff(const std::string& w) {
    if (w == "on") return true;
    if (w == "off") return false;
    return std::nullopt;
}

int runGiInput(const CliContext& ctx, const RelayArgs& a) {
    const shell::GiInputPlace p = shell::giInputPlace(a.number);
    // giInputPlace marks a number that is no valid input with a negative panel.
    if (p.panel < 0) return usage("an input is 10 x panel + input (panel 0..7, input 1..9)");
    // At least one of the three settings must be given; --name counts when present, even with an
    // empty text.
    if (a.observe.empty() && a.invert.empty() && !a.hasName) return usage("give --observe, --invert or --name");
    const auto observe = a.observe.empty() ? std::optional<bool>() : onOff(a.observe);
    const auto invert = a.invert.empty() ? std::optional<bool>() : onOff(a.invert);
    if ((!a.observe.empty() && !observe) || (!a.invert.empty() && !invert))
        return usage("--observe and --invert take on or off");
    // A name that giSafeName would alter is rejected rather than sent in altered form.
    if (a.hasName && shell::giSafeName(a.name) != a.name)
        return usage(fmt::format("a name has at most {} characters and no control characters or double quotes",
                                 shell::kGiNameMax));
    return withSession(ctx, "gi input", [&](shell::RelayRunner& r, const shell::RelayWait& w) {
        const auto send = [&](int command, const std::string& value) {
            return r.giInput(command, p.panel, p.input, value, w);
        };
        // The settings go out in the order observe, invert, name, and the first failure stops the
        // rest. Settings sent before that failure stay applied.
        if (observe)
            if (auto o = send(shell::kGiCmdObserve, *observe ? "1" : "0"); !o.ok) return o;
        if (invert)
            if (auto o = send(shell::kGiCmdInvert, *invert ? "1" : "0"); !o.ok) return o;
        if (a.hasName)
            if (auto o = send(shell::kGiCmdName, a.name); !o.ok) return o;
        fmt::print("input {} (panel {}, input {}) set\n", a.number, p.panel, p.input);
        return shell::RelayOutcome{true, {}};
    }, [&](LinkSession& session) -> int {
        // The controller acts only on inputs it reports: watch the readings for it first.
        constexpr std::chrono::seconds kWatch{5};
        // seen is set by the watch job when the input appears in the readings within kWatch.
        bool seen = false;
        const shell::JobOutcome watched =
            runCliJob(session, shell::giInputPresentJob(a.number, kWatch, seen), nullptr);
        // A failed watch is a link failure, and nothing is set.
        if (!watched.ok()) return failed("gi input", watched.error);
        if (seen) return kExitOk;
        std::fprintf(stderr,
                     "kyrenctl: input %d (panel %d, input %d) is not among the inputs the controller reports "
                     "(watched for %d s); nothing was set\n",
                     a.number, p.panel, p.input, static_cast<int>(kWatch.count()));
        // An unreported input gives kExitUsage, which withSession returns after logout unless the
        // logout itself fails.
        return kExitUsage;
    });
}

int runGiRelay(const CliContext& ctx, const RelayArgs& a) {
    const shell::GiRelayPlace p = shell::giRelayPlace(a.number);
    if (p.panel < 0) return usage("a relay is 10 x panel + k (panel 0..7, k 1..4)");
    const auto op = shell::relayOpOfWord(a.op);
    // toggle is valid for relay operate but is refused here.
    if (!op || *op == RLOP_TOGGLE) return usage("the operation is pulse, latch or unlatch");
    return withSession(ctx, "gi relay", [&](shell::RelayRunner& r, const shell::RelayWait& w) {
        // The gate interrogator's relay number is mapped to a panel, slot and side, then handled
        // like relay operate: operate, read back, print.
        const shell::RelayOutcome o = r.operate(p.panel, p.slot, p.ab, *op, w);
        if (!o.ok) return o;
        shell::RelayState s;
        const shell::RelayOutcome rd = r.read(p.panel, p.slot, p.ab, s, w);
        if (!rd.ok) return rd;
        printRelay(s, false);
        return shell::RelayOutcome{true, {}};
    });
}

// A single RelayArgs, owned through the shared_ptr by every callback, serves all subcommands.
// codes is the footer they share.
void setupRelay(CLI::App& app, CliContext& ctx) {
    auto a = std::make_shared<RelayArgs>();
    const char* codes = "Exit codes: 0 done; 1 the link or the controller failed; 2 bad usage, nothing sent.";

    auto* rl = app.add_subcommand("relay", "Relay modules: list, set, operate");
    // Each parent requires exactly one subcommand, so a bare "relay", "ee" or "gi" is a usage
    // error.
    rl->require_subcommand(1);
    auto* l = rl->add_subcommand("list", "Panels, slots, module types, normal and contact states");
    l->add_flag("--json", a->json, "Print JSON instead of lines");
    l->footer(codes);
    l->callback([&ctx, a] { ctx.exitCode = runList(ctx, *a); });

    auto* s = rl->add_subcommand("set", "Set a relay's override or normal state");
    s->add_option("RELAY", a->address, "PANEL:SLOT:A|B (panel 0..7, slot from 1)")->required();
    s->add_option("--override", a->override, "Override pulse time in seconds (1..31999), or off");
    s->add_option("--normal", a->normal, "energised or deenergised");
    s->footer(codes);
    s->callback([&ctx, a] { ctx.exitCode = runSet(ctx, *a); });

    auto* o = rl->add_subcommand("operate", "Operate a relay and show its new contact state");
    o->add_option("RELAY", a->address, "PANEL:SLOT:A|B (panel 0..7, slot from 1)")->required();
    o->add_option("OPERATION", a->op, "pulse, latch, unlatch or toggle")->required();
    o->footer(codes);
    o->callback([&ctx, a] { ctx.exitCode = runOperate(ctx, *a); });

    auto* ee = app.add_subcommand("ee", "The controller's settings by EE label");
    ee->require_subcommand(1);
    auto* g = ee->add_subcommand("get", "Read an integer by label");
    g->add_option("LABEL", a->label)->required();
    g->footer(codes);
    g->callback([&ctx, a] { ctx.exitCode = runEEGet(ctx, *a); });
    auto* st = ee->add_subcommand("set", "Write an integer by label (read back to check)");
    st->add_option("LABEL", a->label)->required();
    st->add_option("VALUE", a->value)->required();
    st->footer(codes);
    st->callback([&ctx, a] { ctx.exitCode = runEESet(ctx, *a); });

    auto* gi = app.add_subcommand("gi", "The gate interrogator");
    gi->require_subcommand(1);
    auto* m = gi->add_subcommand("monitor", "Print the gate interrogator's readings, one line each");
    // The monitoring time is limited to 1..86400 seconds, at most a day, and its default is shown
    // in the help.
    m->add_option("--seconds", a->seconds, "How long to monitor")->capture_default_str()->check(CLI::Range(1, 86400));
    auto* js = m->add_flag("--json", a->json, "One JSON object per update: the decoded inputs and relays");
    // --json and --table exclude each other; with neither, the raw lines are printed.
    m->add_flag("--table", a->table, "A table of the inputs and relays, redrawn on each update")->excludes(js);
    m->footer(codes);
    m->callback([&ctx, a] { ctx.exitCode = runGiMonitor(ctx, *a); });

    auto* in = gi->add_subcommand("input", "Observe or ignore, invert or name an input");
    in->add_option("N", a->number, "10 x panel + input (panel 0..7, input 1..9)")->required();
    in->add_option("--observe", a->observe, "on (observed) or off (ignored)");
    in->add_option("--invert", a->invert, "on (inverted) or off (normal)");
    auto* nm = in->add_option("--name", a->name, "The input's name");
    in->footer(codes);
    // nm is captured so that, after parsing, its count tells whether --name was given at all. An
    // explicitly empty name then still counts as given.
    in->callback([&ctx, a, nm] {
        a->hasName = nm->count() > 0;
        ctx.exitCode = runGiInput(ctx, *a);
    });

    auto* rly = gi->add_subcommand("relay", "Pulse, latch or unlatch a relay, then show its state");
    rly->add_option("N", a->number, "10 x panel + k (k 1..4: slot 1 A, slot 1 B, slot 2 A, slot 2 B)")->required();
    rly->add_option("OPERATION", a->op, "pulse, latch or unlatch")->required();
    rly->footer(codes);
    rly->callback([&ctx, a] { ctx.exitCode = runGiRelay(ctx, *a); });
}

KR_CLI_COMMAND(setupRelay);

}  // namespace

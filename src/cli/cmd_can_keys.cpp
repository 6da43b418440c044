// `kyrenctl can keys|touch|leds|beep|subtype P:I`: one module of the CAN bus, named by its
// panel and index as `can move` names it.
//
//   can keys P:I [--json] [--set N=NAME]... [--set-matrix ROW,COL=NAME]... [--load FILE] [--watch S]
//   can touch P:I [--sensitivity N] [--separation N] [--debounce N] [--gain ROW,COL=G]... [--json]
//   can leds P:I [--led N --mode on|off|blink [--period N]] [--json]
//   can beep P:I
//   can subtype P:I --to VERSION
//
// Each logs in, runs one shell job (which enters CAN pass-through, scans, opens the module,
// works, and leaves pass-through also after a failure or an interrupt), prints and logs out.
#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/CanModuleCommands.h"
#include "cli/LinkSession.h"
#include "shell/CanModules.h"
#include "shell/CanPlace.h"

namespace kr::cli {

namespace {

using namespace kr::shell;

// All five module subcommands parse into a single instance of this struct, and each reads only its
// own fields. The optional fields tell "not given" apart from a given zero.
struct ModuleArgs {
    std::string place;
    std::optional<int> type;
    bool json = false;
    // keys
    std::vector<std::string> set, setMatrix;
    std::string load;
    bool otherLayout = false;
    int watch = 0;
    // touch
    std::optional<int> sensitivity, separation, debounce;
    std::vector<std::string> gains;
    // leds
    std::optional<int> led;
    std::string mode;
    std::optional<int> period;
    // subtype
    std::optional<int> to;
};

// Prints the reason and returns exit code 2; callers return it before any link is opened.
int usage(const std::string& why) {
    std::fprintf(stderr, "kyrenctl: %s\n", why.c_str());
    return kExitUsage;
}

// The target is filled only when the place parses. The type is copied even when absent, so the job
// chooses among modules at that place.
bool parsePick(const ModuleArgs& a, CanModuleTarget& pick) {
    const auto place = parseCanPlace(a.place);
    if (!place) return false;
    pick.panel = place->panel;
    pick.index = place->index;
    pick.type = a.type;
    return true;
}

// Accepts 1 to 6 decimal digits only, with no sign or spaces, so `stoi` sees at most 999999 and
// cannot throw or overflow; "007" gives 7 and "" gives nullopt.
std::optional<int> number(const std::string& s) {
    if (s.empty() || s.size() > 6) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    return std::stoi(s);
}

// "ROW,COL=REST": false when it is not that shape.
bool splitPlace(const std::string& s, int& row, int& col, std::string& rest) {
    const auto eq = s.find('=');
    const auto comma = s.find(',');
    // The first comma must come before the first '=': "2,1=5" gives row 2, column 1 and rest "5",
    // while "2=1,5" fails. The rest may be empty or hold further '=' or ','.
    if (eq == std::string::npos || comma == std::string::npos || comma > eq) return false;
    const auto r = number(s.substr(0, comma)), c = number(s.substr(comma + 1, eq - comma - 1));
    if (!r || !c) return false;
    row = *r;
    col = *c;
    rest = s.substr(eq + 1);
    return true;
}

// Logs in, runs the job, prints through `report` when it was not refused; exit 2 refused, 1 failed.
int runModuleJob(const CliContext& ctx, const std::function<Job()>& make, const std::function<void()>& report,
                 const std::function<void()>& always = {}) {
    int code = kExitOk;
    auto session = LinkSession::openLoggedIn(ctx.opts, {}, code);
    if (!session) return code;
    JobEvents events;
    events.cancelled = [] { return LinkSession::interrupted(); };
    const JobOutcome out = session->session().jobs().run(make(), events);
    // Warnings are printed for every outcome, before any result.
    for (const auto& w : out.warnings) std::fprintf(stderr, "kyrenctl: warning: %s\n", w.c_str());
    // `always` runs whatever the outcome, before `report`, which runs only for a job that went
    // well.
    if (always) always();
    if (out.ok()) report();
    // Flushing stdout keeps the results ahead of the error written to stderr below.
    std::fflush(stdout);
    if (out.end == JobEnd::Refused) {
        std::fprintf(stderr, "kyrenctl: %s\n", out.error.c_str());
        const int end = session->logout();
        // A refusal logs out and exits 2, unless the logout itself returns a failure code.
        return end != kExitOk ? end : kExitUsage;
    }
    // A failed or cancelled job ends through `fail` without logging out.
    if (out.end == JobEnd::Failed || out.end == JobEnd::Cancelled) return session->fail(out.error);
    return session->logout();
}

void printDone(const CanModuleOutcome& o) {
    // The module line is printed only when the job named a module; each done entry follows on its
    // own line.
    if (!o.module.empty()) fmt::print("Module: {}\n", o.module);
    for (const auto& d : o.done) fmt::print("{}\n", d);
}

nlohmann::json keyJson(const CanKey& k, bool input) {
    nlohmann::json j;
    // The input number is set only for call inputs; matrix keys pass `input` false.
    if (input) j["input"] = k.input;
    if (k.matrix) {
        // Row and column are stored from zero and shown from one, so stored row 0 prints as row 1.
        j["row"] = k.row + 1;
        j["col"] = k.col + 1;
    }
    // An opcode and number of 255 together mark an empty slot, which shows null for both; the name
    // is still looked up for it.
    const bool empty = k.code.cKCopcode == 255 && k.code.cKCopnum == 255;
    j["opcode"] = empty ? nlohmann::json(nullptr) : nlohmann::json(k.code.cKCopcode);
    j["number"] = empty ? nlohmann::json(nullptr) : nlohmann::json(k.code.cKCopnum);
    j["name"] = can::KCgetKeyName(k.code.cKCopcode, k.code.cKCopnum, false);
    return j;
}

void printKeys(const CanKeysOutcome& o, bool json) {
    if (json) {
        nlohmann::json inputs = nlohmann::json::array(), matrix = nlohmann::json::array();
        for (const CanKey& k : o.codes.inputs) inputs.push_back(keyJson(k, true));
        for (const CanKey& k : o.codes.matrix) matrix.push_back(keyJson(k, false));
        fmt::print("{}\n", nlohmann::json{{"module", o.module}, {"written", o.written}, {"inputs", inputs}, {"matrix", matrix}}
                               .dump(2));
        return;
    }
    printDone(o);
    // In text, nothing is listed when the codes were not read.
    if (!o.read) return;
    fmt::print("Position            Opcode  Number  Key name   (opcode and number in hexadecimal)\n");
    auto line = [](const std::string& where, const can::TKeyCode& c) {
        const bool empty = c.cKCopcode == 255 && c.cKCopnum == 255;
        // Opcode and number print as two lowercase hex digits, so opcode 5 and number 12 print as
        // "05" and "0c"; an empty slot prints "--" and "(empty)".
        fmt::print("{:<19} {:<7} {:<7} {}\n", where, empty ? "--" : fmt::format("{:02x}", c.cKCopcode),
                   empty ? "--" : fmt::format("{:02x}", c.cKCopnum),
                   empty ? "(empty)" : can::KCgetKeyName(c.cKCopcode, c.cKCopnum, false));
    };
    for (const CanKey& k : o.codes.inputs)
        line(k.matrix ? fmt::format("Input {} (R{} C{})", k.input, k.row + 1, k.col + 1) : fmt::format("Input {}", k.input),
             k.code);
    for (const CanKey& k : o.codes.matrix) line(fmt::format("Row {} Col {}", k.row + 1, k.col + 1), k.code);
}

int runKeys(const CliContext& ctx, const ModuleArgs& a) {
    CanKeysRequest r;
    if (!parsePick(a, r.module)) return usage(fmt::format("the module is {}", kCanPlaceForm));
    std::string why;
    for (const std::string& s : a.set) {
        const auto eq = s.find('=');
        // N is the text before the first '=', and the name is everything after it, so "2=CALL 12"
        // writes input 2. The first bad entry exits 2, and nothing is sent.
        const auto n = eq == std::string::npos ? std::nullopt : number(s.substr(0, eq));
        if (!n) return usage(fmt::format("--set takes N=NAME (e.g. 2=\"CALL 12\"), not \"{}\"", s));
        // `why` is shared by every parse and is read only when a parse fails.
        const auto code = parseKeyName(s.substr(eq + 1), why);
        if (!code) return usage(why);
        r.setInputs.push_back({*n, *code});
    }
    for (const std::string& s : a.setMatrix) {
        int row = 0, col = 0;
        std::string name;
        if (!splitPlace(s, row, col, name)) return usage(fmt::format("--set-matrix takes ROW,COL=NAME (e.g. 2,1=5), not \"{}\"", s));
        const auto code = parseKeyName(name, why);
        if (!code) return usage(why);
        r.setMatrix.push_back({row, col, *code});
    }
    if (!a.load.empty()) {
        std::vector<std::string> warnings;
        r.loaded = readKeyCodeFile(a.load, why, warnings);
        // The file's warnings are printed even when the load fails; a failed load exits 2 before
        // the link is opened.
        for (const auto& w : warnings) std::fprintf(stderr, "kyrenctl: warning: %s\n", w.c_str());
        if (!r.loaded) return usage(why);
        r.loadOtherLayout = a.otherLayout;
    }
    if (a.watch < 0 || a.watch > 3600) return usage("--watch takes 0 to 3600 seconds");
    // `listenTicks` is the seconds times 100, so `--watch 30` gives 3000.
    r.listenTicks = a.watch * 100;
    r.onKey = [](const CanKeyEvent& e) {
        fmt::print("Key {}: {}\n", e.pressed ? "pressed" : "released", keyCodeText({e.opcode, e.number, ""}));
        // Flushing after each event makes presses appear as they happen, even when stdout is
        // piped.
        std::fflush(stdout);
    };
    auto bus = std::make_shared<CanBus>();
    // `CanModules` works on the bus it is given, which must live until the job has run;
    // `runModuleJob` runs it before returning.
    CanModules jobs(*bus);
    CanKeysOutcome out;
    // The request is moved into the job inside `make`, which `runModuleJob` calls once.
    return runModuleJob(ctx, [&] { return jobs.keys(std::move(r), out); }, [&] { printKeys(out, a.json); },
                        [&] {
                            // This runs for any outcome, so in text mode the writes already made
                            // are listed even when the codes were not read back.
                            if (!a.json && out.written > 0 && !out.read) printDone(out);
                        });
}

int runTouch(const CliContext& ctx, const ModuleArgs& a) {
    CanTouchRequest r;
    if (!parsePick(a, r.module)) return usage(fmt::format("the module is {}", kCanPlaceForm));
    for (const auto* v : {&a.sensitivity, &a.separation, &a.debounce})
        if (*v && (**v < 0 || **v > 65535)) return usage("touch values are 0 to 65535 (and within the module's limits)");
    r.sensitivity = a.sensitivity;
    r.separation = a.separation;
    r.debounce = a.debounce;
    for (const std::string& s : a.gains) {
        int row = 0, col = 0;
        std::string g;
        double gain = -1;
        if (!splitPlace(s, row, col, g)) return usage(fmt::format("--gain takes ROW,COL=G (e.g. 2,1=1.25), not \"{}\"", s));
        // The whole text must be a number: an exception or a partly used string sets the gain to
        // -1, and the check below refuses it.
        try {
            std::size_t used = 0;
            gain = std::stod(g, &used);
            if (used != g.size()) gain = -1;
        } catch (const std::exception&) {
            gain = -1;
        }
        // Gains are sent in hundredths: "1.25" becomes 125, "9.994" rounds to 999 and is taken,
        // while "9.995" rounds to 1000 and is refused.
        const long g100 = std::lround(gain * 100);
        if (gain < 0 || g100 > 999) return usage(fmt::format("a piezo gain is 0 to 9.99, not \"{}\"", g));
        r.gains.push_back({row, col, static_cast<int>(g100)});
    }
    CanBus bus;
    CanModules jobs(bus);
    CanTouchOutcome out;
    return runModuleJob(ctx, [&] { return jobs.touch(std::move(r), out); }, [&] {
        const CanTouch& t = out.touch;
        if (a.json) {
            fmt::print("{}\n", nlohmann::json{{"module", out.module},
                                              {"sensitivity", t.sensitivity},
                                              {"separation", t.separation},
                                              {"debounce", t.debounce},
                                              {"gains", t.gains}}
                                   .dump(2));
            return;
        }
        printDone(out);
        const ModuleLayout& l = out.layout;
        // Each value is shown with the module layout's limits beside it.
        fmt::print("Sensitivity: {} ({} to {})\nSeparation:  {} ({} to {})\nDebounce:    {} ({} to {})\n", t.sensitivity,
                   l.sensMin, l.sensMax, t.separation, l.sepMin, l.sepMax, t.debounce, l.debMin, l.debMax);
        for (std::size_t row = 0; row < t.gains.size(); ++row) {
            std::string line = fmt::format("Gains row {}:", row + 1);
            // The stored hundredths are shown with two decimals, so 125 prints as 1.25.
            for (int g : t.gains[row]) line += fmt::format(" {:.2f}", g / 100.0);
            fmt::print("{}\n", line);
        }
    });
}

int runLeds(const CliContext& ctx, const ModuleArgs& a) {
    CanLedsRequest r;
    if (!parsePick(a, r.module)) return usage(fmt::format("the module is {}", kCanPlaceForm));
    // `--led` and `--mode` must come together to set an LED; with neither, the LEDs are only read.
    if (a.led || !a.mode.empty()) {
        if (!a.led || a.mode.empty()) return usage("--led and --mode go together");
        if (*a.led < 1 || *a.led > 4) return usage("--led is 1 (calling), 2 (door open), 3 (audio on) or 4 (engaged)");
        CanLedsRequest::Set s;
        s.led = *a.led;
        // `--mode` is restricted to on, off or blink when it is parsed, so anything other than on
        // or off here is blink.
        s.mode = a.mode == "on" ? LedMode::On : a.mode == "off" ? LedMode::Off : LedMode::Blink;
        if (s.mode == LedMode::Blink) {
            // Blink without `--period` uses the minimum period; a given period outside the limits
            // exits 2.
            s.period = a.period.value_or(can::kLedPeriodMin);
            if (s.period < can::kLedPeriodMin || s.period > can::kLedPeriodMax)
                return usage(fmt::format("--period is {} to {}", can::kLedPeriodMin, can::kLedPeriodMax));
        } else if (a.period) {
            return usage("--period goes with --mode blink");
        }
        r.set = s;
    } else if (a.period) {
        return usage("--period goes with --led N --mode blink");
    }
    CanBus bus;
    CanModules jobs(bus);
    CanLedsOutcome out;
    return runModuleJob(ctx, [&] { return jobs.leds(std::move(r), out); }, [&] {
        if (a.json) {
            nlohmann::json leds = nlohmann::json::array();
            for (std::size_t i = 0; i < out.leds.size(); ++i)
                leds.push_back({{"led", i + 1}, {"name", can::kLedNames[i]}, {"mode", ledModeName(out.leds[i].mode)},
                                {"lit", out.leds[i].lit}});
            fmt::print("{}\n", nlohmann::json{{"module", out.module}, {"leds", leds}}.dump(2));
            return;
        }
        printDone(out);
        for (std::size_t i = 0; i < out.leds.size(); ++i)
            fmt::print("LED {} ({}): {}, {}\n", i + 1, can::kLedNames[i], ledModeName(out.leds[i].mode),
                       out.leds[i].lit ? "lit" : "dark");
    });
}

int runBeep(const CliContext& ctx, const ModuleArgs& a) {
    CanLedsRequest r;
    if (!parsePick(a, r.module)) return usage(fmt::format("the module is {}", kCanPlaceForm));
    // A beep uses the LED job with the beep flag set and no LED to change, and prints only the
    // done lines.
    r.beep = true;
    CanBus bus;
    CanModules jobs(bus);
    CanLedsOutcome out;
    return runModuleJob(ctx, [&] { return jobs.leds(std::move(r), out); }, [&] { printDone(out); });
}

int runSubType(const CliContext& ctx, const ModuleArgs& a) {
    CanSubTypeRequest r;
    if (!parsePick(a, r.module)) return usage(fmt::format("the module is {}", kCanPlaceForm));
    // The range is checked here; whether the version belongs to the module's group is left to the
    // job.
    if (!a.to || *a.to < 0 || *a.to > 254) return usage("--to takes the new sub-type (hardware version), 0 to 254");
    r.to = *a.to;
    CanBus bus;
    CanModules jobs(bus);
    CanSubTypeOutcome out;
    return runModuleJob(ctx, [&] { return jobs.subType(r, out); }, [&] {
        printDone(out);
        // The explanation is shown only when the job returned a dialog and the read-back value has
        // a choice in it.
        const SubTypeChoice* c = out.dialog ? can::subTypeChoice(*out.dialog, out.readBack) : nullptr;
        fmt::print("Sub-type now {}{}{}\n", out.readBack, c ? ": " : "", c ? c->explanation : "");
    });
}

void addPlace(CLI::App* c, ModuleArgs& a) {
    // Each subcommand binds the same `place` and `type` fields; since `can` requires exactly one
    // subcommand, only one subcommand's values are parsed per run.
    c->add_option("module", a.place, "The module, PANEL:INDEX (e.g. 1:3)")->required();
    c->add_option("--type", a.type, "The module's type, when several modules sit at PANEL:INDEX");
}

}  // namespace

void setupCanModuleCommands(CLI::App& can, CliContext& ctx) {
    // The parsed values live in this shared object, and each callback holds the pointer, so the
    // values outlive parsing.
    auto a = std::make_shared<ModuleArgs>();

    auto* k = can.add_subcommand("keys", "Key codes of a keypad or button module");
    addPlace(k, *a);
    k->add_flag("--json", a->json, "Print JSON instead of lines");
    k->add_option("--set", a->set, "Write call input N: N=NAME (e.g. 2=\"CALL 12\"); repeatable");
    k->add_option("--set-matrix", a->setMatrix, "Write a matrix key: ROW,COL=NAME (rows as labelled); repeatable");
    k->add_option("--load", a->load, "Write every key code of a key-code file");
    // Without this flag, a key-code file whose layout differs from the module's is refused before
    // anything is written.
    k->add_flag("--other-layout", a->otherLayout,
                "Write a key-code file saved from a version whose key layout differs from the module's");
    k->add_option("--watch", a->watch, "Afterwards, print the module's key presses for this many seconds");
    k->footer(
        "Prints every call input and matrix key: position, opcode, number, key name. Names: CALL n,\n"
        "GROUP n (n up to 254), a digit, A, B, CLEAR, UP, DOWN, TRADE, CALL, S.UP, S.DOWN, or\n"
        "NAME:opcode,number in hexadecimal. Each write is checked against the module's answer.\n"
        "A key-code file saved from a version whose keys are laid out otherwise (rows, first row,\n"
        "columns, call inputs, buttons in the matrix) is refused unless --other-layout is given.\n"
        "Exit codes: 0 done; 1 the link failed, a reply was lost or a key reads back differently;\n"
        "2 bad options, no such module, a position the module does not have, or a key-code file\n"
        "of another layout (nothing written).");
    k->callback([&ctx, a] { ctx.exitCode = runKeys(ctx, *a); });

    auto* t = can.add_subcommand("touch", "Touch parameters and piezo gains of a touch keypad");
    addPlace(t, *a);
    t->add_flag("--json", a->json, "Print JSON instead of lines");
    t->add_option("--sensitivity", a->sensitivity, "Set the sensitivity");
    t->add_option("--separation", a->separation, "Set the separation");
    t->add_option("--debounce", a->debounce, "Set the debounce");
    t->add_option("--gain", a->gains, "Set a piezo gain: ROW,COL=G with G 0 to 9.99; repeatable");
    t->footer(
        "Values outside the module's limits are refused with nothing sent (exit 2); each value set\n"
        "is read back. Exit codes: 0 done; 1 the link failed or a value reads back differently; 2 refused.");
    t->callback([&ctx, a] { ctx.exitCode = runTouch(ctx, *a); });

    auto* l = can.add_subcommand("leds", "The four indicator LEDs (1 calling, 2 door open, 3 audio on, 4 engaged)");
    addPlace(l, *a);
    l->add_flag("--json", a->json, "Print JSON instead of lines");
    l->add_option("--led", a->led, "The LED to set, 1 to 4");
    // This check limits `--mode` to the three words, which the mapping in `runLeds` relies on.
    l->add_option("--mode", a->mode, "on, off or blink")->check(CLI::IsMember({"on", "off", "blink"}));
    l->add_option("--period", a->period, "The blink period, 20 to 32000 (default 20)");
    l->footer("Sets one LED (read back), then prints every LED's mode and state.");
    l->callback([&ctx, a] { ctx.exitCode = runLeds(ctx, *a); });

    auto* b = can.add_subcommand("beep", "Sound a keypad's beeper");
    addPlace(b, *a);
    b->callback([&ctx, a] { ctx.exitCode = runBeep(ctx, *a); });

    auto* s = can.add_subcommand("subtype", "Change a module's sub-type within its group of versions");
    addPlace(s, *a);
    // Marked required, so parsing fails without it; `runSubType` still checks the value's range.
    s->add_option("--to", a->to, "The new sub-type (hardware version)")->required();
    s->footer(
        "Only a version of the module's own group is taken (exit 2 otherwise, nothing sent); the\n"
        "new version is read back by a scan. Exit codes: 0 changed; 1 the module refused, did not\n"
        "answer or answers with another version; 2 refused.");
    s->callback([&ctx, a] { ctx.exitCode = runSubType(ctx, *a); });
}

}  // namespace kr::cli

// `kyrenctl can`: the modules on the controller's CAN bus.
//
//   can scan [--json]                                   one line per module
//   can move --from P:I --to P:I [--type T] [--dry-run]  plan a new panel/index, carry it out if allowed
//
// Both log in and run the shell's CAN job (which enters and leaves CAN pass-through around
// its work), then log out.
#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

#include "cli/CanModuleCommands.h"
#include "cli/Cli.h"
#include "cli/LinkSession.h"
#include "shell/CanBus.h"
#include "shell/CanPlace.h"

namespace kr::cli {
// The commands on one module (cmd_can_modules.cpp).
void setupCanModules(CLI::App& can, CliContext& ctx);
}  // namespace kr::cli

namespace {

using namespace kr;
using namespace kr::shell;
using namespace kr::cli;

// Both `scan` and `move` parse into a single instance of this struct; `json` is read only by
// `scan`, and the place, type and dry-run fields only by `move`.
struct CanArgs {
    bool json = false;
    std::string from, to;
    std::optional<int> type;
    bool dryRun = false;
};

// The controller's texts hold CR LF; a terminal line ends with LF.
std::string lines(std::string s) {
    // The search starts again from the front after each replacement, and each replacement makes
    // the string one character shorter, so the loop ends; "a\r\nb\r\n" becomes "a\nb\n", and a
    // lone CR is left as it is.
    for (std::size_t at; (at = s.find("\r\n")) != std::string::npos;) s.replace(at, 2, "\n");
    return s;
}

// Reads the table that the scan built in `bus`. The text columns follow the header: cells 0, 2 to
// 7 and then 1 as the description, with the type taken from the module record rather than from the
// cells.
void printList(const CanBus& bus, bool json) {
    const CanDeviceTable table = bus.table();
    if (json) {
        nlohmann::json modules = nlohmann::json::array();
        for (const CanTableRow& row : table.rows) {
            // In JSON, "no" is the row's item plus one, so numbering starts at 1, and panel and
            // index come from the module's sender ID rather than from the cells. A module with no
            // backlight value gives null.
            const TDeviceInfo& dv = bus.module(row.item);
            const CanModuleDescription d = bus.describe(row.item);
            modules.push_back({{"no", row.item + 1},
                               {"id", row.cells[2]},
                               {"panel", PanelFromID(dv.lwDVsenderID)},
                               {"index", IndexFromID(dv.lwDVsenderID)},
                               {"type", dv.cDVtype},
                               {"hw", dv.cDVhwVer},
                               {"pcb", dv.cDVhwPCB},
                               {"firmware", row.cells[7]},
                               {"description", d.description},
                               {"backlight", d.backlight ? nlohmann::json(*d.backlight) : nlohmann::json(nullptr)},
                               {"filters", {row.cells[8], row.cells[9], row.cells[10], row.cells[11]}},
                               {"clash", row.redId}});
        }
        // The output holds the module array and the table-wide clash flag, indented by two spaces;
        // an empty bus gives "modules": [] instead of the text message.
        fmt::print("{}\n", nlohmann::json{{"modules", modules}, {"clash", table.conflictWarning}}.dump(2));
        return;
    }
    if (table.rows.empty()) {
        fmt::print("No module answered: the CAN bus list is empty\n");
        return;
    }
    fmt::print("No.  CAN ID  Panel  Index  Type  H/W  PCB  F/W     Device description\n");
    for (const CanTableRow& row : table.rows) {
        const auto& c = row.cells;
        // The field widths match where the header's headings start; "  CLASH" is appended only to
        // rows flagged `redId`.
        fmt::print("{:<4} {:<7} {:<6} {:<6} {:<5} {:<4} {:<4} {:<7} {}{}\n", c[0], c[2], c[3], c[4],
                   bus.module(row.item).cDVtype, c[5], c[6], c[7], c[1], row.redId ? "  CLASH" : "");
    }
    // The warning and advice are printed once, after the last row, not once per clashing row.
    if (table.conflictWarning) fmt::print("{}\n{}\n", kConflictWarningText, kConflictAdviceText);
}

// Logs in, runs the job made by `make`, hands its outcome to `report` (which returns the
// exit code of a job that was not failed) and logs out. A failed job's words are printed.
int withCanBus(const CliContext& ctx, const std::function<Job()>& make,
               const std::function<int(const JobOutcome&)>& report) {
    int code = kExitOk;
    // A failed login returns the code that `openLoggedIn` set, and nothing is run.
    auto session = LinkSession::openLoggedIn(ctx.opts, {}, code);
    if (!session) return code;
    JobEvents events;
    // Polling the interrupt flag lets a signal cancel the job between its steps.
    events.cancelled = [] { return LinkSession::interrupted(); };
    const JobOutcome out = session->session().jobs().run(make(), events);
    // `report` runs before the outcome is judged, so output is printed even for a job that failed
    // or was cancelled.
    code = report(out);
    // Flushing stdout first keeps printed results ahead of the error that `fail` writes.
    std::fflush(stdout);
    // A failed or cancelled job ends through `fail` without logging out; a refused job falls
    // through to the logout.
    if (out.end == JobEnd::Failed || out.end == JobEnd::Cancelled) return session->fail(out.error);
    const int end = session->logout();
    // A non-zero code from `report` wins; otherwise a failed logout decides the exit code.
    return code != kExitOk ? code : end;
}

int runScan(const CliContext& ctx, const CanArgs& a) {
    CanBus bus;
    CanScanResult r;
    // `bus` and `r` are captured by reference; they stay alive because `withCanBus` runs the job
    // before returning.
    return withCanBus(ctx, [&] { return bus.scan(r); }, [&](const JobOutcome& out) {
        for (const auto& w : out.warnings) std::fprintf(stderr, "kyrenctl: warning: %s\n", w.c_str());
        // What was listed is shown even when the scan failed, so the failure can be judged.
        if (out.end != JobEnd::Refused) printList(bus, a.json);
        // The report always returns success; the scan's failure exit comes from `withCanBus` when
        // the job ended Failed.
        return kExitOk;
    });
}

int runMove(const CliContext& ctx, const CanArgs& a) {
    // Both places are parsed before any link is opened, so a malformed place exits 2 without
    // touching the board.
    const auto from = parseCanPlace(a.from), to = parseCanPlace(a.to);
    if (!from || !to) {
        std::fprintf(stderr, "kyrenctl: --from and --to take %s\n", kCanPlaceForm);
        return kExitUsage;
    }
    CanBus bus;
    CanMoveOutcome r;
    // The callback receives the plan and the module record and prints the module, then one line
    // per step (Panel or Index, old -> new), with the verdict's message turned from CR LF into LF.
    CanMoveRequest request{from->panel, from->index, to->panel, to->index, a.type, a.dryRun, false, [](const CanMovePlan& plan, const TDeviceInfo& dv) {
                               fmt::print("Module: {}\n", canModuleName(dv));
                               for (const CanMoveStep& s : plan.steps) {
                                   const TcanIDclashMsg& m = canIDclashMsg(s.verdict);
                                   fmt::print("{} {} -> {}: {}\n", s.kind == CanChangeKind::Panel ? "Panel" : "Index",
                                              s.from, s.to, lines(m.sMessage));
                               }
                           }};
    return withCanBus(ctx, [&] { return bus.move(request, r); }, [&](const JobOutcome& out) {
        // A refusal prints one of three messages: no plan at all gives the job's error; a refusal
        // text, or a plan with no module item, gives that text; otherwise a bare "move refused".
        // The exit is 2, because `withCanBus` then logs out and keeps this code.
        if (out.end == JobEnd::Refused) {
            // Flushing stdout keeps the verdict lines printed by the callback ahead of the refusal
            // on stderr.
            std::fflush(stdout);
            if (!r.planned)
                std::fprintf(stderr, "kyrenctl: %s\n", out.error.c_str());
            else if (!r.plan.refusal.empty() || r.plan.item < 0)
                std::fprintf(stderr, "kyrenctl: move refused: %s\n", r.plan.refusal.c_str());
            else
                std::fprintf(stderr, "kyrenctl: move refused\n");
            return kExitUsage;
        }
        // This line is printed only when the job ended well but the move was not carried out.
        if (out.ok() && !r.carriedOut) fmt::print("Allowed; not carried out (--dry-run)\n");
        // The done lines are printed for any outcome that is not refused, including a failure
        // partway through.
        for (const auto& d : r.move.done) fmt::print("{}\n", d);
        return kExitOk;
    });
}

void setupCan(CLI::App& app, CliContext& ctx) {
    // The option values are bound to this shared object's fields, and the callbacks hold the
    // pointer, so the fields outlive parsing.
    auto a = std::make_shared<CanArgs>();
    auto* c = app.add_subcommand("can", "The modules on the controller's CAN bus");
    // A bare `can` with no subcommand is a usage error.
    c->require_subcommand(1);

    auto* s = c->add_subcommand("scan", "List the modules on the CAN bus");
    s->add_flag("--json", a->json, "Print JSON instead of lines");
    s->footer(
        "Each line: number, CAN identifier (hexadecimal), panel, index, type, hardware version,\n"
        "circuit board, firmware, description, and CLASH when another module answers from the\n"
        "same identifier. An empty bus prints \"No module answered: the CAN bus list is empty\".\n"
        "Exit codes: 0 listed; 1 the link failed, or a reply was lost or damaged (what was listed is\n"
        "printed, stderr names the module).");
    s->callback([&ctx, a] { ctx.exitCode = runScan(ctx, *a); });

    auto* m = c->add_subcommand("move", "Give a module another panel and/or index number");
    m->add_option("--from", a->from, "The module's panel and index now, PANEL:INDEX")->required();
    m->add_option("--to", a->to, "The panel and index it is to have, PANEL:INDEX")->required();
    m->add_option("--type", a->type, "The module's type, when several modules sit at --from");
    m->add_flag("--dry-run", a->dryRun, "Print the verdict only");
    m->footer(
        "Scans the bus, prints the verdict on each change (panel first, then index) and carries the\n"
        "move out only when every verdict allows it: a clash with another module or the module's\n"
        "present number refuses it; an index 7 reserved for Norvix, or a Norvix keypad away from\n"
        "index 7, is a warning only.\n"
        "Exit codes: 0 moved (or allowed, with --dry-run); 1 the link failed or the module did not\n"
        "take the change; 2 bad options or the move was refused.");
    m->callback([&ctx, a] { ctx.exitCode = runMove(ctx, *a); });

    // The per-module commands (keys, touch, leds, beep, subtype) and those from `setupCanModules`
    // are attached to this same `can` command.
    setupCanModuleCommands(*c, ctx);
    setupCanModules(*c, ctx);
}

KR_CLI_COMMAND(setupCan);

}  // namespace

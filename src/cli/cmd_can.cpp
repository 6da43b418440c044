// `kyrenctl can`: the modules on the controller's CAN bus.
//
//   can scan [--json]                                   one line per module
//   can move --from P:I --to P:I [--type T] [--dry-run]  plan a new panel/index, carry it out if allowed
//
// Both log in, enter CAN pass-through, do their work with the toolkit-free operations of
// can/CanOps.h, leave pass-through and log out.
#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

#include "can/CanCatalogue.h"
#include "can/CanDeviceTable.h"
#include "can/CanOps.h"
#include "can/KrCAN.h"
#include "cli/Cli.h"
#include "cli/LinkSession.h"
#include "link/KrLink.h"

namespace {

using namespace kr;
using namespace kr::can;
using namespace kr::cli;

struct CanArgs {
    bool json = false;
    std::string from, to;
    std::optional<int> type;
    bool dryRun = false;
};

// The controller's texts hold CR LF; a terminal line ends with LF.
std::string lines(std::string s) {
    for (std::size_t at; (at = s.find("\r\n")) != std::string::npos;) s.replace(at, 2, "\n");
    return s;
}

bool parsePlace(const std::string& text, int& panel, int& index) {
    if (text.size() != 3 || text[1] != ':' || text[0] < '0' || text[0] > '7' || text[2] < '0' || text[2] > '7')
        return false;
    panel = text[0] - '0';
    index = text[2] - '0';
    return true;
}

CanWait cliWait() {
    CanWait w;
    w.cancelled = [] { return LinkSession::interrupted(); };
    return w;
}

CanModuleDescription describe(const TDeviceInfo& dv) {
    return describeModule({dv.cDVtype, dv.cDVhwVer, dv.cDVhwPCB, dv.cDVfwVer, dv.cDVfwRev});
}

void printList(TKrCAN& can, bool json) {
    const CanDeviceTable table = buildDeviceTable(can);
    if (json) {
        nlohmann::json modules = nlohmann::json::array();
        for (const CanTableRow& row : table.rows) {
            const TDeviceInfo& dv = can.DVitem(row.item);
            const CanModuleDescription d = describe(dv);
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
        fmt::print("{:<4} {:<7} {:<6} {:<6} {:<5} {:<4} {:<4} {:<7} {}{}\n", c[0], c[2], c[3], c[4],
                   can.DVitem(row.item).cDVtype, c[5], c[6], c[7], c[1], row.redId ? "  CLASH" : "");
    }
    if (table.conflictWarning) fmt::print("{}\n{}\n", kConflictWarningText, kConflictAdviceText);
}

// Logs in, enters pass-through, runs work, leaves pass-through and logs out.
int withCanBus(const CliContext& ctx, const std::function<int(TKrCAN&, TKrLink&, std::string& error)>& work) {
    int code = kExitOk;
    auto session = LinkSession::openLoggedIn(ctx.opts, {}, code);
    if (!session) return code;
    TKrLink& link = session->link();
    const CanWait wait = cliWait();
    const CanOutcome in = enterCanPass(link, wait);
    if (!in.ok) return session->fail(in.error);
    TKrCAN can;
    can.setKyRenLink(&link);
    std::string error;
    code = work(can, link, error);
    const CanOutcome out = leaveCanPass(link, wait);
    std::fflush(stdout);
    if (!error.empty()) return session->fail(error);
    if (!out.ok) return session->fail(out.error);
    const int end = session->logout();
    return code != kExitOk ? code : end;
}

int runScan(const CliContext& ctx, const CanArgs& a) {
    return withCanBus(ctx, [&](TKrCAN& can, TKrLink& link, std::string& error) {
        const CanScanResult r = scanCanBus(can, link, cliWait());
        for (const auto& w : r.warnings) std::fprintf(stderr, "kyrenctl: warning: %s\n", w.c_str());
        // What was listed is shown even when the scan failed, so the failure can be judged.
        printList(can, a.json);
        if (!r.ok) error = "CAN bus scan failed: " + r.error;
        return kExitOk;
    });
}

int runMove(const CliContext& ctx, const CanArgs& a) {
    int fp = 0, fi = 0, tp = 0, ti = 0;
    if (!parsePlace(a.from, fp, fi) || !parsePlace(a.to, tp, ti)) {
        std::fprintf(stderr, "kyrenctl: --from and --to take PANEL:INDEX, each 0 to 7 (e.g. 1:3)\n");
        return kExitUsage;
    }
    return withCanBus(ctx, [&](TKrCAN& can, TKrLink& link, std::string& error) {
        const CanScanResult scan = scanCanBus(can, link, cliWait());
        if (!scan.ok) {
            error = "CAN bus scan failed: " + scan.error;
            return kExitLinkFailed;
        }
        const CanMovePlan plan = planCanMove(can, fp, fi, tp, ti, a.type);
        if (plan.item < 0 || !plan.refusal.empty()) {
            std::fprintf(stderr, "kyrenctl: move refused: %s\n", plan.refusal.c_str());
            return kExitUsage;
        }
        fmt::print("Module: {}\n", canModuleName(can.DVitem(plan.item)));
        for (const CanMoveStep& s : plan.steps) {
            const TcanIDclashMsg& m = canIDclashMsg(s.verdict);
            fmt::print("{} {} -> {}: {}\n", s.kind == CanChangeKind::Panel ? "Panel" : "Index", s.from, s.to,
                       lines(m.sMessage));
        }
        if (!plan.allowed) {
            std::fflush(stdout);
            std::fprintf(stderr, "kyrenctl: move refused\n");
            return kExitUsage;
        }
        if (a.dryRun) {
            fmt::print("Allowed; not carried out (--dry-run)\n");
            return kExitOk;
        }
        const CanMoveResult r = carryOutCanMove(can, link, plan, cliWait());
        for (const auto& d : r.done) fmt::print("{}\n", d);
        if (!r.ok) error = lines(r.error);
        return kExitOk;
    });
}

void setupCan(CLI::App& app, CliContext& ctx) {
    auto a = std::make_shared<CanArgs>();
    auto* c = app.add_subcommand("can", "The modules on the controller's CAN bus");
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
}

KR_CLI_COMMAND(setupCan);

}  // namespace

// `kyrenctl netscan`: the GSM cells a SIM800-type module hears.
//
//   netscan --via pc-modem -p MODEMPORT            the PC's own SIM800 modem
//   netscan --via controller -p J1PORT -c PASSCODE the controller's GSM module (J1 pass-through)
//
// One line per cell: operator, MCC, MNC, receive level, cell, channel, LAC, BSIC (the cell
// and BSIC in hexadecimal), or --json. Exit 3 when no cell was heard.
#include <fmt/core.h>

#include <cstdio>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/Cli.h"
#include "cli/CliJobs.h"
#include "cli/LinkSession.h"
#include "shell/NetScanRun.h"

namespace {

using namespace kr;
using namespace kr::cli;

struct NetScanArgs {
    std::string via;
    bool json = false;
};

// Prints a JSON object with the cell list and the notKept count, or one line per cell. The notKept
// warning always goes to stderr, so stdout holds only the cells in both modes.
void print(const shell::NetScanResult& r, bool json) {
    if (json) {
        nlohmann::json cells = nlohmann::json::array();
        // The cell ID and BSIC are written as four upper-case hex digits, for example a cell ID of
        // 4660 becomes "1234". The other fields stay JSON numbers.
        for (const shell::TGSMnetScan& c : r.cells)
            cells.push_back({{"operator", c.sOperatorName},
                             {"mcc", c.nMobileCountryCode},
                             {"mnc", c.nMobileNetworkCode},
                             {"rxlev", c.nReceiveLevel},
                             {"cell", fmt::format("{:04X}", c.nCellID)},
                             {"arfcn", c.nAssignedRfChannel},
                             {"lac", c.nLocationAreaCode},
                             {"bsic", fmt::format("{:04X}", c.nBaseStationIdCode)}});
        fmt::print("{}\n", nlohmann::json{{"cells", cells}, {"not_kept", r.notKept}}.dump(2));
    } else {
        for (const shell::TGSMnetScan& c : r.cells) {
            // v holds the eight values in the order the format string prints them.
            const auto v = shell::netScanGridValues(c);
            fmt::print("{}  MCC {}  MNC {}  Rxlev {}  Cell {}  Arfcn {}  LAC {}  BSIC {}\n", v[0], v[1], v[2], v[3],
                       v[4], v[5], v[6], v[7]);
        }
    }
    if (r.notKept > 0) fmt::print(stderr, "kyrenctl: netscan: {} more cells heard than the 65 kept\n", r.notKept);
    // Flushing here puts the listing on stdout before the "no cell heard" message that may follow
    // on stderr.
    std::fflush(stdout);
}

// Works on a copy of the global options, so the method and phone forced for the PC-modem path do
// not change ctx.
int runNetScan(const CliContext& ctx, const NetScanArgs& a) {
    GlobalOptions opts = ctx.opts;
    shell::NetScanOutcome out;
    shell::JobOutcome job;
    if (a.via == "pc-modem") {
        // The PC-modem path accepts no method or "gsm" and nothing else, because it always sets
        // "gsm" itself.
        if (!opts.method.empty() && opts.method != "gsm") {
            fmt::print(stderr, "kyrenctl: netscan --via pc-modem uses the GSM modem on -p (no --method)\n");
            return kExitUsage;
        }
        opts.method = "gsm";
        // Fills the phone option only when it is empty, so a number the user gave is kept.
        if (opts.phone.empty()) opts.phone = "0";  // nothing is dialled
        int code = kExitOk;
        auto session = LinkSession::fromOptions(opts, {.terminal = false, .uninitialised = true, .onTerminalChar = {}}, code);
        if (!session) return code;
        LinkSession::installSignalHandlers();
        job = runCliJob(*session, shell::pcModemNetScanJob(out), nullptr);
    } else {
        if (!opts.method.empty() && opts.method != "j1") {
            fmt::print(stderr, "kyrenctl: netscan --via controller works over the J1 serial link only\n");
            return kExitUsage;
        }
        int code = kExitOk;
        auto session = LinkSession::openLoggedIn(opts, {}, code);
        if (!session) return code;
        job = runCliJob(*session, shell::moduleNetScanJob(out), "Scanning");
        // Logout runs whether or not the scan succeeded. Its exit code is returned only when the
        // job itself was fine; otherwise the job's failure is reported below.
        const int logout = session->logout();
        if (job.ok() && logout != kExitOk) return logout;
    }
    if (!job.ok() || !out.ok) {
        // The job's error is shown in preference to the scan's own error.
        fmt::print(stderr, "kyrenctl: netscan failed: {}\n", job.error.empty() ? out.error : job.error);
        return kExitLinkFailed;
    }
    print(out.result, a.json);
    // Whatever was heard is printed first, so JSON mode still prints an empty "cells" array before
    // exit 3.
    if (out.result.cells.empty()) {
        fmt::print(stderr, "kyrenctl: netscan: no cell heard\n");
        return kExitDifferent;
    }
    return kExitOk;
}

// The arguments sit in a shared_ptr so the callback, which runs after parsing, still owns them.
// ctx is captured by reference and must outlive the app.
void setupNetScan(CLI::App& app, CliContext& ctx) {
    auto a = std::make_shared<NetScanArgs>();
    auto* cmd = app.add_subcommand("netscan", "List the GSM cells a SIM800 module hears (operator, level, cell ...)");
    cmd->add_option("--via", a->via, "pc-modem: the PC's SIM800 modem on -p; controller: its GSM module over J1")
        ->required()
        ->check(CLI::IsMember({"pc-modem", "controller"}));
    cmd->add_flag("--json", a->json, "Print the cells as JSON");
    cmd->footer("Exit codes: 0 cells listed; 1 the link or the scan failed; 2 a usage error; 3 no cell heard.");
    cmd->callback([&ctx, a] { ctx.exitCode = runNetScan(ctx, *a); });
}

KR_CLI_COMMAND(setupNetScan);

}  // namespace

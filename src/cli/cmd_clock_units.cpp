// `kyrenctl clock-units FILE --method gsm -p MODEM`: sets the clock of every ticked GSM clock
// unit of a list, one data call each, and prints one result line per unit. The list and
// the run are the shell's (shell/ClockUnits.h).
#include <fmt/core.h>

#include <cstdio>
#include <memory>
#include <string>

#include "cli/Cli.h"
#include "cli/CliJobs.h"
#include "cli/LinkSession.h"
#include "shell/ClockUnits.h"
#include "shell/ConnMethod.h"

namespace {

using namespace kr;
using namespace kr::cli;

// Parsed options for one run; they live in a shared_ptr so that the callback, which runs after
// setup has returned, still reaches the values CLI11 filled in.
struct ClockUnitsArgs {
    std::string file;
    bool save = false;
};

// Loads and validates the list, counts the ticked units, sends every ticked unit through one GSM
// session, then optionally saves the list. The exit is kExitOk only when every ticked unit reports
// set. For example, with 3 ticked and 2 set, it prints "2 of 3 ticked units set" and returns
// kExitLinkFailed.
int runClockUnitsCommand(const CliContext& ctx, const ClockUnitsArgs& args) {
    shell::ClockUnitsRead list = shell::loadClockUnits(args.file);
    if (!list.ok) {
        fmt::print(stderr, "kyrenctl: clock-units: {}\n", list.error);
        return kExitUsage;
    }
    // The post-increment compares the old count, so each ticked row adds one but only the first
    // one stores its number. With Enable 0, 1, 1 this gives ticked 2 and firstNumber from the
    // second row.
    std::size_t ticked = 0;
    std::string firstNumber;
    for (const auto& row : list.rows)
        if (row.enable && ticked++ == 0) firstNumber = row.phone;
    // Nothing is ticked, so no link is opened and the run counts as a success, as the footer
    // promises.
    if (ticked == 0) {
        fmt::print(stderr, "kyrenctl: clock-units: {}: no unit is ticked (Enable 1)\n", args.file);
        return kExitOk;
    }

    // The numbers come from the list: the modem's options need none of their own.
    GlobalOptions opts = ctx.opts;
    // An empty method becomes gsm and any other method is refused before a session is opened.
    if (opts.method.empty()) opts.method = "gsm";
    if (opts.method != "gsm") {
        fmt::print(stderr, "kyrenctl: clock-units: clock units are reached through a GSM modem: --method gsm -p MODEM\n");
        return kExitUsage;
    }
    // When -p gave no number, the first ticked unit's number fills it, so the session opens with a
    // number taken from the list.
    if (opts.phone.empty()) opts.phone = firstNumber;
    int code = kExitOk;
    // No controller is logged in to, so no passcode is asked for.
    auto session = LinkSession::fromOptions(opts, {.terminal = false, .uninitialised = true}, code);
    if (!session) return code;
    LinkSession::installSignalHandlers();

    shell::ClockUnitRunRequest request;
    // Progress goes to stderr, so stdout holds only the one result line per unit that the footer
    // describes.
    request.onStart = [](const shell::ClockUnitOutcome& o, std::size_t nth, std::size_t count) {
        fmt::print(stderr, "kyrenctl: clock unit {}/{}: calling {}\n", nth, count, o.phone);
    };
    // Empty before or after readings print as "-". The flush makes each line appear as soon as its
    // unit is finished.
    request.onResult = [](const shell::ClockUnitOutcome& o) {
        if (o.set)
            fmt::print("{}: set (before {}, after {})\n", o.phone, o.before.empty() ? "-" : o.before,
                       o.after.empty() ? "-" : o.after);
        else
            fmt::print("{}: not set: {}\n", o.phone, o.error);
        std::fflush(stdout);
    };
    // The job fills `outcomes`; runCliJob's own result is not read, and success is judged only by
    // counting the units that were set.
    std::vector<shell::ClockUnitOutcome> outcomes;
    runCliJob(*session, shell::clockUnitsJob(list.rows, request, outcomes), nullptr);

    std::size_t set = 0;
    for (const auto& o : outcomes) set += o.set ? 1 : 0;
    // Saving runs after the calls whatever their results. A write error returns kExitLinkFailed
    // even when every unit was set.
    if (args.save) {
        if (const std::string why = shell::saveClockUnits(args.file, list.rows); !why.empty()) {
            fmt::print(stderr, "kyrenctl: clock-units: {}\n", why);
            return kExitLinkFailed;
        }
    }
    if (set == ticked) return kExitOk;
    fmt::print(stderr, "kyrenctl: clock-units: {} of {} ticked units set\n", set, ticked);
    return kExitLinkFailed;
}

void setupClockUnits(CLI::App& app, CliContext& ctx) {
    auto* cmd = app.add_subcommand("clock-units", "Set the clock of every ticked GSM clock unit of a list");
    auto args = std::make_shared<ClockUnitsArgs>();
    cmd->add_option("FILE", args->file, "The list of units (comma-separated, as the window's Vimcor Clock page saves it)")
        ->required();
    cmd->add_flag("--save", args->save,
                  "Write the readings back into FILE (a unit that was set is unticked, so a second run retries "
                  "only the units that failed)");
    cmd->footer(
        "Dials each ticked unit in turn with the GSM modem on -p (--method gsm is the default),\n"
        "logs in with its access pin, sets its clock to the PC's local time and hangs up.\n"
        "FILE has the heading line \"Enable,Phone Number,Access Pin,Before,After\", then one\n"
        "line per unit, Enable 1 (set it) or 0; up to 100 units.\n"
        "One line per ticked unit on stdout:\n"
        "  NUMBER: set (before dd/mm/yy hh:mm, after dd/mm/yy hh:mm)\n"
        "  NUMBER: not set: REASON\n"
        "Exit codes: 0 every ticked unit was set (or none is ticked); 1 a unit was not set;\n"
        "2 a usage error or a bad FILE (stderr names its line).");
    // ctx is captured by reference and args by shared pointer, so both still exist when CLI11 runs
    // the callback after parsing.
    cmd->callback([&ctx, args] { ctx.exitCode = runClockUnitsCommand(ctx, *args); });
}

KR_CLI_COMMAND(setupClockUnits);

}  // namespace

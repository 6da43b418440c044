// `kyrenctl set-clock [--time "YYYY-MM-DD HH:MM:SS"]`: sets the controller's clock (by
// default to the PC's local time), reads it back and prints it. The setting itself, and
// the date set again when midnight passes between the time and the date, is the shell's
// (shell/ClockSet.h).
#include <fmt/core.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "cli/Cli.h"
#include "cli/LinkSession.h"
#include "shell/ClockSet.h"

namespace {

using namespace kr;
using namespace kr::cli;

std::optional<info::DateTime> parseTime(const std::string& text) {
    info::DateTime t;
    char tail = 0;
    const int n = std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &t.year, &t.month, &t.day, &t.hour,
                              &t.minute, &t.second, &tail);
    if (n != 6 || text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
        text[16] != ':' || !t.validDate() || !t.validTime())
        return std::nullopt;
    return t;
}

int runSetClock(const CliContext& ctx, const std::string& timeText) {
    std::optional<info::DateTime> given;
    if (!timeText.empty() && !(given = parseTime(timeText))) {
        fmt::print(stderr, "kyrenctl: set-clock: --time \"{}\" is not a date and time \"YYYY-MM-DD HH:MM:SS\"\n",
                   timeText);
        return kExitUsage;
    }
    int code = kExitOk;
    // The firmware revision, which decides whether the seconds are set, is known once the
    // login's queries are answered.
    auto session = LinkSession::openLoggedIn(ctx.opts, {}, code);
    if (!session) return code;

    shell::ClockSetOutcome out;
    shell::JobRunner& runner = session->session().jobs();
    const shell::JobOutcome job =
        runner.run(shell::clockJob(given ? *given : info::DateTime::localNow(), out), jobEvents());
    if (job.end == shell::JobEnd::Refused) return session->fail("set-clock: " + job.error);
    // A link that ended has the engine's own reason.
    if (!out.ok && !session->linked()) return session->fail();
    if (out.time.empty() && out.date.empty() && !out.ok) return session->fail("set-clock: " + out.error);

    fmt::print("Time: {}\nDate: {}\n", out.time.empty() ? "-" : out.time, out.date.empty() ? "-" : out.date);
    std::fflush(stdout);
    if (out.dateSetAgain)
        fmt::print(stderr, "kyrenctl: set-clock: midnight passed between the time and the date; the date was set again\n");
    if (!out.ok) return session->fail("set-clock: " + out.error);
    return session->logout();
}

void setupSetClock(CLI::App& app, CliContext& ctx) {
    auto* cmd = app.add_subcommand("set-clock", "Set the controller's clock and print the time read back");
    auto timeText = std::make_shared<std::string>();
    cmd->add_option("--time", *timeText,
                    "Local date and time to set, \"YYYY-MM-DD HH:MM:SS\" (default: the PC's local time now)");
    cmd->footer(
        "Sets the time (with seconds from firmware revision 70 on, else hours and minutes) and the\n"
        "date, then prints what the controller reads back:\n"
        "  Time: hh:mm\n"
        "  Date: dd/mm/yyyy\n"
        "When midnight passes between the time and the date, the date is set again.\n"
        "Exit codes: 0 set and read back as set; 1 the link failed, or the controller reads back\n"
        "another time or date (stderr says which); 2 a usage error or a malformed --time.");
    cmd->callback([&ctx, timeText] { ctx.exitCode = runSetClock(ctx, *timeText); });
}

KR_CLI_COMMAND(setupSetClock);

}  // namespace

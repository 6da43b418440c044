// `kyrenctl set-clock [--time "YYYY-MM-DD HH:MM:SS"]`: sets the controller's clock (by
// default to the PC's local time), reads it back and prints it.
//
// Controllers from firmware revision 70 on take the seconds too; older ones take hours and
// minutes. The engine reads the time again after the date is set; the command compares
// that reading with what it set, because a controller that refuses an entry still answers
// with its prompt.
#include <fmt/core.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "cli/Cli.h"
#include "cli/LinkSession.h"
#include "link/InfoDecode.h"
#include "link/LinkInfo.h"

namespace {

using namespace kr;
using namespace kr::cli;

// From this firmware revision on, the time is set with seconds.
constexpr int kSecondsFromRevision = 70;
// How far (minutes) the time read back may run ahead of the time set.
constexpr int kReadBackSlackMinutes = 2;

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

// Whether the controller's "hh:mm" and "dd/mm/yyyy" are what was set (allowing for the
// minutes that pass while it is read back).
bool readBackMatches(const info::DateTime& set, const std::string& time, const std::string& date) {
    int h = 0, m = 0, d = 0, mo = 0, y = 0;
    char tail = 0;
    if (std::sscanf(time.c_str(), "%d:%d%c", &h, &m, &tail) != 2) return false;
    if (std::sscanf(date.c_str(), "%d/%d/%d%c", &d, &mo, &y, &tail) != 3) return false;
    if (d != set.day || mo != set.month || y != set.year) return false;
    const int ahead = ((h * 60 + m) - (set.hour * 60 + set.minute) + 1440) % 1440;
    return ahead <= kReadBackSlackMinutes;
}

int runSetClock(const CliContext& ctx, const std::string& timeText) {
    std::optional<info::DateTime> given;
    if (!timeText.empty() && !(given = parseTime(timeText))) {
        fmt::print(stderr, "kyrenctl: set-clock: --time \"{}\" is not a date and time \"YYYY-MM-DD HH:MM:SS\"\n",
                   timeText);
        return kExitUsage;
    }
    int code = kExitOk;
    // The firmware revision is known once the login's queries are answered.
    auto session = LinkSession::openLoggedIn(ctx.opts, {}, code);
    if (!session) return code;
    TKrLink& link = session->link();
    LinkInfoPart& part = linkInfo(link);

    const info::DateTime when = given ? *given : info::DateTime::localNow();
    part.setClockTime(when);
    part.setClockDate(when);
    const std::uint32_t datesSet = part.served(LINKMACH_PCMENUSETDATE);
    session->post(link.FirmRev() >= kSecondsFromRevision ? LINKCMND_SETTIME6 : LINKCMND_SETTIME);
    session->post(LINKCMND_SETDATE);
    // The date is set after the time; then the information (with the time) is read again.
    if (!session->waitFor([&] { return part.served(LINKMACH_PCMENUSETDATE) > datesSet; }, std::chrono::minutes(1)) ||
        !session->waitQueriesServed())
        return session->fail();

    const LinkInfoValues v = part.snapshot(link);
    fmt::print("Time: {}\nDate: {}\n", v.sTime.empty() ? "-" : v.sTime, v.sDate.empty() ? "-" : v.sDate);
    std::fflush(stdout);
    if (!readBackMatches(when, v.sTime, v.sDate)) {
        fmt::print(stderr,
                   "kyrenctl: set-clock: the controller did not take the new time: it reads {} {} after "
                   "{:04}-{:02}-{:02} {:02}:{:02}:{:02} was set\n",
                   v.sTime.empty() ? "no time" : v.sTime, v.sDate.empty() ? "no date" : v.sDate, when.year,
                   when.month, when.day, when.hour, when.minute, when.second);
        session->logout();
        return kExitLinkFailed;
    }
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
        "Exit codes: 0 set and read back as set; 1 the link failed, or the controller reads back\n"
        "another time or date (stderr says which); 2 a usage error or a malformed --time.");
    cmd->callback([&ctx, timeText] { ctx.exitCode = runSetClock(ctx, *timeText); });
}

KR_CLI_COMMAND(setupSetClock);

}  // namespace

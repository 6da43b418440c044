// `kyrenctl board ...`: one board on the production line, one dialogue at a time, so an
// engineer can drive a board by hand (the production run calls the same shell work).
//
//   board dfile | efile             run the D (voice chip) / E (memory) test image; no login
//   board login [--blank]           log in and report the blank board's self-test word
//   board init-serial SERIAL        give a blank board its serial number (memory initialisation)
//   board flash-serial [--blank]    the serial number held in flash
//   board dfsec1                    the DFSEC1 line
//   board model [--set N]           set the product model number and read it back
//   board time                      set the clock to the PC's time (seconds from revision 70)
//
// Exit codes: 0 done; 1 the board reported a failure, did not answer or the link failed
// (stderr says which); 2 bad usage.
#include <fmt/core.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cli/Cli.h"
#include "cli/CliJobs.h"
#include "cli/LinkSession.h"
#include "shell/Board.h"
#include "shell/ClockSet.h"
#include "shell/FlashRunner.h"
#include "shell/LinkControls.h"

namespace {

using namespace kr;
using namespace kr::cli;

std::string portText(LinkSession& s) {
    const std::string name = shell::LinkControls(s.session()).portName();
    return name.empty() ? std::string("the network link") : name;
}

// Runs a job over a logged-in session; prints the failure and returns its exit code, or
// kExitOk when the job went well (the session stays open).
int runJob(LinkSession& s, const shell::Job& job, const char* label) {
    const shell::JobOutcome out = runCliJob(s, job, label, label != nullptr);
    if (out.ok()) return kExitOk;
    if (out.end == shell::JobEnd::Refused) return s.fail(job.name + ": " + out.error);
    // A link that ended has the engine's own reason beside the job's.
    if (!s.linked()) return s.fail(job.name + ": " + out.error + " (" + s.session().engineFailure(false) + ")");
    return s.fail(job.name + ": " + out.error);
}

int runImage(const CliContext& ctx, shell::BoardImage image) {
    int code = kExitOk;
    LinkSessionOptions options;
    options.uninitialised = true;  // a test image takes no passcode
    auto s = LinkSession::fromOptions(ctx.opts, options, code);
    if (!s) return code;
    LinkSession::installSignalHandlers();
    const char* name = shell::boardImageName(image);
    const shell::BoardRunOutcome r = shell::runBoardImage(s->session(), image, cliJobEvents(name));
    if (!r.passed) {
        fmt::print(stderr, "kyrenctl: board: {} failed: {}\n", name, r.error);
        return kExitLinkFailed;
    }
    fmt::print("{} passed ({} announced, {} dots)\n", name, r.announced, r.dots);
    return kExitOk;
}

// Logs in (blank: with the access code), runs `work` on the session and logs out. `work`
// returns kExitOk after printing its result, or the code of a failure it has reported.
int loggedIn(const CliContext& ctx, bool blank, const std::function<int(LinkSession&)>& work) {
    int code = kExitOk;
    LinkSessionOptions options;
    options.uninitialised = blank;
    auto s = LinkSession::openLoggedIn(ctx.opts, options, code);
    if (!s) return code;
    if (const int c = work(*s); c != kExitOk) return c;
    std::fflush(stdout);
    return s->logout();  // after a board's restart the link has ended already: nothing to do
}

int runLogin(const CliContext& ctx, bool blank) {
    return loggedIn(ctx, blank, [blank](LinkSession& s) -> int {
        const shell::LinkControls controls(s.session());
        const int word = controls.diagnosticsWord();
        if (!blank)
            fmt::print("Logged in to the controller on {}; serial number {}\n", portText(s),
                       s.session().engine().validSerialNumber());
        else if (word < 0)
            fmt::print("Logged in to the blank board on {}; it reported no self-test word\n", portText(s));
        else
            fmt::print("Logged in to the blank board on {}; self-test word {} (0x{:X})\n", portText(s), word, word);
        return kExitOk;
    });
}

int runInitSerial(const CliContext& ctx, const std::string& serial) {
    if (std::string why; !shell::validBoardSerial(serial, why)) {
        fmt::print(stderr, "kyrenctl: board init-serial: {}\n", why);
        return kExitUsage;
    }
    return loggedIn(ctx, true, [&serial](LinkSession& s) -> int {
        shell::InitSerialOutcome out;
        if (const int c = runJob(s, shell::initSerialJob(serial, out), "Initialising memory"); c != kExitOk) return c;
        fmt::print("Serial number {} given; memory initialised ({} units); the board restarted\n", serial, out.width);
        return kExitOk;
    });
}

int runFlashSerial(const CliContext& ctx, bool blank) {
    return loggedIn(ctx, blank, [](LinkSession& s) -> int {
        std::string digits;
        if (const int c = runJob(s, shell::flashSerialJob(digits), nullptr); c != kExitOk) return c;
        fmt::print("Flash serial number: {}\n", digits);
        return kExitOk;
    });
}

int runDfsec1(const CliContext& ctx) {
    return loggedIn(ctx, false, [](LinkSession& s) -> int {
        std::string line;
        if (const int c = runJob(s, shell::dfsec1Job(line), nullptr); c != kExitOk) return c;
        fmt::print("{}\n", line);
        return kExitOk;
    });
}

int runModel(const CliContext& ctx, std::optional<int> set) {
    return loggedIn(ctx, false, [set](LinkSession& s) -> int {
        shell::ModelOutcome out;
        if (const int c = runJob(s, shell::modelJob(set, out), nullptr); c != kExitOk) return c;
        fmt::print("Model: {}\n", out.read);
        return kExitOk;
    });
}

// The firmware revision, which decides whether the seconds are set, comes with the login.
int runTime(const CliContext& ctx) {
    return loggedIn(ctx, false, [](LinkSession& s) -> int {
        shell::ClockSetOutcome out;
        if (const int c = runJob(s, shell::clockJob(info::DateTime::localNow(), out), nullptr); c != kExitOk) return c;
        fmt::print("Time: {}\nDate: {}\n", out.time, out.date);
        return kExitOk;
    });
}

void setupBoard(CLI::App& app, CliContext& ctx) {
    auto* b = app.add_subcommand("board", "One board on the production line, one dialogue at a time");
    b->require_subcommand(1);
    b->footer(
        "Exit codes: 0 done; 1 the board reported a failure, did not answer or the link failed\n"
        "(stderr says which); 2 bad usage.");

    b->add_subcommand("dfile", "Run the D test image (flashes the voice chip); no login")
        ->callback([&ctx] { ctx.exitCode = runImage(ctx, shell::BoardImage::D); });
    b->add_subcommand("efile", "Run the E test image (loads the memory); no login")
        ->callback([&ctx] { ctx.exitCode = runImage(ctx, shell::BoardImage::E); });

    auto loginBlank = std::make_shared<bool>(false);
    auto* login = b->add_subcommand("login", "Log in to the machine menu and say so (a blank board: its self-test word)");
    login->add_flag("--blank", *loginBlank, "The board is blank: log in with its access code");
    login->callback([&ctx, loginBlank] { ctx.exitCode = runLogin(ctx, *loginBlank); });

    auto serial = std::make_shared<std::string>();
    auto* init = b->add_subcommand("init-serial", "Give a blank board its serial number and initialise its memory");
    init->add_option("SERIAL", *serial, "The new serial number (1 to 12 digits)")->required();
    init->callback([&ctx, serial] { ctx.exitCode = runInitSerial(ctx, *serial); });

    auto flashBlank = std::make_shared<bool>(false);
    auto* flash = b->add_subcommand("flash-serial", "Print the serial number held in flash");
    flash->add_flag("--blank", *flashBlank, "The board is blank: log in with its access code");
    flash->callback([&ctx, flashBlank] { ctx.exitCode = runFlashSerial(ctx, *flashBlank); });

    b->add_subcommand("dfsec1", "Print the DFSEC1 line")->callback([&ctx] { ctx.exitCode = runDfsec1(ctx); });

    auto model = std::make_shared<int>(-1);
    auto* m = b->add_subcommand("model", "Set the product model number (--set) and read it back");
    m->add_option("--set", *model, "The model number to set")->check(CLI::Range(0, 999999));
    m->callback([&ctx, model, m] {
        ctx.exitCode = runModel(ctx, m->count("--set") > 0 ? std::optional<int>(*model) : std::nullopt);
    });

    b->add_subcommand("time", "Set the clock and date to the PC's and print what the controller reads back")
        ->callback([&ctx] { ctx.exitCode = runTime(ctx); });
}

KR_CLI_COMMAND(setupBoard);

}  // namespace

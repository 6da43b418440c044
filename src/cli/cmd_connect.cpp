// `kyrenctl connect`: logs in to the controller, says so on one line, and logs out.
#include <fmt/core.h>

#include "cli/Cli.h"
#include "cli/LinkSession.h"
#include "shell/LinkControls.h"

namespace {

using namespace kr::cli;

int runConnect(const CliContext& ctx, bool blank) {
    int code = kExitOk;
    LinkSessionOptions options;
    options.uninitialised = blank;
    // Waits for the login's information queries too, so the controller is not left
    // half-way through one when we leave.
    auto session = LinkSession::openLoggedIn(ctx.opts, options, code);
    if (!session) return code;
    // Network links have no port name; say how the controller was reached instead.
    const kr::shell::LinkControls controls(session->session());
    const std::string name = controls.portName();
    const std::string port = name.empty() ? std::string("the network link") : name;
    if (blank)
        fmt::print("Logged in to the uninitialised controller on {} (diagnostics word {})\n", port,
                   controls.diagnosticsWord());
    else
        fmt::print("Logged in to the controller on {}\n", port);
    std::fflush(stdout);
    return session->logout();
}

void setupConnect(CLI::App& app, CliContext& ctx) {
    auto* cmd = app.add_subcommand("connect", "Log in to the controller, say so, and log out again");
    auto blank = std::make_shared<bool>(false);
    cmd->add_flag("--blank", *blank,
                  "The controller is uninitialised (no serial number): log in with its access code, no passcode");
    cmd->footer(
        "Exit codes: 0 logged in and out; 1 the link or the controller failed (stderr says why);\n"
        "2 a usage error or bad input.");
    cmd->callback([&ctx, blank] { ctx.exitCode = runConnect(ctx, *blank); });
}

KR_CLI_COMMAND(setupConnect);

}  // namespace

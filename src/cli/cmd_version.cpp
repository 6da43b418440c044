// `kyrenctl version`: prints the program's version.
#include <fmt/core.h>

#include "cli/Cli.h"

namespace {

void setupVersion(CLI::App& app, kr::cli::CliContext&) {
    auto* cmd = app.add_subcommand("version", "Print the version of kyrenctl");
    cmd->callback([] { fmt::print("kyrenctl 0.1.0\n"); });
}

KR_CLI_COMMAND(setupVersion);

}  // namespace

// `kyrenctl version` and `kyrenctl --version`: print the program's version.
#include <fmt/core.h>

#include "cli/Cli.h"

namespace {

constexpr const char* kVersion = "kyrenctl 0.1.0";

void setupVersion(CLI::App& app, kr::cli::CliContext&) {
    app.set_version_flag("--version", kVersion, "Print the version of kyrenctl");
    auto* cmd = app.add_subcommand("version", "Print the version of kyrenctl");
    cmd->callback([] { fmt::print("{}\n", kVersion); });
}

KR_CLI_COMMAND(setupVersion);

}  // namespace

// `kyrenctl version` and `kyrenctl --version`: print the program's version.
#include <fmt/core.h>

#include "cli/Cli.h"

namespace {

#ifndef KR_VERSION
#define KR_VERSION "0.0.0"
#endif
// The project's version, given by the build.
constexpr const char* kVersion = "kyrenctl " KR_VERSION;

void setupVersion(CLI::App& app, kr::cli::CliContext&) {
    app.set_version_flag("--version", kVersion, "Print the version of kyrenctl");
    auto* cmd = app.add_subcommand("version", "Print the version of kyrenctl");
    cmd->callback([] { fmt::print("{}\n", kVersion); });
}

KR_CLI_COMMAND(setupVersion);

}  // namespace

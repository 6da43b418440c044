// `kyrenctl discover [--broadcast ADDR] [--port N]`: lists the serial-to-Ethernet adapters
// that answer the search broadcast, one "address:port        message" line each.
// Exit 0 when at least one answered, 3 when none did, 2 for a bad address or port, 1 when
// the search could not run.
#include <fmt/core.h>

#include "cli/Cli.h"
#include "shell/PlatformServices.h"

namespace {

void setupDiscover(CLI::App& app, kr::cli::CliContext& ctx) {
    auto opts = std::make_shared<kr::shell::AdapterSearchOptions>();
    auto* cmd = app.add_subcommand("discover", "List the serial-to-Ethernet adapters that answer a search");
    cmd->add_option("--broadcast", opts->broadcast, "Address the search goes to")->capture_default_str();
    cmd->add_option("--port", opts->port, "UDP port the adapters answer on")->capture_default_str();
    cmd->callback([opts, &ctx] {
        if (kr::shell::ipv4Decimal(opts->broadcast).empty() || opts->port <= 0 || opts->port > 65535) {
            fmt::print(stderr, "kyrenctl: discover: give an IPv4 address and a port of 1..65535\n");
            ctx.exitCode = kr::cli::kExitUsage;
            return;
        }
        kr::shell::AdapterFinds found;
        const std::vector<std::string> lines = kr::shell::searchAdapters(*opts, &found);
        for (const std::string& line : lines) fmt::print("{}\n", line);
        if (!lines.empty() && lines.front().rfind("ERR: ", 0) == 0)
            ctx.exitCode = kr::cli::kExitLinkFailed;
        else if (found.adapters().empty())
            ctx.exitCode = kr::cli::kExitDifferent;
    });
}

KR_CLI_COMMAND(setupDiscover);

}  // namespace

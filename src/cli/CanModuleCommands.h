#pragma once
// `kyrenctl can keys|touch|leds|beep|subtype`: the commands on one module of the CAN bus,
// added to the `can` command by cmd_can.cpp.
#include <CLI/CLI.hpp>

#include "cli/Cli.h"

namespace kr::cli {
void setupCanModuleCommands(CLI::App& can, CliContext& ctx);
}

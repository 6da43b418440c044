#pragma once
// Command-line options of kyren-sim for the relay modules, EE table and gate interrogator.
#include <CLI/CLI.hpp>

#include "PcRelayConfig.h"

namespace kr::sim {

void addRelayOptions(CLI::App& app, SimRelayConfig& relay);

}  // namespace kr::sim

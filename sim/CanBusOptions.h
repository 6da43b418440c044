#pragma once
// Command-line options of kyren-sim for the CAN bus behind the pass-through.
#include <CLI/CLI.hpp>

#include "CanBusConfig.h"

namespace kr::sim {

void addCanOptions(CLI::App& app, SimCanConfig& can);

}  // namespace kr::sim

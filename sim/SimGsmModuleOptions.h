#pragma once
// Command-line options of kyren-sim for the GSM module behind the pass-through.
#include <CLI/CLI.hpp>

#include "SimGsmModuleConfig.h"

namespace kr::sim {

void addGsmOptions(CLI::App& app, SimGsmConfig& gsm);

}  // namespace kr::sim

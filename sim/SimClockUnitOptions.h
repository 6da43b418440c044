#pragma once
// Command-line options of kyren-sim for the GSM clock units behind the modem's data calls.
#include <vector>

#include <CLI/CLI.hpp>

#include "SimClockUnit.h"

namespace kr::sim {

void addClockUnitOptions(CLI::App& app, std::vector<ClockUnitConfig>& units);

}  // namespace kr::sim

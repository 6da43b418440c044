#pragma once
// Command-line options of kyren-sim for the modem in front of the controller.
#include <CLI/CLI.hpp>

#include "SimModem.h"

namespace kr::sim {

void addModemOptions(CLI::App& app, SimModemConfig& modem);

}  // namespace kr::sim

#pragma once
// Command-line options of kyren-sim for the data sets it holds and the transfer faults.
#include <CLI/CLI.hpp>

#include "PcTransferConfig.h"

namespace kr::sim {

// Adds the options to `app`; they write into `transfer` when the command line is parsed.
void addTransferOptions(CLI::App& app, SimTransferConfig& transfer);

}  // namespace kr::sim

#pragma once
// Command-line options of kyren-sim for what the information commands report.
#include <CLI/CLI.hpp>

#include "PcInfoConfig.h"

namespace kr::sim {

// Adds the options to `app`; they write into `info` when the command line is parsed.
void addInfoOptions(CLI::App& app, SimInfoConfig& info);

}  // namespace kr::sim

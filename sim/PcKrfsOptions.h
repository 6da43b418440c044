#pragma once
// Command-line options of kyren-sim for the flash file system: the files it holds, its
// pacing and its faults.
#include <CLI/CLI.hpp>

#include <string>

#include "PcKrfsConfig.h"

namespace kr::sim {

class Controller;

// Adds the options to `app`; they write into `krfs` when the command line is parsed.
void addKrfsOptions(CLI::App& app, SimKrfsConfig& krfs);

// Loads the folder the configuration names into the controller's file system (nothing to
// do without one); false with a reason when it cannot be read.
bool preloadKrfs(Controller& controller, std::string& error);

}  // namespace kr::sim

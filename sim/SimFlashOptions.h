#pragma once
// Command-line options of kyren-sim for the flash memory: the images it holds, its pacing
// and its faults.
#include <CLI/CLI.hpp>

#include <string>

#include "SimFlashConfig.h"

namespace kr::sim {

class Controller;

// Adds the options to `app`; they write into `flash` when the command line is parsed.
void addFlashOptions(CLI::App& app, SimFlashConfig& flash);

// Writes the images the configuration names into the controller's memories; false with a
// reason when one cannot be read or does not fit.
bool preloadFlash(Controller& controller, std::string& error);

}  // namespace kr::sim

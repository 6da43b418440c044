#pragma once
// Command-line options of kyren-sim for the board on the production line.
#include <CLI/CLI.hpp>

#include <string>

#include "SimBoardConfig.h"

namespace kr::sim {

// Adds the options; `kindText` receives --board's word (parseBoardKind reads it).
void addBoardOptions(CLI::App& app, SimBoardConfig& board, std::string& kindText);

// Checks the options together once parsed; an empty text when they fit.
std::string checkBoardOptions(const SimBoardConfig& board);

}  // namespace kr::sim

#pragma once
// `kyrenctl manf report`: production figures from the stations' logs (cmd_manf_report.cpp).
#include "cli/Cli.h"

namespace kr::cli {

void addManfReport(CLI::App& manf, CliContext& ctx);

}  // namespace kr::cli

/*
 * Registers the relay-module and gate interrogator options on a CLI11 app, all five under one help
 * group. Each writes straight into the SimRelayConfig it is given when the command line is parsed.
 */
#include "PcRelayOptions.h"

namespace kr::sim {

void addRelayOptions(CLI::App& app, SimRelayConfig& r) {
    const std::string group = "Relay modules and gate interrogator";
    // The range keeps the reading period between 1 ms and 600000 ms (ten minutes).
    app.add_option("--gi-period-ms", r.giPeriodMs, "Milliseconds between two gate interrogator readings")
        ->capture_default_str()
        ->check(CLI::Range(1, 600000))
        ->group(group);
    app.add_option("--relay-silent-module", r.silentModule,
                   "PANEL:SLOT whose module readings are never answered")
        ->group(group);
    app.add_flag("--relay-malformed", r.malformedAnswers, "Module answers come without their code and \"P\"")
        ->group(group);
    // NonNegativeNumber refuses negative counts; 0 keeps the reading stream going for good.
    app.add_option("--gi-stop-after", r.giStopAfter,
                   "The gate interrogator's readings stop after this many (0: never)")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber)
        ->group(group);
    app.add_flag("--gi-garbage", r.giGarbage, "Garbage lines between the gate interrogator's readings")->group(group);
}

}  // namespace kr::sim

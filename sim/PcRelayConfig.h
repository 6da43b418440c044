#pragma once
// Knobs of the simulated controller's relay modules, EE table and gate interrogator.
#include <string>

namespace kr::sim {

struct SimRelayConfig {
    int giPeriodMs = 500;            // time between two gate interrogator readings
    // Faults.
    std::string silentModule;        // "PANEL:SLOT": reading this slot's module is never answered
    bool malformedAnswers = false;   // module answers come without their code and "P"
    bool giGarbage = false;          // garbage lines between the monitoring readings
    int giStopAfter = 0;             // the stream stops after this many readings (0: never)
};

}  // namespace kr::sim

// The controller's readiness checks of its GSM module, as typed at "PC[":
//   20   "YES" when the module is ready for the pass-through, "NO" while it is
//   not 21   "YES" when the controller can name its module ("16"), "NO" while
//   it cannot
// Firmware without a check answers with the prompt alone
// (SimReadiness::Unknown).
#include "Controller.h"
#include "PcCommands.h"
#include "SimGsmModule.h"

namespace kr::sim {

namespace {

std::string answer(SimReadiness configured, int notReadyAsks, int& asks) {
    ++asks;
    const SimReadiness r = asks <= notReadyAsks ? SimReadiness::No : configured;
    switch (r) {
        case SimReadiness::Yes: return "\r\nYES";
        case SimReadiness::No: return "\r\nNO";
        case SimReadiness::Unknown: break;
    }
    return {};
}

}  // namespace

void registerModuleReady(PcCommandTable& table) {
    table.addAnswer(20, [](Controller& c) {
        const SimGsmConfig& g = c.config().gsm;
        return answer(g.ready, g.notReadyAsks, c.state().gsm.readyAsks);
    });
    table.addAnswer(21, [](Controller& c) {
        const SimGsmConfig& g = c.config().gsm;
        return answer(g.infoReady, g.infoNotReadyAsks, c.state().gsm.infoReadyAsks);
    });
}

}  // namespace kr::sim

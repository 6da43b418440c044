/*
 * Builds an engine on the fake port's factory and the recording notifier, and lets a test drive it
 * tick by tick.
 */
#include "LinkBench.h"

namespace kr::test {

LinkBench::LinkBench(std::function<void(LinkRegistry&)> extraParts) {
    TKrLink::Options o;
    // Ports the engine opens share this port's state, so the test inspects them through port.
    o.portFactory = port.factory();
    o.notify = &notify;
    o.extraParts = std::move(extraParts);
    link = std::make_unique<TKrLink>(std::move(o));
    link->setPortName("/dev/ttyFAKE0");
}

void LinkBench::ticks(int n) {
    for (int i = 0; i < n; ++i) link->tick();
}

void LinkBench::openSerial() {
    link->openSerialPort(false, false);
    markPortOpen(*link);
}

}  // namespace kr::test

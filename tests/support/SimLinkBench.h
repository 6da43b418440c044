#pragma once
// An engine logged in and resting at the PC menu of an in-process simulated controller,
// ticked by hand: step() is one engine tick and 10 ms of the controller's clock.
#include <memory>

#include "link/KrLink.h"
#include "sim/Controller.h"
#include "sim/SimPort.h"
#include "support/BorrowedPort.h"
#include "support/EngineStates.h"

namespace kr::test {

struct SimLinkBench {
    explicit SimLinkBench(sim::SimConfig cfg) : ctl(std::move(cfg)), port(ctl) {
        TKrLink::Options o;
        o.portFactory = borrowing(port);
        link = std::make_unique<TKrLink>(std::move(o));
        link->setPortName("/dev/ttySIM");
        link->tick();
        link->openSerialPort(false, false);
        markPortOpen(*link);
        link->setNoKrTransferOn(true);
        restAtPcMenu(*link);
    }
    void step() {
        link->tick();
        port.advance(10);
    }

    sim::Controller ctl;
    sim::SimPort port;
    std::unique_ptr<TKrLink> link;
};

}  // namespace kr::test

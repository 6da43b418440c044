#pragma once
// The engine on a GSM modem link to the simulated modem, whose data calls reach simulated
// clock units (or the simulated controller for any other number), stepped tick by tick.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "link/KrLink.h"
#include "sim/Controller.h"
#include "sim/SimClockUnit.h"
#include "sim/SimLine.h"
#include "sim/SimModem.h"
#include "support/BorrowedPort.h"
#include "support/RecordingNotify.h"

namespace kr::test {

inline sim::SimModemConfig gsmModemConfig() {
    sim::SimModemConfig c;
    c.type = sim::SimModemConfig::Type::Sim7600;
    return c;
}

struct ClockUnitBench {
    explicit ClockUnitBench(sim::SimModemConfig mc, std::vector<sim::ClockUnitConfig> units)
        : ctl(sim::SimConfig{}), line(ctl), route(line, units), modem(route, mc), port(modem, [this] { return nowMs; }) {
        route.attach(modem);
        TKrLink::Options o;
        o.portFactory = borrowing(port);
        o.notify = &notify;
        link = std::make_unique<TKrLink>(std::move(o));
        link->setPortName("/dev/ttySIM0");
        link->setLinkType(2);
        ticks(1);
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) {
            nowMs += 10;
            link->tick();
        }
    }

    sim::Controller ctl;
    sim::ControllerLine line;
    sim::ClockUnitRoute route;
    sim::SimModem modem;
    std::int64_t nowMs = 0;
    sim::LinePort port;
    RecordingNotify notify;
    std::unique_ptr<TKrLink> link;
};

}  // namespace kr::test

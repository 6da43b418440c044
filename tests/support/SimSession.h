#pragma once
// The simulated controller driven byte by byte in a test: what it answers to the bytes
// sent, or to time passing.
#include <cstdint>
#include <string>
#include <utility>

#include "sim/Controller.h"
#include "sim/PcInfoConfig.h"

namespace kr::test {

struct SimSession {
    explicit SimSession(sim::SimConfig cfg) : c(std::move(cfg)) {}

    std::string send(const std::string& bytes) {
        c.feed(bytes);
        return c.readAll();
    }
    std::string after(std::int64_t ms) {
        c.advance(ms);
        return c.readAll();
    }
    // The controller's clock stands still at its configured start: the host clock it runs
    // on is frozen.
    void stillClock() {
        const std::int64_t base = *sim::parseCivilTime("2000-01-01 00:00:00");
        c.state().clock.setHostClock([base] { return base; });
        c.state().clock.set(*c.config().info.clockStart);
    }

    sim::Controller c;
};

}  // namespace kr::test

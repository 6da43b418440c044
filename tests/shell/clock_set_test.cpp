// Setting the controller's clock against the simulated controller in-process, tick by tick.
// The controller's clock runs on a host clock the test holds still and moves on only when
// the time entry has been taken, so midnight passes exactly between the time and the date.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "link/KrLink.h"
#include "shell/ClockSet.h"
#include "shell/Job.h"
#include "shell/LinkEngine.h"
#include "sim/Controller.h"
#include "sim/PcInfoConfig.h"
#include "sim/SimPort.h"
#include "support/BorrowedPort.h"
#include "support/EngineStates.h"

namespace kr::test {
namespace {

using shell::ClockReading;
using shell::ClockSetOutcome;
using shell::ClockSetRequest;

info::DateTime at(int y, int mo, int d, int h, int mi, int s) { return {y, mo, d, h, mi, s}; }

// An engine logged in at the simulated controller's PC menu.
struct ClockBench {
    explicit ClockBench(int firmwareRevision) : ctl(config(firmwareRevision)), port(ctl) {
        host = *sim::parseCivilTime("2020-01-01 12:00:00");
        port.withController([this](sim::Controller& c) { c.state().clock.setHostClock([this] { return host; }); });
        TKrLink::Options o;
        o.portFactory = borrowing(port);
        link = std::make_unique<TKrLink>(std::move(o));
        link->setPortName("/dev/ttySIM");
        link->setBaudRate(9);
        link->tick();
        link->openSerialPort(false, false);
        markPortOpen(*link);
        markFirmware(*link, 3, firmwareRevision);
        restAtPcMenu(*link);
    }
    static sim::SimConfig config(int firmwareRevision) {
        sim::SimConfig cfg;
        cfg.start = "pc";
        cfg.firmwareVersion = 3;
        cfg.firmwareRevision = firmwareRevision;
        return cfg;
    }
    // Sets the clock; the host clock jumps by `jump` seconds once the controller has taken
    // the time entry (its clock was set).
    ClockSetOutcome set(const info::DateTime& when, std::int64_t jump) {
        std::int64_t offsetBefore = 0;
        port.withController([&](sim::Controller& c) { offsetBefore = c.state().clock.offset(); });
        bool jumped = false;
        ClockSetRequest r;
        r.when = when;
        r.waitStep = [&] {
            link->tick();
            port.advance(10);
            port.withController([&](sim::Controller& c) {
                if (!jumped && c.state().clock.offset() != offsetBefore) {
                    jumped = true;
                    host += jump;
                }
            });
        };
        return shell::setClock(*link, r);
    }

    std::int64_t host = 0;
    sim::Controller ctl;
    sim::SimPort port;
    std::unique_ptr<TKrLink> link;
};

TEST(ClockSet, MidnightBetweenTimeAndDateIsMendedAtMonthAndYearEnds) {
    const struct {
        const char* name;
        int revision;
        info::DateTime when;
        std::int64_t jump;  // seconds the controller's clock moves on after the time entry
        bool ok, dateSetAgain;
        const char* time;
        const char* date;
    } cases[] = {
        {"plain", 120, at(2031, 5, 17, 10, 20, 30), 0, true, false, "10:20", "17/05/2031"},
        {"year end", 120, at(2031, 12, 31, 23, 59, 59), 2, true, true, "00:00", "01/01/2032"},
        {"leap day", 120, at(2032, 2, 29, 23, 59, 59), 2, true, true, "00:00", "01/03/2032"},
        {"february", 120, at(2031, 2, 28, 23, 59, 59), 2, true, true, "00:00", "01/03/2031"},
        {"30-day month", 120, at(2031, 4, 30, 23, 59, 58), 3, true, true, "00:00", "01/05/2031"},
        // Before revision 70 the seconds are not set: 23:59 runs a whole minute.
        {"minutes only", 69, at(2031, 12, 31, 23, 59, 40), 61, true, true, "00:00", "01/01/2032"},
        // An hour lost is no midnight crossing: the reading still differs.
        {"an hour off", 120, at(2031, 12, 31, 23, 59, 59), 3600, false, false, "00:59", "31/12/2031"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClockBench b(c.revision);
        const ClockSetOutcome out = b.set(c.when, c.jump);
        EXPECT_EQ(out.ok, c.ok) << out.error;
        EXPECT_EQ(out.dateSetAgain, c.dateSetAgain);
        EXPECT_EQ(out.time, c.time);
        EXPECT_EQ(out.date, c.date);
        EXPECT_EQ(out.error.empty(), c.ok) << out.error;
        EXPECT_EQ(b.link->state(), LSTATE_PCMENUIDLE);  // still logged in either way
    }
}

// The comparison is of one instant: date and time together.
TEST(ClockSet, ReadingIsJudgedAsOneInstant) {
    const info::DateTime yearEnd = at(2031, 12, 31, 23, 59, 59);
    const struct {
        info::DateTime set;
        const char* time;
        const char* date;
        ClockReading want;
    } cases[] = {
        {yearEnd, "23:59", "31/12/2031", ClockReading::AsSet},
        {yearEnd, "00:01", "01/01/2032", ClockReading::AsSet},
        {yearEnd, "00:00", "31/12/2031", ClockReading::DayBehind},  // was accepted by a date-only check
        {yearEnd, "00:02", "01/01/2032", ClockReading::Differs},    // beyond the slack
        {yearEnd, "23:58", "31/12/2031", ClockReading::Differs},    // behind
        {yearEnd, "23:59", "30/12/2031", ClockReading::Differs},    // a day behind, not past midnight
        {yearEnd, "00:00", "01/01/2031", ClockReading::Differs},
        {at(2032, 2, 29, 23, 59, 0), "00:00", "29/02/2032", ClockReading::DayBehind},
        {at(2031, 5, 17, 10, 20, 30), "10:20", "17/05/2031", ClockReading::AsSet},
        {at(2031, 5, 17, 10, 20, 30), "10:20", "", ClockReading::Differs},
        {at(2031, 5, 17, 10, 20, 30), "10:2x", "17/05/2031", ClockReading::Differs},
        {at(2031, 5, 17, 10, 20, 30), "10:20", "31/02/2031", ClockReading::Differs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.time) + " " + c.date);
        EXPECT_EQ(shell::judgeClockReading(c.set, c.time, c.date), c.want);
    }
}

TEST(ClockSet, LinkEndingOrCancelFailsWithTheReason) {
    {
        ClockBench b(120);
        ClockSetRequest r;
        r.when = at(2031, 5, 17, 10, 20, 30);
        r.waitStep = [&] { b.link->tick(); };
        r.cancelled = [] { return true; };
        const ClockSetOutcome out = shell::setClock(*b.link, r);
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.error, "cancelled");
    }
    {
        ClockBench b(120);
        ClockSetRequest r;
        r.when = at(2031, 5, 17, 10, 20, 30);
        r.waitStep = [&] { b.link->tick(); };
        b.link->setState(LSTATE_IDLE);
        const ClockSetOutcome out = shell::setClock(*b.link, r);
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.error, "the link ended while setting the date");
    }
}

// The clock setting as a job: done with the controller's reading, stopped at a wait by a
// cancel, refused by the front end's rule before anything is sent.
TEST(ClockSet, AsAJobEndsDoneCancelledOrRefused) {
    ClockBench b(120);
    shell::TKrLinkEngine engine(*b.link);
    shell::JobRunner runner(*b.link, engine, [&] {
        b.link->tick();
        b.port.advance(10);
    });
    ClockSetOutcome reading;
    shell::JobOutcome out = runner.run(shell::clockJob(at(2031, 5, 17, 10, 20, 30), reading));
    EXPECT_EQ(out.end, shell::JobEnd::Done) << out.error;
    EXPECT_EQ(reading.time, "10:20");
    EXPECT_EQ(reading.date, "17/05/2031");

    int looks = 0;
    shell::JobEvents events;
    events.cancelled = [&] { return ++looks > 20; };
    out = runner.run(shell::clockJob(at(2031, 6, 1, 8, 0, 0), reading), events);
    EXPECT_EQ(out.end, shell::JobEnd::Cancelled) << out.error;
    EXPECT_FALSE(reading.ok);
    EXPECT_FALSE(runner.running());

    runner.setGate([] { return std::string("A transfer is already running."); });
    reading = {};
    out = runner.run(shell::clockJob(at(2031, 6, 1, 8, 0, 0), reading));
    EXPECT_EQ(out.end, shell::JobEnd::Refused);
    EXPECT_EQ(out.error, "A transfer is already running.");
    EXPECT_TRUE(reading.time.empty());
}

}  // namespace
}  // namespace kr::test

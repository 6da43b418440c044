// The clock unit's dialogue tick by tick against the simulated modem and simulated clock
// units: what each unit ends with (set, or why not), the modem commands on the wire, and
// that every end leaves the call down and the port closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "link/KrLink.h"
#include "link/LinkClockUnit.h"
#include "link/LinkLogin.h"
#include "link/LinkModem.h"
#include "support/ClockUnitBench.h"

namespace kr::test {
namespace {

using sim::ClockUnitConfig;
using Fault = ClockUnitConfig::Fault;

struct UnitBench : ClockUnitBench {
    explicit UnitBench(sim::SimModemConfig mc, std::vector<ClockUnitConfig> units = {{"0700900001", "4321"}})
        : ClockUnitBench(mc, std::move(units)) {}
    // Sets one unit as the window and kyrenctl do; returns when the engine is idle again.
    ClockUnitResult setUnit(const std::string& number, const std::string& pin) {
        linkModem(*link).setPhoneNumber(number);
        linkLogin(*link).setPasscode(pin);
        linkClockUnit(*link).setDateTime(2024, 3, 5, 7, 3);
        link->AddLinkCommand(LINKCMND_SETVIMCORCLOCK);
        ticks(1);
        for (int i = 0; i < 60000 && !(link->state() == LSTATE_WAITIDLE && link->DataProgress() != LINKPROG_SETVIMCORCLOCKPOSTED);
             ++i)
            ticks(1);
        return linkClockUnit(*link).result();
    }
    int sentCount(const std::string& cmd) const {
        const auto& c = modem.commands();
        return static_cast<int>(std::count(c.begin(), c.end(), cmd));
    }
};

sim::SimModemConfig gsmModem() { return gsmModemConfig(); }

struct Case {
    const char* name;
    sim::SimModemConfig modem;
    ClockUnitConfig unit;
    std::string pinGiven;
    bool set;
    std::string failure;
    int athSent;  // the modem hang-up cycle's ATH commands
    // A modem that cannot be set up ends in IDLE before any call: no completion event.
    TLinkProg progress = LINKPROG_SETVIMCORCLOCKCOMPLETED;
    int dials = 1;
};

TEST(ClockUnitEngine, EachUnitEndsSetOrWithItsReasonAndTheCallDown) {
    sim::SimModemConfig ignoresAth = gsmModem();
    ignoresAth.ignoreHangup = true;
    sim::SimModemConfig mute = gsmModem();
    mute.mute = true;
    sim::SimModemConfig dropsCall = gsmModem();
    dropsCall.carrierLostAfter = 40;  // during the login
    const std::vector<Case> cases{
        {"set", gsmModem(), {"0700900001", "4321"}, "4321", true, "", 0},
        {"wrong pin", gsmModem(), {"0700900001", "4321"}, "1111", false, "ERR: no response to Access Pin", 1},
        {"silent unit", gsmModem(), {"0700900001", "4321", Fault::Silent}, "4321", false,
         "ERR: no login prompt received", 1},
        {"busy", gsmModem(), {"0700900001", "4321", Fault::Busy}, "4321", false, "ERR: busy line", 0},
        {"no answer", gsmModem(), {"0700900001", "4321", Fault::NoAnswer}, "4321", false, "ERR: unable to connect", 0},
        {"call dropped", dropsCall, {"0700900001", "4321"}, "4321", false, "ERR: connection lost", 0},
        // A modem deaf to ATH: a few rounds, then the port is closed (DTR drops the call).
        {"modem ignores ATH", ignoresAth, {"0700900001", "4321", Fault::Silent}, "4321", false,
         "ERR: no login prompt received", kClockUnitHangupRounds},
        {"mute modem", mute, {"0700900001", "4321"}, "4321", false, "ERR: no response to modem init", 0, LINKPROG_IDLE,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UnitBench b(c.modem, {c.unit});
        const ClockUnitResult r = b.setUnit(c.unit.number, c.pinGiven);
        EXPECT_EQ(r.set, c.set);
        EXPECT_EQ(r.failure, c.failure);
        EXPECT_EQ(b.link->DataProgress(), c.progress);
        EXPECT_EQ(b.sentCount("ATD" + c.unit.number), c.dials);
        EXPECT_EQ(b.sentCount("ATH"), c.athSent);
        EXPECT_FALSE(b.modem.callUp());
        EXPECT_FALSE(b.link->bPortOpen());
        EXPECT_EQ(b.route.unit(c.unit.number)->clockSets(), c.set ? 1 : 0);
    }
}

TEST(ClockUnitEngine, ReadsTheClockBeforeAndAfterAndTheUnitEndsTheCall) {
    UnitBench b(gsmModem());
    const ClockUnitResult r = b.setUnit("0700900001", "4321");
    ASSERT_TRUE(r.set);
    EXPECT_EQ(r.before, "01/01/20 00:00");
    EXPECT_EQ(r.after, "05/03/24 07:03");
    EXPECT_EQ(b.modem.commands(), (std::vector<std::string>{"AT&F", "AT+CBST=71,0,1", "ATD0700900001"}));
    EXPECT_TRUE(b.notify.logged("OK: vimcor hung up", 0));
    // The pin never reaches the connection log.
    for (const auto& line : b.notify.logLines()) EXPECT_EQ(line.find("4321"), std::string::npos) << line;
}

// An answer that comes after its step gave up must not restart the dialogue while the modem
// is being taken back to command mode: the unit never hears another command.
TEST(ClockUnitEngine, ALateAnswerDuringTheHangupIsIgnored) {
    UnitBench b(gsmModem(), {{"0700900001", "4321", Fault::Slow}});
    const ClockUnitResult r = b.setUnit("0700900001", "4321");
    EXPECT_FALSE(r.set);
    EXPECT_EQ(r.failure, "ERR: no response to Access Pin");
    EXPECT_EQ(b.route.unit("0700900001")->linesReceived(), (std::vector<std::string>{"P", "4321"}));
    EXPECT_EQ(b.sentCount("ATH"), 1);
    EXPECT_FALSE(b.modem.callUp());
}

TEST(ClockUnitEngine, APinIsTypedAsOneLine) {
    UnitBench b(gsmModem(), {{"0700900001", "4321"}});
    EXPECT_TRUE(b.setUnit("0700900001", "43\r21").set);
    EXPECT_EQ(b.route.unit("0700900001")->linesReceived()[1], "4321");
}

// The user's disconnect while a unit is being called ends the call too.
TEST(ClockUnitEngine, ADisconnectMidCallHangsUp) {
    UnitBench b(gsmModem(), {{"0700900001", "4321", Fault::Silent}});
    linkModem(*b.link).setPhoneNumber("0700900001");
    linkLogin(*b.link).setPasscode("4321");
    b.link->AddLinkCommand(LINKCMND_SETVIMCORCLOCK);
    for (int i = 0; i < 3000 && !b.modem.callUp(); ++i) b.ticks(1);
    ASSERT_TRUE(b.modem.callUp());
    b.ticks(100);
    b.link->AddLinkCommand(LINKCMND_DISCONNECT);
    for (int i = 0; i < 6000 && b.link->state() != LSTATE_WAITIDLE; ++i) b.ticks(1);
    EXPECT_EQ(b.link->state(), LSTATE_WAITIDLE);
    EXPECT_FALSE(b.modem.callUp());
    EXPECT_FALSE(b.link->bPortOpen());
    const ClockUnitResult r = linkClockUnit(*b.link).result();
    EXPECT_FALSE(r.set);
    EXPECT_EQ(r.failure, "ERR: the call ended before the clock was set");
    EXPECT_EQ(b.modem.commands().back(), "ATH");
}

TEST(ClockUnitEngine, SecondUnitOfAListIsSetOnTheSameEngine) {
    UnitBench b(gsmModem(), {{"0700900001", "4321"}, {"0700900002", "8765"}});
    EXPECT_TRUE(b.setUnit("0700900001", "4321").set);
    const ClockUnitResult second = b.setUnit("0700900002", "8765");
    EXPECT_TRUE(second.set);
    EXPECT_EQ(second.failure, "");
    EXPECT_EQ(b.route.unit("0700900002")->clockSets(), 1);
}

TEST(ClockUnitEngine, RefusedOffAGsmModemLinkWithAReason) {
    UnitBench b(gsmModem());
    b.link->setLinkType(0);
    const ClockUnitResult r = b.setUnit("0700900001", "4321");
    EXPECT_FALSE(r.set);
    EXPECT_EQ(r.failure, "ERR: a clock unit is reached only through a GSM modem");
    EXPECT_EQ(b.link->DataProgress(), LINKPROG_SETVIMCORCLOCKCOMPLETED);
    EXPECT_TRUE(b.modem.commands().empty());
}

TEST(ClockUnitEngine, TextBeforeAKey) {
    struct Row {
        const char* rx;
        const char* key;
        const char* want;  // nullptr: no text
    } rows[] = {
        {"12/03/24 10:15 enter time yyMMddhhmm  ", "enter time yyMMddhhmm", "12/03/24 10:15"},
        {"C\r\n05/03/24 07:03\r\nenter time yyMMddhhmm  ", "enter time yyMMddhhmm", "05/03/24 07:03"},
        {"2403050703\r\n05/03/24 07:03\r\n >", " >", "05/03/24 07:03"},
        {"x/03/24 10:15\r >", " >", "/03/24 10:15"},  // first "/" in the second place
        {"no slash here >", " >", "no slash her"},
        {"a >", " >", nullptr},  // the key in the first two places
        {"nothing", " >", nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.rx);
        const auto got = clockUnitTextBefore(r.rx, r.key);
        if (!r.want) {
            EXPECT_FALSE(got.has_value());
        } else {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(*got, r.want);
        }
    }
}

}  // namespace
}  // namespace kr::test

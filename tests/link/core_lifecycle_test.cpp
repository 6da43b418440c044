// IDLE's clean-up, the serial open states, the idle timeout and the lamp.
#include <gtest/gtest.h>

#include "support/LinkBench.h"

namespace kr::test {
namespace {

// One tick from IDLE sends each of the four clean-up notifications once and leaves the engine
// unlinked in WAITIDLE.
TEST(LinkIdle, FirstTickCleansUpAndSettlesInWaitIdle) {
    LinkBench b;
    b.ticks(1);
    EXPECT_EQ(b.link->state(), LSTATE_WAITIDLE);
    for (const char* n : {"loggedInControls", "transferControlsOff", "disconnected", "informationReset"})
        EXPECT_EQ(b.notify.count(n), 1) << n;
    EXPECT_FALSE(b.link->IsKrLinked());
}

// Completion and scan events pass through IDLE unchanged. A modem pass still posted becomes its
// error event, and the other events listed fall back to IDLE.
TEST(LinkIdle, WhichProgressEventsSurvive) {
    const std::pair<TLinkProg, TLinkProg> cases[] = {
        {LINKPROG_SETVIMCORCLOCKCOMPLETED, LINKPROG_SETVIMCORCLOCKCOMPLETED},
        {LINKPROG_GETNOSCOMPLETED, LINKPROG_GETNOSCOMPLETED},
        {LINKPROG_GETBVTMDMGSMNETSCANCOMPLETE, LINKPROG_GETBVTMDMGSMNETSCANCOMPLETE},
        {LINKPROG_GETSIM800GSMNETSCANCOMPLETE, LINKPROG_GETSIM800GSMNETSCANCOMPLETE},
        {LINKPROG_GETBVTMDMGSMNETSCANERROR, LINKPROG_GETBVTMDMGSMNETSCANERROR},
        {LINKPROG_MODEMPASSPOSTED, LINKPROG_MODEMPASSERROR},
        {LINKPROG_SENDCPCOMPLETE, LINKPROG_IDLE},
        {LINKPROG_GETCPPOSTED, LINKPROG_IDLE},
    };
    for (auto [before, after] : cases) {
        LinkBench b;
        b.link->setDataProgress(before);
        b.ticks(1);
        EXPECT_EQ(b.link->DataProgress(), after) << linkProgName(before);
    }
}

// Login, firmware, a pending machine command and a held state are all set up so IDLE's reset can
// be seen clearing each. It also drops DTR and closes the port once.
TEST(LinkIdle, ClosesThePortAndResets) {
    LinkBench b;
    b.ticks(1);
    b.openSerial();
    markLoggedIn(*b.link);
    markFirmware(*b.link, 1, -1);
    b.link->AddMachineCommand(LINKMACH_GETTIMEDATE);
    b.link->tKrLinkStateHeld = LSTATE_OPENPORT;
    b.link->setState(LSTATE_IDLE);
    b.ticks(1);
    EXPECT_EQ(b.port.closeCount(), 1);
    EXPECT_FALSE(b.port.dtr());
    EXPECT_FALSE(b.link->bPortOpen());
    EXPECT_EQ(b.notify.lastStatus(), "/dev/ttyFAKE0 closed");
    EXPECT_TRUE(b.notify.logged("/dev/ttyFAKE0 closed", 0));
    EXPECT_FALSE(b.link->FbKyRenLoggedIn.load());
    EXPECT_EQ(b.link->FirmVer(), -1);
    EXPECT_TRUE(b.link->pendingMachineCommands().empty());
    EXPECT_EQ(b.link->tKrLinkStateHeld, LSTATE_IDLE);
}

// Fifty ticks at rest neither clear the error lamp nor post a status. Only the next connect
// replaces it with CONNECTING.
TEST(LinkIdle, ErrorLampSurvivesUntilTheNextOpen) {
    LinkBench b;
    b.ticks(1);
    b.openSerial();
    b.link->setLampMode(LINKLAMPMODE_ERR);
    b.link->setState(LSTATE_IDLE);
    b.notify.clear();
    b.ticks(50);
    EXPECT_EQ(b.link->lampMode(), LINKLAMPMODE_ERR);
    EXPECT_EQ(b.notify.count("status"), 0) << "the error text stays on the status line";
    b.link->AddLinkCommand(LINKCMND_CONNECT);
    b.ticks(1);
    EXPECT_EQ(b.link->lampMode(), LINKLAMPMODE_CONNECTING);
}

// A stub for CHECKALREADYLOGGEDIN records that the open path reached it, without running the login
// check. The 30-second setting is 3000 ticks at 100 per second; the test expects one of them
// already counted off by the second tick.
TEST(LinkOpen, SuccessOnTheJ1Lead) {
    TLinkState reached = LSTATE_IDLE;
    LinkBench b([&reached](LinkRegistry& reg) {
        reg.addState(LSTATE_CHECKALREADYLOGGEDIN, [&reached](TKrLink& l) { reached = l.state(); });
    });
    b.link->setnIdleTimeout(30);
    b.ticks(1);
    b.link->AddLinkCommand(LINKCMND_CONNECT);
    b.ticks(2);
    EXPECT_EQ(reached, LSTATE_CHECKALREADYLOGGEDIN);
    EXPECT_TRUE(b.link->bPortOpen());
    EXPECT_EQ(b.port.lastSettings().device, "/dev/ttyFAKE0");
    EXPECT_FALSE(b.port.lastSettings().flow);
    EXPECT_TRUE(b.port.dtr());
    EXPECT_TRUE(b.notify.logged("/dev/ttyFAKE0 opened (no flow)", 0));
    EXPECT_EQ(b.notify.count("connecting"), 1);
    EXPECT_EQ(b.link->lampMode(), LINKLAMPMODE_CONNECTING);
    EXPECT_EQ(b.link->gnIdleTimeout, 3000 - 1);
    EXPECT_TRUE(b.link->IsKrLinked());
}

// A failed open logs both the device message and the port's own error text, lights the error lamp
// and returns to IDLE. The next tick settles in WAITIDLE but keeps the error on the status line.
TEST(LinkOpen, FailureReportsAndReturnsToIdle) {
    LinkBench b;
    b.port.setOpenError("device busy");
    b.ticks(1);
    b.notify.clear();
    b.link->AddLinkCommand(LINKCMND_CONNECT);
    b.ticks(1);
    EXPECT_EQ(b.link->state(), LSTATE_IDLE);
    EXPECT_EQ(b.link->lampMode(), LINKLAMPMODE_ERR);
    EXPECT_EQ(b.link->nManfResult(), 6);
    EXPECT_TRUE(b.notify.logged("ERR: Cannot open /dev/ttyFAKE0", 5));
    EXPECT_TRUE(b.notify.logged("ERR: device busy", 5));
    EXPECT_EQ(b.notify.lastStatus(), "ERR: Cannot open /dev/ttyFAKE0");
    EXPECT_EQ(b.notify.count("disconnected"), 1);
    b.ticks(1);
    EXPECT_EQ(b.link->state(), LSTATE_WAITIDLE);
    EXPECT_EQ(b.notify.lastStatus(), "ERR: Cannot open /dev/ttyFAKE0");
}

// ---- idle timeout --------------------------------------------------------------------

struct IdleTimeoutCase {
    const char* name;
    int seconds;
    TLinkState state;
    std::vector<TLinkCmnd> posted;
};

// One second is 100 ticks. After the settling tick and 99 more, nothing has been posted. The 400
// further ticks give time for both posts to be taken, one per tick.
TEST(LinkIdleTimeout, PostsOnceWhenTheCountdownReachesZero) {
    const IdleTimeoutCase cases[] = {
        {"disabled", 0, LSTATE_PCMENUIDLE, {}},
        {"logged in", 1, LSTATE_PCMENUIDLE, {LINKCMND_DISCONNECT}},
        {"CAN pass-through", 1, LSTATE_CANPASSTHROUGH, {LINKCMND_CANPASSOFF, LINKCMND_DISCONNECT}},
        {"entering CAN", 1, LSTATE_ENTERCANPASSTHROUGH, {LINKCMND_CANPASSOFF, LINKCMND_DISCONNECT}},
        {"not linked", 1, LSTATE_WAITIDLE, {}},
        {"debug", 1, LSTATE_DEBUG, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<TLinkCmnd, std::uint64_t>> seen;
        // Filled in after construction because the registry callback runs inside LinkBench's
        // constructor, before b.link exists.
        TKrLink* engine = nullptr;
        LinkBench b([&](LinkRegistry& reg) {
            for (TLinkCmnd cmd : {LINKCMND_CANPASSOFF, LINKCMND_DISCONNECT})
                reg.addCommand(cmd, [&seen, &engine, cmd](TKrLink&, const std::string&) {
                    seen.emplace_back(cmd, engine->tickCount());
                });
            reg.addState(c.state, [](TKrLink&) {});
        });
        engine = b.link.get();
        b.ticks(1);
        b.link->setnIdleTimeout(c.seconds);
        // Restarts the countdown from the new setting, since the state is entered directly rather
        // than through a connect.
        b.link->reloadIdleTimeout();
        b.link->setState(c.state);
        b.ticks(99);
        EXPECT_TRUE(seen.empty());
        b.ticks(400);
        std::vector<TLinkCmnd> cmds;
        for (auto [cmd, when] : seen) cmds.push_back(cmd);
        EXPECT_EQ(cmds, c.posted);
        // Both are posted on tick 101 (1 settling tick + 100); one is taken per tick.
        if (!seen.empty()) {
            EXPECT_EQ(seen.front().second, 101u);
        }
        // Only the two CAN pass-through states post CANPASSOFF ahead of the disconnect and stop
        // the RFID read-phase timer.
        const bool can = std::string(c.name).find("CAN") != std::string::npos;
        EXPECT_EQ(b.notify.count("stopRfidReadPhaseTimer"), can ? 1 : 0);
    }
}

// The property is held internally in ticks, 100 per second, so 300 becomes 30000. A negative
// setting reads back as 0, which disables the timeout.
TEST(LinkIdleTimeout, PropertyIsInSeconds) {
    LinkBench b;
    b.link->setnIdleTimeout(300);
    EXPECT_EQ(b.link->FnIdleTimeout.load(), 30000);
    EXPECT_EQ(b.link->nIdleTimeout(), 300);
    b.link->setnIdleTimeout(-5);
    EXPECT_EQ(b.link->nIdleTimeout(), 0);
}

// ---- lamp ----------------------------------------------------------------------------

TEST(LinkLamp, DutyCyclePerMode) {
    struct Case {
        TLinkLampMode mode;
        int period, lit;
    };
    const Case cases[] = {
        {LINKLAMPMODE_OFF, 0, 0},          {LINKLAMPMODE_ERR, 50, 25},
        {LINKLAMPMODE_DIALING, 100, 25},   {LINKLAMPMODE_CONNECTING, 100, 50},
        {LINKLAMPMODE_SMSSEND, 100, 50},   {LINKLAMPMODE_DTMFSEND, 100, 50},
        {LINKLAMPMODE_LOGGEDIN, 80, 70},   {LINKLAMPMODE_TRANSFERRING, 80, 70},
        {LINKLAMPMODE_CANNPASSON, 80, 70}, {LINKLAMPMODE_TERMINAL, 80, 70},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(linkLampModeName(c.mode));
        LinkBench b;
        b.ticks(1);
        b.link->setLampMode(c.mode);
        // Three hundred ticks let the new mode's blink cycle take over before the 400 sampled
        // ticks, one lamp event each, are recorded.
        b.ticks(300);  // settle into the mode's rhythm
        b.notify.clear();
        b.ticks(400);
        std::string pattern;
        for (const auto& e : b.notify.events("lamp")) {
            EXPECT_EQ(e.a, c.mode);
            pattern += e.b ? '#' : '.';
        }
        ASSERT_EQ(pattern.size(), 400u);
        if (c.period == 0) {
            EXPECT_EQ(pattern.find('#'), std::string::npos);
            continue;
        }
        // One period, starting where a lit run begins: lit ticks, then dark ticks.
        const std::size_t start = pattern.find(".#") + 1;
        const std::string one = pattern.substr(start, c.period);
        EXPECT_EQ(one, std::string(c.lit, '#') + std::string(c.period - c.lit, '.'));
        EXPECT_EQ(pattern.substr(start + c.period, c.period), one);
    }
}

// A mode value outside the known set falls back to OFF within two ticks.
TEST(LinkLamp, UnknownModeTurnsOff) {
    LinkBench b;
    b.link->setLampMode(static_cast<TLinkLampMode>(42));
    b.ticks(2);
    EXPECT_EQ(b.link->lampMode(), LINKLAMPMODE_OFF);
}

}  // namespace
}  // namespace kr::test

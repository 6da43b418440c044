// Command ring, machine-query queue, dispatch, held slot and disconnect rules.
#include <gtest/gtest.h>

#include "support/LinkBench.h"

namespace kr::test {
namespace {

// A command whose row records what it was given, in place of KRFSDOWNLOADFILE's own.
constexpr TLinkCmnd kProbe = LINKCMND_KRFSDOWNLOADFILE;

// Bench whose registry gives kProbe a handler that appends each parameter it is handed to seen;
// the one tick in the constructor means posts made by a test are taken from the next tick on.
struct Probe : LinkBench {
    Probe()
        : LinkBench([this](LinkRegistry& reg) {
              reg.addCommand(kProbe, [this](TKrLink&, const std::string& p) { seen.push_back(p); });
          }) {
        ticks(1);
    }
    std::vector<std::string> seen;
};

TEST(LinkRings, OneCommandPerTick) {
    Probe b;
    // All three are posted before any tick, so the loop shows the ring hands out exactly one per
    // tick: after the first tick seen holds 1 entry, after the third 3, in posting order.
    for (int i = 0; i < 3; ++i) b.link->AddLinkCommandParamStr(kProbe, std::to_string(i));
    for (int taken = 1; taken <= 3; ++taken) {
        b.ticks(1);
        EXPECT_EQ(b.seen.size(), static_cast<std::size_t>(taken));
    }
    EXPECT_EQ(b.seen, (std::vector<std::string>{"0", "1", "2"}));
}

TEST(LinkRings, WrapKeepsOrderAndPlainPostsCarryNoStaleParameter) {
    Probe b;
    // 600 posts in batches wrap the 255-slot ring more than twice.
    int next = 0;
    // Draining each batch of 200 with 200 ticks before the next keeps the ring from filling; odd
    // posts carry no parameter, so a non-empty string at an odd index of seen would be a parameter
    // left over from an earlier lap.
    for (int batch = 0; batch < 3; ++batch) {
        for (int i = 0; i < 200; ++i, ++next) {
            if (next % 2)
                ASSERT_TRUE(b.link->AddLinkCommand(kProbe));
            else
                ASSERT_TRUE(b.link->AddLinkCommandParamStr(kProbe, std::to_string(next)));
        }
        b.ticks(200);
    }
    ASSERT_EQ(b.seen.size(), 600u);
    for (int i = 0; i < 600; ++i) EXPECT_EQ(b.seen[i], i % 2 ? "" : std::to_string(i)) << i;
}

TEST(LinkRings, FullRingRefusesAndReports) {
    Probe b;
    // Every slot is filled with a parameterised post and no tick runs, so the two posts after it
    // meet a full ring and both return false.
    for (int i = 0; i < LinkRing<int>::kCapacity; ++i)
        ASSERT_TRUE(b.link->AddLinkCommandParamStr(kProbe, std::to_string(i)));
    EXPECT_FALSE(b.link->AddLinkCommand(kProbe));
    EXPECT_FALSE(b.link->AddLinkCommandParamStr(kProbe, "lost"));
    b.ticks(1);
    // One tick later the two refusals come out as a single log line carrying their count, not one
    // line each.
    EXPECT_TRUE(b.notify.logged("ERR: command queue full, 2 posted commands refused", 5));
    // kCapacity more ticks drain the backlog one per tick; seen ends with exactly kCapacity
    // entries, the last being the last accepted post, so neither refused post got in.
    b.ticks(LinkRing<int>::kCapacity);
    ASSERT_EQ(b.seen.size(), static_cast<std::size_t>(LinkRing<int>::kCapacity));
    EXPECT_EQ(b.seen.back(), std::to_string(LinkRing<int>::kCapacity - 1));  // the backlog is intact

    // The machine-query and voice rings are checked against the same capacity constant, with no
    // ticks, so each fills to kCapacity and refuses the next post.
    for (int i = 0; i < LinkRing<int>::kCapacity; ++i) ASSERT_TRUE(b.link->AddMachineCommand(LINKMACH_GETTIMEDATE));
    EXPECT_FALSE(b.link->AddMachineCommand(LINKMACH_GETTIMEDATE));
    for (int i = 0; i < LinkRing<int>::kCapacity; ++i) ASSERT_TRUE(b.link->AddVoiceCommand(LINKVOICE_INCALL));
    EXPECT_FALSE(b.link->AddVoiceCommand(LINKVOICE_INCALL));
}

// Posting alone, with no tick, sets the progress event: queued commands raise their posted event
// and enter the ring, while the flash results set their event without being queued. DISCONNECT is
// queued but leaves the GETCPCOMPLETE set before it, and in every row the event stays pending
// until ClearDataProgress.
TEST(LinkRings, PostedProgressEvents) {
    struct Case {
        TLinkCmnd cmnd;
        TLinkProg progress;
        bool queued;
    };
    const Case cases[] = {
        {LINKCMND_SENDCALLPOINTS, LINKPROG_SENDCPPOSTED, true},
        {LINKCMND_GETDETAILEDLOG, LINKPROG_GETLOGPOSTED, true},
        {LINKCMND_WRITEEESTRINGBYLABELADDR, LINKPROG_EEOPERATIONPOSTED, true},
        {LINKCMND_ERASEFAILED, LINKPROG_FLASHERASEFAILED, false},
        {LINKCMND_DOWNLOADFAILED, LINKPROG_FLASHDOWNLOADFAILED, false},
        {LINKCMND_DISCONNECT, LINKPROG_GETCPCOMPLETE, true},  // leaves the pending event alone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(linkCmndName(c.cmnd));
        LinkBench b;
        b.link->setDataProgress(LINKPROG_GETCPCOMPLETE);
        b.link->AddLinkCommand(c.cmnd);
        EXPECT_EQ(b.link->DataProgress(), c.progress);
        EXPECT_EQ(b.link->pendingLinkCommands().size(), c.queued ? 1u : 0u);
        EXPECT_EQ(b.link->progressPending(), true);
        b.link->ClearDataProgress();
        EXPECT_FALSE(b.link->progressPending());
    }
}

// A logged-in engine at the PC menu with a pending event, after one command was taken.
struct TakenCommand : LinkBench {
    // The PCMENUIDLE handler does nothing, so the state only changes if the command changes it;
    // takeWritten empties what opening the port sent, so written() later shows only the command's
    // output, and three ticks let the command be taken and run.
    explicit TakenCommand(TLinkCmnd c)
        : LinkBench([](LinkRegistry& reg) { reg.addState(LSTATE_PCMENUIDLE, [](TKrLink&) {}); }) {
        ticks(1);
        openSerial();
        link->setState(LSTATE_PCMENUIDLE);
        link->setDataProgress(LINKPROG_GETCPCOMPLETE);
        port.takeWritten();
        link->AddLinkCommand(c);
        ticks(3);
    }
};

// A command whose work the engine does not carry is refused: logged, the pending event back
// to IDLE (what a caller waiting on it reads as refused). The EE commands only raise their
// posted event, and taking one changes nothing. Either way the link is left as it was.
TEST(LinkDispatch, CommandWithoutWorkLeavesTheLinkAsItWas) {
    struct Case {
        TLinkCmnd cmnd;
        TLinkProg progress;  // pending once it was taken
        bool refused;
    };
    std::vector<Case> cases;
    {
        // A throwaway default bench, closed in its own block, only serves to find commands with no
        // registry row; at most four of them become refused cases, and if every command has a row
        // none do.
        const LinkBench b;
        // The flash results (ERASENOTREQUIRED..DOWNLOADFAILED) only set the progress event
        // and are never queued, so they are no command to refuse.
        for (int c = 0; c < kLinkCmndCount && cases.size() < 4; ++c)
            if (!b.link->registry().command(static_cast<TLinkCmnd>(c)) &&
                (c < LINKCMND_ERASENOTREQUIRED || c > LINKCMND_DOWNLOADFAILED))
                cases.push_back({static_cast<TLinkCmnd>(c), LINKPROG_IDLE, true});
    }
    // Once every command has its part, only the EE commands below are left to check.
    for (TLinkCmnd c : {LINKCMND_EELABELTOADDR, LINKCMND_READINTEEBYLABELADDR, LINKCMND_WRITEINTEEBYLABELADDR,
                        LINKCMND_READEESTRINGBYLABELADDR, LINKCMND_WRITEEESTRINGBYLABELADDR})
        cases.push_back({c, LINKPROG_EEOPERATIONPOSTED, false});
    // Each case gets a fresh bench; the refusal line must be logged exactly for the refused cases,
    // and the EE cases must end on their posted event instead of IDLE.
    for (const Case& c : cases) {
        SCOPED_TRACE(linkCmndName(c.cmnd));
        TakenCommand b(c.cmnd);
        EXPECT_EQ(b.link->state(), LSTATE_PCMENUIDLE);
        EXPECT_EQ(b.port.closeCount(), 0);
        EXPECT_EQ(b.port.written(), "");  // no logout, nothing at all sent
        EXPECT_EQ(b.link->DataProgress(), c.progress);
        EXPECT_EQ(b.notify.logged(std::string("ERR: unsupported command ") + linkCmndName(c.cmnd), 5), c.refused);
    }
}

// CONNECT is taken first and dropped in PCMENUIDLE without touching the state or the DTMFOKPOSTED
// event, yet it still uses up its tick: ENABLETERMINALCLEAR, posted behind it, only sets
// bClearLogRequested on the second tick.
TEST(LinkDispatch, CommandNotAcceptedIsDroppedAndItsEventStays) {
    LinkBench b([](LinkRegistry& reg) { reg.addState(LSTATE_PCMENUIDLE, [](TKrLink&) {}); });
    b.ticks(1);
    b.link->setState(LSTATE_PCMENUIDLE);
    b.link->setDataProgress(LINKPROG_DTMFOKPOSTED);
    b.link->AddLinkCommand(LINKCMND_CONNECT);  // only when idle or held
    b.link->AddLinkCommand(LINKCMND_ENABLETERMINALCLEAR);
    b.ticks(1);
    EXPECT_EQ(b.link->state(), LSTATE_PCMENUIDLE);
    EXPECT_EQ(b.link->DataProgress(), LINKPROG_DTMFOKPOSTED);
    EXPECT_FALSE(b.link->bClearLogRequested);
    b.ticks(1);
    EXPECT_TRUE(b.link->bClearLogRequested);
}

TEST(LinkDispatch, LinkTypeOutsideRangeBecomesZero) {
    LinkBench b;
    // Valid link types run from 0 to 5; 6, -1 and 1000 all read back as 0.
    for (auto [in, out] : {std::pair{0, 0}, {5, 5}, {6, 0}, {-1, 0}, {1000, 0}}) {
        b.link->setLinkType(in);
        EXPECT_EQ(b.link->LinkType(), out) << in;
    }
}

TEST(LinkDispatch, ConnectByLinkType) {
    // Types 0 and 2 both open the serial port; 3, 4 and 5 each go to their own TCP/IP opening
    // state.
    for (auto [type, target] : {std::pair{0, LSTATE_OPENPORT}, {2, LSTATE_OPENPORT}, {3, LSTATE_OPENTCPIPSERVER},
                                {4, LSTATE_OPENTCPIPCLIENT}, {5, LSTATE_OPENTCPJOIP}}) {
        TLinkState reached = LSTATE_IDLE;
        // target is re-bound by an init-capture because C++17 lambdas cannot capture structured
        // bindings; the handler records the state it ran in, which proves CONNECT reached the
        // target within one tick.
        LinkBench b([&reached, target = target](LinkRegistry& reg) {
            reg.addState(target, [&reached](TKrLink& l) { reached = l.state(); });
        });
        b.link->setLinkType(type);
        b.ticks(1);
        b.link->AddLinkCommand(LINKCMND_CONNECT);
        b.ticks(1);
        EXPECT_EQ(reached, target) << type;
    }
}

// With the held slot at OKTOHOLDCOMMAND while the modem query runs, CONNECT is deferred instead of
// run: the state stays put and the slot records OPENPORT. resumeHeld then enters OPENPORT and
// resets the slot to IDLE.
TEST(LinkDispatch, HeldConnectionCommandResumes) {
    LinkBench b([](LinkRegistry& reg) { reg.addState(LSTATE_QUERYGSMMODEMTYPE, [](TKrLink&) {}); });
    b.ticks(1);
    b.link->tKrLinkStateHeld = LSTATE_OKTOHOLDCOMMAND;
    b.link->setState(LSTATE_QUERYGSMMODEMTYPE);
    b.link->AddLinkCommand(LINKCMND_CONNECT);
    b.ticks(1);
    EXPECT_EQ(b.link->state(), LSTATE_QUERYGSMMODEMTYPE);
    EXPECT_EQ(b.link->tKrLinkStateHeld, LSTATE_OPENPORT);
    EXPECT_TRUE(b.link->resumeHeld());
    EXPECT_EQ(b.link->state(), LSTATE_OPENPORT);
    EXPECT_TRUE(b.notify.logged("Command deferred whilst modem busy", 0));
    EXPECT_EQ(b.link->tKrLinkStateHeld, LSTATE_IDLE);
}

// ---- disconnect ----------------------------------------------------------------------

TEST(LinkDisconnect, DoesNothingWhenNothingIsConnected) {
    // From IDLE or WAITIDLE a disconnect ends in WAITIDLE without opening the port or lighting the
    // error lamp.
    for (TLinkState s : {LSTATE_IDLE, LSTATE_WAITIDLE}) {
        LinkBench b;
        b.ticks(1);
        b.link->setState(s);
        b.notify.clear();
        b.link->AddLinkCommand(LINKCMND_DISCONNECT);
        b.ticks(1);
        EXPECT_EQ(b.link->state(), LSTATE_WAITIDLE);
        EXPECT_EQ(b.port.openCount(), 0);
        EXPECT_NE(b.link->lampMode(), LINKLAMPMODE_ERR);
    }
}

TEST(LinkDisconnect, FirstApplicableRule) {
    struct Case {
        TLinkState from;
        TLinkProg progress;
        bool terminal;
        TLinkState to;
    };
    // The same state can lead to different targets: SETGSMDTMFPARAMS goes to IDLE, HANGUPDTMFMENU
    // or EXITDTMFMENU depending only on its progress event.
    const Case cases[] = {
        {LSTATE_DEBUG, LINKPROG_IDLE, false, LSTATE_ENDDEBUG},
        {LSTATE_SETDEBUG, LINKPROG_DTMFOKINIT, false, LSTATE_ENDDEBUG},
        {LSTATE_SETGSMDTMFPARAMS, LINKPROG_DTMFERRINIT, false, LSTATE_IDLE},
        {LSTATE_SETGSMDTMFPARAMS, LINKPROG_DTMFOKDIALLING, false, LSTATE_HANGUPDTMFMENU},
        {LSTATE_SETGSMDTMFPARAMS, LINKPROG_DTMFOKLOGGEDIN, false, LSTATE_EXITDTMFMENU},
        {LSTATE_OPENTCPIPSERVER, LINKPROG_IDLE, false, LSTATE_IDLE},
        {static_cast<TLinkState>(24), LINKPROG_IDLE, false, LSTATE_IDLE},
        {LSTATE_OPENHTTPTEST, LINKPROG_IDLE, false, LSTATE_CLOSEHTTPTEST},
        {LSTATE_CHECKALREADYLOGGEDIN, LINKPROG_IDLE, false, LSTATE_EXITMANUALMENU},
        {LSTATE_MANUALTERMINALIDLE, LINKPROG_IDLE, true, LSTATE_EXITMANUALMENU},
        {LSTATE_GETRESPONSE, LINKPROG_IDLE, false, LSTATE_EXITNOLOGIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(linkStateName(c.from));
        TLinkState reached = LSTATE_LAST;
        // Every state stays where the command put it, so the row's choice can be seen.
        LinkBench b([&reached](LinkRegistry& reg) {
            // Slots from 2 up record the state they run in, and reached starts at LSTATE_LAST,
            // which no row expects, so a handler that never ran fails the check; lower slots keep
            // the engine's own handlers.
            for (int s = 2; s < kLinkStateCount; ++s)
                reg.addState(static_cast<TLinkState>(s), [&reached](TKrLink& l) { reached = l.state(); });
        });
        b.ticks(1);
        b.link->setbTerminalManualMode(c.terminal);
        b.link->setState(c.from);
        b.link->setDataProgress(c.progress);
        b.link->AddLinkCommand(LINKCMND_DISCONNECT);
        b.ticks(1);
        // For rows ending in IDLE the engine's state is read instead, expected to have moved on to
        // WAITIDLE.
        EXPECT_EQ(c.to == LSTATE_IDLE ? b.link->state() : reached, c.to == LSTATE_IDLE ? LSTATE_WAITIDLE : c.to);
    }
}

TEST(LinkDisconnect, QueuedLogoutSurvivesALaterClear) {
    LinkBench b([](LinkRegistry& reg) {
        reg.addQueueCommand(kProbe, {LINKMACH_SETDATASEPARATOR, LINKMACH_GETCALLPOINTDATA});
    });
    b.ticks(1);
    markLoggedIn(*b.link);
    b.link->nKrLinkRespTmr = -1;
    b.link->setState(LSTATE_GETRESPONSE);  // logged in, serving a query
    b.link->AddMachineCommand(LINKMACH_GETTIMEDATE);
    b.link->AddLinkCommand(LINKCMND_DISCONNECT);
    b.link->AddLinkCommand(kProbe);
    // The two ticks take DISCONNECT and then kProbe: the disconnect drops the one waiting query,
    // logging the count, and queues LOGOUT, and the queries kProbe's row adds go in behind LOGOUT
    // without removing it.
    b.ticks(2);
    EXPECT_EQ(b.link->pendingMachineCommands(),
              (std::vector<TLinkMach>{LINKMACH_LOGOUT, LINKMACH_SETDATASEPARATOR, LINKMACH_GETCALLPOINTDATA}));
    EXPECT_TRUE(b.notify.logged("OK: 1 queued queries dropped", 0));
}

// In PCMENUIDLE one query is served per tick; the unregistered RESERVED_104 in the middle serves
// nothing, so after three ticks only the two registered queries were served, in order, with
// tCurrentLinkMach naming each while its handler runs.
TEST(LinkMachineQueue, PcMenuIdleServesOneQueryPerTickAndSkipsUnknown) {
    std::vector<TLinkMach> served;
    LinkBench b([&served](LinkRegistry& reg) {
        reg.addMach(LINKMACH_GETACTIVETP, [&served](TKrLink& l) { served.push_back(l.tCurrentLinkMach); });
        reg.addMach(LINKMACH_GETINOUTTP, [&served](TKrLink& l) { served.push_back(l.tCurrentLinkMach); });
    });
    b.ticks(1);
    b.link->setState(LSTATE_PCMENUIDLE);
    // An unused slot stands for a query nothing registers.
    for (TLinkMach m : {LINKMACH_GETACTIVETP, LINKMACH_RESERVED_104, LINKMACH_GETINOUTTP})
        b.link->AddMachineCommand(m);
    b.ticks(1);
    EXPECT_EQ(served.size(), 1u);
    b.ticks(2);
    EXPECT_EQ(served, (std::vector<TLinkMach>{LINKMACH_GETACTIVETP, LINKMACH_GETINOUTTP}));
    EXPECT_EQ(b.link->lampMode(), LINKLAMPMODE_LOGGEDIN);
}

TEST(LinkMachineQueue, PeriodicQueriesWhileIdleInThePcMenu) {
    LinkBench b([](LinkRegistry& reg) {
        for (TLinkMach m : {LINKMACH_GETTIMEDATE, LINKMACH_GETACTIVETP, LINKMACH_GETINOUTTP})
            reg.addMach(m, [](TKrLink&) {});
    });
    b.ticks(1);
    b.link->setState(LSTATE_RETURNTOIDLE);
    b.ticks(3);  // RETURNTOIDLE, PCMENUIDLEMSG, PCMENUSETIDLE
    EXPECT_EQ(b.link->state(), LSTATE_PCMENUIDLE);
    EXPECT_EQ(b.notify.lastStatus(), "Connected");
    EXPECT_EQ(b.notify.count("transferControlsOn"), 1);
    // A check timer of 1 runs out on the next tick, which queues GETTIMEDATE and reloads the timer
    // to 1000.
    b.link->nKrLinkCheckTmr = 1;
    b.ticks(1);
    EXPECT_EQ(b.link->pendingMachineCommands(), std::vector<TLinkMach>{LINKMACH_GETTIMEDATE});
    EXPECT_EQ(b.link->nKrLinkCheckTmr, 1000);
    b.ticks(1);
    // The refresh timer likewise runs out on the next tick, reloading to 6000 and leaving eight
    // queries pending.
    b.link->nKrLinkRefreshTmr = 1;
    b.ticks(1);
    EXPECT_EQ(b.link->pendingMachineCommands().size(), 8u);
    EXPECT_EQ(b.link->nKrLinkRefreshTmr, 6000);
}

}  // namespace
}  // namespace kr::test

// The GSM module readiness checks of the PC menu, tick by tick: what goes out,
// which answer is taken (the prompt ends every answer, so "YES" and "NO" must
// win over it), the result left for the caller, and the time-out that gives the
// menu up.
#include <gtest/gtest.h>

#include <string>

#include "link/KrLink.h"
#include "link/LinkModuleReady.h"
#include "support/LinkBench.h"

namespace kr::test {
namespace {

struct ReadyBench : LinkBench {
    ReadyBench()
        : LinkBench([](LinkRegistry& reg) {
              reg.addState(LSTATE_EXITMAINMENU, [](TKrLink& l) { l.setState(LSTATE_WAITIDLE); });
          }) {
        link->tick();
        openSerial();
        restAtPcMenu(*link);
        port.takeWritten();
    }
    // Queues the check as a caller does and returns what went out.
    std::string ask(TLinkMach m) {
        link->setnManfResult(MANFRESULT_MODULEPENDING);
        link->AddMachineCommand(m);
        ticks(1);
        return port.takeWritten();
    }
};

TEST(ModuleReadyChecks, EachAnswerLeavesItsResultAndReturnsToTheMenu) {
    struct Case {
        TLinkMach mach;
        const char* sent;
        const char* answer;
        int result;
        const char* log;
    };
    const Case cases[] = {
        {LINKMACH_GETMODULEREADY, "20\r", "\r\nYES\r\nPC[", kModuleReadyYes, "OK: module is ready"},
        {LINKMACH_GETMODULEREADY, "20\r", "\r\nNO\r\nPC[", kModuleReadyNo, "OK: module is not ready"},
        {LINKMACH_GETMODULEREADY, "20\r", "\r\nPC[", kModuleReadyUnknown, "OK: module ready state unknown"},
        {LINKMACH_GETMODULEINFOREADY, "21\r", "\r\nYES\r\nPC[", kModuleInfoReadyYes, "OK: module info is ready"},
        {LINKMACH_GETMODULEINFOREADY, "21\r", "\r\nNO\r\nPC[", kModuleInfoReadyNo, "OK: module info is not ready"},
        {LINKMACH_GETMODULEINFOREADY, "21\r", "\r\nPC[", kModuleInfoReadyUnknown,
         "OK: module info ready state unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sent) + c.answer);
        ReadyBench b;
        EXPECT_EQ(b.ask(c.mach), c.sent);
        EXPECT_TRUE(b.notify.logged(
            c.mach == LINKMACH_GETMODULEREADY ? "OK: get module ready" : "OK: get module info ready", 0));
        b.ticks(3);
        EXPECT_EQ(b.link->nManfResult(), MANFRESULT_MODULEPENDING) << "nothing is taken before the answer";
        b.port.inject(c.answer);
        b.ticks(3);
        EXPECT_EQ(b.link->nManfResult(), c.result);
        EXPECT_TRUE(b.notify.logged(c.log, 0));
        EXPECT_EQ(b.link->state(), LSTATE_PCMENUIDLE);
    }
}

TEST(ModuleReadyChecks, NoAnswerInTenSecondsGivesTheMenuUp) {
    for (TLinkMach m : {LINKMACH_GETMODULEREADY, LINKMACH_GETMODULEINFOREADY}) {
        SCOPED_TRACE(linkMachName(m));
        ReadyBench b;
        b.ask(m);
        b.ticks(990);
        EXPECT_NE(b.link->state(), LSTATE_WAITIDLE);
        b.ticks(20);
        EXPECT_EQ(b.link->state(), LSTATE_WAITIDLE);
        EXPECT_EQ(b.link->nManfResult(), MANFRESULT_MODULEPENDING);
        EXPECT_TRUE(b.notify.logged(m == LINKMACH_GETMODULEREADY ? "ERR: no response to module ready check"
                                                                 : "ERR: no response to module info ready check",
                                    5));
    }
}

}  // namespace
}  // namespace kr::test

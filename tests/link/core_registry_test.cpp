// How parts plug into the engine: rows, exchanges as data, contexts, refusals.
#include <gtest/gtest.h>

#include <stdexcept>

#include "support/LinkBench.h"

namespace kr::test {
namespace {

struct ClockPart : LinkPartContext {
    std::string lastTime;
};

// A part as a later file would write it: a query whose set-up is one exchange row, a
// decoding state that reads the answer into the part's own context, and a command row.
void registerClockLikePart(LinkRegistry& reg) {
    reg.addContext<ClockPart>();
    reg.addMachExchange(LINKMACH_GETTIMEDATE, LinkExchange{"OK: requesting time",
                                                           "3\r",
                                                           {{"PC[", "OK: time received", LSTATE_LAST}},
                                                           1000,
                                                           LSTATE_EXITMAINMENU,
                                                           "ERR: no response to time request",
                                                           LSTATE_WAITRESPONSETIMEOUT});
    reg.addState(LSTATE_LAST, [](TKrLink& link) {
        const auto at = link.sKrLinkRxBuf.find("TIME: ");
        if (at != std::string::npos) link.part<ClockPart>().lastTime = link.sKrLinkRxBuf.substr(at + 6, 5);
        link.setState(LSTATE_PCMENUIDLE);
    });
    reg.addQueueCommand(LINKCMND_SETTIME, {LINKMACH_GETTIMEDATE}, false);
}

TEST(LinkRegistry, PartWrittenAsTables) {
    LinkBench b(registerClockLikePart);
    b.ticks(1);
    b.openSerial();
    b.port.takeWritten();
    b.link->setState(LSTATE_PCMENUIDLE);
    b.link->AddLinkCommand(LINKCMND_SETTIME);
    b.ticks(1);  // the row queues the query; PCMENUIDLE starts it in the same tick
    EXPECT_EQ(b.port.written(), "3\r");
    EXPECT_EQ(b.link->tCurrentLinkMach, LINKMACH_GETTIMEDATE);
    EXPECT_TRUE(b.notify.logged("OK: requesting time", 0));
    b.port.inject("TIME: 12:34\r\nPC[");
    b.ticks(2);
    EXPECT_EQ(b.link->part<ClockPart>().lastTime, "12:34");
    EXPECT_EQ(b.link->state(), LSTATE_PCMENUIDLE);
    EXPECT_EQ(b.link->gnIdleTimeout, 0) << "an engine-made query is not activity";
}

TEST(LinkRegistry, SecondRegistrationOfASlotIsRefused) {
    LinkRegistry reg;
    registerLinkParts(reg);
    EXPECT_THROW(reg.addState(LSTATE_IDLE, [](TKrLink&) {}), std::logic_error);
    EXPECT_THROW(reg.addCommand(LINKCMND_CONNECT, [](TKrLink&, const std::string&) {}), std::logic_error);
    reg.addMach(LINKMACH_RESERVED_105, [](TKrLink&) {});  // a slot nothing else registers
    EXPECT_THROW(reg.addMach(LINKMACH_RESERVED_105, [](TKrLink&) {}), std::logic_error);
}

TEST(LinkRegistry, MissingStateAndContextAreReported) {
    LinkBench b;
    b.ticks(1);
    b.link->setState(LSTATE_LAST);
    b.ticks(1);
    EXPECT_TRUE(b.notify.logged("ERR: internal error, state LSTATE_LAST is not available", 5));
    EXPECT_EQ(b.link->state(), LSTATE_IDLE);
    EXPECT_THROW(b.link->part<ClockPart>(), std::logic_error);
}

}  // namespace
}  // namespace kr::test

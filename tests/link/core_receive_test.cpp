// The text receive step: flow control, line handling, limits, typed characters.
#include <gtest/gtest.h>

#include "support/LinkBench.h"

namespace kr::test {
namespace {

// Serial port open, PCMENUIDLE with a do-nothing handler, output and log emptied, so a tick runs
// the receive step and each test sees only its own traffic.
struct RxBench : LinkBench {
    RxBench() : LinkBench([](LinkRegistry& reg) { reg.addState(LSTATE_PCMENUIDLE, [](TKrLink&) {}); }) {
        ticks(1);
        openSerial();
        link->setState(LSTATE_PCMENUIDLE);
        port.takeWritten();
        notify.clear();
    }
};

// Up to 512 waiting bytes pass with no flow control; at 513 or more the engine sends XOFF (0x13),
// drains the whole queue in the tick, then sends XON (0x11), logging both and leaving bKrLinkRxOFF
// clear.
TEST(LinkReceive, SoftwareFlowControl) {
    struct Case {
        std::size_t waiting;
        std::string wire;  // what the engine sends while draining
    };
    const Case cases[] = {
        {512, ""},
        {513, "\x13\x11"},   // held back at 513, released once the queue is drained
        {2000, "\x13\x11"},  // stays off while above the level, XON only once below it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.waiting);
        RxBench b;
        b.port.inject(std::string(c.waiting, 'x'));
        b.ticks(1);
        EXPECT_EQ(b.port.takeWritten(), c.wire);
        EXPECT_EQ(b.link->sKrLinkRxBuf.size(), c.waiting) << "the queue is drained in one tick";
        EXPECT_EQ(b.notify.logged("<XOFF>", 3), !c.wire.empty());
        EXPECT_EQ(b.notify.logged("<XON>", 3), !c.wire.empty());
        EXPECT_FALSE(b.link->bKrLinkRxOFF);
    }
}

TEST(LinkReceive, FlowControlOnlyOnTheSerialPort) {
    RxBench b;
    FakePort socket;
    socket.setOpen(true);
    markPortOpen(*b.link, false);
    // 600 bytes on a TCP client carrier exceed the serial level, yet nothing is written back;
    // detaching at the end leaves the link no pointer to socket, which is destroyed before the
    // bench.
    b.link->attachCarrier(LinkCarrier::TcpClient, &socket);
    socket.inject(std::string(600, 'y'));
    b.ticks(1);
    EXPECT_EQ(b.link->sKrLinkRxBuf.size(), 600u);
    EXPECT_EQ(socket.written(), "");
    b.link->attachCarrier(LinkCarrier::TcpClient, nullptr);
}

TEST(LinkReceive, LinesAreLoggedLinefeedsDroppedAndTextKept) {
    RxBench b;
    // CR ends a line, which is logged; the LF is dropped from the buffer and the unterminated "[
    // ]" waits in sKrLinkLine.
    b.port.inject("MAIN MENU\r\n[ ]");
    b.ticks(1);
    EXPECT_EQ(b.link->sKrLinkRxBuf, "MAIN MENU\r[ ]");
    EXPECT_EQ(b.notify.logLines(1), std::vector<std::string>{"MAIN MENU"});
    EXPECT_EQ(b.link->sKrLinkLine, "[ ]");
}

TEST(LinkReceive, WindowsCodePageBecomesUtf8) {
    RxBench b;
    // Windows-1252 bytes: 0xE9 becomes é (C3 A9) and 0x80 becomes the euro sign (E2 82 AC).
    b.port.inject("caf\xE9 \x80\r");
    b.ticks(1);
    EXPECT_TRUE(b.notify.logged("caf\xC3\xA9 \xE2\x82\xAC", 1));
}

TEST(LinkReceive, BuffersAreBounded) {
    RxBench b;
    const std::size_t lineCap = TKrLink::kRxLineMax;
    // A line longer than kRxLineMax is logged once, cut to kRxLineMax characters.
    b.port.inject(std::string(lineCap + 1000, 'a') + "\r");
    b.ticks(1);
    ASSERT_EQ(b.notify.logLines(1).size(), 1u);
    EXPECT_EQ(b.notify.logLines(1)[0].size(), lineCap);

    b.link->sKrLinkRxBuf.clear();
    // The receive buffer holds at most kRxBufMax bytes and keeps the newest, so the trailing "PC["
    // survives.
    b.port.inject(std::string(TKrLink::kRxBufMax, 'b') + "PC[");
    b.ticks(1);
    EXPECT_LE(b.link->sKrLinkRxBuf.size(), TKrLink::kRxBufMax);
    EXPECT_EQ(b.link->sKrLinkRxBuf.substr(b.link->sKrLinkRxBuf.size() - 3), "PC[");
}

TEST(LinkReceive, LineHookCanLeaveTheRestQueued) {
    std::vector<std::string> seen;
    LinkBench b([&seen](LinkRegistry& reg) {
        reg.addState(LSTATE_PCMENUIDLE, [](TKrLink&) {});
        reg.addLineHook(LinkLinePoint::AfterLog, [&seen](TKrLink&, const std::string& line) {
            seen.push_back(line);
            // Returning true after "stop" ends line handling for this tick; "later" stays queued
            // and is handled on the next one.
            return line == "stop";
        });
    });
    b.ticks(1);
    b.openSerial();
    b.link->setState(LSTATE_PCMENUIDLE);
    b.port.inject("one\rstop\rlater\r");
    b.ticks(1);
    EXPECT_EQ(seen, (std::vector<std::string>{"one", "stop"}));
    b.ticks(1);
    EXPECT_EQ(seen.back(), "later");
}

TEST(LinkTyping, TypedCharactersGoOutOnTheNextTickAndCountAsActivity) {
    RxBench b;
    // The character is only queued: it is written on the next tick, which also reloads
    // gnIdleTimeout from 3 to 1000. CANPASSTHROUGH refuses serial keys, J1MODEMPASSTHROUGH accepts
    // module keys, PCMENUIDLE refuses them, and an unopened bench refuses all.
    b.link->setnIdleTimeout(10);
    b.link->gnIdleTimeout = 3;
    EXPECT_TRUE(b.link->SendSerialChar('8'));
    EXPECT_EQ(b.port.written(), "");
    b.ticks(1);
    EXPECT_EQ(b.port.written(), "8");
    EXPECT_EQ(b.link->gnIdleTimeout, 1000);

    b.link->setState(LSTATE_CANPASSTHROUGH);
    EXPECT_FALSE(b.link->SendSerialChar('9'));
    b.link->setState(LSTATE_J1MODEMPASSTHROUGH);
    EXPECT_TRUE(b.link->SendModuleChar('A')) << "GSM module pass-through accepts module keys";
    b.link->setState(LSTATE_PCMENUIDLE);
    EXPECT_FALSE(b.link->SendModuleChar('A'));

    LinkBench closed;
    EXPECT_FALSE(closed.link->SendSerialChar('1'));
}

TEST(LinkSend, SingleCharactersAreNotLoggedExceptFlowControl) {
    RxBench b;
    // A lone character such as ESC is sent but not logged; the four-character string is logged as
    // sent.
    b.link->sendText("\x1B", 1);
    b.link->sendText("991\r", 1);
    EXPECT_EQ(b.port.written(), "\x1B"
                                "991\r");
    EXPECT_EQ(b.notify.logLines(1), std::vector<std::string>{"991\r"});
}

TEST(LinkSend, RefusedBytesAreReported) {
    RxBench b;
    // A stalled port that takes 2 bytes leaves 2 of "abcd" unsent, reported with that count.
    b.port.setStalled(true);
    b.port.setTxCapacity(2);
    b.link->sendText("abcd", 1);
    EXPECT_TRUE(b.notify.logged("ERR: transmit queue full, 2 characters not sent", 5));
}

}  // namespace
}  // namespace kr::test

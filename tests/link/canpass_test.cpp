// CAN pass-through: frames on the wire both ways, the assembler's resynchronisation, the
// rings and their limits, entering and leaving, tick by tick against a fake port.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/CanFrame.h"
#include "link/KrLink.h"
#include "link/LinkCanPass.h"
#include "support/LinkBench.h"

namespace kr::test {
namespace {

std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s += static_cast<char>(c);
    return s;
}

std::string frame(std::uint32_t id, std::vector<std::uint8_t> data) {
    KYRENpassMsg m;
    m.ID = id;
    m.LEN = static_cast<std::uint8_t>(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) m.DATA[i] = data[i];
    return encodeCanFrame(m);
}

// Feeds the bytes; the IDs and first data bytes of the frames that came out whole.
std::vector<std::string> assemble(const std::string& wire, int* badCrc = nullptr) {
    CanFrameAssembler a;
    std::vector<std::string> out;
    for (char c : wire) {
        KYRENpassMsg m;
        switch (a.feed(static_cast<std::uint8_t>(c), m)) {
            case CanFrameAssembler::Result::Frame:
                out.push_back(fmt::format("{:03X}:{}:{:02X}", m.ID, m.LEN, m.DATA[0]));
                break;
            case CanFrameAssembler::Result::BadCrc:
                if (badCrc) ++*badCrc;
                break;
            default: break;
        }
    }
    return out;
}

TEST(CanFrame, WireBytes) {
    EXPECT_EQ(frame(0, {0x7F}), bytes({0x02, 0x00, 0x00, 0x01, 0x7F, 0xF8, 0xCA})) << "the exit frame";
    const std::string empty = frame(0x123, {});
    ASSERT_EQ(empty.size(), 6u) << "LEN 0: the check code covers the four header bytes";
    EXPECT_EQ(empty.substr(0, 4), bytes({0x02, 0x01, 0x23, 0x00}));
    EXPECT_EQ(frame(0x51234, {1}).substr(1, 2), bytes({0x12, 0x34})) << "only ID bits 15..0 travel";

    KYRENpassMsg m;
    m.ID = 0;
    m.LEN = 1;
    m.DATA[0] = 0x7F;
    encodeCanFrame(m);
    EXPECT_EQ(canFrameLogText(m, true), "CAN_Rx =   STX:02  ID:0000  LEN:01  DATA:7F  CRC:F8CA");
}

TEST(CanFrame, AssemblerCases) {
    const std::string good = frame(0x049, {0x80, 13, 1, 3, 1, 5, 0x10, 0x49});
    std::string badCrc = good;
    badCrc.back() = static_cast<char>(badCrc.back() ^ 0x01);
    std::string midStart = frame(0x049, {0x02, 0x02, 0x02});
    std::string lostByte = frame(0x000, {0x7F});
    lostByte.erase(4, 1);  // the data byte never arrived
    const std::string next = frame(0x0A1, {0x72});
    const std::string third = frame(0x0A2, {0x73});

    struct Case {
        const char* name;
        std::string wire;
        std::vector<std::string> frames;
        int bad;
    };
    const Case cases[] = {
        {"one frame", good, {"049:8:80"}, 0},
        {"bad check code dropped", badCrc + next, {"0A1:1:72"}, 1},
        {"junk before the start byte", "\x55\xAA\r\n" + good, {"049:8:80"}, 0},
        {"0x02 inside the data is data", midStart, {"049:3:02"}, 0},
        {"ID high byte above 0x0F restarts", bytes({0x02, 0x12, 0x34}) + good, {"049:8:80"}, 0},
        {"LEN above 8 restarts", bytes({0x02, 0x00, 0x01, 0x09}) + good, {"049:8:80"}, 0},
        // The frame short of a byte swallows the next frame's start byte: that frame is lost
        // with it, and the assembler is in step again from the frame after.
        {"resynchronises after a lost byte", lostByte + next + third, {"0A2:1:73"}, 1},
    };
    for (const Case& c : cases) {
        int bad = 0;
        EXPECT_EQ(assemble(c.wire, &bad), c.frames) << c.name;
        EXPECT_EQ(bad, c.bad) << c.name;
    }

    // Split across receive batches: the assembler keeps its place between calls.
    CanFrameAssembler a;
    KYRENpassMsg m;
    for (std::size_t i = 0; i + 1 < good.size(); ++i)
        EXPECT_EQ(a.feed(static_cast<std::uint8_t>(good[i]), m), CanFrameAssembler::Result::None);
    EXPECT_EQ(a.feed(static_cast<std::uint8_t>(good.back()), m), CanFrameAssembler::Result::Frame);
    EXPECT_EQ(m.DATA[1], 13);
}

// An engine logged in at the PC menu of a fake controller.
struct CanBench : LinkBench {
    CanBench() {
        link->tick();
        openSerial();
        link->setNoKrTransferOn(true);
        restAtPcMenu(*link);
    }
    void enter() {
        link->AddLinkCommand(LINKCMND_CANPASSON);
        ticks(3);
        port.inject("\r\nMAIN MENU\r\n1 Call points\r\n[ ]");
        ticks(3);
    }
};

TEST(CanPass, EnteringSendsTheMenuCodesAndFramesTravelBothWays) {
    CanBench b;
    EXPECT_FALSE(SendCANmessage(*b.link, 0, 1, {0x80})) << "not in pass-through yet";
    b.enter();
    ASSERT_EQ(b.link->state(), LSTATE_CANPASSTHROUGH);
    EXPECT_EQ(b.port.takeWritten(), "\r990\r14784\r");
    EXPECT_EQ(b.notify.lastStatus(), "Connected to CAN bus");
    EXPECT_TRUE(b.link->IsKrCanPass());

    // Two queued messages leave 30 ms apart, one frame per send.
    ASSERT_TRUE(SendCANmessage(*b.link, 0, 1, {0x80}));
    ASSERT_TRUE(SendCANmessage(*b.link, 0x1049, 1, {0x72, 9, 9}));
    b.ticks(1);
    EXPECT_EQ(b.port.takeWritten(), frame(0, {0x80}));
    b.ticks(2);
    EXPECT_EQ(b.port.takeWritten(), "");
    b.ticks(1);
    EXPECT_EQ(b.port.takeWritten(), frame(0x1049, {0x72})) << "bytes beyond LEN are not sent";
    EXPECT_EQ(canPassCounters(*b.link).onWire, 2u);
    EXPECT_TRUE(b.notify.logged("CAN_Tx =   STX:02  ID:0000  LEN:01  DATA:80  CRC:" +
                                    fmt::format("{:04X}", canFrameCrc([] {
                                                    KYRENpassMsg m;
                                                    m.LEN = 1;
                                                    m.DATA[0] = 0x80;
                                                    return m;
                                                }())),
                                4));

    // Received frames, one split across ticks, come out in order with their check codes.
    const std::string reply = frame(0x049, {0x80, 13, 1, 3, 1, 5, 0x10, 0x49});
    b.port.inject(reply.substr(0, 5));
    b.ticks(1);
    KYRENpassMsg m;
    EXPECT_FALSE(GetCANmessage(*b.link, m));
    b.port.inject(reply.substr(5) + frame(0x04A, {0x72, 0, 0, 0x20, 0x4A}));
    b.ticks(1);
    ASSERT_TRUE(GetCANmessage(*b.link, m));
    EXPECT_EQ(m.ID, 0x049u);
    EXPECT_EQ(m.LEN, 8);
    EXPECT_EQ(m.DATA[8], static_cast<std::uint8_t>(reply[12]));
    ASSERT_TRUE(GetCANmessage(*b.link, m));
    EXPECT_EQ(m.ID, 0x04Au);
    EXPECT_FALSE(GetCANmessage(*b.link, m));
}

TEST(CanPass, LeavingWritesTheExitFrameAtOnceAndLogsInAgain) {
    CanBench b;
    b.enter();
    b.port.takeWritten();
    // Queued but unsent messages and unread frames are discarded on the way out.
    ASSERT_TRUE(SendCANmessage(*b.link, 0x200, 1, {0x72}));
    ASSERT_TRUE(SendCANmessage(*b.link, 0x201, 1, {0x72}));
    b.ticks(1);
    b.port.takeWritten();
    b.port.inject(frame(0x049, {0x72}));
    b.link->AddLinkCommand(LINKCMND_CANPASSOFF);
    b.ticks(1);
    EXPECT_EQ(b.port.takeWritten(), bytes({0x02, 0x00, 0x00, 0x01, 0x7F, 0xF8, 0xCA}));
    KYRENpassMsg m;
    EXPECT_FALSE(GetCANmessage(*b.link, m)) << "reading works only in CANPASSTHROUGH";
    EXPECT_FALSE(SendCANmessage(*b.link, 0x200, 1, {0x72})) << "nothing more is queued once the exit is under way";
    b.ticks(5);
    EXPECT_EQ(b.port.takeWritten(), "") << "the discarded messages never go out";
    b.port.inject("\r\nMAIN MENU\r\n[ ]");
    b.ticks(3);
    EXPECT_EQ(b.port.takeWritten(), "60743\r") << "logging in to the PC menu again";
    EXPECT_TRUE(b.notify.logged("OK: returned to (main menu)", 0));
}

// Posted with outcomes: an entry is done once in pass-through (at once when already there);
// a leave posted while the entry is still under way is carried out as soon as it arrives.
TEST(CanPass, EntryOutcomeAndALeaveAskedDuringTheEntry) {
    CanBench b;
    const LinkCommandId on = b.link->postCommand(LINKCMND_CANPASSON);
    b.ticks(3);
    EXPECT_FALSE(b.link->takeOutcome(on));
    b.port.inject("\r\nMAIN MENU\r\n[ ]");
    b.ticks(3);
    auto o = b.link->takeOutcome(on);
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->done());
    const LinkCommandId again = b.link->postCommand(LINKCMND_CANPASSON);
    b.ticks(1);
    ASSERT_TRUE((o = b.link->takeOutcome(again)));
    EXPECT_TRUE(o->done());

    CanBench c;
    c.link->postCommand(LINKCMND_CANPASSON);
    c.ticks(3);
    const LinkCommandId off = c.link->postCommand(LINKCMND_CANPASSOFF);
    c.ticks(2);
    EXPECT_EQ(c.port.takeWritten(), "\r990\r");
    c.port.inject("\r\nMAIN MENU\r\n[ ]");
    c.ticks(3);
    EXPECT_EQ(c.port.takeWritten(), "14784\r" + bytes({0x02, 0x00, 0x00, 0x01, 0x7F, 0xF8, 0xCA}))
        << "in, and straight out again";
    EXPECT_FALSE(c.link->takeOutcome(off)) << "done only back at rest in the PC menu";
    c.port.inject("\r\nMAIN MENU\r\n[ ]");
    c.ticks(3);
    EXPECT_EQ(c.port.takeWritten(), "60743\r");
}

TEST(CanPass, LeavingWithoutAnswerEndsTheLink) {
    CanBench b;
    b.enter();
    b.link->AddLinkCommand(LINKCMND_CANPASSOFF);
    b.ticks(1005);
    EXPECT_TRUE(b.notify.logged("ERR: no response to CAN pass-through exit", 5));
    EXPECT_LE(b.link->state(), LSTATE_WAITIDLE);
}

TEST(CanPass, RingLimits) {
    CanBench b;
    b.enter();
    EXPECT_FALSE(SendCANmessage(*b.link, 0x10, 9, {})) << "a message longer than 8 bytes is refused";
    // The transmit ring holds 1022 messages when none is sent.
    b.port.setStalled(true);
    int taken = 0;
    while (taken < 2000 && SendCANmessage(*b.link, 0x10, 1, {1})) ++taken;
    EXPECT_EQ(taken, kCanRingFrames);

    // The receive ring keeps the first 1022 frames unread, drops the rest and says so once.
    std::string burst;
    for (int i = 0; i < kCanRingFrames + 8; ++i) burst += frame(0x100 + (i & 0xFF), {static_cast<std::uint8_t>(i & 0xFF)});
    b.port.inject(burst);
    b.ticks(1);
    const CanPassCounters c = canPassCounters(*b.link);
    EXPECT_EQ(c.received, static_cast<std::uint64_t>(kCanRingFrames));
    EXPECT_EQ(c.overruns, 8u);
    int errLines = 0;
    for (const auto& l : b.notify.logLines(5)) errLines += l.find("CAN receive queue full") != std::string::npos;
    EXPECT_EQ(errLines, 1);
    KYRENpassMsg m;
    for (int i = 0; i < kCanRingFrames; ++i) {
        ASSERT_TRUE(GetCANmessage(*b.link, m));
        ASSERT_EQ(m.DATA[0], i & 0xFF) << "frame " << i;
    }
    EXPECT_FALSE(GetCANmessage(*b.link, m));
}

TEST(CanPass, IdleTimeoutLeavesPassThroughBeforeDisconnecting) {
    CanBench b;
    b.link->setnIdleTimeout(1);
    b.link->reloadIdleTimeout();
    b.enter();
    // Frames keep the link alive.
    for (int i = 0; i < 15; ++i) {
        b.port.inject(frame(0x049, {0x72}));
        b.ticks(10);
    }
    EXPECT_EQ(b.link->state(), LSTATE_CANPASSTHROUGH);
    b.ticks(101);
    EXPECT_EQ(b.port.takeWritten().find(bytes({0x02, 0x00, 0x00, 0x01, 0x7F, 0xF8, 0xCA})) != std::string::npos, true);
}

}  // namespace
}  // namespace kr::test

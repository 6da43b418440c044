// Module operations (lights, audio router, relay board, RFID reader) against the simulated
// controller's bus, in-process and tick by tick: the capability table as golden rows, each
// chain with a late reply that is still taken and a lost one that ends it naming the module.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "can/CanAudio.h"
#include "can/CanLights.h"
#include "can/CanModule.h"
#include "can/CanOps.h"
#include "can/CanRelayBoard.h"
#include "can/CanRfid.h"
#include "can/KrCAN.h"
#include "link/KrLink.h"
#include "sim/CanPass.h"
#include "sim/Controller.h"
#include "sim/SimPort.h"
#include "support/BorrowedPort.h"
#include "support/EngineStates.h"

namespace kr::test {
namespace {

using namespace kr::can;

// One simulated module to put on the bus: type, hardware version, firmware revision, panel and
// index, in the order the bench passes them to the simulated bus.
struct Mod {
    std::uint8_t type, hw, fwRev;
    int panel, index;
};

// An engine in CAN pass-through at a simulated controller whose bus holds the given
// modules, scanned.
struct ModuleBench {
    // Modules are added to the simulated bus before the engine exists, so the scan at the end of
    // the constructor finds them. The steps then run in order: open the port, mark it open, rest
    // at the PC menu, enter CAN pass-through, and scan. The scan fills `can`, which is what
    // entry() and open() search. A failed pass-through or scan is recorded with EXPECT rather than
    // stopping the constructor.
    explicit ModuleBench(std::initializer_list<Mod> mods) : ctl(config()), port(ctl) {
        for (const Mod& m : mods) sim::canBus(ctl).add(m.type, m.hw, 1, 1, m.fwRev, m.panel, m.index);
        TKrLink::Options o;
        o.portFactory = borrowing(port);
        link = std::make_unique<TKrLink>(std::move(o));
        link->setPortName("/dev/ttySIM");
        link->tick();
        link->openSerialPort(false, false);
        markPortOpen(*link);
        link->setNoKrTransferOn(true);
        restAtPcMenu(*link);
        // Every wait inside the operations runs this step: it ticks the engine, then advances the
        // simulated port by 10. Module delays such as delayMs therefore elapse only as operations
        // keep waiting.
        wait.waitStep = [this] {
            link->tick();
            port.advance(10);
        };
        EXPECT_TRUE(enterCanPass(*link, wait).ok);
        const CanScanResult r = scanCanBus(can, *link, wait);
        EXPECT_TRUE(r.ok) << r.error;
    }
    // Zero default modules, so the bus holds only the modules a test passes in.
    static sim::SimConfig config() {
        sim::SimConfig cfg;
        cfg.start = "pc";
        cfg.can.modules = 0;
        return cfg;
    }
    // Returns the first scanned item of the type, so with two modules of one type it is always the
    // first in scan order. On a miss it records a non-fatal failure and returns the dummy item, so
    // the test goes on and fails on its own checks.
    const TDeviceInfo& entry(std::uint8_t type) const {
        for (int i = 0; i < can.nNumberOfDVitems(); ++i)
            if (can.DVitem(i).cDVtype == type) return can.DVitem(i);
        ADD_FAILURE() << "no module of type " << int(type);
        return can.DVdummyItem();
    }
    // Throws on a miss because there is no dummy simulated module it could return by reference.
    sim::CanModule& simModule(std::uint8_t type) {
        for (auto& m : sim::canBus(ctl).modules())
            if (m.type == type) return m;
        throw std::runtime_error("no such simulated module");
    }
    // Each channel shares the bench's link and wait step, so simulated time moves for all channels
    // together.
    CanModuleChannel open(std::uint8_t type) { return CanModuleChannel(*link, entry(type), wait); }

    // Declaration order matters here. Members are initialised in this order, so `port` is built on
    // an already constructed `ctl`. All members exist before the constructor body uses them
    // through the port factory and the scan.
    sim::Controller ctl;
    sim::SimPort port;
    std::unique_ptr<TKrLink> link;
    TKrCAN can;
    CanWait wait;
};

// Each row maps a hardware version to its expected capability mask. For example, `b({4, 7, 9})` is
// 16 + 128 + 512 = 0x290. Versions 0 and 54 are expected to have no capabilities.
TEST(CanModuleLights, BacklightCapsGoldenRows) {
    struct Row {
        int hw;
        std::uint32_t flags;
    };
    auto b = [](std::initializer_list<int> v) {
        std::uint32_t f = 0;
        for (int i : v) f |= 1u << i;
        return f;
    };
    const Row rows[] = {
        {0, 0},
        {1, b({2, 3, 4, 5, 6, 7, 8, 9, 10, 11})},
        {7, b({2, 3, 4, 6, 7, 9})},
        {9, b({2, 3, 4, 5, 6, 8, 10, 11})},
        {12, b({6, 8})},
        {15, b({12})},
        {29, b({4, 7, 9})},
        {36, b({16, 17, 18, 19, 20, 21, 22})},
        {38, b({2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13})},
        {42, b({5})},
        {45, b({2, 3, 4, 6, 10, 11})},
        {47, b({23})},
        {49, b({0, 1})},
        {51, b({2, 3, 4, 6, 7, 8, 9, 10, 11})},
        {53, b({13, 15})},
        {54, 0},
    };
    for (const Row& r : rows) EXPECT_EQ(BacklightCaps(r.hw), r.flags) << "version " << r.hw;

    // Read order: red, green, blue, top and bottom, call buttons, then each RGB key; a
    // channel in two groups once; displays on F3, the RFID ring on F5.
    auto order = [](std::uint8_t type, std::uint8_t hw) {
        // Only type and hardware version are set, so the channel list depends on those two fields
        // alone. Each channel is printed as "channel/Ffilter" with a trailing space.
        TDeviceInfo dv;
        dv.cDVtype = type;
        dv.cDVhwVer = hw;
        std::string s;
        for (const LightChannel& c : lightChannels(dv)) s += std::to_string(c.channel) + "/F" + std::to_string(c.filter) + " ";
        return s;
    };
    // Twenty channels, all on F2, with 4 read before 3 as the read-order rule says.
    EXPECT_EQ(order(13, 38), "0/F2 1/F2 2/F2 4/F2 3/F2 5/F2 6/F2 7/F2 8/F2 9/F2 10/F2 11/F2 12/F2 13/F2 14/F2 15/F2 16/F2 "
                             "17/F2 18/F2 19/F2 ");
    EXPECT_EQ(order(9, 42), "3/F3 ");
    // Version 36 yields seven channels; its mask above also has seven bits, 16 to 22.
    EXPECT_EQ(order(13, 36), "0/F2 1/F2 2/F2 8/F2 9/F2 10/F2 3/F2 ");
    const std::string ring = order(5, 15);
    // The first 18 characters are exactly three 6-character entries, "20/F5 " to "22/F5 ".
    EXPECT_EQ(ring.substr(0, 18), "20/F5 21/F5 22/F5 ");
    EXPECT_NE(ring.find("58/F5 "), std::string::npos);
    EXPECT_EQ(lightChannelName(23), "ring north-west 1 red");
    EXPECT_EQ(lightChannelName(19), "key row 5 col 2 blue");
}

// Worked trace with a starting level of 50. At time 0, 55 differs from 50 by only 5, so no preview
// is sent. At time 100, 61 differs by 11, so it is sent. The keep falls due 3000 after the last
// change: not at 3099, but at 3100. It is not due again at 9000. Next, 63 and then 64 are both
// within 10 of 61, so neither is sent as a preview. Their keep is due at 11000 + 3000 = 14000, not
// at 13500.
TEST(CanModuleLights, PreviewsAreThrottledAndEveryChangeIsKept) {
    LightKeepTimer t(50);
    EXPECT_EQ(t.change(55, 0), std::nullopt) << "within 10 of the last level sent";
    EXPECT_EQ(t.change(61, 100), 61);
    EXPECT_EQ(t.due(3099), std::nullopt);
    EXPECT_EQ(t.due(3100), 61);
    EXPECT_EQ(t.due(9000), std::nullopt) << "kept once";
    // A small adjustment after the keep write is kept too, 3 s after the last change.
    EXPECT_EQ(t.change(63, 10000), std::nullopt);
    EXPECT_EQ(t.change(64, 11000), std::nullopt);
    EXPECT_EQ(t.due(13500), std::nullopt);
    EXPECT_EQ(t.due(14000), 64);
}

// A keypad (type 13) and a display (type 9) on one bus. The results of reading and writing lights
// and contrast are checked against the simulated module's parts. Reading contrast from the keypad
// must fail as a lost reply.
TEST(CanModuleLights, ReadWriteAndContrastAgainstTheModule) {
    ModuleBench b({{13, 1, 5, 1, 0}, {9, 46, 0, 1, 1}});
    CanModuleChannel io = b.open(13);
    const auto lights = readLights(io);
    ASSERT_TRUE(lights) << io.error();
    ASSERT_EQ(lights->size(), 20u);
    EXPECT_EQ((*lights)[0].level, 128);

    ASSERT_TRUE(writeLight(io, (*lights)[0].ch, 90, false)) << io.error();
    ASSERT_TRUE(writeLight(io, (*lights)[5].ch, 150, true)) << io.error();  // an on/off channel
    const sim::CanModuleParts& p = b.simModule(13).parts;
    EXPECT_EQ(p.level[0], 90);
    EXPECT_EQ(p.previews[0], 1);
    EXPECT_EQ(p.keeps[0], 0);
    EXPECT_EQ(p.level[5], kLightOn) << "on/off channels are written 200";
    EXPECT_EQ(p.keeps[5], 1);

    CanModuleChannel disp = b.open(9);
    ASSERT_TRUE(hasContrast(disp.module()));
    ASSERT_TRUE(writeContrast(disp, 33, true)) << disp.error();
    EXPECT_EQ(readContrast(disp), 33);
    EXPECT_EQ(b.simModule(9).parts.contrastKeeps, 1);
    // The keypad has no contrast: its silence is a lost reply naming it.
    EXPECT_FALSE(readContrast(io));
    EXPECT_NE(io.error().find("no reply from module"), std::string::npos) << io.error();
    EXPECT_NE(io.error().find("display contrast"), std::string::npos);
}

// The module delay decides whether a reply counts. 1500 is still within the 2 s a reply is waited
// for. 2600 ends the whole chain of readLights.
TEST(CanModuleLights, LateReplyIsTakenLostReplyEndsTheChain) {
    ModuleBench b({{13, 1, 5, 1, 0}});
    b.simModule(13).delayMs = 1500;
    CanModuleChannel io = b.open(13);
    EXPECT_TRUE(readLight(io, lightChannels(io.module())[0])) << io.error();

    b.simModule(13).delayMs = 2600;  // past the 2 s a module has
    EXPECT_FALSE(readLights(io));
    // The error names channel 0, the first channel in the chain, so the chain stopped at its very
    // first lost reply.
    EXPECT_EQ(io.error(), "no reply from module " + canModuleName(io.module()) + " to the request for its channel 0 level");
    // The reply that comes late answers nothing pending: the next request takes its own.
    b.simModule(13).delayMs = 0;
    b.simModule(13).parts.level[1] = 77;
    // Level 77 comes back rather than the stale channel 0 reply, so the late frame was not matched
    // to this request.
    EXPECT_EQ(readLight(io, lightChannels(io.module())[1]), 77) << io.error();
}

TEST(CanModuleLights, RepliesOfAnotherModuleAreNotTaken) {
    // Two keypads; the second answers from its own identifier, which is not the open one.
    ModuleBench b({{13, 1, 5, 1, 0}, {13, 1, 5, 1, 1}});
    // The copy asks module 0 but listens on module 1's identifier. Module 1 is never asked, so
    // nothing arrives on the awaited identifier and the read ends as a lost reply.
    TDeviceInfo wrong = b.can.DVitem(0);
    wrong.lwDVsenderID = b.can.DVitem(1).lwDVsenderID;  // expects replies from module 1 ...
    CanModuleChannel io(*b.link, wrong, b.wait);        // ... but asks module 0
    EXPECT_FALSE(readLight(io, lightChannels(io.module())[0]));
    EXPECT_NE(io.error().find("no reply"), std::string::npos);
}

// Every simulated module ignores writes but still answers reads. Each write is read back, and the
// error shows the value that was read. For example, the keypad still holds 128 after 90 was
// written.
TEST(CanModuleWrites, AWriteTheModuleDidNotTakeIsAnError) {
    ModuleBench b({{13, 1, 5, 1, 0}, {7, 26, 0, 1, 2}, {15, 33, 7, 1, 3}, {5, 15, 0, 2, 0}});
    for (auto& m : sim::canBus(b.ctl).modules()) m.parts.ignoreWrites = true;
    CanModuleChannel keypad = b.open(13);
    EXPECT_FALSE(writeLight(keypad, lightChannels(keypad.module())[0], 90, true));
    EXPECT_EQ(keypad.error(), "module " + keypad.name() + " holds level 128 on channel 0 after level 90 was written");
    CanModuleChannel router = b.open(7);
    EXPECT_FALSE(setRoute(router, true));
    EXPECT_NE(router.error().find("did not switch its route switch on"), std::string::npos) << router.error();
    CanModuleChannel relays = b.open(15);
    // Reads still work under ignoreWrites, so the board record needed by the relay writes can be
    // built.
    auto board = readRelayBoard(relays);
    ASSERT_TRUE(board) << relays.error();
    // The arguments are slot 0, relay 0, pulse time 300. The error quotes the state the board
    // reports back, not the value that was requested.
    EXPECT_FALSE(setPulseTime(relays, *board, 0, 0, 300));
    EXPECT_NE(relays.error().find("shows pulse time 5 s without time override"), std::string::npos) << relays.error();
    EXPECT_FALSE(setLatchTime(relays, *board, 0, 0, 30));
    CanModuleChannel rfid = b.open(5);
    // The reader echoes nothing for a write it did not take: a lost answer.
    EXPECT_FALSE(writeRfidSampling(rfid, 3));
    EXPECT_NE(rfid.error().find("manual sampling"), std::string::npos) << rfid.error();
}

// Two routers, hardware 26 and 4. open(7) takes the first of type 7, and the assertion pins that
// this is the version 26 router.
TEST(CanModuleAudio, RouterSwitchesLevelsPotsAndTone) {
    ModuleBench b({{7, 26, 0, 1, 2}, {7, 4, 0, 1, 3}});
    CanModuleChannel io = b.open(7);
    ASSERT_EQ(io.module().cDVhwVer, 26);
    ASSERT_TRUE(isAudioRouter(io.module()));
    auto s = readAudio(io);
    ASSERT_TRUE(s) << io.error();
    EXPECT_FALSE(s->route);
    EXPECT_EQ(s->micLevel, 5);
    EXPECT_EQ(s->speakerPot, 600);
    EXPECT_EQ(s->micPot, 1200);
    EXPECT_EQ(potIndicator(*s->speakerPot), 5);
    // 600 maps to 5 and 1200 to 9. The message shows the indicator is not a plain division by 113.
    EXPECT_EQ(potIndicator(*s->micPot), 9) << "1200 / 113 would be 10";
    // After a pause of 10 the simulated router counts two pot operations done.
    ASSERT_TRUE(io.pause(10));
    EXPECT_EQ(b.simModule(7).parts.potsDone, 2);

    ASSERT_TRUE(setRoute(io, true)) << io.error();
    ASSERT_TRUE(setMicSwitch(io, false)) << io.error();
    ASSERT_TRUE(setMicLevel(io, 8)) << io.error();
    s = readAudio(io);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->route);
    EXPECT_EQ(s->mic, false);
    EXPECT_EQ(s->micLevel, 8);

    // The tone shows on the module only after a pause of 20. stopTone sets it back to 0.
    ASSERT_TRUE(playTone(io, 5, 6));
    ASSERT_TRUE(io.pause(20));
    EXPECT_EQ(b.simModule(7).parts.tone, 5);
    EXPECT_TRUE(stopTone(io)) << io.error();
    EXPECT_EQ(b.simModule(7).parts.tone, 0);
    EXPECT_STREQ(testToneName(27), "Button select beep");

    // Version 4 has no microphone: it is not asked, and setting it is refused unsent.
    const TDeviceInfo* v4 = nullptr;
    // The version 4 router is found by hardware version, since its position in the list follows
    // scan order.
    for (int i = 0; i < b.can.nNumberOfDVitems(); ++i)
        if (b.can.DVitem(i).cDVhwVer == 4) v4 = &b.can.DVitem(i);
    ASSERT_NE(v4, nullptr);
    CanModuleChannel io4(*b.link, *v4, b.wait);
    s = readAudio(io4);
    ASSERT_TRUE(s) << io4.error();
    EXPECT_FALSE(s->mic.has_value());
    EXPECT_FALSE(setMicSwitch(io4, true));
}

// A revision 6 board with six slots: slot 0 is dual, slot 1 is latching, slot 2 is empty. Slot
// indices passed in are 0-based and the messages count from 1. For example, index 16 is "slot 17",
// outside slots 1 to 6.
TEST(CanModuleRelays, ReadChainByRevisionWithDualAndLatchingSlots) {
    ModuleBench b({{15, 33, 6, 1, 3}});
    CanModuleChannel io = b.open(15);
    auto board = readRelayBoard(io);
    ASSERT_TRUE(board) << io.error();
    ASSERT_EQ(board->slotCount, 6);
    EXPECT_FALSE(board->latchTimes);
    EXPECT_STREQ(relaySlotTypeName(board->slotRecords[0].type), "Dual opto relay ");
    EXPECT_TRUE(board->slotRecords[0].relay[1].read) << "a dual slot reads relay B";
    EXPECT_FALSE(board->slotRecords[0].relay[0].latchTime) << "revision 6 reads no latch time";
    EXPECT_FALSE(board->slotRecords[1].relay[1].read);

    // Refusals: nothing is sent.
    const int before = b.ctl.state().can.framesIn;
    EXPECT_EQ(relayRefusal(*board, 1, 0, RelayAction::Operate, RelayOp::Pulse),
              "slot 2 is a latching relay: it cannot pulse");
    EXPECT_FALSE(operateRelay(io, *board, 1, 0, RelayOp::Toggle));
    EXPECT_FALSE(setLatchTime(io, *board, 0, 0, 10));
    EXPECT_EQ(io.error(), "the board's firmware (revision below 7) has no latch time");
    EXPECT_FALSE(operateRelay(io, *board, 2, 0, RelayOp::Latch));
    EXPECT_EQ(io.error(), "slot 3 (Empty) has no relay");
    EXPECT_FALSE(operateRelay(io, *board, 16, 0, RelayOp::Latch));
    EXPECT_EQ(io.error(), "slot 17 is not on the board (slots 1 to 6)");
    EXPECT_EQ(b.ctl.state().can.framesIn, before);

    // Actions, each read back.
    ASSERT_TRUE(setPulseTime(io, *board, 0, 1, 300)) << io.error();
    EXPECT_EQ(board->slotRecords[0].relay[1].pulseTime, 300);
    EXPECT_TRUE(board->slotRecords[0].relay[1].override());
    ASSERT_TRUE(setOverride(io, *board, 0, 1, std::nullopt)) << io.error();
    EXPECT_FALSE(board->slotRecords[0].relay[1].override());
    ASSERT_TRUE(setNormalState(io, *board, 3, 1, true)) << io.error();
    ASSERT_TRUE(operateRelay(io, *board, 1, 0, RelayOp::Latch)) << io.error();
    EXPECT_EQ(board->slotRecords[1].relay[0].contactKind, 2);
    // The simulated board logs its operations as 0-based slot plus relay letter: slot index 1,
    // relay 0 is "latch 1 A".
    EXPECT_EQ(b.simModule(15).parts.operations, std::vector<std::string>{"latch 1 A"});
}

// Out-of-range answers are made usable. A slot count of 20 is clamped to the 16 records, though
// reportedCount keeps 20. Slot type 30 is named "Slot fault". Contact kind and value read as 0.
TEST(CanModuleRelays, RevisionSevenLatchTimesAndBadBoardAnswers) {
    ModuleBench b({{15, 33, 7, 1, 3}});
    sim::CanModuleParts& p = b.simModule(15).parts;
    p.slotCountReported = 20;          // more than the 16 slot records
    p.slots[4].type = 30;              // outside 0..14
    p.slots[0].relay[0].contact = 0xCB;  // value 12, kind 11: both out of range
    CanModuleChannel io = b.open(15);
    auto board = readRelayBoard(io);
    ASSERT_TRUE(board) << io.error();
    EXPECT_EQ(board->reportedCount, 20);
    EXPECT_EQ(board->slotCount, 16);
    EXPECT_STREQ(relaySlotTypeName(board->slotRecords[4].type), "Slot fault");
    EXPECT_EQ(board->slotRecords[0].relay[0].contactKind, 0);
    EXPECT_EQ(board->slotRecords[0].relay[0].contactValue, 0);
    EXPECT_EQ(board->slotRecords[0].relay[0].latchTime, 0);

    // Revision 7 has latch times, so this latch-time write is accepted where the revision 6 board
    // refused it.
    ASSERT_TRUE(setLatchTime(io, *board, 3, 0, 90)) << io.error();
    ASSERT_TRUE(setRetrigger(io, *board, 3, 0, true)) << io.error();
    EXPECT_EQ(board->slotRecords[3].relay[0].latchTime, 90);
    EXPECT_TRUE(board->slotRecords[3].relay[0].retrigger());

    // A report for a slot beyond the board changes nothing; one for a real relay is taken.
    KYRENpassMsg m;
    m.LEN = 7;
    m.DATA = {0x38, 0x05, 17, 0, 2, 0, 9};
    EXPECT_TRUE(takeRelayReport(*board, m));
    m.DATA = {0x38, 0x05, 5, 0, 2, 0, 9};
    EXPECT_TRUE(takeRelayReport(*board, m));
    EXPECT_EQ(board->slotRecords[5].relay[0].pulseTime, 9);

    // A reply lost half-way through the chain ends it, naming the module and the value.
    b.simModule(15).delayMs = 5000;
    EXPECT_FALSE(readRelayBoard(io));
    EXPECT_NE(io.error().find("to the request for its slot count"), std::string::npos) << io.error();
}

TEST(CanModuleRelays, DinTestPulsesOnlyTheDinBoard) {
    ModuleBench b({{15, 34, 0, 1, 3}, {15, 33, 0, 1, 4}});
    std::vector<std::string> steps;
    CanModuleChannel other(*b.link, b.can.DVitem(1).cDVhwVer == 33 ? b.can.DVitem(1) : b.can.DVitem(0), b.wait);
    EXPECT_FALSE(runDinRelayTest(other, [&](const std::string& s) { steps.push_back(s); }));
    EXPECT_NE(other.error().find("is not a DIN relay board"), std::string::npos);
    EXPECT_TRUE(steps.empty());
    // The refusal reaches no module: neither board logs an operation.
    for (auto& m : sim::canBus(b.ctl).modules()) EXPECT_TRUE(m.parts.operations.empty());

    CanModuleChannel din(*b.link, b.can.DVitem(1).cDVhwVer == 34 ? b.can.DVitem(1) : b.can.DVitem(0), b.wait);
    ASSERT_TRUE(runDinRelayTest(din, [&](const std::string& s) { steps.push_back(s); })) << din.error();
    // Only the version 34 board logs pulses: five in all, with slot 2 pulsing both A and B. The
    // callback reports eight steps, so steps are more than pulses alone.
    for (auto& m : sim::canBus(b.ctl).modules())
        if (m.hw == 34)
            EXPECT_EQ(m.parts.operations,
                      (std::vector<std::string>{"pulse 0 A", "pulse 1 A", "pulse 2 A", "pulse 2 B", "pulse 3 A"}));
        else
            EXPECT_TRUE(m.parts.operations.empty());
    EXPECT_EQ(steps.size(), 8u);
    EXPECT_EQ(steps[2], "Pulse slot 1 relay A");
}

// An RFID reader (type 5, hardware 15). Its configuration is read, three writes are each checked
// through a second readRfidConfig, then the live readout and the test output are checked.
TEST(CanModuleRfid, ConfigurationReadoutAndWrites) {
    ModuleBench b({{5, 15, 0, 2, 0}});
    CanModuleChannel io = b.open(5);
    auto c = readRfidConfig(io);
    ASSERT_TRUE(c) << io.error();
    EXPECT_EQ(c->gain(), 200);
    EXPECT_STREQ(c->lowPass(), "6kHz");
    EXPECT_STREQ(c->highPass(), "40Hz");
    EXPECT_TRUE(c->rfEnabled());
    EXPECT_EQ(c->stopTime, 695);
    EXPECT_EQ(c->manualSampling, kRfidAutoSampling);

    // Setting bit 0 of page 1 turns the transmitter off, so rfEnabled() reads false afterwards.
    ASSERT_TRUE(writeRfidPage(io, 1, c->page1 | 1)) << io.error();  // transmitter off
    ASSERT_TRUE(writeRfidTime(io, RFID_LOGIC1, 600)) << io.error();
    ASSERT_TRUE(writeRfidSampling(io, 12)) << io.error();
    c = readRfidConfig(io);
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->rfEnabled());
    EXPECT_EQ(c->logic1Time, 600);
    EXPECT_EQ(c->manualSampling, 12);
    const auto r = readRfidReadout(io);
    ASSERT_TRUE(r) << io.error();
    EXPECT_EQ(r->sampling, 12);
    // The phase in degrees is the raw phase times 5.625.
    EXPECT_DOUBLE_EQ(r->phaseDegrees(), r->phase * 5.625);
    EXPECT_TRUE(r->antennaOk);
    ASSERT_TRUE(setRfidTestOutput(io, true));
    EXPECT_TRUE(b.simModule(5).parts.testOutput);
    // Sampling 12 is taken and 64 is refused.
    EXPECT_FALSE(writeRfidSampling(io, 64));
}

}  // namespace
}  // namespace kr::test

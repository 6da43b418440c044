// The CAN device list against the simulated controller's bus, in-process and tick by tick:
// scans (full, clashing, overfull, lossy, late), planned moves and their verdicts, moves
// carried out and seen in the next scan.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "can/CanOps.h"
#include "can/KrCAN.h"
#include "link/KrLink.h"
#include "link/LinkCanPass.h"
#include "sim/Controller.h"
#include "sim/SimPort.h"
#include "support/BorrowedPort.h"
#include "support/EngineStates.h"

namespace kr::test {
namespace {

using namespace kr::can;

// An engine logged in at the simulated controller's PC menu, with a bus behind it.
struct CanSimBench {
    // Starts the simulated controller at its PC menu with the given bus and hands lineRateCps to
    // it unchanged. The link gets its port from the bench's SimPort, opens it and is brought to
    // rest at the PC menu.
    explicit CanSimBench(sim::SimCanConfig bus = {}, int lineRateCps = 0) : ctl(config(bus, lineRateCps)), port(ctl) {
        TKrLink::Options o;
        o.portFactory = borrowing(port);
        link = std::make_unique<TKrLink>(std::move(o));
        link->setPortName("/dev/ttySIM");
        link->tick();
        link->openSerialPort(false, false);
        markPortOpen(*link);
        link->setNoKrTransferOn(true);
        restAtPcMenu(*link);
        // Each wait step ticks the engine once and moves the simulated port on by 10. At that rate
        // the 750-tick bound in the forty-module test is 7.5 s of port time.
        wait.waitStep = [this] {
            link->tick();
            port.advance(10);
        };
    }
    // Static, so it can run in ctl's initializer. ctl is declared before port, so it already
    // exists when port(ctl) is built.
    static sim::SimConfig config(sim::SimCanConfig bus, int lineRateCps) {
        sim::SimConfig cfg;
        cfg.start = "pc";
        cfg.can = std::move(bus);
        cfg.lineRateCps = lineRateCps;
        return cfg;
    }
    // EXPECT_TRUE is non-fatal, so the scan still runs after a failed entry, and the scan's own
    // result then shows the failure.
    CanScanResult enterAndScan() {
        const CanOutcome in = enterCanPass(*link, wait);
        EXPECT_TRUE(in.ok) << in.error;
        return scanCanBus(can, *link, wait);
    }
    // Panel:index of each listed module, in list order.
    std::vector<std::string> places() const {
        std::vector<std::string> out;
        // Each entry is "type@panel:index", with panel and index taken from the sender ID, for
        // example "13@1:0".
        for (int i = 0; i < can.nNumberOfDVitems(); ++i) {
            const TDeviceInfo& dv = can.DVitem(i);
            out.push_back(std::to_string(dv.cDVtype) + "@" + std::to_string(PanelFromID(dv.lwDVsenderID)) + ":" +
                          std::to_string(IndexFromID(dv.lwDVsenderID)));
        }
        return out;
    }

    sim::Controller ctl;
    sim::SimPort port;
    std::unique_ptr<TKrLink> link;
    TKrCAN can;
    CanWait wait;
};

TEST(CanBusScan, DefaultBusIsListedWithFiltersAndTheLinkReturnsToThePcMenu) {
    CanSimBench b;
    const CanScanResult r = b.enterAndScan();
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_FALSE(r.empty);
    // Listed as the replies arrived: the lowest identifier wins the bus.
    EXPECT_EQ(b.places(), (std::vector<std::string>{"5@2:0", "7@1:2", "9@1:1", "13@1:0", "13@2:1", "15@1:3"}));
    // Processed equals listed: the filters of all six modules were read.
    EXPECT_EQ(b.can.nProcessedDVitems(), 6);
    const TDeviceInfo& keypad = b.can.DVitem(3);
    // Type 13 shifted left by 6 plus panel 1 shifted left by 3, at index 0: 832 + 8 = 840.
    EXPECT_EQ(keypad.lwDVsenderID, (13u << 6) | (1 << 3));
    EXPECT_EQ(keypad.cDVhwVer, 1);
    EXPECT_EQ(keypad.cDVfwRev, 5);
    // Filters 2 to 5 each carry their number above bit 12 over the sender ID. For n = 2 that is
    // 8192 | 840 = 9032.
    for (int n = 2; n <= 5; ++n) EXPECT_EQ(keypad.lwDVfilterID[n], (static_cast<std::uint32_t>(n) << 12) | keypad.lwDVsenderID);
    // The keypad is item 3, and its own conflict flag is clear because no other module shares its
    // identifier.
    EXPECT_FALSE(keypad.bDVconflictItems[3]);

    // Leaving the pass-through must bring the engine back to PC menu idle, and the simulator must
    // have counted no frames with a bad check code.
    const CanOutcome out = leaveCanPass(*b.link, b.wait);
    EXPECT_TRUE(out.ok) << out.error;
    EXPECT_EQ(b.link->state(), LSTATE_PCMENUIDLE);
    EXPECT_EQ(b.ctl.state().can.badCrc, 0);
}

TEST(CanBusScan, FortyModulesAtNineSixHundredBaud) {
    sim::SimCanConfig bus;
    bus.modules = 40;
    CanSimBench b(bus, 873);
    // The tick count is taken after the bench has reached the PC menu, so only entering the
    // pass-through and the scan are counted.
    const std::uint64_t start = b.link->tickCount();
    const CanScanResult r = b.enterAndScan();
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(b.can.nNumberOfDVitems(), 40);
    EXPECT_EQ(b.can.nProcessedDVitems(), 40);
    // 161 frames at one per 30 ms, then the quiet second: about 6 s, never much more.
    EXPECT_LT(b.link->tickCount() - start, 750u);
}

TEST(CanBusScan, OverfullAndClashingBuses) {
    sim::SimCanConfig over;
    over.modules = 45;
    CanSimBench b(over);
    CanScanResult r = b.enterAndScan();
    ASSERT_TRUE(r.ok) << r.error;
    // Forty listed out of forty-five: the extra replies are not an error, only a warning that
    // states the difference.
    EXPECT_EQ(b.can.nNumberOfDVitems(), 40);
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(r.warnings[0], "5 more modules answered than the 40 that can be listed");

    // Two modules answer from one identifier: both are listed, both marked, and both read
    // their filters although every filter request reaches both.
    sim::SimCanConfig dup;
    dup.duplicate = true;
    CanSimBench d(dup);
    r = d.enterAndScan();
    ASSERT_TRUE(r.ok) << r.error;
    // The duplicate makes a seventh module that answers from item 3's identifier.
    ASSERT_EQ(d.can.nNumberOfDVitems(), 7);
    EXPECT_EQ(d.can.nProcessedDVitems(), 7);
    EXPECT_EQ(d.can.DVitem(3).lwDVsenderID, d.can.DVitem(4).lwDVsenderID);
    // Only items 3 and 4 have their own index flagged, and the next line checks that item 3 also
    // flags item 4.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(d.can.DVitem(i).bDVconflictItems[i], i == 3 || i == 4) << i;
    EXPECT_TRUE(d.can.DVitem(3).bDVconflictItems[4]);
}

TEST(CanBusScan, LostOrDamagedRepliesFailTheScanAndSayWhich) {
    struct Case {
        const char* name;
        sim::SimCanConfig bus;
        std::string error;
    };
    sim::SimCanConfig lose, bad;
    lose.loseReply = 8;  // after the six identity replies: the second filter reply
    // The ninth reply is damaged. The scan fails, and its error reports the number of dropped
    // frames.
    bad.badCrcReply = 9;
    const Case cases[] = {
        {"lost filter reply", lose, "no reply to filter request 2 from module Routing device (satellite audio route) (ID 01ca)"},
        {"damaged reply", bad, "1 damaged frame was dropped (wrong check code): the list may be incomplete"},
    };
    for (const Case& c : cases) {
        CanSimBench b(c.bus);
        const CanScanResult r = b.enterAndScan();
        EXPECT_FALSE(r.ok) << c.name;
        // The error is matched as a substring, so the scan may add text around it.
        EXPECT_NE(r.error.find(c.error), std::string::npos) << c.name << ": " << r.error;
    }
}

TEST(CanBusScan, LateModuleAndEmptyBus) {
    sim::SimCanConfig late;
    late.lateMs = 800;
    CanSimBench b(late);
    CanScanResult r = b.enterAndScan();
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(b.can.nNumberOfDVitems(), 6) << "a module answering 0.8 s late is still listed";

    sim::SimCanConfig none;
    none.modules = 0;
    // An empty bus gives ok with the empty flag set, not a failure.
    CanSimBench e(none, 873);
    r = e.enterAndScan();
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.empty);
}

TEST(CanBusMove, VerdictsOfPlannedMoves) {
    CanSimBench b;
    ASSERT_TRUE(b.enterAndScan().ok);
    struct Case {
        int fp, fi, tp, ti;
        std::optional<int> type;
        std::vector<TcanIDclash> verdicts;
        bool allowed;
        std::string refusal;
    };
    // Moving 1:0 to 2:0 is one panel step. Moving it to 2:1 adds an index step that lands on the
    // existing 13@2:1, so it is SAME and refused. Index 7 is RESERVED but allowed, and 1:0 onto
    // itself is ORIGINAL and refused. Refused verdicts leave refusal empty, and the text is used
    // only when no module is found. Asking for type 9 at 1:2 finds nothing, because 1:2 holds type
    // 7.
    const Case cases[] = {
        // Type 13 at 1:0 onto type 13 at 2:1's panel: 2:0 is free.
        {1, 0, 2, 0, std::nullopt, {CANIDCLASH_DIFFERENT}, true, ""},
        {1, 0, 2, 1, std::nullopt, {CANIDCLASH_DIFFERENT, CANIDCLASH_SAME}, false, ""},
        {1, 0, 1, 7, std::nullopt, {CANIDCLASH_RESERVED}, true, ""},
        {1, 0, 1, 0, std::nullopt, {CANIDCLASH_ORIGINAL}, false, ""},
        {3, 3, 1, 1, std::nullopt, {}, false, "no module at panel 3 index 3"},
        {1, 2, 1, 5, 9, {}, false, "no module at panel 1 index 2"},
    };
    for (const Case& c : cases) {
        const CanMovePlan p = planCanMove(b.can, c.fp, c.fi, c.tp, c.ti, c.type);
        std::vector<TcanIDclash> v;
        // One verdict per planned step, in step order.
        for (const auto& s : p.steps) v.push_back(s.verdict);
        EXPECT_EQ(v, c.verdicts) << c.fp << ":" << c.fi << " -> " << c.tp << ":" << c.ti;
        EXPECT_EQ(p.allowed, c.allowed) << c.fp << ":" << c.fi << " -> " << c.tp << ":" << c.ti;
        EXPECT_EQ(p.refusal, c.refusal);
    }
    EXPECT_STREQ(canIDclashMsg(CANIDCLASH_SAME).sMessage, "Err: this would cause duplicate\r\nIDs on current system");
}

TEST(CanBusMove, NorvixKeypadVerdicts) {
    sim::SimCanConfig bus;
    bus.modules = 6;  // the sixth generated module is a norvix keypad (13/7) at 0:5
    CanSimBench b(bus);
    ASSERT_TRUE(b.enterAndScan().ok);
    // Index 7 and index 6 give different norvix verdicts. The one for index 6 still leaves the
    // move allowed.
    EXPECT_EQ(planCanMove(b.can, 0, 5, 0, 7).steps.at(0).verdict, CANIDCLASH_ISNORVIXIDX);
    const CanMovePlan other = planCanMove(b.can, 0, 5, 0, 6);
    EXPECT_EQ(other.steps.at(0).verdict, CANIDCLASH_NOTNORVIXIDX);
    EXPECT_TRUE(other.allowed) << "a warning, not a refusal";
}

TEST(CanBusMove, MoveIsCarriedOutAndSeenInTheNextScan) {
    CanSimBench b;
    ASSERT_TRUE(b.enterAndScan().ok);
    const CanMovePlan p = planCanMove(b.can, 1, 0, 3, 6);
    ASSERT_TRUE(p.allowed) << p.refusal;
    const CanMoveResult r = carryOutCanMove(b.can, *b.link, p, b.wait);
    ASSERT_TRUE(r.ok) << r.error;
    // The panel step runs first, then the index step, matching the order of the plan's steps.
    EXPECT_EQ(r.done, (std::vector<std::string>{"Device panel number changed.", "Device index number changed."}));
    ASSERT_TRUE(scanCanBus(b.can, *b.link, b.wait).ok);
    // The moved keypad now sorts after 13@2:1: (13<<6)|(3<<3)|6 = 862 is greater than
    // (13<<6)|(2<<3)|1 = 849.
    EXPECT_EQ(b.places(), (std::vector<std::string>{"5@2:0", "7@1:2", "9@1:1", "13@2:1", "13@3:6", "15@1:3"}));
}

TEST(CanBusMove, RefusedOrUnansweredChangesFail) {
    struct Case {
        sim::CanChangeFault fault;
        std::string error;
    };
    const Case cases[] = {
        {sim::CanChangeFault::Fail, "Error occurred while changing device index number."},
        {sim::CanChangeFault::Silent, "No response to device number change.\r\nCheck the device numbers again."},
    };
    for (const Case& c : cases) {
        sim::SimCanConfig bus;
        bus.changeFault = c.fault;
        CanSimBench b(bus);
        ASSERT_TRUE(b.enterAndScan().ok);
        // The move stays on panel 1, so the only change is the index, and both faults are reported
        // as index-number errors.
        const CanMovePlan p = planCanMove(b.can, 1, 0, 1, 5);
        ASSERT_TRUE(p.allowed);
        const CanMoveResult r = carryOutCanMove(b.can, *b.link, p, b.wait);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, c.error);
    }
    // A sub-type change that is never answered is named for what it was.
    sim::SimCanConfig bus;
    bus.changeFault = sim::CanChangeFault::Silent;
    CanSimBench b(bus);
    ASSERT_TRUE(b.enterAndScan().ok);
    CanMovePlan p;
    // Keeps the last type 13 module with hardware version 1 as the item.
    for (int i = 0; i < b.can.nNumberOfDVitems(); ++i)
        if (b.can.DVitem(i).cDVtype == 13 && b.can.DVitem(i).cDVhwVer == 1) p.item = i;
    ASSERT_GE(p.item, 0);
    // fromID keeps only the low 12 bits of the sender ID.
    p.fromID = b.can.DVitem(p.item).lwDVsenderID & 0xFFF;
    // A hand-built plan with one sub-type step, so the Silent fault hits that kind of change.
    p.steps.push_back({CanChangeKind::SubType, 1, 51, CANIDCLASH_DIFFERENT});
    p.allowed = true;
    const CanMoveResult r = carryOutCanMove(b.can, *b.link, p, b.wait);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "No response to the sub-type change.\r\nCheck the module's sub-type again.");
}

}  // namespace
}  // namespace kr::test

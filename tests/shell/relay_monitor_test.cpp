// The relay monitor's discovery, polling and stall recovery against a fake engine, view and
// timer; and the relay module list and row texts it fills.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "shell/RelayMonitor.h"

namespace kr::shell {
namespace {

// FakeEngine always reports a live link and no transfer, so only the firmware flag, the refresh
// flag, the present panels and their slot counts steer the monitor. Every posted command is kept
// so tests can count them.
struct FakeEngine : RelayMonitorEngine {
    bool linked() const override { return true; }
    bool relayFirmware() const override { return firmware; }
    bool transferRunning() const override { return false; }
    bool refreshList() const override { return refresh; }
    void setRefreshList(bool v) override { refresh = v; }
    // The panel number indexes an eight-entry array, so the monitor must only ask about panels 0
    // to 7.
    bool panelPresent(int p) const override { return present[static_cast<std::size_t>(p)]; }
    int slotCount(int p) const override { return counts[static_cast<std::size_t>(p)]; }
    void clearSlotCounts() override {}
    void setRelayMon(bool) override {}
    void select(int, int, TRelayAB, int) override {}
    void post(TLinkCmnd c) override { posts.push_back(c); }

    bool firmware = true, refresh = true;
    std::array<bool, 8> present{};
    std::array<int, 8> counts{};
    std::vector<TLinkCmnd> posts;
};

// FakeView keeps only the last message and a count of row redraws, which is all the tests inspect.
struct FakeView : RelayMonitorView {
    void showMessage(RlMonMessage m) override { message = m; }
    void showRows(const RelayModuleList&) override { ++shown; }
    RlMonMessage message = RlMonMessage::NotConnected;
    int shown = 0;
};

struct FakeTimer : RelayMonitorTimer {
    // The tests read running to see whether the monitor has re-armed its timer after a pass.
    void start() override { running = true, ++starts; }
    void stop() override { running = false; }
    bool running = false;
    int starts = 0;
};

// Panels 0 and 2 are present with 2 and 1 slots, so discovery expects three slot-type answers:
// panel 0 slots 0 and 1, and panel 2 slot 0.
struct Bench {
    Bench() {
        engine.present[0] = engine.present[2] = true;
        engine.counts[0] = 2;
        engine.counts[2] = 1;
    }
    FakeEngine engine;
    FakeView view;
    FakeTimer timer;
    // Members are built in declaration order, so the monitor is constructed after the three fakes
    // it is given.
    RelayMonitor mon{engine, view, timer};
};

TEST(RelayMonitor, BuildsTheListThenPollsEveryRelayAndRestartsTheTimer) {
    Bench b;
    b.mon.step(true, 0);
    EXPECT_EQ(b.view.message, RlMonMessage::Monitoring);
    b.mon.slotCountReceived(10);           // panel 0, then panel 2 is asked
    b.mon.slotCountReceived(20);           // all counted: slot types follow
    b.mon.slotTypeReceived(0, 0, 3, 30);   // dual relay: side B asked again
    b.mon.slotTypeReceived(0, 0, 3, 40);
    b.mon.slotTypeReceived(0, 1, 9, 50);   // an input module: one entry
    b.mon.slotTypeReceived(2, 0, 0, 60);   // empty: none
    // The dual relay yields an A and a B entry, the input module one entry and the empty slot
    // none: 2 + 1 + 0 = 3.
    ASSERT_EQ(b.mon.list().count(), 3);
    EXPECT_EQ(b.mon.list().GetRelayFromMainArrayIndex(1).RlAB, RELAY_B);
    EXPECT_FALSE(b.engine.refresh);
    // Reading one past the last entry gives the end mark, which is never a local relay.
    EXPECT_FALSE(b.mon.list().GetRelayFromMainArrayIndex(3).bRlLocal);  // the end mark
    // Each relay needs its pulse time, normal state and contact state. The timer stays stopped
    // until the third relay's contact state arrives.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(b.timer.running);
        b.mon.pulseTimeReceived(i, 7, true, 70);
        b.mon.normalStateReceived(i, NSTATE_ENERGISED, 70);
        b.mon.contactStateReceived(i, RLOP_LATCH, 1, 70);
    }
    EXPECT_TRUE(b.timer.running);
    EXPECT_EQ(b.mon.list().GetRelayFromMainArrayIndex(2).nRlPulseTime, 7);
    // One state poll is posted per listed relay, so three polls for three entries.
    const std::size_t polls = std::count(b.engine.posts.begin(), b.engine.posts.end(), LINKCMND_GETMODRELAYSTATE);
    EXPECT_EQ(polls, 3u);
}

// The step starts at time 0, so the watchdog fires only once the elapsed time reaches
// kRelayMonitorStallMs, and then it re-arms the timer.
TEST(RelayMonitor, AnAnswerThatNeverComesRestartsTheStep) {
    Bench b;
    b.mon.step(true, 0);
    b.mon.watchdog(kRelayMonitorStallMs - 1);
    EXPECT_FALSE(b.timer.running);
    b.mon.watchdog(kRelayMonitorStallMs);
    EXPECT_TRUE(b.timer.running);
}

// Without relay firmware the monitor stops at the gate, shows the firmware message and posts no
// command.
TEST(RelayMonitor, GatesAndTheirTexts) {
    Bench b;
    b.engine.firmware = false;
    b.mon.step(true, 0);
    EXPECT_EQ(b.view.message, RlMonMessage::Firmware);
    EXPECT_EQ(rlMonText(b.view.message), "Connected Device does not contain relay monitoring firmware");
    EXPECT_TRUE(b.engine.posts.empty());
}

// Adding the same panel, slot, module and side twice keeps one entry. The 80 adds use distinct
// panel and slot pairs (i % 8, i / 8), so the list stops at its cap.
TEST(RelayModuleList, DeduplicatesCapsAndLabelsRows) {
    RelayModuleList l;
    l.AddRLtoMainArray(0, 0, 3, RELAY_A);
    l.AddRLtoMainArray(0, 0, 3, RELAY_A);
    EXPECT_EQ(l.count(), 1);
    for (int i = 0; i < 80; ++i) l.AddRLtoMainArray(i % 8, i / 8, 5, RELAY_A);
    EXPECT_EQ(l.count(), kRelayModuleListMax);

    TKrRelay r;
    r.nRlPanel = 1;
    r.nRlSlot = 0;
    r.nRlModIdent = 3;
    r.RlAB = RELAY_B;
    // The slot is shown one-based, so slot 0 reads Slot:1, while the panel number is shown as
    // stored.
    EXPECT_EQ(relayRowLabel(r), "Panel:1 Slot:1 (Dual opto relay B)");
    r.nRlModIdent = 4;
    EXPECT_EQ(relayRowLabel(r), "Panel:1 Slot:1 (Indicator driverspeak)");
    r.RlIOstate = 3;
    // The image index depends on both the IO state and the normal state. The same IO state gives
    // 10, then 23 once the normal state is energised.
    EXPECT_EQ(relayStateImage(r), 10);
    r.RlNState = NSTATE_ENERGISED;
    EXPECT_EQ(relayStateImage(r), 23);
}

}  // namespace
}  // namespace kr::shell

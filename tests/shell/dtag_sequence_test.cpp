// The display tag sequence against a scripted bus and controller: a virtual clock, lists
// that answer from a script, tags that press a while after each offer, and a record of
// every message, upload and EE write.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "shell/DtagSequence.h"

using namespace kr;
using namespace kr::shell;

namespace {

using Bytes = std::vector<std::uint8_t>;

class ScriptedBus final : public DtagEnv {
public:
    std::deque<DtagCounts> lists;  // what each list finds, in turn
    int tagsThatPress = 0;         // tags left to take an offer
    int pressAfterMs = 500;
    bool nextDuringCheck = true;   // the engineer confirms the illumination
    int cancelAtMs = -1;

    std::int64_t now = 0;
    bool inPass = false;
    std::vector<Bytes> sent;
    std::vector<std::vector<TCpData>> uploads;
    std::vector<std::pair<int, int>> eeWrites;
    bool leftPassBeforeUpload = true;

    std::int64_t nowMs() override { return now; }
    void pause() override { now += 250; }
    bool cancelled() override { return cancelAtMs >= 0 && now >= cancelAtMs; }
    bool nextPressed() override {
        const bool checking = !sent.empty() && sent.back().size() > 1 && sent.back()[1] == 0x2B;
        return checking && nextDuringCheck;
    }
    bool inCanPass() override { return inPass; }
    std::string enterCanPass(int) override {
        inPass = true;
        return {};
    }
    std::string leaveCanPass(int) override {
        inPass = false;
        return {};
    }
    std::optional<DtagCounts> listBus(std::string& why) override {
        if (lists.empty()) {
            why = "the list did not settle";
            return std::nullopt;
        }
        const DtagCounts c = lists.front();
        lists.pop_front();
        return c;
    }
    bool send(const Bytes& d) override {
        EXPECT_TRUE(inPass);
        sent.push_back(d);
        if (d.size() == 8 && (d[1] == 0x86 || d[1] == 0x87) && tagsThatPress > 0) {
            --tagsThatPress;
            pressAt = now + pressAfterMs;
            offer = d;
        }
        return true;
    }
    std::optional<DtagTagEvent> tagEvent() override {
        if (pressAt < 0 || now < pressAt) return std::nullopt;
        pressAt = -1;
        return DtagTagEvent{offer[4], offer[5], offer[6], offer[7]};
    }
    std::string uploadCallPoints(const std::vector<TCpData>& r) override {
        if (inPass) leftPassBeforeUpload = false;
        uploads.push_back(r);
        return {};
    }
    std::optional<int> eeAddress(const std::string& label) override {
        EXPECT_EQ(label, "EE_CALLPOINTVALUEADD");
        return 500;
    }
    bool eeWrite(int address, int value) override {
        eeWrites.emplace_back(address, value);
        return true;
    }

    bool sentFrame(const Bytes& want) const {
        for (const Bytes& b : sent)
            if (b == want) return true;
        return false;
    }
    int count(std::uint8_t cmd) const {
        int n = 0;
        for (const Bytes& b : sent) n += b.size() > 1 && b[1] == cmd ? 1 : 0;
        return n;
    }

private:
    std::int64_t pressAt = -1;
    Bytes offer;
};

DtagRunOptions options(std::array<int, 8> tags, bool endWhenAll = true) {
    DtagRunOptions o;
    o.config.tagsPerPanel = tags;
    o.endWhenAllAssigned = endWhenAll;
    return o;
}

TEST(DtagSequence, TwoPanelsOfSevenTags) {
    ScriptedBus bus;
    bus.lists = {{14, 0, 14, 0}};
    bus.tagsThatPress = 14;
    std::vector<std::string> lines;
    DtagView view;
    view.progress = [&](const std::string& t, bool) { lines.push_back(t); };
    const DtagResult r = runDtagSequence(bus, options({0, 7, 7, 0, 0, 0, 0, 0}), view);

    EXPECT_TRUE(r.finished) << r.stoppedAt << ": " << r.stopMessage;
    EXPECT_EQ(r.stopMessage, "- Finished -");
    EXPECT_EQ(r.stopPicture, "Pass");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "- Finished -");
    EXPECT_FALSE(bus.inPass);
    EXPECT_TRUE(bus.leftPassBeforeUpload);

    EXPECT_TRUE(bus.sentFrame({0xD0, 0x2B, 43, 3, 100}));
    EXPECT_TRUE(bus.sentFrame({0xD0, 0x2B, 43, 4, 100}));
    EXPECT_TRUE(bus.sentFrame({0xD0, 0x69, 43, 0xA5, 10}));
    EXPECT_TRUE(bus.sentFrame({0xD0, 0x86, 43, 0xA5, 1, 0, 1, 1}));
    EXPECT_TRUE(bus.sentFrame({0xD0, 0x87, 43, 0xA5, 1, 6, 1, 7}));
    EXPECT_TRUE(bus.sentFrame({0xD0, 0x87, 43, 0xA5, 2, 0, 1, 1}));
    EXPECT_TRUE(bus.sentFrame({0xD0, 0x89, 43, 0xA5, 0, 0}));
    EXPECT_EQ(bus.count(0x6C), 0);  // no LCD to switch

    ASSERT_EQ(bus.uploads.size(), 1u);
    const auto& cps = bus.uploads[0];
    ASSERT_EQ(cps.size(), 14u);
    EXPECT_EQ(cps[0].sCallPoint, "1");
    EXPECT_EQ(cps[0].sName, "Button:  1");
    EXPECT_EQ(cps[0].sPhone[0], "07700900101");
    EXPECT_EQ(cps[13].sCallPoint, "14");
    EXPECT_EQ(cps[13].sName, "Button:  7");
    EXPECT_EQ(cps[13].sPhone[0], "07700900214");
    EXPECT_EQ(r.tagsAssigned[1], 7);
    EXPECT_EQ(r.tagsAssigned[2], 7);

    ASSERT_EQ(bus.eeWrites.size(), 8u);
    const int want[8] = {0, 0, 7, 14, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(bus.eeWrites[static_cast<std::size_t>(i)], std::make_pair(500 + 2 * i, want[i]));
}

// Offsets: a real panel numbers from 10 x P + 1, its tags are offered from P on (panels
// before it count as having none) and its offset is written even when no boundary was
// crossed; without one, the first panel's offset follows the first call point. Ending after
// the last panel given tags stops once its tags are assigned, whatever more the bus holds.
TEST(DtagSequence, RealPanelFirstCallPointAndLastPanelOffsets) {
    struct Case {
        const char* what;
        std::array<int, 8> tags;
        int real = -1, firstCp = 1, onBus = 2;
        bool endAfterLastPanel = false;
        std::vector<std::string> cps;
        std::array<int, 8> offsets;
    };
    const Case cases[] = {
        {"real panel with tags only there", {0, 0, 0, 7, 0, 0, 0, 0}, 3, 1, 2, false, {"31", "32"}, {0, 0, 0, 30, 0, 0, 0, 0}},
        {"real panel, every panel with tags", {0, 7, 7, 7, 7, 7, 7, 7}, 3, 1, 2, false, {"31", "32"}, {0, 0, 0, 30, 0, 0, 0, 0}},
        {"first call point 5", {0, 0, 0, 7, 0, 0, 0, 0}, -1, 5, 2, false, {"5", "6"}, {0, 0, 0, 4, 0, 0, 0, 0}},
        {"one tag on panel 1, three on the bus", {0, 1, 0, 0, 0, 0, 0, 0}, -1, 1, 3, true, {"1"}, {0, 0, 1, 0, 0, 0, 0, 0}},
        {"real panel 2 with one tag", {0, 0, 1, 0, 0, 0, 0, 0}, 2, 1, 3, true, {"21"}, {0, 0, 20, 30, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedBus bus;
        bus.lists = {{c.onBus, 0, c.onBus, 0}};
        bus.tagsThatPress = c.onBus;
        DtagRunOptions o = options(c.tags);
        if (c.real >= 0) o.config.realPanel[static_cast<std::size_t>(c.real)] = true;
        o.config.initialCallPoint = c.firstCp;
        o.endAfterLastPanel = c.endAfterLastPanel;
        std::vector<int> offeredPanels;
        DtagView view;
        view.offer = [&](int panel, int, int, int, int) { offeredPanels.push_back(panel); };
        const DtagResult r = runDtagSequence(bus, o, view);
        EXPECT_TRUE(r.finished);
        ASSERT_FALSE(offeredPanels.empty());
        if (c.real >= 0) {
            EXPECT_EQ(offeredPanels[0], c.real);
        }
        ASSERT_EQ(bus.uploads.size(), 1u);
        ASSERT_EQ(bus.uploads[0].size(), c.cps.size());
        for (std::size_t i = 0; i < c.cps.size(); ++i) EXPECT_EQ(bus.uploads[0][i].sCallPoint, c.cps[i]);
        if (c.real == 3) {
            EXPECT_EQ(bus.uploads[0][0].sName, "Pnl: 3 / Btn: 1");
        }
        ASSERT_EQ(bus.eeWrites.size(), 8u);
        for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(bus.eeWrites[i].second, c.offsets[i]) << i;
    }
}

TEST(DtagSequence, TagTimeOutStillEndsAssigningAndUploadsWhatWasMade) {
    ScriptedBus bus;
    bus.lists = {{2, 0, 2, 0}};
    bus.tagsThatPress = 1;  // the second tag is never pressed
    DtagRunOptions o = options({0, 7, 0, 0, 0, 0, 0, 0});
    o.config.timeoutSeconds = 30;
    const DtagResult r = runDtagSequence(bus, o);

    EXPECT_FALSE(r.finished);
    EXPECT_EQ(r.stoppedAt, "assign tags");
    EXPECT_EQ(r.stopMessage, "- Assign tags timeout -");
    EXPECT_EQ(r.stopPicture, "Timeout");
    EXPECT_EQ(bus.count(0x89), 1);  // the tags are not left waiting for an offer
    EXPECT_FALSE(bus.inPass);
    ASSERT_EQ(bus.uploads.size(), 1u);
    EXPECT_EQ(bus.uploads[0].size(), 1u);
    EXPECT_TRUE(bus.eeWrites.empty());  // no boundary, no real panel, offsets all 0
    // One limit for all tags: the run ends 30 s after the assignment began, not after the tag.
    EXPECT_LT(bus.now, 200 * 1000);
}

TEST(DtagSequence, SwitchedDisplayThatDoesNotComeBack) {
    ScriptedBus bus;
    bus.lists = {{1, 1, 0, 0}, {0, 0, 0, 0}};  // the LCD is switched, and never lists again
    const DtagResult r = runDtagSequence(bus, options({0, 7, 7, 0, 0, 0, 0, 0}));

    EXPECT_FALSE(r.finished);
    EXPECT_EQ(r.stoppedAt, "list after switch");
    EXPECT_EQ(r.stopMessage, "Err: no Dtags to config");
    EXPECT_NE(r.stopPicture, "Pass");
    EXPECT_TRUE(bus.sentFrame({0xD0, 0x69, 42, 0xA5, 10}));
    EXPECT_TRUE(bus.sentFrame({0xD0, 0x6C, 42, 0xA5, 1}));
    EXPECT_EQ(bus.count(0x86), 0);
    EXPECT_TRUE(bus.uploads.empty());
    EXPECT_TRUE(bus.eeWrites.empty());
    EXPECT_FALSE(bus.inPass);
}

// A satellite is moved to panel 7 index 6 before the tags are lit; a cancel during the move
// waits until the bus was listed again.
TEST(DtagSequence, SatelliteMovedBeforeTheTags) {
    ScriptedBus bus;
    bus.lists = {{2, 0, 0, 1}, {2, 0, 1, 1}};
    bus.tagsThatPress = 1;
    bus.cancelAtMs = 16000;  // during the move's reboot wait
    const DtagResult r = runDtagSequence(bus, options({0, 7, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(bus.sentFrame({0xD0, 0x69, 44, 0xA5, 10}));
    EXPECT_TRUE(bus.sentFrame({0xD0, 0x8A, 44, 0xA5, 7, 6}));
    EXPECT_TRUE(bus.lists.empty());  // listed again after the move
    EXPECT_EQ(r.stopMessage, "- Stopped by user -");
    EXPECT_EQ(r.stoppedAt, "illumination check");
    EXPECT_FALSE(bus.inPass);
}

TEST(DtagSequence, FailuresAndCancelNeverEndAsPass) {
    {
        ScriptedBus bus;
        bus.lists = {{3, 0, 0, 0}};
        const DtagResult r = runDtagSequence(bus, options({0, 7, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(r.stopMessage, "No LCD/Dtags found");
        EXPECT_EQ(r.stopPicture, "Fail");
        EXPECT_FALSE(bus.inPass);
    }
    {
        ScriptedBus bus;
        bus.lists = {{2, 0, 2, 0}};
        bus.nextDuringCheck = false;
        bus.cancelAtMs = 20000;
        const DtagResult r = runDtagSequence(bus, options({0, 7, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(r.stopMessage, "- Stopped by user -");
        EXPECT_EQ(r.stopPicture, "Stop");
        EXPECT_EQ(r.stoppedAt, "illumination check");
        EXPECT_TRUE(bus.uploads.empty());
        EXPECT_FALSE(bus.inPass);
    }
    {
        ScriptedBus bus;  // the list never settles
        const DtagResult r = runDtagSequence(bus, options({0, 7, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(r.stoppedAt, "list CAN bus");
        EXPECT_FALSE(r.finished);
        EXPECT_FALSE(bus.inPass);
    }
}

}  // namespace

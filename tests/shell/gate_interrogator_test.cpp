// The gate interrogator's monitoring lines decoded into inputs and relays, and the monitor's
// states, time-outs and requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/GateInterrogator.h"

using namespace kr;
using namespace kr::shell;

namespace {

const GiStamp kStart{2026, 1, 2, 3, 4, 5};

TEST(GiDecode, ExampleLine) {
    GiModel m(kStart);
    const GiLineEffects fx =
        m.decode("\r\n#~B D09122026 T134501 !11=1 &11=1 ^11=0 $11=\"Gate 1\" *12=0:1 E~#\r");
    EXPECT_TRUE(fx.began);
    EXPECT_TRUE(fx.ended);
    EXPECT_FALSE(m.reportOpen());
    EXPECT_EQ(fx.newInputs, std::vector<int>{11});
    EXPECT_EQ(fx.newRelays, std::vector<int>{12});
    const GiInput& in = m.input(11);
    EXPECT_TRUE(in.available && in.active && in.observed && !in.inverted);
    EXPECT_EQ(in.name, "Gate 1");
    EXPECT_EQ(giStampText(in.stamp), "09/12/2026 13:45:01");
    const GiRelay& r = m.relay(12);
    EXPECT_EQ(r.panel, 1);
    EXPECT_EQ(r.slot, 0);
    EXPECT_EQ(r.ab, RELAY_B);
    EXPECT_FALSE(r.on);
    EXPECT_TRUE(r.inverted);
    EXPECT_TRUE(r.wantsDetails);
}

// Each line is decoded on a fresh model that already knows input 11 and relay 1; the
// expectation is what input 11 / relay 1 / the effects look like afterwards.
TEST(GiDecode, TableOfLines) {
    struct Case {
        const char* line;
        bool active11;         // input 11's state
        std::string name11;    // input 11's name
        std::string stamp11;   // its stamp
        bool relay1On;
        std::vector<int> newInputs, newRelays;
        bool noInputs = false, noRelays = false;
    };
    const std::string base = "02/01/2026 03:04:05";
    const Case cases[] = {
        // A name holding field letters and markers is not read as fields.
        {"#~B $11=\"BED T1 !12=1 *2=1 S99\" E~#", false, "BED T1 !12=1 *2=1 S99", base, false, {}, {}},
        // Cut short: read to the end; the half field is passed over.
        {"#~B !11=1 !1", true, "", base, false, {}, {}},
        {"#~B !11=1 *1=1 !12", true, "", base, true, {}, {}},
        // Unknown numbers: input digit 0, beyond 79, relay k above 4, beyond 74, 3 digits.
        {"#~!10=1 !20=1 !80=1 !0=1 *5=1 *75=1 *111=1 ~#", false, "", base, false, {}, {}},
        {"#~!79=1 *74=1 *73=0 ~#", false, "", base, false, {79}, {74, 73}},
        // Malformed fields: no "=", no digits, too short, value too long.
        {"#~!11 !11= !11=x !1=1234567890 *1=:1 ~#", false, "", base, false, {}, {}},
        // Flags and names of inputs that never reported change nothing.
        {"#~^12=1 &12=0 $12=\"X\" ~#", false, "", base, false, {}, {}},
        // No inputs, no relays.
        {"#~B !0=0 *0=0 E~#", false, "", base, false, {}, {}, true, true},
        // Dates and times that are none are passed over; S sets seconds alone.
        {"#~D31022026 T250000 !11=1 ~#", true, "", base, false, {}, {}},
        {"#~D29022028 T235959 S07 !11=1 ~#", true, "", "29/02/2028 23:59:07", false, {}, {}},
        // Nothing outside the report markers counts.
        {"!11=1 #~ *1=1 ~# !12=1", false, "", base, true, {}, {}},
        {"no report here !11=1", false, "", base, false, {}, {}},
    };
    for (const Case& c : cases) {
        GiModel m(kStart);
        m.decode("#~!11=0 *1=0~#");
        const GiLineEffects fx = m.decode(c.line);
        SCOPED_TRACE(c.line);
        EXPECT_EQ(m.input(11).active, c.active11);
        EXPECT_EQ(m.input(11).name, c.name11);
        EXPECT_EQ(giStampText(m.input(11).stamp), c.stamp11);
        EXPECT_EQ(m.relay(1).on, c.relay1On);
        EXPECT_EQ(fx.newInputs, c.newInputs);
        EXPECT_EQ(fx.newRelays, c.newRelays);
        EXPECT_EQ(fx.noInputs, c.noInputs);
        EXPECT_EQ(fx.noRelays, c.noRelays);
        EXPECT_FALSE(m.input(10).available || m.input(80).available || m.input(12).available);
    }
}

TEST(GiDecode, NumbersAndPictures) {
    EXPECT_EQ(giInputPlace(11).panel, 1);
    EXPECT_EQ(giInputPlace(79).input, 9);
    EXPECT_EQ(giInputPlace(70).panel, -1);
    EXPECT_EQ(giRelayPlace(74).panel, 7);
    EXPECT_EQ(giRelayPlace(74).slot, 1);
    EXPECT_EQ(giRelayPlace(74).ab, RELAY_B);
    EXPECT_EQ(giRelayPlace(75).panel, -1);
    EXPECT_EQ(giRelayPlace(15).panel, -1);

    GiRelay r;
    r.type = 3;
    r.ab = RELAY_B;
    r.on = true;
    EXPECT_EQ(giRelayPicture(r), 4);
    r.inverted = true;
    EXPECT_EQ(giRelayPicture(r), 17);
    r = GiRelay{};
    r.type = 9;
    EXPECT_EQ(giRelayPicture(r), 0);

    EXPECT_EQ(giSupportMessage(-1, -1), "");
    EXPECT_EQ(giSupportMessage(3, 121), "");
    EXPECT_NE(giSupportMessage(8, 121).find("CAN bus"), std::string::npos);
    EXPECT_NE(giSupportMessage(3, 82).find("firmware"), std::string::npos);
    EXPECT_EQ(giSafeName("Ga\"te\r\n3012\r1"), "Gate30121");
}

struct RecordingLink final : GiLink {
    std::vector<std::string> sent;
    void startMonitoring() override { sent.push_back("start"); }
    void stopMonitoring() override { sent.push_back("stop"); }
    void inputCommand(int command, int panel, int input, const std::string& value) override {
        sent.push_back(std::to_string(command) + " " + std::to_string(panel) + " " + std::to_string(input) + " " +
                       value);
    }
    void relayOperation(int panel, int slot, TRelayAB ab, TRelayOp op) override {
        sent.push_back("op " + std::to_string(panel) + " " + std::to_string(slot) + (ab == RELAY_B ? "B " : "A ") +
                       std::to_string(op));
    }
    void askSlotType(int panel, int slot, TRelayAB ab) override {
        sent.push_back("type " + std::to_string(panel) + " " + std::to_string(slot) + (ab == RELAY_B ? "B" : "A"));
    }
};

TEST(GiMonitorStates, NoResponseAfterTenSeconds) {
    RecordingLink link;
    GiMonitor m(link);
    m.enable(true, 3, 121);
    EXPECT_TRUE(m.startEnabled());
    m.start(0, kStart);
    EXPECT_EQ(m.state(), GiUiState::MonStart);
    m.tick(kGiNoResponseMs - 1);
    EXPECT_EQ(m.state(), GiUiState::MonStart);
    m.tick(kGiNoResponseMs);
    EXPECT_EQ(m.state(), GiUiState::NoResponse);
    EXPECT_EQ(m.message(), "The linked device did not respond to the Gate Interrogator command");
    EXPECT_TRUE(m.startEnabled());
    EXPECT_EQ(link.sent, std::vector<std::string>{"start"});
}

TEST(GiMonitorStates, UnsupportedFirmwareSendsNothing) {
    RecordingLink link;
    GiMonitor m(link);
    m.enable(true, 8, 130);
    EXPECT_FALSE(m.startEnabled());
    EXPECT_NE(m.message().find("CAN bus"), std::string::npos);
    m.start(0, kStart);
    EXPECT_EQ(m.state(), GiUiState::MonInactive);
    EXPECT_TRUE(link.sent.empty());
}

TEST(GiMonitorStates, ReportsDetailsAndChanges) {
    RecordingLink link;
    GiMonitor m(link);
    m.enable(true, -1, -1);
    m.start(0, kStart);
    EXPECT_TRUE(m.line("#~!0=0~#", 100));
    EXPECT_EQ(m.state(), GiUiState::NoInputs);
    EXPECT_TRUE(m.line("#~B !11=1 *12=0:1 *3=1 E~#", 1000));
    EXPECT_EQ(m.state(), GiUiState::MonActive);
    EXPECT_TRUE(m.stopEnabled());
    // The types are asked 5 s after the last new relay, then one after each answer.
    link.sent.clear();
    m.tick(1000 + kGiRelayDetailsMs - 1);
    EXPECT_TRUE(link.sent.empty());
    m.tick(1000 + kGiRelayDetailsMs);
    EXPECT_EQ(link.sent, std::vector<std::string>{"type 1 0B"});
    m.line("#~*21=1~#", 7000);
    EXPECT_TRUE(m.slotType(1, 0, RELAY_B, 13));
    EXPECT_EQ(m.model().relay(12).type, 13);
    EXPECT_EQ(link.sent, (std::vector<std::string>{"type 1 0B", "type 0 1A"}));
    EXPECT_FALSE(m.slotType(0, 1, RELAY_A, 15));  // beyond 0..14: ignored
    EXPECT_EQ(m.model().relay(3).type, 2);
    EXPECT_EQ(link.sent.back(), "type 2 0A");
    m.tick(kGiNoResponseMs + 7000);  // reported: no time-out
    EXPECT_EQ(m.state(), GiUiState::MonActive);

    link.sent.clear();
    EXPECT_TRUE(m.setObserved(11, false));
    EXPECT_TRUE(m.setInverted(11, true));
    EXPECT_TRUE(m.setName(11, "Gate\r\n\"A\""));
    EXPECT_FALSE(m.setName(12, "not shown"));
    EXPECT_TRUE(m.operate(12, RLOP_PULSE));
    EXPECT_FALSE(m.operate(15, RLOP_PULSE));
    EXPECT_FALSE(m.operate(12, RLOP_TOGGLE));
    EXPECT_EQ(link.sent, (std::vector<std::string>{"3032 1 1 0", "3022 1 1 1", "3012 1 1 GateA", "op 1 0B 1"}));
    m.stop();
    EXPECT_EQ(m.state(), GiUiState::MonInactive);
    EXPECT_FALSE(m.line("#~!12=1~#", 9000));  // after the stop nothing is taken
}

}  // namespace

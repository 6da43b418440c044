// The relay module, relay list and EE answer decoders as tables of answers.
#include <gtest/gtest.h>

#include <string>

#include "link/RelayDecode.h"

namespace kr {
namespace {

// Expected outcome of one decode: the result, then the panel, slot, A/B side and value the relay
// record must hold afterwards.
struct ModCase {
    const char* name;
    std::string rx;
    const char* code;
    ModAnswer result;
    int panel, slot;
    TRelayAB ab;
    int value;
};

TEST(RelayDecode, ModuleAnswers) {
    const ModCase cases[] = {
        {"slot type", "2414P3S1C1E0=13\r", "2414", ModAnswer::Ok, 3, 1, RELAY_B, 13},
        {"panel 0 channel 5", "2417P0S0C5E0=3\r", "2417", ModAnswer::Ok, 0, 0, RELAY_A, 3},
        {"panel 0 channel 6", "2415P0S1C6E1=250\r", "2415", ModAnswer::Ok, 0, 1, RELAY_B, 250},
        // Text before the answer holds the field letters: fields come from the answer.
        {"prefixed", "Slot Panel Chan Exit=9\r\n2414P2S0C0E0=5\r", "2414", ModAnswer::Ok, 2, 0, RELAY_A, 5},
        {"three-digit panel", "2414P123S0C1E0=5\r", "2414", ModAnswer::Malformed, 9, 0, RELAY_B, 5},
        {"six-digit value", "2415P1S0C0E0=123456\r", "2415", ModAnswer::Malformed, 1, 0, RELAY_A, 0},
        {"cut short", "2414P1S0C1", "2414", ModAnswer::Malformed, 1, 0, RELAY_A, 0},
        {"other code", "2415P1S0C0E0=7\r", "2414", ModAnswer::Missing, 9, 9, RELAY_A, 0},
    };
    for (const ModCase& c : cases) {
        TKrRelay r;
        // Nine appears in no answer here, so a panel or slot still 9 afterwards was not written:
        // the other-code case writes nothing, and the three-digit panel is skipped while slot,
        // side and value are still stored.
        r.nRlPanel = r.nRlSlot = 9;
        const ModDecode d = decodeModuleAnswer(c.rx, c.code, r);
        EXPECT_EQ(d.result, c.result) << c.name;
        EXPECT_EQ(r.nRlPanel, c.panel) << c.name;
        EXPECT_EQ(r.nRlSlot, c.slot) << c.name;
        EXPECT_EQ(r.RlAB, c.ab) << c.name;
        EXPECT_EQ(d.value, c.value) << c.name;
    }
}

// One record takes four answers in turn; the E1 answer clears the operation and I/O state and sets
// the override flag.
TEST(RelayDecode, ContactStateAndTypeFields) {
    TKrRelay r;
    decodeModuleAnswer("2417P0S0C5E0=3\r", "2417", r);
    EXPECT_EQ(r.RlOperation, RLOP_PULSE);
    EXPECT_EQ(r.RlIOstate, 3);
    decodeModuleAnswer("2417P0S0C5E1=12\r", "2417", r);
    EXPECT_EQ(r.RlOperation, RLOP_NONE);
    EXPECT_EQ(r.RlIOstate, 0);
    EXPECT_TRUE(r.bRlOverride);
    decodeModuleAnswer("2416P0S0C5E0=1\r", "2416", r);
    EXPECT_EQ(r.RlNState, NSTATE_ENERGISED);
    decodeModuleAnswer("2414P0S0C5E0=13\r", "2414", r);
    EXPECT_EQ(r.nRlModIdent, 13);
}

TEST(RelayDecode, RelayListMarksOnlyPanelsZeroToSeven) {
    RelayPanelList p{};
    // The count returned is the panels marked, 2 here: panels 8 and 9 and the trailing "Panel: "
    // with no number mark nothing.
    EXPECT_EQ(decodeRelayList("Panel: 0 Slot: 1\r\nPanel: 2 x\r\nPanel: 8\r\nPanel: 9\r\nPanel: ", p), 2);
    // The list holds nine entries, and the one after panel 7 stays false even though "Panel: 8"
    // was received.
    const RelayPanelList want{true, false, true, false, false, false, false, false, false};
    EXPECT_EQ(p, want);
}

TEST(RelayDecode, EEValues) {
    struct {
        const char* rx;
        std::optional<std::int32_t> want;
    } cases[] = {
        {"\r\n0x0123=45\r\nPC[", 45},
        {"\r\n0x00FF=-17\r\nPC[", -17},
        {"\r\n0x0010=7 then 99\r\nPC[", 7},                 // stops at the first non-digit
        {"\r\n0x0010=2147483647\r\nPC[", 2147483647},
        {"\r\n0x0010=-2147483648\r\nPC[", -2147483647 - 1},
        {"\r\n0x0010=2147483648\r\nPC[", std::nullopt},      // overflow refused
        {"\r\n0x0010=99999999999999999999\r\nPC[", std::nullopt},
        {"\r\nNo such label\r\nPC[", std::nullopt},
        {"\r\n0x00", std::nullopt},                          // cut short
        {"80\rA0xZ\r\n0x0002=5\r\nPC[", 5},                  // an echoed "0x" is not the answer
    };
    // A value outside the 32-bit signed range, a missing "0x...=" line or a cut-short answer gives
    // no value; the first "0x" followed by a complete "=number" is taken.
    for (const auto& c : cases) EXPECT_EQ(decodeEEValue(c.rx), c.want) << c.rx;
}

TEST(RelayDecode, SelectionNumbers) {
    EXPECT_EQ(relaySelectOf(0, 1, RELAY_B, 2).relay, 8);
    EXPECT_EQ(relaySelectOf(0, 1, RELAY_B, 2).channel, 3);
    EXPECT_EQ(relaySelectOf(0, 1, RELAY_B, 1).channel, 6);
    EXPECT_EQ(relaySelectOf(0, 0, RELAY_A, 3).channel, 0);
    EXPECT_EQ(relaySelectOf(0, 2, RELAY_A, 3).channel, std::nullopt);
    EXPECT_EQ(relaySelectOf(4, 0, RELAY_B, 3).relay, 1);
    // The firmware check passes from 1.49 upward: 1.48 and any 0.x fail.
    EXPECT_TRUE(relayFirmware(2, 10));
    EXPECT_TRUE(relayFirmware(1, 49));
    EXPECT_FALSE(relayFirmware(1, 48));
    EXPECT_FALSE(relayFirmware(0, 99));
}

}  // namespace
}  // namespace kr

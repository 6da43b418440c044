// Relay operations: the one-field text both ways, the positions of a record, and the
// operations that the text form cannot carry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/Relay.h"
#include "support/RelayFixtures.h"

using namespace kr;

using namespace kr::test;

namespace {

// Looks a column up by name and throws when the name is missing, so a mistyped name fails the test
// instead of using a wrong column.
const RelayColumn& column(std::string_view name) {
    for (const RelayColumn& c : kRelayColumnTable)
        if (c.name == name) return c;
    throw std::runtime_error("no column");
}

TEST(RelayText, TextToOperation) {
    struct Case {
        std::string field;
        TRelayOp op;
        bool confined;
    };
    // Toggle wins over unlatch over latch over pulse; "C" anywhere confines.
    const std::vector<Case> cases = {
        {"P", RLOP_PULSE, false}, {"L", RLOP_LATCH, false}, {"U", RLOP_UNLATCH, false}, {"T", RLOP_TOGGLE, false},
        {"P C", RLOP_PULSE, true}, {"T C", RLOP_TOGGLE, true}, {"PL", RLOP_LATCH, false}, {"LUP", RLOP_UNLATCH, false},
        {"PT", RLOP_TOGGLE, false}, {"CP", RLOP_PULSE, true}, {"X", RLOP_NONE, false}, {"C", RLOP_NONE, false},
        {"p", RLOP_NONE, false}};
    // Each field is parsed into an empty record set with the position counter at 0.
    for (const Case& c : cases) {
        TKrRelays relays{};
        std::size_t counter = 0;
        // Column "P0S2RB" means panel 0, slot 1 (S counts from 1) and side B, which is the address
        // the expected record uses.
        const RelayTextResult res = TextToRelayOp(c.field, column("P0S2RB"), relays, counter);
        SCOPED_TRACE(c.field);
        // Fields with no operation letter, including lowercase ones, write nothing and leave the
        // counter alone.
        if (c.op == RLOP_NONE) {
            EXPECT_EQ(res, RelayTextResult::NoOperation);
            EXPECT_EQ(counter, 0u);
            EXPECT_EQ(relays[0], TKrRelay{});
            continue;
        }
        // An operation is written at the counter's position and the counter moves on by one.
        EXPECT_EQ(res, RelayTextResult::Added);
        EXPECT_EQ(counter, 1u);
        EXPECT_EQ(relays[0], relayOp(0, 1, RELAY_B, c.op, c.confined));
    }
}

TEST(RelayText, OperationToTextTakesTheFirstAtTheAddress) {
    TKrRelays relays{};
    relays[0] = relayOp(3, 0, RELAY_A, RLOP_NONE);  // an unused position names nothing
    relays[1] = relayOp(3, 0, RELAY_A, RLOP_UNLATCH, true);
    relays[2] = relayOp(3, 0, RELAY_A, RLOP_PULSE);  // hidden by position 1
    relays[3] = relayOp(0, 1, RELAY_B, RLOP_TOGGLE);
    relays[4] = relayOp(7, 0, RELAY_B, RLOP_LATCH);
    // Only the first used position at an address is turned into text, and a position with no
    // operation does not count.
    EXPECT_EQ(RelayOpToText(relays, 3, 0, RELAY_A), "U C");
    EXPECT_EQ(RelayOpToText(relays, 0, 1, RELAY_B), "T");
    EXPECT_EQ(RelayOpToText(relays, 7, 0, RELAY_B), "L");
    EXPECT_EQ(RelayOpToText(relays, 3, 0, RELAY_B), "");
    // The highest panel among the operations in use is 7.
    EXPECT_EQ(CountMaxRelayPanel(relays), 7);

    RowBuilder b;
    // One field is written per column up to panel 3, so ten fields are separated by nine tabs:
    // only panel 0 has two slots. "T" lands in the fourth field (P0S2RB) and "U C" in the ninth
    // (P3S1RA).
    addRelayFields(b, relays, 3);
    EXPECT_EQ(b.take(), "\t\t\tT\t\t\t\t\tU C\t");  // P0S1RA .. P3S1RB
    // Titles up to panel 1 give six columns, four for panel 0 and two for panel 1.
    addRelayColumnTitles(b, 1);
    EXPECT_EQ(b.take(), "P0S1RA\tP0S1RB\tP0S2RA\tP0S2RB\tP1S1RA\tP1S1RB");
}

TEST(RelayText, EveryRepresentableOperationSurvivesBothWays) {
    for (const RelayColumn& c : kRelayColumnTable)
        for (TRelayOp o : {RLOP_PULSE, RLOP_LATCH, RLOP_UNLATCH, RLOP_TOGGLE})
            for (bool local : {false, true}) {
                TKrRelays relays{};
                relays[0] = relayOp(c.panel, c.slot, c.ab, o, local);
                // Every operation made from a table column must pass the checker before its text
                // is parsed back.
                ASSERT_TRUE(FindUnrepresentableRelayOps(relays).empty());
                const std::string text = RelayOpToText(relays, c.panel, c.slot, c.ab);
                TKrRelays back{};
                std::size_t counter = 0;
                ASSERT_EQ(TextToRelayOp(text, c, back, counter), RelayTextResult::Added) << text;
                EXPECT_EQ(back[0], relays[0]) << c.name << " " << text;
            }
}

TEST(RelayText, UnrepresentableOperationsAreNamed) {
    struct Case {
        TKrRelay relay;
        RelayOpProblem problem;
    };
    const std::vector<Case> cases = {
        {relayOp(8, 0, RELAY_A, RLOP_PULSE), RelayOpProblem::PanelOutOfRange},
        {relayOp(-1, 0, RELAY_A, RLOP_PULSE), RelayOpProblem::PanelOutOfRange},
        {relayOp(2, 1, RELAY_A, RLOP_LATCH), RelayOpProblem::NoSecondSlot},
        {relayOp(7, 1, RELAY_B, RLOP_TOGGLE), RelayOpProblem::NoSecondSlot},
        {relayOp(0, 2, RELAY_A, RLOP_PULSE), RelayOpProblem::SlotOutOfRange},
        {relayOp(0, -1, RELAY_A, RLOP_PULSE), RelayOpProblem::SlotOutOfRange},
        {relayOp(1, 0, static_cast<TRelayAB>(2), RLOP_PULSE), RelayOpProblem::BadSide},
        {relayOp(1, 0, RELAY_A, static_cast<TRelayOp>(9)), RelayOpProblem::BadOperation},
    };
    // A valid operation at position 0 comes first, so only the bad one at position 1 is reported.
    for (const Case& c : cases) {
        TKrRelays relays{};
        relays[0] = relayOp(0, 0, RELAY_A, RLOP_PULSE);
        relays[1] = c.relay;
        const auto issues = FindUnrepresentableRelayOps(relays);
        ASSERT_EQ(issues.size(), 1u) << static_cast<int>(c.problem);
        // nOp counts from 0, while the text counts from 1, so position 1 appears as "relay
        // operation 2".
        EXPECT_EQ(issues[0].nOp, 1);
        EXPECT_EQ(issues[0].problem, c.problem);
        EXPECT_NE(issues[0].text.find("relay operation 2"), std::string::npos) << issues[0].text;
        // Such an operation writes nothing and does not widen the relay columns.
        EXPECT_EQ(CountMaxRelayPanel(relays), 0);
    }
    TKrRelays dup{};
    dup[0] = relayOp(4, 0, RELAY_B, RLOP_PULSE);
    dup[5] = relayOp(4, 0, RELAY_B, RLOP_LATCH);
    // The extra position past the sixteen usable ones is reported as BeyondPositions, and position
    // 5 is reported as Hidden because position 0 has the same address.
    dup[kRelayOps] = relayOp(0, 0, RELAY_A, RLOP_PULSE);  // the spare position is never written
    const auto issues = FindUnrepresentableRelayOps(dup);
    ASSERT_EQ(issues.size(), 2u);
    EXPECT_EQ(issues[0].problem, RelayOpProblem::Hidden);
    EXPECT_EQ(issues[0].nOp, 5);
    EXPECT_EQ(issues[1].problem, RelayOpProblem::BeyondPositions);
}

TEST(RelayText, ReadBackOrderIsColumnOrder) {
    TKrRelays relays{};
    relays[0] = relayOp(1, 0, RELAY_B, RLOP_LATCH);
    relays[1] = relayOp(0, 1, RELAY_A, RLOP_PULSE);
    // Text is read back column by column, so records out of column order would come back
    // reordered.
    EXPECT_TRUE(RelayOpsOutOfColumnOrder(relays));
    std::swap(relays[0], relays[1]);
    EXPECT_FALSE(RelayOpsOutOfColumnOrder(relays));
    relays[2] = relayOp(1, 0, RELAY_A, RLOP_PULSE);  // P1S1RA comes before P1S1RB
    EXPECT_TRUE(RelayOpsOutOfColumnOrder(relays));
}

TEST(RelayPositions, CounterNeverPassesSixteen) {
    TKrRelays relays{};
    std::size_t counter = 0;
    // Sixteen pulses fill the positions, cycling through the columns.
    for (std::size_t k = 0; k < kRelayOps; ++k)
        ASSERT_EQ(TextToRelayOp("P", kRelayColumnTable[k % kRelayColumns], relays, counter), RelayTextResult::Added);
    const TKrRelays before = relays;
    // The seventeenth operation returns Full and changes nothing, including the spare position.
    EXPECT_EQ(TextToRelayOp("T", column("P7S1RB"), relays, counter), RelayTextResult::Full);
    EXPECT_EQ(counter, kRelayOps);
    EXPECT_EQ(relays, before);
    EXPECT_EQ(relays[kRelayOps], TKrRelay{});
    EXPECT_EQ(CountRelayOps(relays), 16);
}

TEST(RelayPositions, CountAndDelete) {
    TKrRelays relays{};
    relays[0] = relayOp(1, 0, RELAY_A, RLOP_PULSE);
    relays[2] = relayOp(2, 0, RELAY_B, RLOP_LATCH, true);  // a gap counts up to the last in use
    relays[2].nRlPulseTime = 7;                        // module-list fields stay where they are
    relays[3] = relayOp(3, 0, RELAY_A, RLOP_TOGGLE);
    // The count runs up to the last position in use, so the empty position 1 counts and the result
    // is 4.
    EXPECT_EQ(CountRelayOps(relays), 4);
    // With four counted positions only indexes 0 to 3 can be deleted.
    EXPECT_FALSE(DeleteRelayOp(relays, 4));
    EXPECT_FALSE(DeleteRelayOp(relays, -1));
    // Deleting shifts later records down by one and clears the last position.
    ASSERT_TRUE(DeleteRelayOp(relays, 0));
    EXPECT_EQ(CountRelayOps(relays), 3);
    EXPECT_EQ(relays[1].RlOperation, RLOP_LATCH);
    EXPECT_TRUE(relays[1].bRlLocal);
    EXPECT_EQ(relays[1].nRlPanel, 2);
    EXPECT_EQ(relays[2].RlOperation, RLOP_TOGGLE);
    // The pulse time 7 stays at position 2 even though the latch it was set with moved to position
    // 1.
    EXPECT_EQ(relays[2].nRlPulseTime, 7);
    EXPECT_EQ(relays[kRelayOps - 1], TKrRelay{});

    // Clearing with true leaves one operation: a pulse on panel 0.
    ClearRelays(relays, true);
    EXPECT_EQ(CountRelayOps(relays), 1);
    EXPECT_EQ(relays[0].RlOperation, RLOP_PULSE);
    EXPECT_EQ(relays[0].nRlPanel, 0);
    EXPECT_EQ(relayOpName(RLOP_UNLATCH), "Unlatch");
    // An unused operation is named "Select".
    EXPECT_EQ(relayOpName(RLOP_NONE), "Select");
}

}  // namespace

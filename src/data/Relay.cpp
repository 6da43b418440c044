/*
 * Converts a record's relay operations to and from the one-column-per-relay text form, and checks
 * which operations that form would lose. Reading goes through readRelayField and TextToRelayOp,
 * which fill positions in column order through a counter the caller keeps for each row. Writing
 * goes through addRelayColumnTitles and addRelayFields, which share relayColumnCount so titles and
 * fields line up. hasColumn is the common test for an operation that has a column, and
 * FindUnrepresentableRelayOps and RelayOpsOutOfColumnOrder use it to tell an editor what a save
 * would change.
 */
#include "data/Relay.h"

#include <algorithm>

#include <fmt/format.h>

namespace kr {

// Returns Select for RLOP_NONE and for any value the switch does not name, matching the first
// choice of the editor's list.
std::string_view relayOpName(TRelayOp op) {
    switch (op) {
        case RLOP_NONE: return "Select";
        case RLOP_PULSE: return "Pulse";
        case RLOP_LATCH: return "Latch";
        case RLOP_UNLATCH: return "Unlatch";
        case RLOP_TOGGLE: return "Toggle";
    }
    return "Select";
}

// The clamp keeps the count in 4..18: -1 gives 4, 3 gives 4 + 6 = 10 (up to P3S1RB), and 9 is
// treated as 7, giving all 18 columns.
std::size_t relayColumnCount(int nMaxPanel) {
    return 4 + 2 * static_cast<std::size_t>(std::clamp(nMaxPanel, 0, kRelayMaxPanel));
}

// Designations run from kRelayColumnFirst for kRelayColumns values, so 7 maps to table entry 0 and
// 9 to entry 2 (P0S2RA); anything outside 7..24 has no column.
const RelayColumn* relayColumnOf(std::uint8_t designation) {
    if (designation < kRelayColumnFirst || designation >= kRelayColumnFirst + kRelayColumns) return nullptr;
    return &kRelayColumnTable[designation - kRelayColumnFirst];
}

namespace {
// The letter of the text form; 0 for RLOP_NONE or any unnamed value, which callers treat as an
// operation the text cannot carry.
char opLetter(TRelayOp op) {
    switch (op) {
        case RLOP_PULSE: return 'P';
        case RLOP_LATCH: return 'L';
        case RLOP_UNLATCH: return 'U';
        case RLOP_TOGGLE: return 'T';
        case RLOP_NONE: break;
    }
    return 0;
}

// True when the address and kind match a table column: panel 0..7, side no higher than RELAY_B, a
// named operation, and slot index 0, or slot index 1 only on panel 0.
bool hasColumn(const TKrRelay& r) {
    if (r.nRlPanel < 0 || r.nRlPanel > kRelayMaxPanel || r.RlAB > RELAY_B || opLetter(r.RlOperation) == 0) return false;
    return r.nRlSlot == 0 || (r.nRlSlot == 1 && r.nRlPanel == 0);
}
}  // namespace

std::string RelayOpToText(const TKrRelays& relays, std::int32_t panel, std::int32_t slot, TRelayAB ab) {
    // Only the sixteen positions are searched, never the spare, and the first match wins, so a
    // later operation at the same address is not shown. Example: a confined latch at panel 1, slot
    // index 0, side A gives "L C".
    for (std::size_t i = 0; i < kRelayOps; ++i) {
        const TKrRelay& r = relays[i];
        if (r.RlOperation == RLOP_NONE || r.nRlPanel != panel || r.nRlSlot != slot || r.RlAB != ab) continue;
        const char letter = opLetter(r.RlOperation);
        if (letter == 0) continue;  // not an operation the text can name
        std::string s(1, letter);
        if (r.bRlLocal) s += " C";
        return s;
    }
    return {};
}

// The order of the checks decides a field holding several letters: "PL" reads as latch and "LT" as
// toggle; a field with only "C" names no operation.
TRelayOp relayOpOfText(std::string_view field) {
    if (field.find('T') != std::string_view::npos) return RLOP_TOGGLE;
    if (field.find('U') != std::string_view::npos) return RLOP_UNLATCH;
    if (field.find('L') != std::string_view::npos) return RLOP_LATCH;
    if (field.find('P') != std::string_view::npos) return RLOP_PULSE;
    return RLOP_NONE;
}

RelayTextResult TextToRelayOp(std::string_view field, const RelayColumn& column, TKrRelays& relays,
                              std::size_t& counter) {
    // The operation is checked before the counter, so a field without a letter answers NoOperation
    // even when all positions are taken.
    const TRelayOp op = relayOpOfText(field);
    if (op == RLOP_NONE) return RelayTextResult::NoOperation;
    if (counter >= kRelayOps) return RelayTextResult::Full;
    TKrRelay& r = relays[counter++];
    r.nRlPanel = column.panel;
    r.nRlSlot = column.slot;
    r.RlAB = column.ab;
    r.RlOperation = op;
    // A "C" anywhere in the field sets the confine flag, so "C P" and "P C" both read as a
    // confined pulse.
    r.bRlLocal = field.find('C') != std::string_view::npos;
    return RelayTextResult::Added;
}

void readRelayField(const DataRow& row, std::size_t i, const RelayColumn& column, TKrRelays& relays,
                    std::size_t& counter, DataIssues& issues) {
    // Warnings name the field from 1 (i + 1) together with the column title; an Added result gives
    // no warning.
    const std::string_view f = row.field(i);
    const RelayTextResult res = TextToRelayOp(f, column, relays, counter);
    if (res == RelayTextResult::NoOperation)
        issues.warn(row.lineNumber(), fmt::format("field {} ({}) \"{}\" names no relay operation", i + 1, column.name, f));
    else if (res == RelayTextResult::Full)
        issues.warn(row.lineNumber(), fmt::format("field {} ({}): more than {} relay operations; this one is not read",
                                                  i + 1, column.name, kRelayOps));
}

void addRelayColumnTitles(RowBuilder& b, int nMaxPanel) {
    const std::size_t n = relayColumnCount(nMaxPanel);
    for (std::size_t k = 0; k < n; ++k) b.add(kRelayColumnTable[k].name);
}

// Every column up to the count gets a field, empty when no operation is at its address, so the row
// stays aligned with the titles addRelayColumnTitles writes for the same nMaxPanel.
void addRelayFields(RowBuilder& b, const TKrRelays& relays, int nMaxPanel) {
    const std::size_t n = relayColumnCount(nMaxPanel);
    for (std::size_t k = 0; k < n; ++k) {
        const RelayColumn& c = kRelayColumnTable[k];
        b.add(RelayOpToText(relays, c.panel, c.slot, c.ab));
    }
}

int CountRelayOps(const TKrRelays& relays) {
    // Scans down from the last of the sixteen positions, so gaps count: operations at positions 0
    // and 5 give 6. The spare position is not looked at.
    for (std::size_t i = kRelayOps; i > 0; --i)
        if (relays[i - 1].RlOperation != RLOP_NONE) return static_cast<int>(i);
    return 0;
}

bool DeleteRelayOp(TKrRelays& relays, int nOp) {
    if (nOp < 0 || nOp >= CountRelayOps(relays)) return false;
    // Moves the address, operation and confine flag of each later position down by one, up to
    // position 15; the spare position is not touched.
    for (std::size_t i = static_cast<std::size_t>(nOp); i + 1 < kRelayOps; ++i) {
        TKrRelay& to = relays[i];
        const TKrRelay& from = relays[i + 1];
        to.nRlPanel = from.nRlPanel;
        to.nRlSlot = from.nRlSlot;
        to.RlAB = from.RlAB;
        to.RlOperation = from.RlOperation;
        to.bRlLocal = from.bRlLocal;
    }
    // The freed last of the sixteen positions is reset to a default relay.
    relays[kRelayOps - 1] = TKrRelay{};
    return true;
}

void ClearRelays(TKrRelays& relays, bool firstPulse) {
    // All seventeen slots are reset, the spare included.
    relays.fill(TKrRelay{});
    if (firstPulse) relays[0].RlOperation = RLOP_PULSE;
}

int CountMaxRelayPanel(const TKrRelays& relays) {
    int most = 0;
    for (std::size_t i = 0; i < kRelayOps; ++i) {
        const TKrRelay& r = relays[i];
        // Operations without a column, such as slot 2 on panel 3, do not raise the result, so it
        // only sizes columns that can be written.
        if (r.RlOperation != RLOP_NONE && hasColumn(r)) most = std::max(most, r.nRlPanel);
    }
    return most;
}

std::vector<RelayOpIssue> FindUnrepresentableRelayOps(const TKrRelays& relays) {
    std::vector<RelayOpIssue> out;
    auto add = [&](std::size_t i, RelayOpProblem p, std::string_view why) {
        const TKrRelay& r = relays[i];
        // The slot is widened before adding 1 so an index at the int32 limit cannot overflow; a
        // side other than A or B is shown as "?".
        out.push_back(RelayOpIssue{static_cast<int>(i), p,
                                   fmt::format("relay operation {} (panel {}, slot {}, relay {}) {}", i + 1,
                                               r.nRlPanel, static_cast<std::int64_t>(r.nRlSlot) + 1,
                                               r.RlAB == RELAY_B ? "B" : (r.RlAB == RELAY_A ? "A" : "?"), why)});
    };
    // All seventeen slots are checked, and each gets at most one issue: the first problem met in
    // this chain of tests.
    for (std::size_t i = 0; i < kRelaySlots; ++i) {
        const TKrRelay& r = relays[i];
        if (r.RlOperation == RLOP_NONE) continue;
        if (i >= kRelayOps) {
            add(i, RelayOpProblem::BeyondPositions, "is beyond the sixteen operations a record holds");
        } else if (r.nRlPanel < 0 || r.nRlPanel > kRelayMaxPanel) {
            add(i, RelayOpProblem::PanelOutOfRange, "names a panel outside 0..7");
        } else if (r.nRlSlot < 0 || r.nRlSlot > 1) {
            add(i, RelayOpProblem::SlotOutOfRange, "names a slot other than 1 or 2");
        } else if (r.nRlSlot == 1 && r.nRlPanel != 0) {
            add(i, RelayOpProblem::NoSecondSlot, "cannot be stored: only panel 0 has relays in slot 2");
        } else if (r.RlAB > RELAY_B) {
            add(i, RelayOpProblem::BadSide, "names a relay other than A or B");
        } else if (opLetter(r.RlOperation) == 0) {
            add(i, RelayOpProblem::BadOperation, "has an unknown operation");
        } else {
            // A repeated address is hidden because RelayOpToText shows only the first match; the
            // earliest earlier position in use with that address is the one named.
            for (std::size_t j = 0; j < i; ++j) {
                const TKrRelay& e = relays[j];
                if (e.RlOperation != RLOP_NONE && e.nRlPanel == r.nRlPanel && e.nRlSlot == r.nRlSlot &&
                    e.RlAB == r.RlAB) {
                    add(i, RelayOpProblem::Hidden,
                        fmt::format("repeats the relay of operation {}; only one operation per relay is kept", j + 1));
                    break;
                }
            }
        }
    }
    return out;
}

bool RelayOpsOutOfColumnOrder(const TKrRelays& relays) {
    long key = -1;
    for (std::size_t i = 0; i < kRelayOps; ++i) {
        const TKrRelay& r = relays[i];
        if (r.RlOperation == RLOP_NONE || !hasColumn(r)) continue;
        // The key grows with panel, then slot index, then side, the order of kRelayColumnTable; an
        // operation on P0S1RB after one on P1S1RA makes it fall, so the answer is true. Equal keys
        // from a repeated address do not count as out of order.
        const long k = (static_cast<long>(r.nRlPanel) * 2 + r.nRlSlot) * 2 + r.RlAB;
        if (k < key) return true;
        key = k;
    }
    return false;
}

}  // namespace kr

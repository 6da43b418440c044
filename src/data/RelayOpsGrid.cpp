/*
 * Maps a record's relay operations onto grid cells: position 0 sits on the record's own row and
 * each further position with an operation in use gets a sub-row, which relayGridPosition finds.
 * relayGridText and relayGridStore read and write one cell of a position, while relayGridAdd and
 * relayGridErase change which positions are in use, so the sub-rows shift after them.
 */
#include "data/RelayOpsGrid.h"

#include <algorithm>
#include <array>

namespace kr {

namespace {
// A choice's index here is stored as the TRelayOp value, and relayGridText looks texts up by the
// same index.
constexpr std::array<std::string_view, 5> kOperations = {"Select", "Pulse", "Latch", "Unlatch", "Toggle"};
}

std::vector<GridColumn> relayGridColumns() {
    return {
        {"O\r\nP", "", GridCellKind::Fixed},
        {"Panel", ""},
        {"C\r\nf\r\ni", "", GridCellKind::Check},
        {"Slot", ""},
        {"Relay", "", GridCellKind::Choice, {"A", "B"}},
        {"Operation", "", GridCellKind::Choice, {kOperations.begin(), kOperations.end()}},
    };
}

int relayGridSubRows(const TKrRelays& relays) {
    int n = 0;
    for (std::size_t k = 1; k < kRelayOps; ++k) n += relays[k].RlOperation != RLOP_NONE;
    return n;
}

// Sub-row n is the n-th position from 1 with an operation set, skipping gaps: with operations at
// positions 0, 2 and 5, sub-row 1 is position 2, sub-row 2 is position 5 and sub-row 3 gives -1.
int relayGridPosition(const TKrRelays& relays, int sub) {
    if (sub == 0) return 0;
    for (std::size_t k = 1, seen = 0; k < kRelayOps; ++k)
        if (relays[k].RlOperation != RLOP_NONE && static_cast<int>(++seen) == sub) return static_cast<int>(k);
    return -1;
}

std::string relayGridText(const TKrRelays& relays, int pos, int col) {
    if (pos < 0) return {};
    const TKrRelay& r = relays[static_cast<std::size_t>(pos)];
    switch (col) {
        // Position 2 shows as "3:"; the slot column is shown from 1 as well.
        case RGCOL_OP: return std::to_string(pos + 1) + ":";
        case RGCOL_PANEL: return std::to_string(r.nRlPanel);
        case RGCOL_CFI: return r.bRlLocal ? "X" : "";
        case RGCOL_SLOT: return std::to_string(r.nRlSlot + 1);
        case RGCOL_RELAY: return r.RlAB == RELAY_B ? "B" : "A";
        case RGCOL_OPERATION: return r.RlOperation < kOperations.size() ? std::string(kOperations[r.RlOperation]) : "";
        default: return {};
    }
}

std::optional<std::string> relayGridStore(TKrRelays& relays, int pos, int col, std::string_view value) {
    if (pos < 0) return "No relay operation here";
    TKrRelay& r = relays[static_cast<std::size_t>(pos)];
    switch (col) {
        case RGCOL_PANEL: {
            const auto v = parseGridNumber(value, 0, kRelayMaxPanel);
            if (!v) return "The panel is 0 to 7";
            r.nRlPanel = *v;
            return std::nullopt;
        }
        case RGCOL_CFI: r.bRlLocal = gridTicked(value); return std::nullopt;
        case RGCOL_SLOT: {
            // The slot is entered as 1..16 and stored as index 0..15.
            const auto v = parseGridNumber(value, 1, 16);
            if (!v) return "The slot is 1 to 16";
            r.nRlSlot = *v - 1;
            return std::nullopt;
        }
        case RGCOL_RELAY:
            if (value != "A" && value != "B") return "The relay is A or B";
            r.RlAB = value == "B" ? RELAY_B : RELAY_A;
            return std::nullopt;
        case RGCOL_OPERATION: {
            const auto it = std::find(kOperations.begin(), kOperations.end(), value);
            if (it == kOperations.end()) return "Choose Select, Pulse, Latch, Unlatch or Toggle";
            r.RlOperation = static_cast<TRelayOp>(it - kOperations.begin());
            return std::nullopt;
        }
        default: return "This cell cannot be changed";
    }
}

bool relayGridAdd(TKrRelays& relays) {
    // Position 0 is never taken here, since it belongs to the record's own row; the chosen
    // position is reset before it becomes a pulse.
    for (std::size_t k = 1; k < kRelayOps; ++k)
        if (relays[k].RlOperation == RLOP_NONE) {
            relays[k] = TKrRelay{};
            relays[k].RlOperation = RLOP_PULSE;
            return true;
        }
    return false;
}

bool relayGridErase(TKrRelays& relays, int pos) {
    if (pos < 0 || pos >= static_cast<int>(kRelayOps)) return false;
    // Whole entries move down one position; the spare slot after the sixteen is left as it is.
    for (std::size_t k = static_cast<std::size_t>(pos); k + 1 < kRelayOps; ++k) relays[k] = relays[k + 1];
    relays[kRelayOps - 1] = TKrRelay{};
    return true;
}

}  // namespace kr

#pragma once
// Relay operations: what an entry code, an access tone, a special function or an incoming
// number does to the relays of the system when it triggers. Each record holds up to
// sixteen operations, each addressed by panel (0..7), slot (index 0 for slot 1, 1 for
// slot 2) and relay side (A or B).
//
// Text form: one column per relay address, titled PpSsRr (panel p, slot s from 1, relay
// r), holding "P", "L", "U" or "T" (pulse, latch, unlatch, toggle) followed by " C" when
// the operation is confined to the panel in use. Panel 0 has columns for both slots,
// panels 1..7 for slot 1 only; a column shows the first operation with its address.
// Operations that this form cannot carry (see FindUnrepresentableRelayOps) are lost when
// the record is written, so editors check them before a save or an upload.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/DataTextTable.h"
#include "link/RelayTypes.h"

namespace kr {

// TRelayAB, TRelayNState, TRelayOp and TKrRelay are the engine's (link/RelayTypes.h).

inline constexpr std::size_t kRelayOps = 16;    // positions in use
inline constexpr std::size_t kRelaySlots = 17;  // array slots (one spare)
using TKrRelays = std::array<TKrRelay, kRelaySlots>;

// "Select", "Pulse", "Latch", "Unlatch", "Toggle" (the editor's texts).
std::string_view relayOpName(TRelayOp op);

// ---- Relay columns. Their designations follow each other from kRelayColumnFirst in
// both data sets that carry relay operations.
struct RelayColumn {
    std::string_view name;
    std::int32_t panel;
    std::int32_t slot;  // slot index
    TRelayAB ab;
};
inline constexpr std::size_t kRelayColumns = 18;
inline constexpr std::uint8_t kRelayColumnFirst = 7;
inline constexpr std::int32_t kRelayMaxPanel = 7;
inline constexpr std::array<RelayColumn, kRelayColumns> kRelayColumnTable = {{
    {"P0S1RA", 0, 0, RELAY_A}, {"P0S1RB", 0, 0, RELAY_B}, {"P0S2RA", 0, 1, RELAY_A}, {"P0S2RB", 0, 1, RELAY_B},
    {"P1S1RA", 1, 0, RELAY_A}, {"P1S1RB", 1, 0, RELAY_B}, {"P2S1RA", 2, 0, RELAY_A}, {"P2S1RB", 2, 0, RELAY_B},
    {"P3S1RA", 3, 0, RELAY_A}, {"P3S1RB", 3, 0, RELAY_B}, {"P4S1RA", 4, 0, RELAY_A}, {"P4S1RB", 4, 0, RELAY_B},
    {"P5S1RA", 5, 0, RELAY_A}, {"P5S1RB", 5, 0, RELAY_B}, {"P6S1RA", 6, 0, RELAY_A}, {"P6S1RB", 6, 0, RELAY_B},
    {"P7S1RA", 7, 0, RELAY_A}, {"P7S1RB", 7, 0, RELAY_B},
}};

// Puts the relay columns into a data set's column table from position `at` on, each
// designating kRelayColumnFirst + its index.
template <std::size_t N>
constexpr void putRelayColumns(std::array<DataColumn, N>& table, std::size_t at) {
    for (std::size_t k = 0; k < kRelayColumns; ++k)
        table[at + k] = DataColumn{kRelayColumnTable[k].name, static_cast<std::uint8_t>(kRelayColumnFirst + k)};
}

// Relay columns written for relays up to panel nMaxPanel (clamped to 0..7): the four
// columns of panel 0, then two per further panel.
std::size_t relayColumnCount(int nMaxPanel);
// The relay column of a designation, nullptr when it is not one.
const RelayColumn* relayColumnOf(std::uint8_t designation);

// ---- Text both ways.
// The text of the first operation in use at the address: "P", "L", "U" or "T", then " C"
// when confined; empty when there is none.
std::string RelayOpToText(const TKrRelays& relays, std::int32_t panel, std::int32_t slot, TRelayAB ab);
// The operation a field names: toggle when it contains "T", else unlatch for "U", latch
// for "L", pulse for "P", else none.
TRelayOp relayOpOfText(std::string_view field);

enum class RelayTextResult { Added, NoOperation, Full };
// Reads one relay column of a row: a field naming an operation fills the next free
// position (the row's counter) with the column's address, the operation and the confine
// flag ("C" in the field) and advances the counter. The counter never passes the sixteen
// positions: a seventeenth operation answers Full and changes nothing.
RelayTextResult TextToRelayOp(std::string_view field, const RelayColumn& column, TKrRelays& relays,
                              std::size_t& counter);

// Reads field i of a row, which lies under relay column `column`, with TextToRelayOp and
// warns (naming the line and field) about a field without an operation letter and about
// operations beyond the sixteen positions.
void readRelayField(const DataRow& row, std::size_t i, const RelayColumn& column, TKrRelays& relays,
                    std::size_t& counter, DataIssues& issues);

// Appends the relay column titles, or the relay fields of a record, up to panel nMaxPanel.
void addRelayColumnTitles(RowBuilder& b, int nMaxPanel);
void addRelayFields(RowBuilder& b, const TKrRelays& relays, int nMaxPanel);

// ---- Positions.
// Positions up to and including the last one in use (0..16).
int CountRelayOps(const TKrRelays& relays);
// Removes operation nOp (0 <= nOp < CountRelayOps): the later ones move down by one and
// the last position is cleared. False when nOp is outside.
bool DeleteRelayOp(TKrRelays& relays, int nOp);
// Every position cleared (grid row -1, panel 0, slot 0, relay A, no operation); with
// firstPulse the first position's operation is a pulse (a new record's default).
void ClearRelays(TKrRelays& relays, bool firstPulse);
// Highest panel of an operation in use that has a column (0 when none).
int CountMaxRelayPanel(const TKrRelays& relays);

// ---- Operations the text form cannot carry.
enum class RelayOpProblem {
    PanelOutOfRange,  // panel outside 0..7
    SlotOutOfRange,   // slot index outside 0..1
    NoSecondSlot,     // slot 2 on panels 1..7 has no column
    BadSide,          // relay side neither A nor B
    BadOperation,     // an operation value the text has no letter for
    Hidden,           // an earlier operation has the same address; only the first is written
    BeyondPositions,  // in the spare position after the sixteen
};
struct RelayOpIssue {
    int nOp;  // position from 0
    RelayOpProblem problem;
    std::string text;  // for the editor, e.g. "operation 3 (panel 2, slot 2, relay A): ..."
};
std::vector<RelayOpIssue> FindUnrepresentableRelayOps(const TKrRelays& relays);
// The text holds one column per relay in a fixed order (panel, slot, relay), so the
// operations read back in that order. True when the record's operations in use are not
// already in it (the editor warns: the order of the operations will change).
bool RelayOpsOutOfColumnOrder(const TKrRelays& relays);

}  // namespace kr

#pragma once
// The relay operation cells that the incoming-number and entry-code grids share: the first
// operation on the record's row ("1:") and one row for each further position whose
// operation is set, with panel, confine tick ("Cfi"), slot shown from 1, relay "A" or "B"
// and the operation.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/DataGrid.h"
#include "data/Relay.h"
#include "data/RelayRecords.h"

namespace kr {

inline constexpr int RGCOL_OP = 0, RGCOL_PANEL = 1, RGCOL_CFI = 2, RGCOL_SLOT = 3, RGCOL_RELAY = 4, RGCOL_OPERATION = 5,
                     RGCOL_COUNT = 6;

std::vector<GridColumn> relayGridColumns();
// Rows beyond the first that the relay operations take.
int relayGridSubRows(const TKrRelays& relays);
// The position (0..15) shown on sub-row `sub`; -1 when none.
int relayGridPosition(const TKrRelays& relays, int sub);
std::string relayGridText(const TKrRelays& relays, int pos, int col);
// Stores a cell; the reason when the value is not one the relay can hold.
std::optional<std::string> relayGridStore(TKrRelays& relays, int pos, int col, std::string_view value);
// Sets the first free position beyond the first to a pulse; false when all are taken.
bool relayGridAdd(TKrRelays& relays);
// Removes the operation at a position; the later ones move down.
bool relayGridErase(TKrRelays& relays, int pos);

// The first error among an editor's hints, as a grid cell: the hint's column title is
// looked up in `columnOf` (title -> grid column, -1 unknown, which gives `fallback`).
template <class ColumnOf>
std::optional<std::pair<int, std::string>> firstErrorHint(const std::vector<KrFieldHint>& hints, ColumnOf columnOf,
                                                          int fallback) {
    for (const KrFieldHint& h : hints) {
        if (!h.error) continue;
        const int c = columnOf(h.column);
        return std::make_pair(c < 0 ? fallback : c, h.text);
    }
    return std::nullopt;
}

}  // namespace kr

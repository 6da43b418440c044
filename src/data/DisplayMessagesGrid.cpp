/*
 * Shows the display messages as an editable grid of panel, number, name and message text. The grid
 * works on its own copy of the rows: reload() fills it from storage, store() and the row edits
 * change only that copy, and apply() writes it back and reloads it. problems() checks each row
 * with the storage's own validation and points at the first cell in error.
 */
#include "data/DataSetGrids.h"

namespace kr {

namespace {
// The Name column offers one choice per message number, from 1 to kMessageNames, in number order.
std::vector<GridColumn> dmColumns() {
    std::vector<std::string> names;
    for (int n = 1; n <= KrDisplayMessages::kMessageNames; ++n) names.push_back(DmNumberToName(n));
    // Number is a Fixed cell: store() refuses it, and it changes only through the Name column.
    return {{"Panel", ""}, {"Number", "", GridCellKind::Fixed}, {"Name", "", GridCellKind::Choice, names}, {"Message", ""}};
}
}  // namespace

// Fills rows_ before the grid is first shown.
DisplayMessagesGrid::DisplayMessagesGrid(KrDisplayMessages& dm) : KrDataGrid(dmColumns()), dm_(dm) { DisplayMessagesGrid::reload(); }

void DisplayMessagesGrid::reload() {
    rows_ = dm_.DmStorageToGridView();
    KrDataGrid::reload();
}

KrDisplayMessages::GridResult DisplayMessagesGrid::apply() {
    // The result is kept so that it can be returned after the rows are rebuilt from storage.
    const auto r = dm_.GridViewToDmStorage(rows_);
    // Rows now name the messages they were stored as.
    rows_ = dm_.DmStorageToGridView();
    refresh();
    return r;
}

std::string DisplayMessagesGrid::text(int record, int, int col) const {
    const DmGridRow& r = row(record);
    switch (col) {
        case PANEL: return std::to_string(r.nPanel);
        // A number of zero or less, as for a name with no number, shows an empty cell.
        case NUMBER: return r.nNumber > 0 ? std::to_string(r.nNumber) : "";
        case NAME: return r.sName;
        case TEXT: return r.sText;
        default: return {};
    }
}

std::optional<std::string> DisplayMessagesGrid::store(int record, int, int col, std::string_view value) {
    DmGridRow& r = rows_[static_cast<std::size_t>(record)];
    switch (col) {
        case PANEL: {
            // The panel must lie between 0 and kPanels - 1. Any other text, or text that is not a
            // number, is refused and the row keeps its old panel.
            const auto v = parseGridNumber(value, 0, KrDisplayMessages::kPanels - 1);
            if (!v) return "The panel must be 0 to 7";
            r.nPanel = *v;
            return std::nullopt;
        }
        case NAME:
            r.sName = gridCleanText(value);
            // Choosing a name also sets the number, so Number always follows Name.
            r.nNumber = DmNameToNumber(r.sName);
            return std::nullopt;
        // Message text is kept as typed; only Name is cleaned with gridCleanText.
        case TEXT: r.sText = std::string(value); return std::nullopt;
        default: return "This cell cannot be changed";
    }
}

// Validates each row as a TDmData record, in row order, and stops at the first row with an error.
GridHint DisplayMessagesGrid::problems() const {
    for (int i = 0; i < records(); ++i) {
        const DmGridRow& r = row(i);
        TDmData m;
        m.bDmValid = true;
        m.nDmPanel = r.nPanel;
        m.nDmNumber = r.nNumber;
        m.sDmDescription = r.sName;
        // The editor's text becomes the record's display lines before validation.
        m.sDmLCDCline = DmEditorTextToLines(r.sText);
        const auto hint = firstErrorHint(
            KrDisplayMessages::ValidateDmMessage(m),
            [](const std::string& c) -> int { return c == "PANEL" ? PANEL : c == "MESSAGE" ? NAME : TEXT; }, TEXT);
        if (hint) return {rowOf(i, 0), hint->first, hint->second};
    }
    return {};
}

bool DisplayMessagesGrid::insertAt(int record) {
    if (record < 0 || record > records()) return false;
    DmGridRow r;
    // A new row takes the panel of the row above it, or panel 0 at the top. A record equal to
    // records() appends the row.
    r.nPanel = record > 0 ? row(record - 1).nPanel : 0;
    rows_.insert(rows_.begin() + record, r);
    return true;
}

bool DisplayMessagesGrid::eraseRecord(int record) {
    if (record < 0 || record >= records()) return false;
    rows_.erase(rows_.begin() + record);
    return true;
}

bool DisplayMessagesGrid::swapRecords(int a, int b) {
    std::swap(rows_[static_cast<std::size_t>(a)], rows_[static_cast<std::size_t>(b)]);
    return true;
}

}  // namespace kr

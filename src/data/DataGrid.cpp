/*
 * KrDataGrid turns a store's records into grid rows and keeps rejected edits. refresh() builds
 * rows_ (a record and sub-row pair per grid row) and firstRow_ (each record's main row) from the
 * derived class's records() and subRows(). Cell reads and edits go through the virtual text() and
 * store(). A value store() refuses is held in kept_ under (record, sub, column). The record
 * operations call the derived hook first, then remap kept_ so each held edit stays with its
 * record, then rebuild the rows. Free helpers format and parse the texts the grids share.
 */
#include "data/DataGrid.h"

#include <algorithm>
#include <charconv>

#include "data/DataText.h"

namespace kr {

GridRowRef KrDataGrid::rowRef(int row) const {
    if (row < 0 || row >= rowCount()) return {};
    return rows_[static_cast<std::size_t>(row)];
}

int KrDataGrid::rowOfRecord(int record) const {
    if (record < 0 || record >= static_cast<int>(firstRow_.size())) return -1;
    return firstRow_[static_cast<std::size_t>(record)];
}

// The record check keeps a sub beyond the record's own rows from landing on the next record: with
// record 2 at row 5 and one sub-row, rowOf(2, 1) is 6 but rowOf(2, 2) is -1.
int KrDataGrid::rowOf(int record, int sub) const {
    const int first = rowOfRecord(record);
    if (first < 0) return -1;
    const int row = first + sub;
    return row < rowCount() && rows_[static_cast<std::size_t>(row)].record == record ? row : -1;
}

int KrDataGrid::columnOf(std::string_view heading) const {
    for (int c = 0; c < columnCount(); ++c) {
        const std::string& h = columns_[static_cast<std::size_t>(c)].heading;
        // Matches either the whole heading or its first line, the part before the first CR.
        if (h == heading || h.substr(0, h.find('\r')) == heading) return c;
    }
    return -1;
}

std::string KrDataGrid::cellText(int row, int col) const {
    const GridRowRef r = rowRef(row);
    if (r.record < 0 || col < 0 || col >= columnCount()) return {};
    // A held edit takes precedence over the store, so the user keeps seeing what they typed until
    // it is accepted.
    if (auto it = kept_.find({r.record, r.sub, col}); it != kept_.end()) return it->second.text;
    return text(r.record, r.sub, col);
}

std::string KrDataGrid::cellProblem(int row, int col) const {
    const GridRowRef r = rowRef(row);
    auto it = kept_.find({r.record, r.sub, col});
    return it == kept_.end() ? std::string{} : it->second.reason;
}

bool KrDataGrid::editable(int, int, int col) const {
    return columns_[static_cast<std::size_t>(col)].kind != GridCellKind::Fixed;
}

bool KrDataGrid::cellEditable(int row, int col) const {
    const GridRowRef r = rowRef(row);
    return r.record >= 0 && col >= 0 && col < columnCount() && editable(r.record, r.sub, col);
}

bool KrDataGrid::setCell(int row, int col, std::string_view value) {
    if (!cellEditable(row, col)) return false;
    const GridRowRef r = rowRef(row);
    const auto why = store(r.record, r.sub, col, value);
    if (why) {
        // Nothing is stored on refusal; the text and reason replace any earlier held edit for the
        // cell.
        kept_[{r.record, r.sub, col}] = Kept{std::string(value), *why};
        return false;
    }
    kept_.erase({r.record, r.sub, col});
    // subRows() is read only here, so a stored value that changes a record's sub-row count shows
    // only after this rebuild.
    refresh();
    return true;
}

void KrDataGrid::refresh() {
    const int n = records();
    rows_.clear();
    firstRow_.assign(static_cast<std::size_t>(n), -1);
    rows_.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        // shown() runs before the record's rows are listed, so the derived class can update the
        // record first.
        shown(i);
        firstRow_[static_cast<std::size_t>(i)] = static_cast<int>(rows_.size());
        rows_.push_back({i, 0});
        const int subs = subRows(i);
        for (int s = 1; s <= subs; ++s) rows_.push_back({i, s});
    }
}

void KrDataGrid::reload() {
    kept_.clear();
    refresh();
}

// Among held edits whose record and sub are still shown, the lowest row wins, then the lowest
// column; problems() replaces it only when its row is strictly earlier, so on the same row the
// held edit is reported.
GridHint KrDataGrid::validate() const {
    GridHint first;
    for (const auto& [key, kept] : kept_) {
        const auto [record, sub, col] = key;
        const int row = rowOf(record, sub);
        if (row < 0) continue;
        if (!first.found() || row < first.row || (row == first.row && col < first.col))
            first = GridHint{row, col, kept.reason};
    }
    const GridHint p = problems();
    if (p.found() && (!first.found() || p.row < first.row)) return p;
    return first;
}

void KrDataGrid::shiftKept(int from, int by) {
    std::map<Key, Kept> next;
    for (auto& [key, kept] : kept_) {
        auto [record, sub, col] = key;
        if (record >= from) record += by;
        next.emplace(Key{record, sub, col}, std::move(kept));
    }
    kept_ = std::move(next);
}

void KrDataGrid::swapKept(int a, int b) {
    std::map<Key, Kept> next;
    for (auto& [key, kept] : kept_) {
        auto [record, sub, col] = key;
        record = record == a ? b : record == b ? a : record;
        next.emplace(Key{record, sub, col}, std::move(kept));
    }
    kept_ = std::move(next);
}

void KrDataGrid::dropKept(int record) {
    std::erase_if(kept_, [record](const auto& e) { return std::get<0>(e.first) == record; });
}

bool KrDataGrid::insertRecord(int row) {
    // A row outside the grid appends: with 5 records, row -1 inserts at 5 and no held edit moves.
    const int at = row < 0 || row >= rowCount() ? records() : rowRef(row).record;
    if (!insertAt(at)) return false;
    shiftKept(at, 1);
    refresh();
    return true;
}

bool KrDataGrid::insertSubRow(int row) {
    const GridRowRef r = rowRef(row);
    if (r.record < 0 || !addSub(r.record)) return false;
    refresh();
    return true;
}

bool KrDataGrid::deleteRow(int row) {
    const GridRowRef r = rowRef(row);
    if (r.record < 0) return false;
    if (r.sub > 0) {
        if (!eraseSub(r.record, r.sub)) return false;
        // The sub-rows below move up one.
        std::map<Key, Kept> next;
        for (auto& [key, kept] : kept_) {
            auto [record, sub, col] = key;
            // The removed sub-row's held edits are dropped, and those of later subs of the same
            // record move up by one.
            if (record == r.record && sub == r.sub) continue;
            if (record == r.record && sub > r.sub) --sub;
            next.emplace(Key{record, sub, col}, std::move(kept));
        }
        kept_ = std::move(next);
    } else {
        if (!eraseRecord(r.record)) return false;
        // The deleted record's edits go, then every later record's edits move down by one to
        // follow the store.
        dropKept(r.record);
        shiftKept(r.record + 1, -1);
    }
    refresh();
    return true;
}

bool KrDataGrid::moveRecord(int row, int delta) {
    const GridRowRef r = rowRef(row);
    const int other = r.record + delta;
    // Only a swap with a direct neighbour inside the store is allowed.
    if (r.record < 0 || (delta != 1 && delta != -1) || other < 0 || other >= records()) return false;
    if (!swapRecords(r.record, other)) return false;
    swapKept(r.record, other);
    refresh();
    return true;
}

bool KrDataGrid::copyRows(IClipboard& clipboard, int first, int last) const {
    // first and last may come in either order; both must be shown rows.
    const GridRowRef a = rowRef(std::min(first, last)), b = rowRef(std::max(first, last));
    if (a.record < 0 || b.record < 0) return false;
    return copyRecords(clipboard, a.record, b.record);
}

int KrDataGrid::pasteRows(IClipboard& clipboard, int row) {
    // Outside the grid, -2 is passed to pasteAt and no held edit moves.
    const int at = row < 0 || row >= rowCount() ? -2 : rowRef(row).record;
    const int before = records();
    const int placed = pasteAt(clipboard, at);
    // Held edits at or after the paste point move by the store's growth: 2 records pasted before
    // record 1 of 5 shift record 1's edits to 3.
    if (placed > 0 && at >= 0) shiftKept(at, records() - before);
    refresh();
    return placed;
}

// ---- Shared texts.

std::string gridEventText(int nEvent) {
    // Zero or any number outside 1..15 reads "None".
    return nEvent >= 1 && nEvent <= 15 ? "Alert " + std::to_string(nEvent) : "None";
}

std::vector<std::string> gridEventChoices() {
    std::vector<std::string> c;
    // Sixteen entries, so an entry's index equals its event number.
    for (int i = 0; i <= 15; ++i) c.push_back(gridEventText(i));
    return c;
}

std::optional<int> parseGridNumber(std::string_view text, int lo, int hi) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    int v = 0;
    // from_chars must use up the whole trimmed text: "12x", "+5" and values too large for int are
    // rejected, and a minus sign passes only when lo allows it.
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc{} || p != text.data() + text.size() || v < lo || v > hi) return std::nullopt;
    return v;
}

std::optional<int> parseGridEvent(std::string_view text) {
    if (text == "None" || text.empty()) return 0;
    // Both "Alert 7" and "7" give 7; the prefix is case-sensitive.
    if (text.starts_with("Alert ")) text.remove_prefix(6);
    return parseGridNumber(text, 0, 15);
}

// Any text but empty or "0" counts as ticked, so "X" and "1" both tick.
bool gridTicked(std::string_view text) { return !text.empty() && text != "0"; }

std::string gridCleanText(std::string_view text) {
    std::string s;
    s.reserve(text.size());
    for (char c : text)
        if (c == '\t' || c == '\r' || c == '\n') s += ' ';
        else s += c;
    return s;
}

std::vector<GridColumn> gridPeriodColumns() {
    std::vector<GridColumn> c;
    for (int i = 1; i <= 9; ++i) c.push_back({std::to_string(i), "Time periods", GridCellKind::Check});
    return c;
}

std::vector<std::string> gridDayNightChoices() {
    std::vector<std::string> c;
    // The choices follow the enum from DAYNIGHT_ALL to DAYNIGHT_NOTNIGHT, one per value.
    for (int i = DAYNIGHT_ALL; i <= DAYNIGHT_NOTNIGHT; ++i) c.emplace_back(dayNightText(static_cast<TDayNight>(i)));
    return c;
}

std::optional<std::string> gridSetNumber(std::string_view text, int lo, int hi, std::int32_t& out,
                                         std::string_view why) {
    const auto v = parseGridNumber(text, lo, hi);
    // out is left untouched when the text is refused.
    if (!v) return std::string(why);
    out = *v;
    return std::nullopt;
}

std::optional<std::string> gridSetEvent(std::string_view text, std::int32_t& out) {
    const auto v = parseGridEvent(text);
    if (!v) return "Event alert is None or Alert 1 to Alert 15";
    out = *v;
    return std::nullopt;
}

std::optional<std::string> gridSetDayNight(std::string_view text, TDayNight& out) {
    const auto c = gridDayNightChoices();
    const auto it = std::find(c.begin(), c.end(), text);
    if (it == c.end()) return "Choose Day/Night, Day only, Night only, Not day or Not night";
    // The choice's position in the list is the stored value.
    out = static_cast<TDayNight>(it - c.begin());
    return std::nullopt;
}

}  // namespace kr

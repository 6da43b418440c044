#pragma once
// The editing grid of a data set without a toolkit: the rows a window shows for the
// records of a store (a main row per record, sub-rows "2:", "3:" ... for further dials or
// relay operations), the text of every cell read from the store when asked, edits written
// straight back into the store, and the first invalid cell with its hint.
//
// The grid holds no copy of the records, only the row index built by refresh(). An edit
// the record cannot hold (a ring time of 500, letters in a number) is kept as the cell's
// text, marked with its reason, until it is corrected, so it is not lost while the user
// looks elsewhere. Reordering happens only when asked (moveRecord); sorting a view never
// reorders the store.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "data/Clipboard.h"
#include "data/DataText.h"

namespace kr {

enum class GridCellKind {
    Text,    // free text
    Check,   // a tick: text "X" when set, empty when not
    Choice,  // one of the column's choices
    Fixed,   // shown, never edited
};

struct GridColumn {
    std::string heading;  // lines separated by CR LF
    std::string group;    // heading over a run of columns ("Time periods"), or empty
    GridCellKind kind = GridCellKind::Text;
    std::vector<std::string> choices{};
};

// Where the first problem is, in grid rows and columns, and what to tell the user.
struct GridHint {
    int row = -1;
    int col = -1;
    std::string text;
    bool found() const { return row >= 0; }
};
inline constexpr std::string_view kGridHintTitle = "Please correct";

struct GridRowRef {
    int record = -1;
    int sub = 0;  // 0: the record's main row; n: its n-th further row
};

class KrDataGrid {
public:
    virtual ~KrDataGrid() = default;

    const std::vector<GridColumn>& columns() const { return columns_; }
    int columnCount() const { return static_cast<int>(columns_.size()); }
    int rowCount() const { return static_cast<int>(rows_.size()); }
    GridRowRef rowRef(int row) const;
    // The grid row of a record's main row; -1 when it is not shown.
    int rowOfRecord(int record) const;
    int recordCount() const { return records(); }

    // What a cell shows: an edit kept for correction, or the store's value.
    std::string cellText(int row, int col) const;
    bool cellEditable(int row, int col) const;
    // The reason a kept edit was not taken; empty when the cell holds no such edit.
    std::string cellProblem(int row, int col) const;

    // Writes an edit into the store. A value the record cannot hold is kept in the cell,
    // marked; the result is false then. The row index is brought up to date.
    bool setCell(int row, int col, std::string_view text);

    // Rebuilds the rows from the store; records with a key become valid when shown. Edits
    // kept for correction stay.
    void refresh();
    // The store was replaced (open, download): kept edits belong to records now gone.
    virtual void reload();

    // The first kept edit or invalid value, in row order.
    GridHint validate() const;

    // Record operations, by grid row. insertRecord puts a new record before the row's
    // record (at the end for rowCount()); insertSubRow adds a further dial or relay
    // operation to the row's record; deleteRow removes a sub-row's dial or operation, or
    // the whole record at its main row; moveRecord swaps the row's record with its
    // neighbour. Moved records are marked modified by the store.
    virtual bool insertRecord(int row);
    virtual bool insertSubRow(int row);
    bool deleteRow(int row);
    bool moveRecord(int row, int delta);
    virtual bool canInsert() const { return true; }
    virtual bool hasSubRows() const { return false; }

    // The data set's text form for the records of rows first..last, and a paste of such a
    // text before the row's record (-1 or rowCount(): at the end). Paste returns the
    // records placed, -1 when the text held none of this set.
    virtual bool copyRows(IClipboard& clipboard, int first, int last) const;
    virtual int pasteRows(IClipboard& clipboard, int row);

protected:
    explicit KrDataGrid(std::vector<GridColumn> columns) : columns_(std::move(columns)) {}

    virtual int records() const = 0;
    virtual int subRows(int record) const { (void)record; return 0; }
    virtual std::string text(int record, int sub, int col) const = 0;
    virtual bool editable(int record, int sub, int col) const;
    // Stores a value; the reason when the record cannot hold it.
    virtual std::optional<std::string> store(int record, int sub, int col, std::string_view text) = 0;
    // A record is shown: records with a key become valid and lose their insert mark.
    virtual void shown(int record) { (void)record; }
    // The first invalid value among the records.
    virtual GridHint problems() const = 0;
    virtual bool insertAt(int record) { (void)record; return false; }
    virtual bool addSub(int record) { (void)record; return false; }
    virtual bool eraseRecord(int record) { (void)record; return false; }
    virtual bool eraseSub(int record, int sub) { (void)record, (void)sub; return false; }
    virtual bool swapRecords(int a, int b) { (void)a, (void)b; return false; }
    virtual bool copyRecords(IClipboard&, int first, int last) const { (void)first, (void)last; return false; }
    virtual int pasteAt(IClipboard&, int record) { (void)record; return -1; }

    // The grid row of a record's sub-row; -1 when not shown.
    int rowOf(int record, int sub) const;
    // Column of a heading's first line (e.g. "Ring" for "Ring\r\n(sec)"); -1 when none.
    int columnOf(std::string_view heading) const;

private:
    struct Kept {
        std::string text, reason;
    };
    using Key = std::tuple<int, int, int>;  // record, sub, column
    // Kept edits follow their records when records are inserted, removed or moved.
    void shiftKept(int from, int by);
    void swapKept(int a, int b);
    void dropKept(int record);

    std::vector<GridColumn> columns_;
    std::vector<GridRowRef> rows_;
    std::vector<int> firstRow_;  // per record
    std::map<Key, Kept> kept_;
};

// Texts shared by the grids.
std::string gridEventText(int nEvent);  // "None", "Alert 1" ... "Alert 15"
std::vector<std::string> gridEventChoices();
// "None" or "Alert n" (or a plain number) as 0..15; nullopt for another text.
std::optional<int> parseGridEvent(std::string_view text);
// A whole number within lo..hi; nullopt otherwise.
std::optional<int> parseGridNumber(std::string_view text, int lo, int hi);
bool gridTicked(std::string_view text);
// An edit's text without TAB, CR and LF (they would split rows in files and on the wire).
std::string gridCleanText(std::string_view text);
std::vector<GridColumn> gridPeriodColumns();  // "1" .. "9" under "Time periods"
std::vector<std::string> gridDayNightChoices();
// An edit of a number, an event alert or a day/night condition stored into `out`; the
// reason (nothing stored) when the text is not one.
std::optional<std::string> gridSetNumber(std::string_view text, int lo, int hi, std::int32_t& out, std::string_view why);
std::optional<std::string> gridSetEvent(std::string_view text, std::int32_t& out);
std::optional<std::string> gridSetDayNight(std::string_view text, TDayNight& out);

}  // namespace kr

/*
 * Finds the next grid cell whose shown text contains the searched text, comparing ASCII letters
 * without case and scanning the cells in row order with wraparound.
 */
#include "shell/GridSearch.h"

#include <algorithm>
#include <string>

namespace kr::shell {

namespace {
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool holds(std::string_view cell, std::string_view text) {
    return std::search(cell.begin(), cell.end(), text.begin(), text.end(),
                       [](char a, char b) { return lower(a) == lower(b); }) != cell.end();
}
}  // namespace

std::optional<std::pair<int, int>> findInGrid(const KrDataGrid& grid, std::string_view text, int row, int col) {
    const int rows = grid.rowCount(), cols = grid.columnCount();
    if (text.empty() || rows <= 0 || cols <= 0) return std::nullopt;
    const long cells = static_cast<long>(rows) * cols;
    // The grid is treated as one flat run of cells counted row by row. A negative row or column
    // starts at -1, so the first cell checked is 0. Otherwise the start is clamped to the last
    // cell, and each step adds one modulo the count. For example, in a 3 x 4 grid from (1, 2), the
    // start is 6, the first cell checked is 7, the search wraps from 11 to 0, and cell 6 is
    // checked last. Using long keeps rows * cols from overflowing int.
    long at = row < 0 || col < 0 ? -1 : std::min<long>(static_cast<long>(row) * cols + col, cells - 1);
    for (long n = 0; n < cells; ++n) {
        at = (at + 1) % cells;
        const int r = static_cast<int>(at / cols), c = static_cast<int>(at % cols);
        if (holds(grid.cellText(r, c), text)) return std::pair{r, c};
    }
    return std::nullopt;
}

}  // namespace kr::shell

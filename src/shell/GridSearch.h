#pragma once
// The search bar of a data set grid: the next cell whose shown text holds the searched
// text, ignoring the case of ASCII letters, from the cell after the current one, row by
// row, wrapping round to the first cell.
#include <optional>
#include <string_view>
#include <utility>

#include "data/DataGrid.h"

namespace kr::shell {

// {row, column} of the next matching cell after (row, col); (-1, -1) starts at the first
// cell. nullopt when no cell matches or `text` is empty. The current cell is found last,
// so searching again moves on.
std::optional<std::pair<int, int>> findInGrid(const KrDataGrid& grid, std::string_view text, int row, int col);

}  // namespace kr::shell

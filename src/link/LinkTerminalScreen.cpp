/*
 * Keeps a fixed grid of rows filled with blanks plus a caret position. put reads each byte and
 * either moves the caret or writes at it, and newLine scrolls by dropping the top row and adding a
 * blank one at the bottom. lines and text read the grid back with trailing blanks trimmed.
 */
#include "link/LinkTerminalScreen.h"

#include <algorithm>

namespace kr {

// Sizes are clamped to at least 1 row and 8 columns, so the caret row and the first tab stop
// always fall inside the grid.
TerminalScreen::TerminalScreen(int rows, int columns)
    : rows_(std::max(1, rows)), columns_(std::max(8, columns)), cells_(rows_, std::string(columns_, ' ')) {}

void TerminalScreen::clear() {
    for (auto& r : cells_) r.assign(columns_, ' ');
    row_ = col_ = 0;
    scrolled_ = 0;
}

void TerminalScreen::newLine() {
    if (row_ + 1 < rows_) {
        ++row_;
        return;
    }
    cells_.erase(cells_.begin());
    cells_.emplace_back(columns_, ' ');
    ++scrolled_;
}

void TerminalScreen::put(std::uint8_t c) {
    switch (c) {
        case 0x08:
            if (col_ > 0) --col_;
            return;
        case 0x09: {
            // A tab stops at the next multiple of 8 but never past the last column. At column 77
            // of 80, next is min(79, 80) = 79, so columns 77 and 78 are blanked. With the caret
            // already past the end, the loop does nothing.
            const int next = std::min(columns_ - 1, (col_ / 8 + 1) * 8);
            for (; col_ < next; ++col_) cells_[row_][col_] = ' ';
            return;
        }
        case 0x0D: col_ = 0; return;
        case 0x0A: newLine(); return;
        default: break;
    }
    if (c < 0x20 || c > 126) return;
    // The caret may rest one past the last column after a write. The wrap happens only when the
    // next printable character comes, so CR LF after a full row leaves no empty row between.
    if (col_ >= columns_) {
        col_ = 0;
        newLine();
    }
    cells_[row_][col_++] = static_cast<char>(c);
}

void TerminalScreen::put(const std::string& text) {
    for (char c : text) put(static_cast<std::uint8_t>(c));
}

std::vector<std::string> TerminalScreen::lines() const {
    std::vector<std::string> out;
    out.reserve(cells_.size());
    for (const auto& r : cells_) {
        const auto end = r.find_last_not_of(' ');
        out.push_back(end == std::string::npos ? std::string() : r.substr(0, end + 1));
    }
    return out;
}

std::string TerminalScreen::text() const {
    std::vector<std::string> l = lines();
    while (!l.empty() && l.back().empty()) l.pop_back();
    std::string out;
    for (std::size_t i = 0; i < l.size(); ++i) {
        if (i) out += '\n';
        out += l[i];
    }
    return out;
}

}  // namespace kr

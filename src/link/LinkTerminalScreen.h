#pragma once
// The screen of the terminal emulator, kept apart from any window toolkit: a window
// draws lines() and the caret, a test reads them. It is fed the characters the engine
// passes on (ILinkNotify::terminalChar) and the characters the user types that the
// controller does not echo.
//
//   BS    caret one column left (not past column 0)
//   TAB   blanks up to the next multiple of 8 columns
//   CR    caret to column 0
//   LF    caret to the next line; at the bottom the screen scrolls up one line
//   127 and above are ignored, as are the other control characters
//   any other character is written at the caret, which moves right; past the last
//   column the text continues at the start of the next line
#include <cstdint>
#include <string>
#include <vector>

namespace kr {

class TerminalScreen {
public:
    explicit TerminalScreen(int rows = 25, int columns = 80);

    void put(std::uint8_t c);
    void put(const std::string& text);
    void clear();

    int rows() const { return rows_; }
    int columns() const { return columns_; }
    int caretRow() const { return row_; }
    int caretColumn() const { return col_; }
    // The rows, each without trailing blanks.
    std::vector<std::string> lines() const;
    // The rows joined by "\n", trailing empty rows left out.
    std::string text() const;
    // Lines scrolled off the top since the screen was made or cleared.
    long scrolled() const { return scrolled_; }

private:
    void newLine();

    int rows_, columns_;
    std::vector<std::string> cells_;  // rows_ strings of columns_ characters
    int row_ = 0, col_ = 0;
    long scrolled_ = 0;
};

}  // namespace kr

#pragma once
// The device table and the four module selectors built from a settled list, as texts, for
// any front end: the window shows them in its grid and drop-down lists, kyrenctl prints
// them. Building records in the list where each module is shown (table row, selector
// positions), so a click on a row or a selector entry finds its module again.
//
// The table has a header row (row 0); module n of the list is shown on row n + 1. An entry
// made from a key-code file gets no number and no buttons, only its description in row n + 1;
// the row recorded for every module is the row its cells were written to.
#include <array>
#include <string>
#include <vector>

#include "can/KrCAN.h"

namespace kr::can {

inline constexpr int kDeviceTableColumns = 15;
// Headers of columns 0..11; "Go to page" spans columns 12 to 14.
extern const std::array<const char*, 12> kDeviceTableHeaders;
inline constexpr const char* kGoToPageHeader = "Go to page";

struct CanTableRow {
    int item = -1;                                      // the module shown
    std::array<std::string, kDeviceTableColumns> cells;  // texts; a button's caption where there is one
    std::array<bool, kDeviceTableColumns> button{};      // the cell holds a button ("+/-", "Buttons", ...)
    bool redId = false;                                  // the "CAN ID" cell is red: a clash
};

struct CanSelector {
    std::vector<std::string> entries;
    std::vector<int> items;  // the module of each entry
    std::string prompt;      // "Select ... device" or "No ... devices detected"
};

struct CanDeviceTable {
    std::vector<CanTableRow> rows;  // rows[r - 1] is table row r
    CanSelector buttonsKeys, backlight, rfid, relay;
    bool conflictWarning = false;   // show the conflict warning texts
};

extern const char* const kConflictWarningText;
extern const char* const kConflictAdviceText;

// Builds the table and the selectors for every listed module and records their places.
CanDeviceTable buildDeviceTable(TKrCAN& can);

}  // namespace kr::can

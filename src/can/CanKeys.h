#pragma once
// The operations of a keypad or button module over an open channel (CanModule.h): the
// chains that read and write the codes of its call inputs and matrix keys, its touch
// parameters and piezo gains, its four indicator LEDs, and the beeper.
//
// Each chain asks one value at a time and takes only the reply to that very value (input
// number, matrix row and column, parameter, LED); a lost reply ends the chain with the
// channel's message, which names the module and the value. A write is done only when the
// module's answer (the key writes) or a read-back (touch, gains, LEDs) shows the value.
//
// Positions are the module's own: call inputs 1..nButtons; matrix rows nStartRow-1 ..
// nRows-1 (the page labels row r as "Row r+1") and columns 0..nCols-1. A module whose call
// buttons are wired in its matrix has button b (from 0) at matrix row nStartRow-1 + b div
// nCols, column b mod nCols.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "can/CanModule.h"
#include "can/KeyCodes.h"

namespace kr::can {

// One key of a module: call input n (1..) or matrix key (row, col), with its code.
struct CanKey {
    bool matrix = false;
    int input = 0;         // call input number (1..); for buttons in the matrix, the button number
    int row = 0, col = 0;  // module matrix position (for buttons in the matrix too)
    TKeyCode code;
};

// The matrix positions a layout reads, in chain order (columns first, then rows); for
// buttons in the matrix, the buttons' positions.
std::vector<CanKey> matrixPositions(const ModuleLayout& l);
// Call inputs 1..nButtons, or none when the buttons are in the matrix.
std::vector<CanKey> inputPositions(const ModuleLayout& l);
// The call button b (from 0) of a buttons-in-matrix layout.
CanKey buttonInMatrix(const ModuleLayout& l, int b);

struct CanKeySet {
    std::vector<CanKey> inputs;  // call inputs (or the buttons in the matrix)
    std::vector<CanKey> matrix;  // matrix keys (empty for buttons in the matrix)
};

// Reads every call input and matrix key of the layout. While reading the inputs, an input
// holding op code 4 is answered with the two-byte message 04, number before the next read.
CanOutcome readKeyCodes(CanModuleChannel& ch, const ModuleLayout& l, CanKeySet& out);

// Writes one key and checks the module's answer; a difference is an error naming the key.
CanOutcome writeKey(CanModuleChannel& ch, const CanKey& key);

// The keys of a key-code file's entry for a layout: every position the layout has, each with
// the file's code for that very position (255, 255 where the file has none).
std::vector<CanKey> loadedKeys(const ModuleLayout& l, const TDeviceInfo& loaded);
// Writes keys one after the other (the write chain); `written` counts the keys done.
CanOutcome writeKeys(CanModuleChannel& ch, const std::vector<CanKey>& keys, int& written);

// ---- touch ----
enum class TouchParam : std::uint8_t { Sensitivity = 1, Separation = 3, Debounce = 4 };
struct TouchLimits {
    std::uint16_t min = 0, max = 0;
    bool settable() const { return min != 0 || max != 0; }
};
TouchLimits touchLimits(const ModuleLayout& l, TouchParam p);
bool hasTouch(const ModuleLayout& l);
// Piezo gains are read from touch modules of firmware above V1.01.
bool hasPiezoGains(const ModuleLayout& l, const TDeviceInfo& dv);
const char* touchName(TouchParam p);

struct CanTouch {
    std::uint16_t sensitivity = 0, separation = 0, debounce = 0;  // brought into the limits
    // gains[row][col] × 100, rows 0..nRows-1; empty when the module has none.
    std::vector<std::vector<int>> gains;
};
CanOutcome readTouch(CanModuleChannel& ch, const ModuleLayout& l, CanTouch& out);
// Writes one parameter (sensitivity twice, as the module takes it) and reads it back. The
// value must be within the limits (the caller checks; out of range is refused here too).
CanOutcome writeTouch(CanModuleChannel& ch, const ModuleLayout& l, TouchParam p, std::uint16_t value);
// Writes one piezo gain (× 100, 0..999) and reads it back.
CanOutcome writeGain(CanModuleChannel& ch, const ModuleLayout& l, int row, int col, int gain100);

// ---- indicator LEDs (1 calling, 2 door open, 3 audio on, 4 engaged) and beeper ----
enum class LedMode : std::uint8_t { On = 1, Off = 2, Blink = 10 };
inline constexpr int kLedCount = 4;
extern const std::array<const char*, kLedCount> kLedNames;
struct CanLed {
    LedMode mode = LedMode::Off;  // mode reply: 1 on, 10 blink, anything else off
    bool lit = false;
};
CanOutcome readLeds(CanModuleChannel& ch, std::array<CanLed, kLedCount>& out);
// A blink period outside 20..32000 is refused (the caller checks it).
inline constexpr int kLedPeriodMin = 20, kLedPeriodMax = 32000;
// Sets one LED (1..4) and reads its mode back.
CanOutcome setLed(CanModuleChannel& ch, int led, LedMode mode, int period);
// The beeper has no answer: done means sent.
CanOutcome beep(CanModuleChannel& ch);

// "call input 3", "matrix key row 2 column 1" (as the page labels them, from 1).
std::string keyPlace(const CanKey& key);

}  // namespace kr::can

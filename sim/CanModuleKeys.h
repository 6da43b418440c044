#pragma once
// Keypad and button modules on the simulated CAN bus, from the modules' side: the codes of
// their call inputs and matrix keys, touch parameters and piezo gains, the four indicator
// LEDs, the beeper, and key presses reported on their own.
//
// All of it arrives on the module's filter F2. A module answers only what its hardware
// version has (its own table of sizes and fittings below): a read of a call input or matrix
// key it does not have, a touch request to a module without touch, an LED request to a
// module without LEDs is not answered. Answers go through the bus's reply queue, so the
// bus's knobs (a lost reply, a late module) apply to them.
//
//   51 n 00 00                 -> 51 n opc num           call input n
//   52 r c 00 00               -> 52 r c opc num         matrix key (FF FF when empty)
//   61 A5 n opc num            -> 51 n opc num           stored, answered as read
//   62 A5 r c opc num          -> 52 r c opc num
//   04 num                     (recorded)
//   3A p 00 00                 -> 3A p hi lo             p 1 sensitivity, 3 separation, 4 debounce
//   3A 11|12|13|14 A5 hi lo    (stored; sensitivity takes both 11 and 12)
//   3A 05 r c 00 00            -> 3A 05 r c hi lo        piezo gain x 100
//   3A 15 A5 r c hi lo         (stored, 0..999)
//   0B 01 led 00 00 00         -> 0B 01 led mode 00 00   mode 1 on, 2 off, 10 blink
//   0B 02 led 00 00 00         -> 0B 02 led lit 00 00
//   0B A5 led mode hi lo       (stored)
//   39 10 00 FA                (a beep, counted)
//
// Key presses: pressKey() makes a module report "opc num" and, 100 ms later, "opc+80 num";
// with the bus option --can-key-press MS every keypad presses its first key every MS.
#include <array>
#include <cstdint>
#include <vector>

#include "CanBus.h"

namespace kr::sim {

struct SimKeyCode {
    std::uint8_t opc = 0xFF, num = 0xFF;
    bool operator==(const SimKeyCode&) const = default;
};

// What a keypad or button module holds.
struct CanKeyModuleState {
    int rows = 0, startRow = 1, cols = 0, buttons = 0;
    bool buttonsInMatrix = false;
    std::uint16_t sensMin = 0, sensMax = 0, sepMin = 0, sepMax = 0, debMin = 0, debMax = 0;
    bool leds = false, beeper = false;
    std::array<SimKeyCode, 256> inputs{};
    std::array<std::array<SimKeyCode, 9>, 9> matrix{};
    std::uint16_t sensitivity = 0, separation = 0, debounce = 0;
    std::array<std::array<std::uint16_t, 9>, 9> gains{};
    std::array<std::uint8_t, 4> ledMode{2, 2, 2, 2};
    std::array<std::uint16_t, 4> ledPeriod{};
    int beeps = 0;
    std::vector<std::uint8_t> inputsMet;  // numbers of the 04 messages
    std::int64_t nextPressMs = -1;
};

// The module's state, made from its hardware version when first wanted.
CanKeyModuleState& keyModuleState(CanModule& m);
// A message to the module's F2 (the bus calls it for every frame sent there).
void keyModuleMessage(CanBus& bus, CanModule& m, const CanBusFrame& f, std::int64_t nowMs);
// The module reports a key pressed now and released 100 ms later.
void pressKey(CanBus& bus, CanModule& m, std::uint8_t opc, std::uint8_t num, std::int64_t nowMs);
// The periodic presses of --can-key-press (the bridge calls it as the clock moves).
void pollKeyPresses(CanBus& bus, std::int64_t nowMs);

}  // namespace kr::sim

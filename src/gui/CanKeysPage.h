#pragma once
// Engineering "Buttons/Keys": the keypad or button module chosen in the CAN device list
// (or in this page's own selector): its call-input and matrix key codes read, written one
// by one or loaded from a key-code file, its touch parameters, indicator LEDs and beeper,
// and its key presses as they happen. Every action is a shell job on the session's CAN bus
// list that stays in the CAN pass-through (the CANbus List page leaves it).
class QWidget;

namespace kr::gui {
struct PageContext;
QWidget* makeCanKeysPage(PageContext& context);
}  // namespace kr::gui

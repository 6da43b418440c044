#pragma once
// The Engineering pages that work on one module of the CAN bus: "Backlight" (light channels
// and display contrast), "Audio Route" (route and microphone switches, microphone level,
// test tones, potentiometers), "Relays" (the board's slots and relays, their actions and
// the DIN relay factory test) and "Quorvox RFID" (the reader's configuration and read-out).
//
// Each page chooses its module from a list of the bus (its "List modules" button scans),
// and runs the shell's module jobs on it through the window's job runner.
class QWidget;

namespace kr::gui {

struct PageContext;

QWidget* makeBacklightPage(PageContext& context);
QWidget* makeAudioRoutePage(PageContext& context);
QWidget* makeRelaysPage(PageContext& context);
QWidget* makeRfidPage(PageContext& context);

}  // namespace kr::gui

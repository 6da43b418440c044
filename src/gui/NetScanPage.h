#pragma once
// The Connect topic's "GSM Net Scan" page: a network scan on the PC's SIM800 modem or on the
// GSM module of the controller logged in over J1, run as a shell job; one bar per cell heard
// (its operator under the bar, the bar as high as its receive level) and, for the bar
// clicked, the cell's eight details in a grid.
class QWidget;

namespace kr::gui {

struct PageContext;

QWidget* makeNetScanPage(PageContext& context);

}  // namespace kr::gui

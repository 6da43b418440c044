#pragma once
// The Inputs topic's page "Inputs Grid View": the gate interrogators' inputs and relays as two
// tables that follow the controller's monitoring live. "Start" and "Stop" switch the
// monitoring; the observe and invert boxes and the name cells of an input are sent to the
// controller as the engineer changes them, and each relay row has Pulse, Latch and Unlatch.
class QWidget;

namespace kr::gui {

struct PageContext;

QWidget* makeGateInterrogatorPage(PageContext& context);

}  // namespace kr::gui

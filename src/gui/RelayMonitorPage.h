#pragma once
// Tones/Codes "Relay state monitoring (experimental)": the relays of every panel, their
// states polled live by shell/RelayMonitor.h, and operate buttons with confirmation.
class QWidget;

namespace kr::gui {
struct PageContext;
QWidget* makeRelayMonitorPage(PageContext& context);
}  // namespace kr::gui

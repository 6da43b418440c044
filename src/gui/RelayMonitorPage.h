#pragma once
// Tones/Codes "Relay state monitoring (experimental)": the relays of every panel, their
// states polled live by shell/RelayMonitor.h, and operate buttons with confirmation.
class QWidget;

namespace kr::gui {
class MainWindow;
QWidget* makeRelayMonitorPage(MainWindow& window);
}  // namespace kr::gui

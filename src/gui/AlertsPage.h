#pragma once
// Alerts "SMS Alerts": the fifteen alerts as the alert grid shows them, opened from and
// saved to the alert file.
class QWidget;

namespace kr::gui {
class MainWindow;
QWidget* makeAlertsPage(MainWindow& window);
}  // namespace kr::gui

#pragma once
// Functions "System Parameters": the parameters held, one grid row each, opened from and
// saved to the system parameter file.
class QWidget;

namespace kr::gui {
class MainWindow;
QWidget* makeSystemParamsPage(MainWindow& window);
}  // namespace kr::gui

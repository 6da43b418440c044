#pragma once
// Periods "Activity Logs": the summary or detailed log downloaded through the shell's
// orchestrator, shown as its lines and saved to the log file.
class QWidget;

namespace kr::gui {
class MainWindow;
QWidget* makeActivityLogPage(MainWindow& window);
}  // namespace kr::gui

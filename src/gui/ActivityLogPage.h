#pragma once
// Periods "Activity Logs": the summary or detailed log downloaded through the shell's
// orchestrator, shown as its lines and saved to the log file.
class QWidget;

namespace kr::gui {
struct PageContext;
QWidget* makeActivityLogPage(PageContext& window);
}  // namespace kr::gui

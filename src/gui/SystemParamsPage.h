#pragma once
// Functions "System Parameters": the parameters held, one grid row each, edited, inserted,
// deleted and moved, opened from and saved to the system parameter file with the
// save-before question. System parameters have no transfer of their own.
class QWidget;

namespace kr::gui {
struct PageContext;
QWidget* makeSystemParamsPage(PageContext& window);
}  // namespace kr::gui

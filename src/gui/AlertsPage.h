#pragma once
// Alerts "SMS Alerts": the fifteen alerts edited in their grid (type, schedule, quota,
// periods, send numbers, message), opened from and saved to the alert file with the
// save-before question. Alerts have no transfer of their own.
class QWidget;

namespace kr::gui {
struct PageContext;
QWidget* makeAlertsPage(PageContext& window);
}  // namespace kr::gui

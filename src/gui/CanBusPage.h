#pragma once
// Engineering "CANbus List": the modules on the controller's CAN bus, the scan and the
// panel/index change with its clash verdict, over can/CanOps.h and can/CanDeviceTable.h.
class QWidget;

namespace kr::gui {
struct PageContext;
QWidget* makeCanBusPage(PageContext& context);
}  // namespace kr::gui

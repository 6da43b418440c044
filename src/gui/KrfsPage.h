#pragma once
// Engineering "KRFS": the controller's partition 1 beside a PC folder, uploading a PC file
// and formatting a partition, over shell/Krfs.h.
class QWidget;

namespace kr::gui {
struct PageContext;
QWidget* makeKrfsPage(PageContext& context);
// The engineering menu's "Format krfs partition...": the dialog and, when a controller is
// connected, the confirmed format with its progress on `page` (a page makeKrfsPage built).
void formatKrfsPartition(QWidget* page);
}  // namespace kr::gui

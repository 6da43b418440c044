#pragma once
// Engineering "KRFS": the controller's partition 1 beside a PC folder, uploading a PC file
// and formatting a partition, over shell/Krfs.h.
class QWidget;

namespace kr::gui {
class MainWindow;
QWidget* makeKrfsPage(MainWindow& window);
}  // namespace kr::gui

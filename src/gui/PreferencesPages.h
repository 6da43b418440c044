#pragma once
// The Preferences topic: the settings dialogs as its pages ("Configure application",
// "Configure modem", "Configure files", and "Configure manufacturing" while that topic is
// enabled). Each page holds its dialog's fields; OK takes them into the settings exactly as
// the Settings menu's dialog does, Cancel shows the stored settings again.
class QTabWidget;

namespace kr::gui {

class MainWindow;

void addPreferencesPages(MainWindow& window, QTabWidget& tabs);

}  // namespace kr::gui

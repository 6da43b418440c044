#pragma once
// The File menu's whole-set entries (Open All..., Save All...) and the settings dialogs
// reached from the window's menus, over the shell's file-set work.
#include <filesystem>

class QAction;
class QMenu;

namespace kr::gui {

class MainWindow;

// Opens the set of `picked` into the window's store and tells the pages; the journal of
// its base follows. False (after saying why) when nothing was opened.
bool openAllFrom(MainWindow& w, const std::filesystem::path& picked);
// Save All to `picked` (overwrite questions asked in message boxes); the report is shown.
bool saveAllTo(MainWindow& w, const std::filesystem::path& picked);

// The File menu's whole-set entries: "Open All..." (after the save-before questions of the
// sets it replaces) and "Save All..." (enabled while a set holds records).
QAction* addOpenAllAction(MainWindow& w, QMenu* file);
QAction* addSaveAllAction(MainWindow& w, QMenu* file);
// Adds the settings dialogs to the Settings menu.
void addSettingsDialogActions(MainWindow& w, QMenu* settings);

}  // namespace kr::gui

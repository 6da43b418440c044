#pragma once
// The File menu's whole-set entries (Open All..., Save All...) and the settings dialogs
// reached from the window's menus, over the shell's file-set work.
#include <filesystem>

class QMenu;

namespace kr::gui {

class MainWindow;

// Opens the set of `picked` into the window's store and tells the pages; the journal of
// its base follows. False (after saying why) when nothing was opened.
bool openAllFrom(MainWindow& w, const std::filesystem::path& picked);
// Save All to `picked` (overwrite questions asked in message boxes); the report is shown.
bool saveAllTo(MainWindow& w, const std::filesystem::path& picked);

// Adds "New all"-free set entries to the File menu: "Open All..." and "Save All...".
void addSiteFileActions(MainWindow& w, QMenu* file);
// Adds the settings dialogs to the Settings menu.
void addSettingsDialogActions(MainWindow& w, QMenu* settings);

}  // namespace kr::gui

#pragma once
// The File menu's entries for pages that keep no file of their own: the activity log (its
// set lives in the store; New empties it after the save-before question, Save and Save As
// write it) and the connection log on the Connect topic's Progress page (New clears it,
// Save As writes its lines). The window uses these where the page itself is no FilePage.
#include "gui/FilePage.h"
#include "shell/NewAll.h"

namespace kr::gui {

class MainWindow;

class StoreSetFileActions final : public FilePage {
public:
    StoreSetFileActions(MainWindow& w, shell::StoreSet set) : w_(w), set_(set) {}
    bool canNew() const override { return true; }
    bool canSave() const override { return true; }
    bool fileNew() override;
    bool fileSave() override;
    bool fileSaveAs() override;
    bool fileModified() const override;
    bool saveBefore() override;
    QString currentFile() const override;

private:
    MainWindow& w_;
    shell::StoreSet set_;
};

class ConnectionLogFileActions final : public FilePage {
public:
    explicit ConnectionLogFileActions(MainWindow& w) : w_(w) {}
    bool canNew() const override { return true; }
    bool canSave() const override { return true; }
    bool fileNew() override;
    bool fileSave() override { return fileSaveAs(); }
    bool fileSaveAs() override;
    QString currentFile() const override { return file_; }

private:
    MainWindow& w_;
    QString file_;
};

}  // namespace kr::gui

#pragma once
// The File menu's entries for pages that keep no file of their own: the activity log (its
// set lives in the store; New empties it after the save-before question, Save and Save As
// write it) and the connection log on the Connect topic's Progress page (New clears it,
// Save As writes its lines) and the connection file of the Connect topic's methods and
// login pages. The window uses these where the page itself is no FilePage.
#include "gui/FilePage.h"
#include "shell/NewAll.h"

namespace kr::gui {

class MainWindow;

class StoreSetFileActions final : public FilePage {
public:
    StoreSetFileActions(MainWindow& w, DataSetId set) : w_(w), set_(set) {}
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
    DataSetId set_;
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

// The connection file on the Connect topic's methods and login pages: Open reads it into
// the settings and the pages, Save and Save As write the method (and logins) the pages show.
class ConnectionFileActions final : public FilePage {
public:
    explicit ConnectionFileActions(MainWindow& w) : w_(w) {}
    bool canOpen() const override { return true; }
    bool canSave() const override { return true; }
    bool fileOpen() override;
    bool fileSave() override;
    bool fileSaveAs() override;
    QString currentFile() const override;

private:
    bool saveTo(const QString& name);
    MainWindow& w_;
};

}  // namespace kr::gui

#pragma once
// What a page offers the File menu. A page that has a file of its own (a data set, the
// journal, a capture, a list of units) derives from FilePage besides QWidget; the window
// finds it with dynamic_cast on the current page and routes New, Open, Save, Save As,
// Import and Export to it. shell::fileMenuFor gives the entries a topic and page enable;
// the page's answers below narrow that (an entry the page cannot do stays greyed).
//
// Every call runs on the window's thread and returns false when nothing was done (the
// user cancelled, or the action failed and the page has said why). A page asks its own
// save-before question where an action would discard unsaved changes.
#include <QString>

class QAbstractItemModel;

namespace kr::gui {

class FilePage {
public:
    virtual ~FilePage() = default;

    // Which entries this page can do now.
    virtual bool canNew() const { return false; }
    virtual bool canOpen() const { return false; }
    virtual bool canSave() const { return false; }
    virtual bool canImport() const { return false; }
    virtual bool canExport() const { return false; }

    // Empties the page's data (after the save-before question).
    virtual bool fileNew() { return false; }
    // Asks for a file and opens it (after the save-before question).
    virtual bool fileOpen() { return false; }
    // Saves to the page's current file; asks for a name when it has none.
    virtual bool fileSave() { return false; }
    // Asks for a name and saves to it.
    virtual bool fileSaveAs() { return false; }
    // Reads or writes the page's data in its comma-separated exchange form.
    virtual bool fileImport() { return false; }
    virtual bool fileExport() { return false; }

    // Unsaved changes, and the question before they would be lost: true when the caller
    // may go on (saved, or the user chose not to save), false when the user cancelled.
    // Edits the page holds outside the data store are taken into it, so the store's
    // modified flags count them (before New all, Open All and closing).
    virtual void commitEdits() {}
    virtual bool fileModified() const { return false; }
    virtual bool saveBefore() { return true; }
    // The file the page shows, empty when none (for the title and Save).
    virtual QString currentFile() const { return {}; }
    // The grid the page prints (File > Print preview..., Print...); nullptr when none.
    virtual const QAbstractItemModel* printModel() const { return nullptr; }
};

}  // namespace kr::gui

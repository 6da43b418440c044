/*
 * Carries out the File menu's New, Open, Save and Save As for three kinds of page: a stored data
 * set, the connection log and the connection settings. Each action returns false when the user
 * cancels or when the write fails, reporting a failure through the window's message first, and
 * returns true once done. Store sets leave the writing to the window's saveStoreSet. The log is
 * written from the log widget's text. Connection settings first copy the pages' current values
 * into the settings record, so the file holds what is on screen.
 */
#include "gui/WindowFileActions.h"

#include <QPlainTextEdit>

#include "data/KrDataSetIo.h"
#include "gui/ConnectPages.h"
#include "gui/FileDialogs.h"
#include "gui/MainWindow.h"
#include "shell/FileSets.h"
#include "shell/Topics.h"

namespace kr::gui {

bool StoreSetFileActions::fileModified() const { return shell::setUnsaved(w_.data(), set_); }

QString StoreSetFileActions::currentFile() const {
    return QString::fromStdString(w_.data().fileName(set_));
}

bool StoreSetFileActions::saveBefore() {
    // Two callbacks are given: a three-way question through the window's ask, and a Save As for
    // the set. A false result stops the caller.
    return shell::saveBefore(w_.data(), set_, shell::kSaveBeforeNew,
                             {[this](const std::string& text, const std::string& caption) { return w_.ask(text, caption, true); },
                              [this](DataSetId) { return fileSaveAs(); }});
}

bool StoreSetFileActions::fileNew() {
    if (!saveBefore()) return false;
    shell::emptySet(w_.data(), set_);
    // Every page that shows the set (both downloads of the activity log) shows it emptied.
    for (const shell::DataSetDesc& d : shell::dataSets())
        if (d.id == set_) w_.notifyDataSetChanged(static_cast<int>(*d.transfer));
    return true;
}

bool StoreSetFileActions::fileSave() { return w_.saveStoreSet(set_, false); }
bool StoreSetFileActions::fileSaveAs() { return w_.saveStoreSet(set_, true); }

bool ConnectionLogFileActions::fileNew() {
    w_.clearConnectionLog();
    return true;
}

bool ConnectionLogFileActions::fileSaveAs() {
    const QString text = w_.connectPages().log()->toPlainText();
    // An empty log is refused before any file name is asked for.
    if (text.isEmpty()) {
        w_.message("The connection log is empty: no file was written.");
        return false;
    }
    const QString f = askSaveFile(w_.pageContext(), nullptr, "Progress Save As", file_);
    if (f.isEmpty()) return false;
    const std::filesystem::path path = shell::AddFilenameExtension(f.toStdString(), shell::TOPIC_CONNECT,
                                                                   shell::kConnectProgressPage, w_.settingsRecord());
    // The extension is added after the dialog, so the refusal check runs on the final path.
    if (const std::string why = shell::refusedSaveTarget(path); !why.empty()) {
        w_.message("The file " + path.string() + " could not be written: " + why + ".");
        return false;
    }
    std::vector<std::string> lines;
    // Splitting on newlines gives one entry per line: "a\nb" gives two, and a text ending in a
    // newline gives an empty last entry.
    for (const QString& l : text.split('\n')) lines.push_back(l.toStdString());
    const KrWriteResult r = saveDataFile(path, lines, lines.size());
    if (!r.ok) {
        w_.message("The file " + path.string() + " could not be written: " + r.error.reason + ".");
        return false;
    }
    // The file name is remembered only after a successful write; it becomes the next Save As
    // default.
    file_ = QString::fromStdString(path.string());
    return true;
}

QString ConnectionFileActions::currentFile() const {
    return QString::fromStdString(w_.data().fileName(DataSetId::Connection));
}

bool ConnectionFileActions::fileOpen() {
    const QString f = askOpenFile(w_.pageContext(), nullptr, "Connection settings Open", currentFile());
    if (f.isEmpty()) return false;
    data::TKyRen& k = w_.settingsRecord();
    w_.connectPages().toSettings(k);  // what the pages hold that the file does not name stays
    const shell::SaveOutcome r = shell::openConnectionFile(w_.data(), k, f.toStdString());
    if (!r.ok) {
        w_.message(r.error);
        return false;
    }
    // The pages are reloaded only after a successful open; on failure they keep what they showed.
    w_.connectPages().fromSettings(k);
    return true;
}

bool ConnectionFileActions::fileSave() {
    const QString f = currentFile();
    // Save without a current file falls back to Save As.
    return f.isEmpty() ? fileSaveAs() : saveTo(f);
}

bool ConnectionFileActions::fileSaveAs() {
    const QString f = askSaveFile(w_.pageContext(), nullptr, "Connection settings Save As", currentFile(),
                                  DataSetId::Connection);
    if (f.isEmpty()) return false;
    // The extension is added to the chosen name before it is written to.
    return saveTo(QString::fromStdString(
        shell::AddFilenameExtension(f.toStdString(), shell::TOPIC_CONNECT, shell::kConnectMethodsPage, w_.settingsRecord())
            .string()));
}

bool ConnectionFileActions::saveTo(const QString& name) {
    data::TKyRen& k = w_.settingsRecord();
    // The pages are copied into the record first, so unsaved edits on screen reach the file.
    w_.connectPages().toSettings(k);
    const shell::SaveOutcome r = shell::saveConnectionFile(w_.data(), k, name.toStdString());
    if (!r.ok) w_.message(r.error);
    return r.ok;
}

}  // namespace kr::gui

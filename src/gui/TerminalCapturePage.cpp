#include "gui/TerminalCapturePage.h"

#include "data/KrDataSetIo.h"
#include "gui/FileDialogs.h"
#include "gui/MainWindow.h"

namespace kr::gui {

namespace {
const char* saveTitle(shell::CaptureKind k) {
    switch (k) {
        case shell::CaptureKind::DataSet: return "Save As file received manually";
        case shell::CaptureKind::Log: return "Save As log received manually";
        case shell::CaptureKind::Info: return "Save As info received manually";
    }
    return "Save As";
}
}  // namespace

TerminalCapturePage::TerminalCapturePage(MainWindow& w) : w_(w) { setObjectName("terminalPage"); }

bool TerminalCapturePage::captured(shell::CaptureKind kind, std::vector<std::string> lines) {
    kind_ = kind;
    last_ = std::move(lines);
    file_.clear();
    unsaved_ = true;
    return fileSaveAs();
}

std::optional<std::vector<std::string>> TerminalCapturePage::fileToSend() {
    const QString f = askOpenFile(w_.pageContext(), this, "Open file to send manually", {});
    if (f.isEmpty()) return std::nullopt;
    KrReadResult r;
    auto lines = loadDataFile(f.toStdString(), r);
    if (!lines) w_.message("The file " + f.toStdString() + " could not be read.\n" + r.message());
    return lines;
}

bool TerminalCapturePage::fileSave() { return file_.isEmpty() ? fileSaveAs() : saveTo(file_); }

bool TerminalCapturePage::fileSaveAs() {
    // An empty capture says so before any name is asked for.
    if (!shell::captureFileLines(last_, kind_, w_.settingsRecord().sKRcommSysTitle)) {
        w_.message(shell::kNothingCaptured);
        unsaved_ = false;
        return false;
    }
    const QString f = askSaveFile(w_.pageContext(), this, saveTitle(kind_), file_);
    return !f.isEmpty() && saveTo(f);
}

bool TerminalCapturePage::saveTo(const QString& name) {
    const shell::CaptureSave s = shell::saveCapture(last_, kind_, name.toStdString(), w_.settingsRecord());
    if (!s.ok) {
        w_.message(s.error);
        if (s.nothing) unsaved_ = false;
        return false;
    }
    file_ = QString::fromStdString(s.path.string());
    unsaved_ = false;
    w_.status("Capture saved: " + s.path.string());
    return true;
}

bool TerminalCapturePage::saveBefore() {
    if (!unsaved_) return true;
    switch (w_.ask("There is an unsaved terminal capture. Do you wish to save it?", "Save before exit?", true)) {
        case shell::IShellUi::Answer::Yes: return fileSaveAs();
        case shell::IShellUi::Answer::No: return true;
        case shell::IShellUi::Answer::Cancel: return false;
    }
    return false;
}

}  // namespace kr::gui

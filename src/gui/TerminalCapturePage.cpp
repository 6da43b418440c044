/*
 * Keeps the last terminal capture (its kind, its lines, the file it was saved to and whether it is
 * unsaved) for the File menu. A new capture replaces the old one and goes straight to Save As;
 * Save reuses the remembered file. `saveTo` writes through `shell::saveCapture`, and `saveBefore`
 * asks before closing while a capture is unsaved.
 */
#include "gui/TerminalCapturePage.h"

#include "data/KrDataSetIo.h"
#include "gui/FileDialogs.h"
#include "gui/PageContext.h"

namespace kr::gui {

namespace {
// An enum value outside the three cases falls back to a plain "Save As" title.
const char* saveTitle(shell::CaptureKind k) {
    switch (k) {
        case shell::CaptureKind::DataSet: return "Save As file received manually";
        case shell::CaptureKind::Log: return "Save As log received manually";
        case shell::CaptureKind::Info: return "Save As info received manually";
    }
    return "Save As";
}
}  // namespace

TerminalCapturePage::TerminalCapturePage(PageContext& ctx) : ctx_(ctx) { setObjectName("terminalPage"); }

// Clearing `file_` makes the Save As dialog start without a name. Setting `unsaved_` means a
// cancelled Save As still leads to the close-time question.
bool TerminalCapturePage::captured(shell::CaptureKind kind, std::vector<std::string> lines) {
    kind_ = kind;
    last_ = std::move(lines);
    file_.clear();
    unsaved_ = true;
    return fileSaveAs();
}

// Cancelling the dialog and a failed read both give nullopt; only a failed read shows a message.
std::optional<std::vector<std::string>> TerminalCapturePage::fileToSend() {
    const QString f = askOpenFile(ctx_, this, "Open file to send manually", {});
    if (f.isEmpty()) return std::nullopt;
    KrReadResult r;
    auto lines = loadDataFile(f.toStdString(), r);
    if (!lines) ctx_.dialogs.message("The file " + f.toStdString() + " could not be read.\n" + r.message());
    return lines;
}

bool TerminalCapturePage::fileSave() { return file_.isEmpty() ? fileSaveAs() : saveTo(file_); }

bool TerminalCapturePage::fileSaveAs() {
    // An empty capture says so before any name is asked for.
    if (!shell::captureFileLines(last_, kind_, ctx_.settings.sKRcommSysTitle)) {
        ctx_.dialogs.message(shell::kNothingCaptured);
        unsaved_ = false;
        return false;
    }
    const QString f = askSaveFile(ctx_, this, saveTitle(kind_), file_);
    return !f.isEmpty() && saveTo(f);
}

bool TerminalCapturePage::saveTo(const QString& name) {
    const shell::CaptureSave s = shell::saveCapture(last_, kind_, name.toStdString(), ctx_.settings);
    if (!s.ok) {
        ctx_.dialogs.message(s.error);
        // A capture the shell finds empty stops counting as unsaved; other errors leave the flag
        // set.
        if (s.nothing) unsaved_ = false;
        return false;
    }
    file_ = QString::fromStdString(s.path.string());
    unsaved_ = false;
    ctx_.dialogs.status("Capture saved: " + s.path.string());
    return true;
}

bool TerminalCapturePage::saveBefore() {
    if (!unsaved_) return true;
    // Yes runs Save As, and its result decides whether closing goes on; No closes without saving.
    switch (ctx_.dialogs.ask("There is an unsaved terminal capture. Do you wish to save it?", "Save before exit?", true)) {
        case shell::IShellUi::Answer::Yes: return fileSaveAs();
        case shell::IShellUi::Answer::No: return true;
        case shell::IShellUi::Answer::Cancel: return false;
    }
    return false;
}

}  // namespace kr::gui

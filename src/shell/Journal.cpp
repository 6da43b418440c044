/*
 * Keeps the journal's text, files and state in step: current_ is the file the text belongs to,
 * error_ is the intended file that could not be opened, and state_ drives the label. Every move
 * away from edited text (switching off, opening another file) goes through settlePending. That
 * saves to the current file or, without one, asks to create the intended file.
 */
#include "shell/Journal.h"

#include <filesystem>
#include <system_error>

#include "platform/IniStore.h"

namespace kr::shell {

namespace fs = std::filesystem;

bool KrJournal::setEnabled(bool on) {
    // Only switching off from on settles pending edits; if that fails, journaling stays on.
    if (!on && enabled_ && !settlePending()) return false;
    enabled_ = on;
    return true;
}

bool KrJournal::settlePending() {
    if (!modified()) return true;
    if (!current_.empty()) return save();
    // Edited text with no file of its own: only the user may drop it.
    if (!error_.empty() && ask_ && ask_(kJournalCreateQuestion, error_)) return create();
    // True only when the user could be asked and declined; without an ask callback or an intended
    // file, the unsaved text blocks the move.
    return ask_ && !error_.empty();  // "No": dropped by choice; without a way to ask, kept
}

bool KrJournal::open(const std::string& file, std::size_t folders, bool noMultiPath) {
    if (!enabled_) return false;
    // Reopening the current file skips settling; another file, or none open yet, settles first.
    if ((file != current_ || current_.empty()) && !settlePending()) return false;
    if (file == pathFileName_ && !file.empty()) return true;
    std::error_code ec;
    // Several serial-number folders (unless noMultiPath) or no name means no file can be chosen.
    // The text is cleared, and since canCreate excludes this state, editing stops.
    if ((!noMultiPath && folders > 1) || file.empty()) {
        error_ = file;
        current_.clear();
        pathFileName_.clear();
        text_.clear();
        state_ = TJrnState::FILENOTAVAILABLE;
        return true;
    }
    if (fs::is_regular_file(file, ec)) {
        const platform::FileRead r = platform::readWholeFile(file);
        if (r.status.ok && r.exists) {
            text_ = r.data;
            current_ = pathFileName_ = file;
            error_.clear();
            state_ = TJrnState::FILEOPENED;
            return true;
        }
    }
    // A missing or unreadable file keeps its name in error_, so editing stays possible and
    // create() can make it later.
    error_ = file;
    current_.clear();
    pathFileName_.clear();
    text_.clear();
    state_ = TJrnState::FILENOTOPENED;
    return true;
}

void KrJournal::edit(std::string text) {
    if (!canEdit()) return;
    text_ = std::move(text);
    state_ = TJrnState::FILECHANGED;
}

void KrJournal::insertDateTimeTop(const std::string& timeAndDate, const std::string& comment) {
    if (!canEdit()) return;
    std::string top = timeAndDate;
    if (!comment.empty()) top += "\t" + comment;
    // The stamp line, ending in a tab and the comment when one is given, then two empty lines
    // before the old text.
    text_ = top + "\n\n\n" + text_;
    state_ = TJrnState::FILECHANGED;
}

bool KrJournal::writeText(const std::string& file, bool forceDir) {
    const fs::path p(file);
    std::error_code ec;
    // Without forceDir a missing folder is a failure, as a plain save would be.
    if (!forceDir && p.has_parent_path() && !fs::is_directory(p.parent_path(), ec)) return false;
    return platform::atomicWriteFile(file, text_, 0644).ok;
}

bool KrJournal::save() {
    if (!enabled_) return false;
    // Nothing edited or no current file: there is nothing to write, and this is reported as
    // success.
    if (!modified() || current_.empty()) return true;
    const bool ok = writeText(current_, false);
    state_ = ok ? TJrnState::FILESAVED : TJrnState::FILENOTSAVED;
    return ok;
}

bool KrJournal::saveTo(const std::string& file, bool forceDir) {
    if (!enabled_) return false;
    const bool ok = writeText(file, forceDir);
    state_ = ok ? TJrnState::FILESAVED : TJrnState::FILENOTSAVED;
    if (ok) {
        current_ = pathFileName_ = file;
        error_.clear();
    }
    return ok;
}

bool KrJournal::create() {
    std::error_code ec;
    // Only an intended file that still does not exist is created, and only from FILENOTOPENED or
    // edited text.
    if (!enabled_ || error_.empty() || fs::exists(error_, ec)) return false;
    if (state_ != TJrnState::FILENOTOPENED && state_ != TJrnState::FILECHANGED) return false;
    if (!writeText(error_, true)) {
        state_ = TJrnState::FILENOTCREATED;
        return false;
    }
    current_ = pathFileName_ = error_;
    error_.clear();
    state_ = TJrnState::FILECREATED;
    return true;
}

std::string KrJournal::label() const {
    const std::string& file = current_.empty() ? error_ : current_;
    switch (state_) {
        case TJrnState::UNUSED:
        case TJrnState::NOFILE: return "";
        case TJrnState::FILEOPENED: return file + " (opened)";
        case TJrnState::FILENOTOPENED: return file + " (cannot open or file does not exist)";
        case TJrnState::FILECHANGED: return file + " (edited, unsaved)";
        case TJrnState::FILESAVED: return file + " (saved)";
        case TJrnState::FILENOTSAVED: return file + " (ERROR saving file)";
        case TJrnState::FILECREATED: return file + " (created)";
        case TJrnState::FILENOTCREATED: return file + " (unable to create file)";
        case TJrnState::FILENOTAVAILABLE: return "Cannot determine where to find journal file";
    }
    return "";
}

}  // namespace kr::shell

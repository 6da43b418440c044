#pragma once
// The journal: a free-text notes file per controller, shown on the Connect topic's
// "Journaling" page. This class holds its text and file and runs its small state machine;
// the window binds a text box and a label to it.
//
// The text the user typed is never lost: before the journal moves to another file (or to
// none) while its text is edited and unsaved, it is saved to its file; when it has no file
// yet the user is asked whether to create one ("No" is the only way to drop it). Switching
// journaling off saves pending edits first.
#include <functional>
#include <string>
#include <vector>

namespace kr::shell {

enum class TJrnState {
    UNUSED,
    NOFILE,
    FILEOPENED,
    FILENOTOPENED,
    FILECHANGED,
    FILESAVED,
    FILENOTSAVED,
    FILECREATED,
    FILENOTCREATED,
    FILENOTAVAILABLE,
};

inline constexpr const char* kJournalCreateQuestion = "Create journal file?";

class KrJournal {
public:
    // Asked before unsaved text that has no file would be dropped: true to create the file
    // (the journal's intended file) and save the text there.
    using AskCreate = std::function<bool(const std::string& question, const std::string& file)>;
    explicit KrJournal(AskCreate ask = {}) : ask_(std::move(ask)) {}

    // Journaling switched on or off; switching off saves pending edits first. False when
    // that save failed (journaling then stays on, so nothing is lost).
    bool setEnabled(bool on);
    bool enabled() const { return enabled_; }

    // Opens `file` as the journal (JnSetPathFileNameSingleBase). `folders` is how many
    // serial-number folders the serial number was found in: more than one (unless
    // `noMultiPath`) gives "cannot determine". False when the current text had to be
    // saved and could not be, or the user kept unsaved text by declining nothing (the
    // journal then stays on its file).
    bool open(const std::string& file, std::size_t folders = 1, bool noMultiPath = false);

    // The user edited the text.
    void edit(std::string text);
    // Three empty lines at the top, the first "hh:mm dd/mm/yyyy" [TAB comment].
    void insertDateTimeTop(const std::string& timeAndDate, const std::string& comment = {});

    // Saves edits to the current file (JnFileSave); true when saved or nothing to save.
    bool save();
    // Saves the text to `file`, creating its folder with `forceDir`.
    bool saveTo(const std::string& file, bool forceDir);
    // Creates the journal's intended file (the one that did not open) with the text.
    bool create();

    const std::string& text() const { return text_; }
    TJrnState state() const { return state_; }
    const std::string& currentFile() const { return current_; }
    const std::string& errorFile() const { return error_; }
    bool canSave() const { return !current_.empty(); }
    bool canCreate() const { return !error_.empty() && state_ != TJrnState::FILENOTAVAILABLE; }
    bool canEdit() const { return enabled_ && (!current_.empty() || canCreate()); }
    bool modified() const { return state_ == TJrnState::FILECHANGED || state_ == TJrnState::FILENOTSAVED; }
    // The label under the text box.
    std::string label() const;

private:
    bool writeText(const std::string& file, bool forceDir);
    bool settlePending();

    AskCreate ask_;
    bool enabled_ = false;
    std::string text_, current_, error_, pathFileName_;
    TJrnState state_ = TJrnState::NOFILE;
};

}  // namespace kr::shell

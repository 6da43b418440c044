#pragma once
// The Connect topic's "Journaling" page: the journal of the controller whose serial number
// was typed (or found by the quick-file window), its file label and its buttons.
#include <QWidget>

#include <filesystem>
#include <vector>

#include "gui/FilePage.h"
#include "shell/Journal.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kr::gui {

struct PageContext;

class JournalPage final : public QWidget, public FilePage {
    Q_OBJECT
public:
    explicit JournalPage(PageContext& context);
    // Opens the journal of `serial` whose folders under the base folders are `folders`.
    void openSerial(const std::string& serial, const std::vector<std::filesystem::path>& folders);
    shell::KrJournal& journal() { return journal_; }
    // Before the window closes: pending edits saved (or, with no file, the user asked).
    // False keeps the window open.
    bool settleBeforeClose();

    // The File menu: Open another journal file, Save its edits, Save As another name.
    bool canOpen() const override { return journal_.enabled(); }
    bool canSave() const override { return journal_.enabled(); }
    bool fileOpen() override;
    bool fileSave() override;
    bool fileSaveAs() override;
    bool fileModified() const override { return journal_.modified(); }
    bool saveBefore() override;
    QString currentFile() const override { return QString::fromStdString(journal_.currentFile()); }

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void refresh();
    void findTyped();

    PageContext& ctx_;
    // The window whose close the page watches; compared only (its close events still come
    // while the window and the context are being torn down).
    QWidget* window_;
    shell::KrJournal journal_;
    QLineEdit* serial_;
    QPlainTextEdit* text_;
    QLabel* label_;
    QPushButton *save_, *create_, *insert_;
    bool loading_ = false;
};

QWidget* makeJournalPage(PageContext& w);

}  // namespace kr::gui

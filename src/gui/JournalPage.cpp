/*
 * Ties the KrJournal model to the page's widgets. Each edit, button or File menu action first
 * changes journal_, then refresh() copies the journal's text, label and permissions back to the
 * widgets. Which file the journal holds comes from three places: the typed serial number, the
 * login serial when the page is shown, or a file chosen through the File menu. Event filters make
 * F5 in the text act as the insert button, and refuse the window's close while settleBeforeClose()
 * fails. loading_ stops refresh()'s own text write from being sent back to the journal as an edit.
 */
#include "gui/JournalPage.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/FileDialogs.h"
#include "gui/PageContext.h"
#include "shell/BaseFolders.h"
#include "shell/FileSets.h"
#include "shell/NewAll.h"
#include "shell/Topics.h"

namespace kr::gui {

// The journal calls this back with a question and a file name whenever it needs a yes or no. Only
// the Yes button counts as true.
JournalPage::JournalPage(PageContext& ctx)
    : ctx_(ctx), window_(&ctx.frame.windowWidget()), journal_([this](const std::string& question, const std::string& file) {
          return QMessageBox::question(this, "Journal",
                                       QString::fromStdString(question + "\n" + file +
                                                              "\n\nThe journal text typed is lost otherwise.")) ==
                 QMessageBox::Yes;
      }) {
    setObjectName("journalPage");
    auto* v = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel("Serial number:"));
    top->addWidget(serial_ = new QLineEdit);
    serial_->setObjectName("journalSerial");
    auto* find = new QPushButton("Find");
    top->addWidget(find);
    top->addStretch();
    v->addLayout(top);
    v->addWidget(text_ = new QPlainTextEdit);
    text_->setObjectName("journalText");
    v->addWidget(label_ = new QLabel);
    label_->setObjectName("journalLabel");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(save_ = new QPushButton("Save"));
    buttons->addWidget(create_ = new QPushButton("Create journal file on disk"));
    buttons->addWidget(insert_ = new QPushButton("Insert date/time (at top)"));
    buttons->addStretch();
    v->addLayout(buttons);

    connect(find, &QPushButton::clicked, this, &JournalPage::findTyped);
    connect(serial_, &QLineEdit::returnPressed, this, &JournalPage::findTyped);
    // Each keystroke hands the whole text to the journal. The loading_ check drops the change that
    // refresh() itself causes.
    connect(text_, &QPlainTextEdit::textChanged, this, [this] {
        if (loading_) return;
        journal_.edit(text_->toPlainText().toStdString());
        refresh();
    });
    connect(save_, &QPushButton::clicked, this, [this] {
        journal_.save();
        refresh();
    });
    connect(create_, &QPushButton::clicked, this, [this] {
        journal_.create();
        refresh();
    });
    connect(insert_, &QPushButton::clicked, this, [this] {
        const QDateTime now = QDateTime::currentDateTime();
        // The stamp is the time as hh:mm followed by the date in the locale's short format.
        journal_.insertDateTimeTop(
            (now.toString("hh:mm") + " " + QLocale().toString(now.date(), QLocale::ShortFormat)).toStdString());
        refresh();
        // The cursor is put two lines below the top, just under the inserted stamp, so typing can
        // go straight on.
        QTextCursor c = text_->textCursor();
        c.movePosition(QTextCursor::Start);
        c.movePosition(QTextCursor::Down, QTextCursor::MoveAnchor, 2);
        text_->setTextCursor(c);
        text_->setFocus();
    });
    text_->installEventFilter(this);
    window_->installEventFilter(this);
    refresh();
}

bool JournalPage::eventFilter(QObject* o, QEvent* e) {
    // click() does nothing while the insert button is disabled, so F5 follows the same canEdit()
    // rule. The key is consumed either way.
    if (o == text_ && e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_F5) {
        insert_->click();
        return true;
    }
    // Ignoring the close event keeps the window open while the journal could not settle its
    // pending text.
    if (o == window_ && e->type() == QEvent::Close && !settleBeforeClose()) {
        e->ignore();
        return true;
    }
    return QWidget::eventFilter(o, e);
}

bool JournalPage::settleBeforeClose() {
    // A disabled journal has nothing pending. Otherwise disabling it is what settles the edits,
    // and a false result leaves it enabled.
    if (!journal_.enabled()) return true;
    const bool ok = journal_.setEnabled(false);
    refresh();
    if (!ok)
        QMessageBox::warning(this, "Journal",
                             QString::fromStdString(journal_.label() + "\nThe journal is kept open so its text is not lost."));
    return ok;
}

void JournalPage::showEvent(QShowEvent* e) {
    // Each time the page is shown, the journal's enabled state is set from the journaling setting
    // again.
    if (!journal_.setEnabled(ctx_.settings.bKRcommCfgFileJournalingUse)) {
        QMessageBox::warning(this, "Journal", QString::fromStdString(journal_.label()));
    }
    // The journal of the controller named in the login fields opens with the page, unless
    // the page already shows that serial number's journal.
    const std::string serial = ctx_.frame.loginSerial();
    // The page skips the open when it already shows this serial, so unsaved edits and the view are
    // left as they are.
    if (journal_.enabled() && !serial.empty() && serial != serial_->text().trimmed().toStdString())
        openSerial(serial, shell::MultiBasePathsFromSerNum(ctx_.settingsState.basePaths, serial));
    refresh();
    QWidget::showEvent(e);
}

void JournalPage::findTyped() {
    const std::string serial = serial_->text().trimmed().toStdString();
    openSerial(serial, shell::MultiBasePathsFromSerNum(ctx_.settingsState.basePaths, serial));
}

void JournalPage::openSerial(const std::string& serial, const std::vector<std::filesystem::path>& folders) {
    serial_->setText(QString::fromStdString(serial));
    const data::TKyRen& k = ctx_.settings;
    // Re-enabled here because settleBeforeClose() may have disabled it.
    if (!journal_.enabled()) journal_.setEnabled(k.bKRcommCfgFileJournalingUse);
    const std::string file =
        folders.empty() ? std::string() : shell::journalPath(folders.front(), serial, k).string();
    journal_.open(file, folders.size());
    refresh();
}

void JournalPage::refresh() {
    loading_ = true;
    // The text is written only when it differs, so the echo of the user's own typing never resets
    // the cursor.
    if (text_->toPlainText().toStdString() != journal_.text()) text_->setPlainText(QString::fromStdString(journal_.text()));
    loading_ = false;
    text_->setReadOnly(!journal_.canEdit());
    label_->setText(QString::fromStdString(journal_.label()));
    save_->setEnabled(journal_.enabled() && journal_.canSave());
    // Create is offered only while the journal has no file.
    create_->setEnabled(journal_.enabled() && journal_.canCreate() && journal_.currentFile().empty());
    insert_->setEnabled(journal_.canEdit());
}

bool JournalPage::fileOpen() {
    const QString f = askOpenFile(ctx_, this, "Open journal file", currentFile());
    if (f.isEmpty()) return false;
    // Pending edits go to their own file first (or the user is asked); a chosen file is
    // opened whatever the serial number's folders are.
    const bool ok = journal_.open(f.toStdString(), 1, true);
    refresh();
    return ok;
}

bool JournalPage::fileSave() {
    // A journal without a file cannot be saved in place, so Save becomes Save As.
    if (journal_.currentFile().empty()) return fileSaveAs();
    const bool ok = journal_.save();
    refresh();
    if (!ok) QMessageBox::warning(this, "Journal", QString::fromStdString(journal_.label()));
    return ok;
}

bool JournalPage::fileSaveAs() {
    const QString f = askSaveFile(ctx_, this, "Journal file Save As", currentFile());
    if (f.isEmpty()) return false;
    // The topic's extension is added first, then the target is checked. A non-empty reason refuses
    // the save before anything is written.
    const std::string name =
        shell::AddFilenameExtension(f.toStdString(), shell::TOPIC_CONNECT, shell::kConnectJournalingPage, ctx_.settings)
            .string();
    if (const std::string why = shell::refusedSaveTarget(name); !why.empty()) {
        QMessageBox::warning(this, "Journal", QString::fromStdString("The file " + name + " could not be written: " + why + "."));
        return false;
    }
    const bool ok = journal_.saveTo(name, false);
    refresh();
    if (!ok) QMessageBox::warning(this, "Journal", QString::fromStdString(journal_.label()));
    return ok;
}

bool JournalPage::saveBefore() {
    // An unmodified journal needs no save and never prompts.
    if (!journal_.modified()) return true;
    return journal_.currentFile().empty() ? fileSaveAs() : fileSave();
}

QWidget* makeJournalPage(PageContext& w) { return new JournalPage(w); }

}  // namespace kr::gui

/*
 * Wires the two serial number fields of the login page to a delayed lookup in the base folders.
 * The constructor gives each field a digit validator and an event filter, and connects its edits
 * to edited(). edited() clears the passcode, hides the indicators, and then either restarts the
 * single-shot timer or, for a paste, calls lookUpNow() at once. lookUpNow() stores the result, and
 * show() sets both indicators, their tooltips and the files button from it. openQuickFile() acts
 * only on a Found result.
 */
#include "gui/LoginLookup.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QValidator>

#include "gui/QuickFileDialog.h"

namespace kr::gui {

namespace {
// A serial number field holds digits alone: whatever else is typed or pasted is dropped.
class SerialDigits final : public QValidator {
public:
    using QValidator::QValidator;
    // Both the whole text and the text before the cursor pass through pastedSerial, so the cursor
    // stays just after the same kept characters; the filtered text is always accepted.
    State validate(QString& text, int& pos) const override {
        const QString before = text.left(pos);
        text = QString::fromStdString(shell::pastedSerial(text.toStdString()));
        pos = static_cast<int>(shell::pastedSerial(before.toStdString()).size());
        return Acceptable;
    }
};
}  // namespace

// The timer is single-shot, so each key restarts the wait and only the last edit is looked up.
LoginLookup::LoginLookup(Field lead, Field dial, QPushButton* files, QObject* parent)
    : QObject(parent), lead_(lead), dial_(dial), files_(files), timer_(new QTimer(this)) {
    timer_->setSingleShot(true);
    timer_->setInterval(shell::kSerialLookupDelayMs);
    connect(timer_, &QTimer::timeout, this, &LoginLookup::lookUpNow);
    for (const Field* f : {&lead_, &dial_}) {
        // Each connection captures its own copy of the Field, so edited() knows which serial and
        // passcode pair changed.
        const Field field = *f;
        f->serial->installEventFilter(this);
        f->serial->setValidator(new SerialDigits(f->serial));
        connect(field.serial, &QLineEdit::textEdited, this,
                [this, field](const QString& text) { edited(field, text, false); });
        field.indicator->setFixedSize(14, 14);
        field.indicator->hide();
    }
    // The files button stays disabled until a lookup reports Found.
    files_->setEnabled(false);
    connect(files_, &QPushButton::clicked, this, &LoginLookup::openQuickFile);
}

bool LoginLookup::eventFilter(QObject* o, QEvent* e) {
    // A paste keeps only the digits (the fields take digits alone) and looks up at once.
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->matches(QKeySequence::Paste)) {
        for (const Field* f : {&lead_, &dial_}) {
            if (o != f->serial) continue;
            const QString digits =
                QString::fromStdString(shell::pastedSerial(QApplication::clipboard()->text().toStdString()));
            // The filtered clipboard text is inserted at the cursor, and returning true keeps the
            // line edit from also pasting the raw text.
            f->serial->insert(digits);
            edited(*f, f->serial->text(), true);
            return true;
        }
    }
    return QObject::eventFilter(o, e);
}

void LoginLookup::edited(const Field& f, const QString& text, bool pasted) {
    // An emptied field keeps its passcode; any other edit clears it.
    if (!text.isEmpty()) f.passcode->clear();
    lead_.indicator->hide();
    dial_.indicator->hide();
    timer_->stop();
    edited_ = text.toStdString();
    // An empty serial number needs no lookup: the result is reset and shown at once, with no timer
    // running.
    if (edited_.empty()) {
        result_ = {};
        show();
        return;
    }
    if (pasted)
        lookUpNow();
    else
        timer_->start();
}

void LoginLookup::lookUpNow() {
    timer_->stop();
    // Without a settings source the default SerialLookup is shown.
    result_ = state_ ? shell::lookUpSerial(state_->kr, state_->basePaths, edited_) : shell::SerialLookup{};
    show();
}

void LoginLookup::clear() {
    timer_->stop();
    edited_.clear();
    result_ = {};
    show();
}

void LoginLookup::show() {
    // rgb is written as six hex digits padded with zeros in the style sheet, so 0x00FF00 becomes
    // #00ff00.
    const std::uint32_t rgb = shell::serialIndicatorColour(result_.state);
    QString tip;
    if (result_.state == shell::SerialLookupState::NotFound)
        tip = "No base folder holds a folder for this serial number";
    else if (result_.state == shell::SerialLookupState::Found) {
        tip = "Found in " + QString::fromStdString(result_.folder.string());
        if (result_.ambiguous()) {
            tip += "\nAlso in:";
            for (std::size_t i = 1; i < result_.folders.size(); ++i)
                tip += "\n" + QString::fromStdString(result_.folders[i].string());
        }
    }
    for (const Field* f : {&lead_, &dial_}) {
        // Both indicators show the same result, whichever field was edited.
        f->indicator->setVisible(result_.state != shell::SerialLookupState::Hidden);
        f->indicator->setStyleSheet(QString("background-color: #%1; border: 1px solid #606060;")
                                        .arg(rgb, 6, 16, QChar('0')));
        f->indicator->setToolTip(tip);
    }
    files_->setEnabled(result_.state == shell::SerialLookupState::Found);
}

void LoginLookup::openQuickFile() {
    // This also guards a direct call, which does nothing unless the last lookup found a folder.
    if (!state_ || result_.state != shell::SerialLookupState::Found) return;
    QuickFileDialog d("Open all", state_->kr, state_->basePaths, result_.serial, -1, -1, files_->window());
    // The chosen file is passed on only when a receiver was set through setOpenFile.
    if (d.exec() == QDialog::Accepted && !d.selected().empty() && opened_) opened_(d.selected().string());
}

}  // namespace kr::gui

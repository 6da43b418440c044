/*
 * Edits the manual terminal's font size and colours in the settings record and applies them to the
 * terminal and its echo label. The font size choice is stored as an index into three sizes, and
 * each colour as a BGR integer. `apply` reads the stored values back, so the record is the single
 * source of what is shown.
 */
#include "gui/TerminalLook.h"

#include <QColorDialog>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "data/settings/KyRen.h"

namespace kr::gui {

namespace {
// Stored index 0, 1 or 2 selects 8, 10 or 12 points; any other stored value is shown as index 1,
// 10 points.
constexpr int kFontSizes[] = {8, 10, 12};
int shownIndex(int stored) { return stored >= 0 && stored <= 2 ? stored : 1; }
}  // namespace

// The low byte is red: 0x0000FF gives red 255, and `bgrOfColour` packs it back the same way,
// dropping alpha.
QColor colourOfBgr(int bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }
int bgrOfColour(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }

TerminalLook::TerminalLook(data::TKyRen& settings, QPlainTextEdit& terminal, QLabel& echo, QWidget* parent)
    : QWidget(parent), k_(settings), terminal_(terminal), echo_(echo) {
    setObjectName("terminalLook");
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    size_ = new QComboBox;
    size_->setObjectName("terminalFontSize");
    for (int s : kFontSizes) size_->addItem(QString::number(s));
    size_->setCurrentIndex(shownIndex(k_.nKRcommTerminalFontIndex));
    connect(size_, &QComboBox::currentIndexChanged, this, [this](int i) { chooseFontSize(i); });
    auto chooser = [this](const char* name, const char* caption, bool text) {
        auto* b = new QPushButton(caption);
        b->setObjectName(name);
        // The dialog opens on the stored colour and is titled with the caption minus "..."; a
        // cancel returns an invalid colour, which is ignored.
        connect(b, &QPushButton::clicked, this, [this, text, caption] {
            const int stored = text ? k_.nKRcommTerminalFontColour : k_.nKRcommTerminalBackColour;
            const QColor c = QColorDialog::getColor(colourOfBgr(stored), this, QString(caption).remove("..."));
            if (c.isValid()) chooseColour(text, c);
        });
        return b;
    };
    l->addWidget(new QLabel("Font size:"));
    l->addWidget(size_);
    l->addWidget(chooser("terminalTextColour", "Text colour...", true));
    l->addWidget(chooser("terminalBackColour", "Background colour...", false));
    apply();
}

// Out-of-range indexes are ignored. The combo is updated only when the call did not come from it.
// `fontChanged` is emitted only when the terminal's point size really changes.
void TerminalLook::chooseFontSize(int index) {
    if (index < 0 || index > 2) return;
    k_.nKRcommTerminalFontIndex = index;
    if (size_->currentIndex() != index) size_->setCurrentIndex(index);
    if (terminal_.font().pointSize() == kFontSizes[index]) return;
    apply();
    emit fontChanged();
}

void TerminalLook::chooseColour(bool text, const QColor& colour) {
    int& stored = text ? k_.nKRcommTerminalFontColour : k_.nKRcommTerminalBackColour;
    const int bgr = bgrOfColour(colour);
    // An unchanged colour returns without restyling.
    if (bgr == stored) return;
    stored = bgr;
    apply();
}

// The terminal and the echo label always get the same font and colours. Each style sheet is scoped
// to its widget's class.
void TerminalLook::apply() {
    QFont f = terminal_.font();
    f.setPointSize(kFontSizes[shownIndex(k_.nKRcommTerminalFontIndex)]);
    terminal_.setFont(f);
    echo_.setFont(f);
    const QString style = QString("color: %1; background: %2;")
                              .arg(colourOfBgr(k_.nKRcommTerminalFontColour).name(),
                                   colourOfBgr(k_.nKRcommTerminalBackColour).name());
    terminal_.setStyleSheet("QPlainTextEdit { " + style + " }");
    echo_.setStyleSheet("QLabel { " + style + " }");
}

}  // namespace kr::gui

#pragma once
// The terminal's look, as settings: the font size list ("8", "10", "12") and the text and
// background colour choosers. Each acts at once: a font size is given to the terminal and
// its typed-line echo field, a colour that differs from the stored one is stored and given
// to both. Stored colours are 24-bit blue-green-red values.
#include <QWidget>

class QComboBox;
class QLabel;
class QPlainTextEdit;

namespace kr::data {
struct TKyRen;
}

namespace kr::gui {

// A stored blue-green-red value as a colour, and back.
QColor colourOfBgr(int bgr);
int bgrOfColour(const QColor& c);

class TerminalLook final : public QWidget {
    Q_OBJECT
public:
    // Shows the stored look and gives it to `terminal` and `echo` (both outlive the row).
    TerminalLook(data::TKyRen& settings, QPlainTextEdit& terminal, QLabel& echo, QWidget* parent = nullptr);

    // What the list and the choosers do (the choosers ask with the colour dialog first).
    void chooseFontSize(int index);
    void chooseColour(bool text, const QColor& colour);

signals:
    // The terminal's font changed: the shown topic is laid out again.
    void fontChanged();

private:
    void apply();

    data::TKyRen& k_;
    QPlainTextEdit& terminal_;
    QLabel& echo_;
    QComboBox* size_ = nullptr;
};

}  // namespace kr::gui

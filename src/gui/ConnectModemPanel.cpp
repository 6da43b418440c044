/*
 * Group box with three labels and a 0..4 progress bar for the PC modem's type, last message and
 * signal. Each setter replaces its text, with fallback texts for empty input. reset restores
 * "none", an empty message, "unknown" and zero bars, and the accessors read back what is shown.
 */
#include "gui/ConnectModemPanel.h"

#include <QFormLayout>
#include <QLabel>
#include <QProgressBar>

#include <algorithm>

namespace kr::gui {

namespace {
constexpr const char* kNoModem = "none";
}

ConnectModemPanel::ConnectModemPanel(QWidget* parent) : QGroupBox("PC modem", parent) {
    setObjectName("modemPanel");
    auto* f = new QFormLayout(this);
    type_ = new QLabel(kNoModem);
    type_->setObjectName("modemType");
    message_ = new QLabel;
    message_->setObjectName("modemMessage");
    signal_ = new QLabel;
    signal_->setObjectName("modemSignal");
    bars_ = new QProgressBar;
    bars_->setObjectName("modemBars");
    // With format "%v/4", a value of 3 reads "3/4".
    bars_->setRange(0, 4);
    bars_->setFormat("%v/4");
    bars_->setMaximumWidth(120);
    f->addRow("Modem:", type_);
    f->addRow("State:", message_);
    f->addRow("Signal:", signal_);
    f->addRow("", bars_);
    reset();
}

void ConnectModemPanel::modemPortLabel(const std::string& text) {
    // An empty port label shows "none" again.
    type_->setText(text.empty() ? QString(kNoModem) : QString::fromStdString(text));
}

void ConnectModemPanel::modemMessage(const std::string& text) { message_->setText(QString::fromStdString(text)); }

void ConnectModemPanel::modemSignal(const std::string& level, int bars) {
    signal_->setText(level.empty() ? QString("unknown") : QString::fromStdString(level));
    // Bars outside the bar's range are clamped: 7 shows 4 and -1 shows 0.
    bars_->setValue(std::clamp(bars, 0, 4));
}

void ConnectModemPanel::reset() {
    type_->setText(kNoModem);
    message_->clear();
    signal_->setText("unknown");
    bars_->setValue(0);
}

QString ConnectModemPanel::typeText() const { return type_->text(); }
QString ConnectModemPanel::messageText() const { return message_->text(); }
QString ConnectModemPanel::signalText() const { return signal_->text(); }
int ConnectModemPanel::bars() const { return bars_->value(); }

}  // namespace kr::gui

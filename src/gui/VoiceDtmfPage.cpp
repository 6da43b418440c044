/*
 * Builds the Voice/DTMF page as a private widget class, reached through makeVoiceDtmfPage. Each
 * button hands its request to the VoiceCall object, made from the session at construction, and
 * passes the returned text to report(). report() shows a non-empty text as a message and then
 * refreshes. refresh() reads the call state and the modem text, and enables Dial and Answer only
 * when no call is in progress. It also runs every kRefreshMs milliseconds on a timer, until the
 * hub's closing signal stops the timer.
 */
#include "gui/VoiceDtmfPage.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/PageContext.h"
#include "gui/PageWork.h"
#include "shell/LinkControls.h"
#include "shell/VoiceCall.h"

namespace kr::gui {

namespace {

constexpr int kRefreshMs = 200;
// The microphone slider counts steps of kMicStepDb: its range 0 to kMicSteps covers 0 to 22.5 dB,
// and the initial step 6 reads 9.0 dB.
constexpr double kMicStepDb = 1.5;
constexpr int kMicSteps = 15;

// The keys' object names: digits as they are, "*" Star, "#" Hash.
QString keyName(char c) {
    if (c == '*') return "voiceKeyStar";
    if (c == '#') return "voiceKeyHash";
    // For example, '5' gives voiceKey5.
    return QString("voiceKey%1").arg(c);
}

class VoiceDtmfPage final : public QWidget {
public:
    // call_ is built in the initialiser list, so it exists before any button whose lambda uses it.
    explicit VoiceDtmfPage(PageContext& ctx) : ctx_(ctx), call_(shell::voiceCallOn(ctx.jobs.session())) {
        auto* top = new QVBoxLayout(this);

        auto* modemRow = new QHBoxLayout;
        modem_ = new QLabel;
        modem_->setObjectName("voiceModem");
        modemRow->addWidget(new QLabel("PC GSM modem:"));
        modemRow->addWidget(modem_, 1);
        modemRow->addWidget(pageButton(this, "voiceIdentify", "Identify modem",
                                       [this] { report(call_.identify(ctx_.settings)); }));
        top->addLayout(modemRow);

        auto* callBox = new QGroupBox("Voice call");
        auto* callRow = new QHBoxLayout(callBox);
        number_ = new QLineEdit;
        number_->setObjectName("voiceNumber");
        number_->setPlaceholderText("Number to call");
        callRow->addWidget(number_, 1);
        dial_ = pageButton(this, "voiceDial", "Dial",
                           [this] { report(call_.dial(ctx_.settings, number_->text().trimmed().toStdString())); });
        answer_ = pageButton(this, "voiceAnswer", "Answer", [this] { report(call_.answer(ctx_.settings)); });
        // Hang up does not go through report(), so the state label catches up on the next timer
        // tick.
        hangUp_ = pageButton(this, "voiceHangUp", "Hang up", [this] { call_.hangUp(); });
        callRow->addWidget(dial_);
        callRow->addWidget(answer_);
        callRow->addWidget(hangUp_);
        top->addWidget(callBox);

        auto* lower = new QHBoxLayout;
        auto* keyBox = new QGroupBox("DTMF keypad");
        auto* keys = new QGridLayout(keyBox);
        const char* kKeys = "123456789*0#";
        // The twelve keys fill a four-row, three-column grid row by row: index i goes to row i /
        // 3, column i % 3, so '*' at index 9 lands in row 3, column 0.
        for (int i = 0; i < 12; ++i) {
            const char c = kKeys[i];
            auto* b = new QPushButton(QString(QChar(c)));
            b->setObjectName(keyName(c));
            // c is captured by value, so each button sends its own character.
            connect(b, &QPushButton::clicked, this, [this, c] { report(call_.key(ctx_.settings, c)); });
            keys->addWidget(b, i / 3, i % 3);
        }
        lower->addWidget(keyBox);

        auto* levelBox = new QGroupBox("Audio levels");
        auto* levels = new QGridLayout(levelBox);
        speaker_ = new QSlider(Qt::Horizontal);
        speaker_->setObjectName("voiceSpeaker");
        speaker_->setRange(0, 100);
        speaker_->setValue(60);
        mic_ = new QSlider(Qt::Horizontal);
        mic_->setObjectName("voiceMic");
        mic_->setRange(0, kMicSteps);
        mic_->setValue(6);
        micText_ = new QLabel;
        levels->addWidget(new QLabel("Speaker"), 0, 0);
        levels->addWidget(speaker_, 0, 1);
        levels->addWidget(new QLabel("Microphone"), 1, 0);
        levels->addWidget(mic_, 1, 1);
        levels->addWidget(micText_, 1, 2);
        levels->addWidget(pageButton(this, "voiceApplyLevels", "Set levels",
                                     [this] {
                                         // The speaker level goes as 0 to 100; the microphone goes
                                         // in dB, so step 6 is sent as 9.0.
                                         report(call_.setLevels(ctx_.settings, speaker_->value(),
                                                                mic_->value() * kMicStepDb));
                                     }),
                          2, 1);
        connect(mic_, &QSlider::valueChanged, this, [this](int v) { micText_->setText(QString("%1 dB").arg(v * kMicStepDb, 0, 'f', 1)); });
        // The earlier setValue(6) ran before this connection existed, so the label is filled in
        // once here.
        micText_->setText(QString("%1 dB").arg(mic_->value() * kMicStepDb, 0, 'f', 1));
        lower->addWidget(levelBox, 1);
        top->addLayout(lower);

        state_ = new QLabel;
        state_->setObjectName("voiceState");
        top->addWidget(state_);
        top->addStretch(1);

        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] { refresh(); });
        timer->start(kRefreshMs);
        // The engine is freed when the window shuts down: the page stops looking at it first.
        connect(&ctx_.hub, &PageHub::closing, timer, &QTimer::stop);
        // Refreshed once now, so the labels and buttons are right before the first tick.
        refresh();
    }

private:
    void report(const std::string& why) {
        // An empty text means the action raised nothing to report.
        if (!why.empty()) ctx_.dialogs.message("Voice/DTMF: " + why);
        refresh();
    }
    void refresh() {
        const bool in = call_.inCall();
        state_->setText(in ? "Voice call in progress" : "No call");
        modem_->setText(QString::fromStdString(call_.modemText()));
        dial_->setEnabled(!in);
        answer_->setEnabled(!in);
        hangUp_->setEnabled(true);  // a call the page did not see start can still be ended
    }

    PageContext& ctx_;
    shell::VoiceCall call_;
    QLabel *modem_ = nullptr, *state_ = nullptr, *micText_ = nullptr;
    QLineEdit* number_ = nullptr;
    QPushButton *dial_ = nullptr, *answer_ = nullptr, *hangUp_ = nullptr;
    QSlider *speaker_ = nullptr, *mic_ = nullptr;
};

}  // namespace

// The page is created without a parent.
QWidget* makeVoiceDtmfPage(PageContext& window) { return new VoiceDtmfPage(window); }

}  // namespace kr::gui

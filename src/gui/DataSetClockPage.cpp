// "Set Clock/Date" of the Periods topic.
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/DataSetPages.h"
#include "gui/PageContext.h"
#include "shell/ClockSet.h"

namespace kr::gui {

namespace {

// Sets the controller's clock from the PC's clock or a chosen time and shows what the
// controller reads back.
class ClockPage final : public QWidget {
public:
    explicit ClockPage(PageContext& ctx) : ctx_(ctx) {
        setObjectName("clockPage");
        auto* layout = new QVBoxLayout(this);
        auto* now = new QPushButton("Set Time and Date to PC Time and Date now");
        now->setObjectName("setPcTime");
        // Starts at the PC's current time, and the timer keeps moving it until the user edits it.
        chosen_ = new QDateTimeEdit(QDateTime::currentDateTime());
        chosen_->setObjectName("chosenTime");
        pcTime_ = new QLabel;
        pcTime_->setObjectName("pcTime");
        chosen_->setDisplayFormat("dd/MM/yyyy hh:mm:ss");
        chosen_->setCalendarPopup(true);
        auto* set = new QPushButton("Set now");
        set->setObjectName("setChosen");
        result_ = new QLabel("Not set");
        result_->setObjectName("clockResult");
        auto* form = new QFormLayout;
        auto* nowRow = new QHBoxLayout;
        nowRow->addWidget(now);
        nowRow->addWidget(pcTime_);
        nowRow->addStretch();
        form->addRow(nowRow);
        auto* row = new QHBoxLayout;
        row->addWidget(chosen_);
        row->addWidget(set);
        row->addStretch();
        form->addRow("Time and date:", row);
        form->addRow("Controller reads:", result_);
        layout->addLayout(form);
        layout->addStretch();
        buttons_ = {now, set};
        // Both buttons stay off until the hub enables transfer controls.
        for (QPushButton* b : buttons_) b->setEnabled(false);
        connect(now, &QPushButton::clicked, this, [this] { setClockTo(info::DateTime::localNow()); });
        connect(set, &QPushButton::clicked, this, [this] {
            const QDateTime t = chosen_->dateTime();
            info::DateTime d;
            // The edit's value is copied field by field into info::DateTime; for example, 14:07:09
            // gives hour 14, minute 7 and second 9.
            d.year = t.date().year(), d.month = t.date().month(), d.day = t.date().day();
            d.hour = t.time().hour(), d.minute = t.time().minute(), d.second = t.time().second();
            setClockTo(d);
        });
        connect(&ctx.hub, &PageHub::transferControlsEnabled, this, [this](bool on) {
            // busy_ keeps the buttons off while a clock job runs, even if the hub enables
            // transfers meanwhile.
            for (QPushButton* b : buttons_) b->setEnabled(on && !busy_);
        });
        // The PC's time as it runs; the chosen time keeps up with it until the user edits it.
        connect(chosen_, &QDateTimeEdit::dateTimeChanged, this, [this] {
            // dateTimeChanged also fires for the timer's own setDateTime; ticking_ tells the two
            // apart, so only a user edit stops the following. Nothing here turns following_ back
            // on.
            if (!ticking_) following_ = false;
        });
        connect(&tick_, &QTimer::timeout, this, [this] { showPcTime(); });
        tick_.setInterval(1000);
        showPcTime();
    }

protected:
    // The tick runs only while the page is visible; showing the page also draws the time at once
    // instead of a second later.
    void showEvent(QShowEvent* e) override {
        QWidget::showEvent(e);
        showPcTime();
        tick_.start();
    }
    void hideEvent(QHideEvent* e) override {
        QWidget::hideEvent(e);
        tick_.stop();
    }

private:
    void showPcTime() {
        const QDateTime now = QDateTime::currentDateTime();
        pcTime_->setText("PC: " + now.toString("dd/MM/yyyy hh:mm:ss"));
        // While the edit has focus it is not overwritten, so a user typing into it is not
        // interrupted.
        if (!following_ || chosen_->hasFocus()) return;
        ticking_ = true;
        chosen_->setDateTime(now);
        ticking_ = false;
    }

    void setClockTo(const info::DateTime& when) {
        busy_ = true;
        for (QPushButton* b : buttons_) b->setEnabled(false);
        result_->setText("Setting...");
        // The clock job runs off the window's thread; the window stays responsive meanwhile.
        clock_ = {};
        const bool started = ctx_.jobs.run(shell::clockJob(when, clock_), nullptr, [this](const shell::JobOutcome& o) {
            busy_ = false;
            for (QPushButton* b : buttons_) b->setEnabled(true);
            const shell::ClockSetOutcome& out = clock_;
            // The clock outcome's own error is preferred; the job outcome's error is used only
            // when the clock outcome has none.
            const std::string why = out.error.empty() ? o.error : out.error;
            const QString reading = QString::fromStdString(out.time + "  " + out.date);
            // On failure, the reason is followed by whatever time and date the controller read
            // back.
            result_->setText(out.ok ? reading : QString::fromStdString("Failed: " + why) + "  " + reading);
        });
        if (!started) {
            busy_ = false;
            for (QPushButton* b : buttons_) b->setEnabled(true);
            // run() did not start the job, so no completion will restore the buttons; that is done
            // here instead.
            result_->setText("Failed: another operation is running");
        }
    }

    PageContext& ctx_;
    QDateTimeEdit* chosen_ = nullptr;
    QLabel* pcTime_ = nullptr;
    QTimer tick_;
    bool following_ = true;  // the chosen time follows the PC's until the user edits it
    bool ticking_ = false;   // the timer, not the user, is changing it
    QLabel* result_ = nullptr;
    std::vector<QPushButton*> buttons_;
    bool busy_ = false;
    shell::ClockSetOutcome clock_;  // the running job's reading
};

}  // namespace

QWidget* makeClockPage(PageContext& w) { return new ClockPage(w); }

}  // namespace kr::gui

/*
 * Sets up and runs the display tag job for the call points. The spin boxes and per-panel rows hold
 * a shell::DtagConfig that is read from the settings store when the page is built. It is written
 * back when a run starts and when the window closes. Start first offers to save unsaved call
 * points, then runs shell::dtagJob through ctx_.jobs. The job reports progress, pictures, info
 * lines, offers, assignments and remaining time through callbacks that later() moves onto the
 * window's thread. Next raises a shared flag that the job reads, and ended() puts the buttons
 * back, shows the panel offsets and may rerun with replacement allowed.
 */
#include "gui/DtagConfigPage.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <memory>

#include "gui/FileDialogs.h"
#include "gui/PageContext.h"
#include "gui/StateColours.h"
#include "shell/DataSets.h"
#include "shell/DtagJob.h"
#include "shell/NewAll.h"
#include "shell/Session.h"

namespace kr::gui {

namespace {

// Converts a std::string for Qt widgets.
QString q(const std::string& s) { return QString::fromStdString(s); }

// A spin box with a fixed range, named so it can be found by its object name.
QSpinBox* spin(const QString& name, int lo, int hi) {
    auto* s = new QSpinBox;
    s->setObjectName(name);
    s->setRange(lo, hi);
    return s;
}

class DtagConfigPage final : public QWidget {
public:
    // `next_` is shared with the job's nextPressed callback, so the flag stays alive as long as
    // either of them holds it.
    explicit DtagConfigPage(PageContext& ctx) : ctx_(ctx), next_(std::make_shared<std::atomic<bool>>(false)) {
        firstCp_ = spin("dtagFirstCallPoint", 1, 9999);
        firstPanel_ = spin("dtagFirstTagPanel", 0, 7);
        firstIndex_ = spin("dtagFirstTagIndex", 0, 7);
        oc_ = spin("dtagButtonOC", 0, 255);
        on_ = spin("dtagButtonON", 0, 255);
        timeout_ = spin("dtagTimeout", 1, 255);
        auto* form = new QFormLayout;
        form->addRow("First call point:", firstCp_);
        form->addRow("First tag panel:", firstPanel_);
        form->addRow("First tag index:", firstIndex_);
        form->addRow("Button opcode:", oc_);
        form->addRow("First button number:", on_);
        form->addRow("Time-out (s):", timeout_);

        auto* panels = new QGridLayout;
        panels->addWidget(new QLabel("Panel"), 0, 0);
        panels->addWidget(new QLabel("Tags"), 0, 1);
        panels->addWidget(new QLabel("Real"), 0, 2);
        panels->addWidget(new QLabel("Offset"), 0, 3);
        // One row per panel, placed at grid row p + 1 under the header.
        for (int p = 0; p < shell::kDtagPanels; ++p) {
            const auto i = static_cast<std::size_t>(p);
            panelLabel_[i] = new QLabel(QString::number(p));
            tags_[i] = spin(QString("dtagTags%1").arg(p), 0, 7);
            real_[i] = new QCheckBox;
            real_[i]->setObjectName(QString("dtagReal%1").arg(p));
            // Shows "00" until a run ends and ended() writes the panel's offset.
            offset_[i] = new QLabel("00");
            offset_[i]->setObjectName(QString("dtagOffset%1").arg(p));
            panels->addWidget(panelLabel_[i], p + 1, 0);
            panels->addWidget(tags_[i], p + 1, 1);
            panels->addWidget(real_[i], p + 1, 2);
            panels->addWidget(offset_[i], p + 1, 3);
        }

        start_ = new QPushButton("Start");
        start_->setObjectName("dtagStart");
        nextButton_ = new QPushButton("Next");
        nextButton_->setObjectName("dtagNext");
        nextButton_->setEnabled(false);
        cancel_ = new QPushButton("Cancel");
        cancel_->setObjectName("dtagCancel");
        cancel_->setEnabled(false);
        progress_ = new QLabel("- Ready -");
        progress_->setObjectName("dtagProgress");
        picture_ = new QLabel(q(shell::dtagPictureSentence("Play")));
        picture_->setObjectName("dtagPicture");
        offer_ = new QLabel;
        offer_->setObjectName("dtagOffer");
        remaining_ = new QLabel;
        remaining_->setObjectName("dtagRemaining");
        info_ = new QListWidget;
        info_->setObjectName("dtagInfo");

        auto* buttons = new QHBoxLayout;
        buttons->addWidget(start_);
        buttons->addWidget(nextButton_);
        buttons->addWidget(cancel_);
        buttons->addStretch();
        auto* left = new QVBoxLayout;
        left->addLayout(form);
        left->addLayout(panels);
        left->addStretch();
        auto* right = new QVBoxLayout;
        right->addLayout(buttons);
        right->addWidget(progress_);
        right->addWidget(picture_);
        right->addWidget(offer_);
        right->addWidget(remaining_);
        right->addWidget(info_, 1);
        auto* layout = new QHBoxLayout(this);
        layout->addLayout(left);
        layout->addLayout(right, 1);

        // Without a settings store, the page starts from the default config run through clamped().
        const shell::DtagConfig c =
            ctx_.settingsStore ? shell::readDtagConfig(*ctx_.settingsStore) : shell::DtagConfig{}.clamped();
        show(c);
        // A run starts only if the save-before question did not stop it. The first attempt never
        // replaces the controller's call points.
        connect(start_, &QPushButton::clicked, this, [this] {
            if (saveBeforeTemplate()) start(false);
        });
        // The job reads the flag with exchange(false), so each press is counted once.
        connect(nextButton_, &QPushButton::clicked, this, [this] { *next_ = true; });
        connect(cancel_, &QPushButton::clicked, this, [this] { ctx_.jobs.session().jobs().cancel(); });
        // The config is kept even when the window closes in the middle of a run, and a running job
        // is cancelled.
        connect(&ctx_.hub, &PageHub::closing, this, [this] {
            save();
            if (running_) ctx_.jobs.session().jobs().cancel();
        });
    }

private:
    void show(const shell::DtagConfig& c) {
        firstCp_->setValue(c.initialCallPoint);
        firstPanel_->setValue(c.initialTagPanel);
        firstIndex_->setValue(c.initialTagIndex);
        oc_->setValue(c.buttonOC);
        on_->setValue(c.buttonON);
        timeout_->setValue(c.timeoutSeconds);
        // Has no control on the page: it is kept so that config() writes back the value that was
        // read.
        initialPanel_ = c.initialPanel;
        for (std::size_t i = 0; i < tags_.size(); ++i) {
            tags_[i]->setValue(c.tagsPerPanel[i]);
            real_[i]->setChecked(c.realPanel[i]);
        }
    }
    shell::DtagConfig config() const {
        shell::DtagConfig c;
        c.initialCallPoint = firstCp_->value();
        c.initialPanel = initialPanel_;
        c.initialTagPanel = firstPanel_->value();
        c.initialTagIndex = firstIndex_->value();
        c.buttonOC = oc_->value();
        c.buttonON = on_->value();
        c.timeoutSeconds = timeout_->value();
        for (std::size_t i = 0; i < tags_.size(); ++i) {
            c.tagsPerPanel[i] = tags_[i]->value();
            c.realPanel[i] = real_[i]->isChecked();
        }
        return c;
    }
    // Into the window's settings store, which the window makes durable at exit.
    void save() {
        if (ctx_.settingsStore) shell::writeDtagConfig(*ctx_.settingsStore, config());
    }
    // Marks the panel of the current offer. -1 clears every label.
    void highlight(int panel) {
        for (int p = 0; p < shell::kDtagPanels; ++p)
            panelLabel_[static_cast<std::size_t>(p)]->setStyleSheet(p == panel ? "background: yellow" : "");
    }
    // Runs `f` on the window's thread (the sequence reports from the job's).
    template <class F>
    void later(F f) {
        // The lambda is posted to this object's thread and runs from its event loop, not on the
        // job's thread.
        QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
    }

    // The run's call points replace the working store's once uploaded: unsaved ones are
    // offered for saving first.
    bool saveBeforeTemplate() {
        // The first callback asks the question. The second one saves to the set's file, or asks
        // for a file name when there is none. An empty name returns false, and a failed save shows
        // its error and returns false.
        const shell::SaveBeforeUi ui{
            [this](const std::string& text, const std::string& caption) { return ctx_.dialogs.ask(text, caption, true); },
            [this](DataSetId set) {
                QString f = q(ctx_.store.fileName(set));
                if (f.isEmpty()) f = askSaveFile(ctx_, this, shell::dataSet(set).saveAsTitle, f);
                if (f.isEmpty()) return false;
                const shell::SaveOutcome r = shell::saveSetTo(ctx_.store, set, f.toStdString());
                if (!r.ok) ctx_.dialogs.message(r.error);
                return r.ok;
            }};
        return shell::saveBefore(ctx_.store, DataSetId::CallPoints, "Save before make template?", ui);
    }

    // `replace`: the engineer agreed that the controller's call points are replaced.
    void start(bool replace) {
        // The settings store holds this run's values before the job starts.
        save();
        shell::DtagJobOptions o;
        o.replaceCallPoints = replace;
        o.run.config = config();
        o.workingStore = &ctx_.store;
        o.systemTitle = ctx_.settings.sKRcommSysTitle;
        auto next = next_;
        *next = false;
        o.nextPressed = [next] { return next->exchange(false); };
        o.view.progress = [this](const std::string& t, bool failure) {
            later([this, t, failure] {
                progress_->setText(q(t));
                progress_->setStyleSheet(stateColourStyle(failure ? StateColour::Bad : StateColour::Good, *this));
                // Next turns on for the two prompts that wait for the engineer. It stays on for
                // later reports while it is already on, and "Rebooting tags..." turns it off.
                nextButton_->setEnabled(t == "Check for even illumination" || t == "Press buttons sequentially..." ||
                                        (nextButton_->isEnabled() && t != "Rebooting tags..."));
            });
        };
        o.view.picture = [this](const std::string& p) {
            later([this, p] {
                if (!p.empty()) picture_->setText(q(shell::dtagPictureSentence(p)));
            });
        };
        o.view.info = [this](const std::string& l) { later([this, l] { info_->addItem(q(l)); }); };
        // A tag that took its offer: the engineer waits for the next offer, which the
        // "AconEvent" sound (the desktop's bell) announces.
        assignedInRun_ = 0;
        o.view.assigned = [this](const shell::DtagTagEvent&, int) {
            later([this] {
                ++assignedInRun_;
                progress_->setText("Assigned - WAIT...");
            });
        };
        o.view.offer = [this](int panel, int index, int oc, int on, int cp) {
            later([this, panel, index, oc, on, cp] {
                // The first offer of a run is silent. Each offer after a tag has taken one rings
                // the bell.
                if (assignedInRun_ > 0) QApplication::beep();
                // Panel 2, index 3, opcode 5, button 7 and call point 12 give "Panel 2 Index 3
                // Button 05/07  Call point 00012".
                offer_->setText(q(fmt::format("Panel {} Index {}  Button {:02}/{:02}  Call point {:05}", panel, index, oc,
                                              on, cp)));
                highlight(panel);
            });
        };
        o.view.remaining = [this](int s) {
            // 125 seconds left shows as "02:05".
            later([this, s] { remaining_->setText(q(fmt::format("{:02}:{:02}", s / 60, s % 60))); });
        };
        // The job fills *result. The end callback holds its own copy of the same shared pointer
        // and reads the result from it.
        result_ = std::make_shared<shell::DtagResult>();
        auto result = result_;
        const bool started = ctx_.jobs.run(shell::dtagJob(std::move(o), *result), {},
                                           [this, result](const shell::JobOutcome& out) { ended(*result, out); });
        // If the job did not start, the buttons and lists are left as they were.
        if (!started) {
            progress_->setText("Busy or not logged in");
            return;
        }
        running_ = true;
        info_->clear();
        offer_->clear();
        start_->setEnabled(false);
        cancel_->setEnabled(true);
    }

    // Puts the page back to ready. Each panel's offset is shown in two digits, so an offset of 4
    // reads "04".
    void ended(const shell::DtagResult& r, const shell::JobOutcome& out) {
        running_ = false;
        start_->setEnabled(true);
        nextButton_->setEnabled(false);
        cancel_->setEnabled(false);
        highlight(-1);
        remaining_->clear();
        for (std::size_t i = 0; i < offset_.size(); ++i) offset_[i]->setText(q(fmt::format("{:02}", r.offsets[i])));
        // When the job set a stop message, the last progress report is left in place instead of
        // the outcome text.
        if (r.stopMessage.empty()) progress_->setText(q(shell::jobOutcomeText(out)));
        // Pages that show call points reload after an upload.
        if (r.uploaded) emit ctx_.hub.dataSetChanged(static_cast<int>(TransferSet::CallPoints));
        if (r.refusedReplace) {
            // Names the number of call points the controller holds: 1 gives "1 call point" and 3
            // gives "3 call points".
            const std::string question = fmt::format(
                "The controller holds {} call point{}. The call points made for the display tags will replace "
                "them all. Go on?",
                r.heldCallPoints, r.heldCallPoints == 1 ? "" : "s");
            if (ctx_.dialogs.ask(question, "Replace call points?", false) == shell::IShellUi::Answer::Yes)
                later([this] { start(true); });  // once this job's end is done with
            else
                progress_->setText("- Ready -");
        }
    }

    PageContext& ctx_;
    std::shared_ptr<std::atomic<bool>> next_;
    std::shared_ptr<shell::DtagResult> result_;
    bool running_ = false;
    int assignedInRun_ = 0;  // tags that took their offer in this run
    int initialPanel_ = 1;
    // Created in the constructor, which sets every pointer before anything else uses it.
    QSpinBox *firstCp_, *firstPanel_, *firstIndex_, *oc_, *on_, *timeout_;
    std::array<QLabel*, shell::kDtagPanels> panelLabel_{}, offset_{};
    std::array<QSpinBox*, shell::kDtagPanels> tags_{};
    std::array<QCheckBox*, shell::kDtagPanels> real_{};
    QPushButton *start_, *nextButton_, *cancel_;
    QLabel *progress_, *picture_, *offer_, *remaining_;
    QListWidget* info_;
};

}  // namespace

QWidget* makeDtagConfigPage(PageContext& context) { return new DtagConfigPage(context); }

}  // namespace kr::gui

/*
 * Builds the backlight, audio router, relay and RFID engineering pages on one shared base. The
 * base lists the modules of one kind from the session's CAN bus, keeps its chooser in step with
 * the bus's own choice, and runs actions as jobs whose target is marked to stay in pass-through.
 * Each page builds a request from its controls and hands a job-making lambda to runOnModule or
 * runOn. Once a job reports success on the window's thread, the page redraws from the result
 * object that the job filled. The chooser is rebuilt on each show and after each scan, but never
 * while a session job is running. KeptSlider turns backlight slider moves into previews and a
 * later kept write.
 */
#include "gui/CanModulePages.h"

#include <QCheckBox>
#include <QMetaObject>
#include <QPointer>
#include <QElapsedTimer>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QVariant>

#include <fmt/format.h>

#include <functional>
#include <map>
#include <memory>

#include "gui/PageContext.h"
#include "shell/CanModules.h"
#include "shell/Session.h"

namespace kr::gui {

namespace {

// Converts shell and fmt text into the QString that labels, combo entries and cells take.
QString q(const std::string& s) { return QString::fromStdString(s); }

// A page's action button. It stays usable while the window keeps the CAN bus (the transfer
// controls are off then); a job that cannot run now is refused with the reason shown.
QPushButton* button(QWidget* page, const QString& name, const char* caption, std::function<void()> f) {
    auto* b = new QPushButton(caption);
    b->setObjectName(name);
    // The page is the connection's context object, so the callback runs on the page's thread and
    // is dropped when the page is destroyed.
    QObject::connect(b, &QPushButton::clicked, page, std::move(f));
    return b;
}

QTableWidgetItem* cell(const std::string& text) {
    auto* i = new QTableWidgetItem(q(text));
    // Clears only the editable flag, so values can still be selected but not typed over; every
    // table on these pages is filled through this helper.
    i->setFlags(i->flags() & ~Qt::ItemIsEditable);
    return i;
}

// The part every module page shares: the module chooser (the modules of the page's kind in
// the connection's CAN list, which the CANbus List page shows too, with the module chosen
// there selected), the list button, the status line and the running of jobs. The window
// stays in pass-through after each job, as the CANbus List page does.
class CanModulePage : public QWidget {
public:
    // prefix_ names the child widgets (prefix plus "Module", "Status", "List", "Read") so they can
    // be found by object name. kind_ decides which bus entries appear. bus_ refers to the
    // session's CAN bus, which is shared with the other pages, so the bus must outlive the page.
    CanModulePage(PageContext& ctx, QString prefix, std::function<bool(const shell::TDeviceInfo&)> kind)
        : ctx_(ctx), prefix_(std::move(prefix)), kind_(std::move(kind)), bus_(ctx.jobs.session().canBus()) {
        // Exposes the context as an untyped pointer under "krPageContext", so code that holds only
        // the widget can reach it; the pointer is valid only as long as ctx is.
        setProperty("krPageContext", QVariant::fromValue(static_cast<void*>(&ctx)));
        chooser_ = new QComboBox;
        chooser_->setObjectName(prefix_ + "Module");
        // Reserves room for about 40 characters so the "P:.. I:.." entries with long module names
        // are not cut short.
        chooser_->setMinimumContentsLength(40);
        status_ = new QLabel;
        status_->setObjectName(prefix_ + "Status");
        status_->setWordWrap(true);
        auto* top = new QHBoxLayout;
        top->addWidget(new QLabel("Module:"));
        top->addWidget(chooser_, 1);
        top->addWidget(button(this, prefix_ + "List", "List modules", [this] { listModules(); }));
        top->addWidget(button(this, prefix_ + "Read", "Read", [this] { readModule(); }));
        layout_ = new QVBoxLayout(this);
        layout_->addLayout(top);
        // A module picked here is the one chosen for every module page.
        connect(chooser_, &QComboBox::activated, this, [this](int i) {
            // activated fires only on a user's pick, not on setCurrentIndex, so rebuilding the
            // chooser does not feed back into the bus. items_ maps a chooser entry to its bus
            // index: if bus entries 0 and 2 pass the filter, picking entry 1 chooses bus module 2.
            if (i >= 0 && i < static_cast<int>(items_.size())) bus_.choose(items_[static_cast<std::size_t>(i)]);
        });
    }

protected:
    void showEvent(QShowEvent* e) override {
        QWidget::showEvent(e);
        // The list is re-read each time the page becomes visible, so a choice made on another
        // module page or on the CANbus List page shows here.
        refreshModules();
    }
    // The module chosen, when one is.
    std::optional<shell::TDeviceInfo> chosen() const {
        // refreshModules fills modules_ in the same order as the chooser's entries. An empty
        // chooser gives index -1 and so no module; the module that is returned is a copy.
        const int i = chooser_->currentIndex();
        if (i < 0 || i >= static_cast<int>(modules_.size())) return std::nullopt;
        return modules_[static_cast<std::size_t>(i)];
    }
    // Runs a job on the chosen module; `shown` follows on the window's thread when it worked.
    // `failed` (when given) follows a job that did not work, after the status shows why.
    bool runOnModule(const std::function<shell::Job(const shell::CanModuleTarget&)>& make, std::function<void()> shown,
                     std::function<void(const shell::JobOutcome&)> failed = {}) {
        const auto dv = chosen();
        // Without a chosen module no job is made, and false tells callers such as startMonitor to
        // undo their own state.
        if (!dv) {
            status_->setText("Choose a module first (List modules reads the bus)");
            return false;
        }
        return runOn(*dv, make, std::move(shown), std::move(failed));
    }
    // The same on a module of the list other than the chosen one.
    bool runOn(const shell::TDeviceInfo& dv, const std::function<shell::Job(const shell::CanModuleTarget&)>& make,
               std::function<void()> shown, std::function<void(const shell::JobOutcome&)> failed = {}) {
        // The text "Working..." is later replaced by "Done", by the outcome's text, or by "Busy or
        // not logged in" when the job cannot start.
        status_->setText("Working...");
        shell::CanModuleTarget target = shell::CanModuleTarget::of(dv);
        // Every job started through this method keeps the window in pass-through, as the base's
        // rule says.
        target.stayInPass = true;
        // make is called here, before run, so the job is built for this target. The job fills the
        // page's result object, which shown reads afterwards. The completion lambda takes
        // ownership of shown and failed so that both live until the job ends.
        const bool started = ctx_.jobs.run(make(target), {},
                                           [this, shown = std::move(shown),
                                            failed = std::move(failed)](const shell::JobOutcome& o) {
                                               // shown runs only after success. failed gets the
                                               // outcome only after the status line already shows
                                               // jobOutcomeText.
                                               if (o.ok()) {
                                                   status_->setText("Done");
                                                   shown();
                                               } else {
                                                   status_->setText(q(shell::jobOutcomeText(o)));
                                                   if (failed) failed(o);
                                               }
                                           });
        // The returned flag lets callers such as startMonitor reset their controls when the job
        // was refused.
        if (!started) status_->setText("Busy or not logged in");
        return started;
    }
    // Bound to the Read button; each page runs its job with an empty or absent request.
    virtual void readModule() = 0;
    // The chooser's modules were listed again.
    virtual void modulesListed() {}
    PageContext& context() { return ctx_; }
    const std::vector<shell::TDeviceInfo>& modules() const { return modules_; }
    // Makes module `i` of modules() the chosen one, here and for every module page.
    void choose(int i) {
        if (i < 0 || i >= static_cast<int>(items_.size())) return;
        // setCurrentIndex does not emit activated, so the bus is told about the choice directly
        // here.
        chooser_->setCurrentIndex(i);
        bus_.choose(items_[static_cast<std::size_t>(i)]);
    }
    void addRow(QLayout* l) { layout_->addLayout(l); }
    void addWidget(QWidget* w) { layout_->addWidget(w); }
    // Each page's constructor calls this last, so the status line sits below the page's own rows
    // and the stretch pushes everything up.
    void finish() {
        layout_->addWidget(status_);
        layout_->addStretch();
    }
    // Protected so pages can post their own messages; the base overwrites it whenever a job starts
    // or ends.
    QLabel* status_;
    const QString& prefix() const { return prefix_; }

private:
    // The chooser from the connection's list (not while a job may be changing it).
    void refreshModules() {
        // A skipped refresh is not retried by itself: the chooser keeps its old entries until the
        // page is shown again or a scan ends.
        if (ctx_.jobs.session().jobs().running()) return;
        modules_.clear();
        items_.clear();
        chooser_->clear();
        // The bus's chosen index is read before the lists are cleared, so the same module stays
        // selected if it passes the filter. Otherwise the chooser shows its first entry, which is
        // Qt's default, and the bus's choice is left unchanged.
        const int chosenItem = bus_.chosen();
        int at = -1;
        for (int i = 0; i < bus_.count(); ++i) {
            const shell::TDeviceInfo& dv = bus_.module(i);
            // Entries loaded from a file and modules that fail kind_ are left out, so modules_ and
            // items_ can be shorter than the bus list.
            if (dv.bDVfromFile || !kind_(dv)) continue;
            if (i == chosenItem) at = static_cast<int>(modules_.size());
            modules_.push_back(dv);
            items_.push_back(i);
            // A module with panel 2 and index 5 reads "P:2 I:5" followed by two spaces and its
            // canModuleName.
            chooser_->addItem(q(fmt::format("P:{} I:{}  {}", shell::PanelFromID(dv.lwDVsenderID),
                                            shell::IndexFromID(dv.lwDVsenderID), shell::canModuleName(dv))));
        }
        if (at >= 0) chooser_->setCurrentIndex(at);
        // Called only once modules_ is final, so a page can rebuild views that follow the list,
        // such as the audio router table.
        modulesListed();
    }

    void listModules() {
        status_->setText("Scanning...");
        // scan_ is a member because the scan job fills it after this method has returned.
        shell::Job scan = bus_.scan(scan_);
        scan.stayInPass = true;
        // The chooser is rebuilt whatever the outcome. On success the status reports the count,
        // for example "1 module to choose from" or "3 modules to choose from".
        const bool started = ctx_.jobs.run(std::move(scan), {}, [this](const shell::JobOutcome& o) {
            refreshModules();
            status_->setText(o.ok() ? q(fmt::format("{} module{} to choose from", modules_.size(),
                                                    modules_.size() == 1 ? "" : "s"))
                                    : q(shell::jobOutcomeText(o)));
        });
        if (!started) status_->setText("Busy or not logged in");
    }

    PageContext& ctx_;
    QString prefix_;
    std::function<bool(const shell::TDeviceInfo&)> kind_;
    QComboBox* chooser_;
    QVBoxLayout* layout_;
    shell::CanBus& bus_;
    shell::CanScanResult scan_;
    // Copies of the bus entries that passed the filter, in chooser order.
    std::vector<shell::TDeviceInfo> modules_;
    std::vector<int> items_;  // each chooser entry's place in the list
};

bool backlightKind(const shell::TDeviceInfo& dv) {
    // A module counts as a backlight module when its type and version fields describe a backlight
    // and it also has at least one light channel or a contrast control.
    const auto d = can::describeModule({dv.cDVtype, dv.cDVhwVer, dv.cDVhwPCB, dv.cDVfwVer, dv.cDVfwRev});
    return d.backlight.has_value() && (!shell::lightChannels(dv).empty() || shell::hasContrast(dv));
}

// A slider whose moves preview a level (more than 10 steps from the last level sent) and
// whose resting level is kept 3 s after the last change. Levels shown from the module's
// replies (follow) send nothing.
class KeptSlider {
public:
    // send(level, keep): false when the write could not start now (tried again later).
    KeptSlider(QWidget* page, const QString& name, std::function<bool(int, bool)> send) : send_(std::move(send)) {
        // The 0–255 range matches the level spin box. The 250 ms timer is started only by a move;
        // it polls keeper_ for a due keep and stops once nothing is pending.
        slider_ = new QSlider(Qt::Horizontal);
        slider_->setObjectName(name);
        slider_->setRange(0, 255);
        tick_ = new QTimer(page);
        tick_->setInterval(250);
        // clock_ supplies the millisecond times that LightKeepTimer compares; it is started once
        // and never reset.
        clock_.start();
        QObject::connect(slider_, &QSlider::valueChanged, page, [this](int v) { moved(v); });
        QObject::connect(tick_, &QTimer::timeout, page, [this] { keepDue(); });
    }
    QSlider* widget() const { return slider_; }
    // True while a moved level has not yet been kept, so the page does not pull the slider back to
    // a read level under the user's hand.
    bool pending() const { return keeper_ && keeper_->pending(); }
    void follow(int level) {
        // Blocking the slider's signals stops setValue from calling moved and sending. keeper_
        // restarts at the read level, and stopping the timer drops any keep not yet sent.
        const QSignalBlocker block(slider_);
        slider_->setValue(level);
        keeper_.emplace(level);
        tick_->stop();
    }

private:
    void moved(int level) {
        if (!keeper_) keeper_.emplace(level);
        // The first move creates the keeper at that level. change returns a level only when a
        // preview is due, and a preview is sent without keep.
        if (const auto preview = keeper_->change(level, clock_.elapsed())) send_(*preview, false);
        // Each move restarts the 250 ms tick, so the check for a due keep keeps running while the
        // user is still moving the slider.
        tick_->start();
    }
    void keepDue() {
        if (!keeper_) return;
        if (const auto keep = keeper_->due(clock_.elapsed())) {
            // Busy with the last preview: try again once the timer has run again.
            if (!send_(*keep, true)) keeper_->change(*keep, clock_.elapsed());
        }
        // The timer stops only here, so it keeps running for a refused keep that change made
        // pending again.
        if (!keeper_->pending()) tick_->stop();
    }
    std::function<bool(int, bool)> send_;
    QSlider* slider_;
    QTimer* tick_;
    QElapsedTimer clock_;
    // Empty until the first move or follow.
    std::optional<shell::LightKeepTimer> keeper_;
};

// ---- Backlight ----
class BacklightPage final : public CanModulePage {
public:
    // Lists the modules that pass backlightKind. The table shows the levels as last read or
    // written, and the spin boxes with Keep write one level each time a button is pressed.
    explicit BacklightPage(PageContext& ctx) : CanModulePage(ctx, "backlight", backlightKind) {
        table_ = new QTableWidget(0, 3);
        table_->setObjectName("backlightChannels");
        table_->setHorizontalHeaderLabels({"Channel", "Light", "Level"});
        table_->horizontalHeader()->setStretchLastSection(true);
        channel_ = new QSpinBox;
        channel_->setObjectName("backlightChannel");
        channel_->setRange(0, 58);
        level_ = new QSpinBox;
        level_->setObjectName("backlightLevel");
        level_->setRange(0, 255);
        keep_ = new QCheckBox("Keep");
        keep_->setObjectName("backlightKeep");
        contrast_ = new QSpinBox;
        contrast_->setObjectName("backlightContrast");
        contrast_->setRange(0, 255);
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel("Channel"));
        row->addWidget(channel_);
        row->addWidget(new QLabel("Level"));
        row->addWidget(level_);
        row->addWidget(keep_);
        row->addWidget(button(this, "backlightWrite", "Write level", [this] { write(false); }));
        row->addWidget(new QLabel("Contrast"));
        row->addWidget(contrast_);
        row->addWidget(button(this, "backlightWriteContrast", "Write contrast", [this] { write(true); }));
        row->addStretch();

        // The sliders of the chosen channel and of the display contrast.
        slider_ = std::make_unique<KeptSlider>(this, "backlightSlider", [this](int level, bool keep) {
            shell::CanLightsRequest r;
            r.channel = channel_->value();
            r.level = level;
            r.keep = keep;
            r.onlyWritten = true;
            // Returns runOnModule's result, so a write refused while a job is running makes
            // KeptSlider try again later.
            return send(r);
        });
        contrastSlider_ = std::make_unique<KeptSlider>(this, "backlightContrastSlider", [this](int level, bool keep) {
            shell::CanLightsRequest r;
            r.contrastOnly = true;
            r.level = level;
            r.keep = keep;
            r.onlyWritten = true;
            return send(r);
        });
        // Changing the channel moves the slider to that channel's last read level without sending
        // anything.
        connect(channel_, qOverload<int>(&QSpinBox::valueChanged), this, [this] { follow(); });
        auto* sliderRow = new QHBoxLayout;
        sliderRow->addWidget(new QLabel("Slide the channel's level"));
        sliderRow->addWidget(slider_->widget(), 1);
        sliderRow->addWidget(new QLabel("Slide the contrast"));
        sliderRow->addWidget(contrastSlider_->widget(), 1);
        addWidget(table_);
        addRow(row);
        addRow(sliderRow);
        finish();
    }

private:
    void readModule() override {
        // An empty request; the job fills result_, and show() then redraws the table and both
        // sliders.
        runOnModule([this](const shell::CanModuleTarget& t) { return jobs_.lights(t, {}, result_); }, [this] { show(); });
    }
    void write(bool contrast) {
        shell::CanLightsRequest r;
        r.contrastOnly = contrast;
        // A contrast write leaves the channel at its default and takes the Contrast spin box; a
        // level write takes Channel and Level. Keep applies to both.
        if (!contrast) r.channel = channel_->value();
        r.level = contrast ? contrast_->value() : level_->value();
        r.keep = keep_->isChecked();
        runOnModule([this, r](const shell::CanModuleTarget& t) { return jobs_.lights(t, r, result_); }, [this] { show(); });
    }
    void show() {
        // Rows are rebuilt from result_.levels each time; on/off channels show "on" or "off"
        // instead of a number.
        table_->setRowCount(static_cast<int>(result_.levels.size()));
        int row = 0;
        for (const shell::LightLevel& l : result_.levels) {
            table_->setItem(row, 0, cell(std::to_string(l.ch.channel)));
            table_->setItem(row, 1, cell(shell::lightChannelName(l.ch.channel)));
            table_->setItem(row, 2, cell(l.ch.onOff ? (l.on() ? "on" : "off") : std::to_string(l.level)));
            ++row;
        }
        if (result_.contrast) {
            contrast_->setValue(*result_.contrast);
            // The contrast spin box always takes the read value, but the slider takes it only when
            // no moved level is waiting to be kept.
            if (!contrastSlider_->pending()) contrastSlider_->follow(*result_.contrast);
        }
        if (!slider_->pending()) follow();
    }
    // The slider shows the chosen channel's level as last read; nothing is sent for that.
    void follow() {
        // A channel that is missing from the last result reads as 0; when a channel is listed
        // twice, its last entry wins.
        int level = 0;
        for (const shell::LightLevel& l : result_.levels)
            if (l.ch.channel == channel_->value()) level = l.level;
        slider_->follow(level);
    }
    // Shared by both sliders. It uses the same jobs_ and result_ as Read, so the reply to a slider
    // write also redraws the page.
    bool send(const shell::CanLightsRequest& r) {
        return runOnModule([this, r](const shell::CanModuleTarget& t) { return jobs_.lights(t, r, result_); },
                           [this] { show(); });
    }
    shell::CanModules jobs_;
    // Filled by every lights job of this page and read by show() and follow().
    shell::CanLightsResult result_;
    QTableWidget* table_;
    QSpinBox *channel_, *level_, *contrast_;
    QCheckBox* keep_;
    std::unique_ptr<KeptSlider> slider_, contrastSlider_;
};

// ---- Audio Route ----
// One row per audio router of the list, each showing what was last read from that router;
// the controls act on the chosen router (a row clicked chooses it). "Read all routers"
// reads them one after another.
class AudioRoutePage final : public CanModulePage {
public:
    // Lists the modules for which isAudioRouter holds. The mic level is bounded by kAudioLevelMax,
    // and the tone list has kTestTones entries numbered from 1.
    explicit AudioRoutePage(PageContext& ctx) : CanModulePage(ctx, "audio", shell::isAudioRouter) {
        routers_ = new QTableWidget(0, 8);
        routers_->setObjectName("audioRouters");
        routers_->setHorizontalHeaderLabels({"No.", "CAN ID", "Panel", "Index", "Route", "Mic", "Mic level", "Pots"});
        routers_->setSelectionBehavior(QAbstractItemView::SelectRows);
        routers_->setSelectionMode(QAbstractItemView::SingleSelection);
        routers_->horizontalHeader()->setStretchLastSection(true);
        // modulesListed fills row r from modules()[r], so clicking a row chooses that router here
        // and on the bus.
        connect(routers_, &QTableWidget::cellClicked, this, [this](int r, int) { choose(r); });
        route_ = new QCheckBox("Route");
        route_->setObjectName("audioRouteOn");
        mic_ = new QCheckBox("Mic");
        mic_->setObjectName("audioMicOn");
        micLevel_ = new QSpinBox;
        micLevel_->setObjectName("audioMicLevel");
        micLevel_->setRange(0, shell::kAudioLevelMax);
        tone_ = new QComboBox;
        tone_->setObjectName("audioTone");
        // Entry n-1 holds tone n; apply() converts back by adding 1.
        for (int n = 1; n <= shell::kTestTones; ++n) tone_->addItem(shell::testToneName(n));
        pots_ = new QLabel;
        pots_->setObjectName("audioPots");
        auto* row = new QHBoxLayout;
        for (QWidget* w : {static_cast<QWidget*>(route_), static_cast<QWidget*>(mic_), static_cast<QWidget*>(new QLabel("Mic level")),
                           static_cast<QWidget*>(micLevel_)})
            row->addWidget(w);
        row->addWidget(button(this, "audioApply", "Apply", [this] { apply(false); }));
        row->addWidget(tone_);
        row->addWidget(button(this, "audioPlayTone", "Play tone (3 s)", [this] { apply(true); }));
        // Reading starts at the first listed router, whichever router is chosen.
        row->addWidget(button(this, "audioReadAll", "Read all routers", [this] { readFrom(0); }));
        row->addStretch();
        addWidget(routers_);
        addRow(row);
        addWidget(pots_);
        finish();
    }

private:
    void readModule() override {
        runOnModule([this](const shell::CanModuleTarget& t) { return jobs_.audio(t, {}, result_); }, [this] { show(); });
    }
    // Reads router i, then the ones after it.
    void readFrom(std::size_t i) {
        // The chain ends after the last router: with 3 routers, readFrom(3) writes "3 routers
        // read". A failed read stops the chain there, because the next read starts only from the
        // success callback.
        if (i >= modules().size()) {
            status_->setText(q(fmt::format("{} router{} read", modules().size(), modules().size() == 1 ? "" : "s")));
            return;
        }
        // runOn targets each router directly, so neither the chooser nor the bus's choice changes
        // while the chain runs.
        runOn(modules()[i], [this](const shell::CanModuleTarget& t) { return jobs_.audio(t, {}, result_); },
              [this, i] {
                  // Records this router's state before the next read overwrites result_.
                  keep();
                  readFrom(i + 1);
              });
    }
    void apply(bool tone) {
        shell::CanAudioRequest r;
        if (tone) {
            // A tone request carries only the tone number (entry index plus 1); its route and mic
            // fields stay unset.
            r.tone = tone_->currentIndex() + 1;
        } else {
            r.route = route_->isChecked();
            // The mic fields are sent only when the last read reported a mic, which show() signals
            // by enabling the checkbox.
            if (mic_->isEnabled()) {
                r.mic = mic_->isChecked();
                r.micLevel = micLevel_->value();
            }
        }
        runOnModule([this, r](const shell::CanModuleTarget& t) { return jobs_.audio(t, r, result_); }, [this] { show(); });
    }
    void modulesListed() override {
        // A router listed again keeps what was read from it.
        routers_->setRowCount(static_cast<int>(modules().size()));
        // Rows are drawn from read_, which is keyed by sender identifier, so a router that moved
        // in the list still shows its own last state.
        for (std::size_t i = 0; i < modules().size(); ++i) fillRow(static_cast<int>(i), modules()[i]);
    }
    // Stores the last result under its router and shows it in the router's row.
    void keep() {
        // The key is the result's module, not the chosen one, so reads made in a chain land under
        // the right router. Every row with that identifier is refreshed.
        read_[result_.module.lwDVsenderID] = result_.state;
        for (std::size_t i = 0; i < modules().size(); ++i)
            if (modules()[i].lwDVsenderID == result_.module.lwDVsenderID) fillRow(static_cast<int>(i), modules()[i]);
    }
    void fillRow(int row, const shell::TDeviceInfo& dv) {
        routers_->setItem(row, 0, cell(std::to_string(row + 1)));
        // The CAN ID is shown as three hex digits; sender 0x1a5 shows as "1a5".
        routers_->setItem(row, 1, cell(fmt::format("{:03x}", dv.lwDVsenderID)));
        routers_->setItem(row, 2, cell(std::to_string(shell::PanelFromID(dv.lwDVsenderID))));
        routers_->setItem(row, 3, cell(std::to_string(shell::IndexFromID(dv.lwDVsenderID))));
        const auto it = read_.find(dv.lwDVsenderID);
        // Columns 4–7 are blanked first, so a router that was never read shows empty cells instead
        // of values left over from an earlier fill.
        for (int c = 4; c < 8; ++c) routers_->setItem(row, c, cell(""));
        if (it == read_.end()) return;
        const shell::AudioState& st = it->second;
        routers_->setItem(row, 4, cell(st.route ? "on" : "off"));
        // Mic, mic level and pots are optional; a router that reports none of them keeps blank
        // cells.
        if (st.mic) routers_->setItem(row, 5, cell(*st.mic ? "on" : "off"));
        if (st.micLevel) routers_->setItem(row, 6, cell(std::to_string(*st.micLevel)));
        std::string pots;
        if (st.speakerPot) pots += fmt::format("Speaker {} ({})", *st.speakerPot, shell::potIndicator(*st.speakerPot));
        // The pots are joined with a comma, for example "Speaker 12 (x), Mic 7 (y)", where x and y
        // come from potIndicator.
        if (st.micPot) pots += fmt::format("{}Mic {} ({})", pots.empty() ? "" : ", ", *st.micPot, shell::potIndicator(*st.micPot));
        routers_->setItem(row, 7, cell(pots));
    }
    void show() {
        // The result is stored in the table first. The mic controls are then enabled only when the
        // router reported them, and they keep their old values when it did not.
        keep();
        const shell::AudioState& s = result_.state;
        route_->setChecked(s.route);
        mic_->setEnabled(s.mic.has_value());
        micLevel_->setEnabled(s.micLevel.has_value());
        if (s.mic) mic_->setChecked(*s.mic);
        if (s.micLevel) micLevel_->setValue(*s.micLevel);
        std::string pots;
        const shell::TDeviceInfo& dv = result_.module;
        // The header with ID, panel and index appears only when at least one pot was read;
        // otherwise the label is cleared.
        if (s.speakerPot || s.micPot)
            pots = fmt::format(" Pots   ID:{:03x}   P:{}   I:{} ", dv.lwDVsenderID, shell::PanelFromID(dv.lwDVsenderID),
                               shell::IndexFromID(dv.lwDVsenderID));
        if (s.speakerPot) pots += fmt::format("\nSpeaker: {} ({})", *s.speakerPot, shell::potIndicator(*s.speakerPot));
        if (s.micPot) pots += fmt::format("\nMic: {} ({})", *s.micPot, shell::potIndicator(*s.micPot));
        pots_->setText(q(pots));
    }
    shell::CanModules jobs_;
    shell::CanAudioResult result_;
    std::map<std::uint32_t, shell::AudioState> read_;  // by sender identifier
    QTableWidget* routers_;
    QCheckBox *route_, *mic_;
    QSpinBox* micLevel_;
    QComboBox* tone_;
    QLabel* pots_;
};

// ---- Relays ----
class RelaysPage final : public CanModulePage {
public:
    // Lists modules whose type field is 15. The slot spin box counts from 1, and request() turns
    // it into a zero-based slot.
    explicit RelaysPage(PageContext& ctx)
        : CanModulePage(ctx, "relays", [](const shell::TDeviceInfo& dv) { return dv.cDVtype == 15; }) {
        table_ = new QTableWidget(0, 9);
        table_->setObjectName("relaysTable");
        // The \r\n pairs break the longer headers over several lines.
        table_->setHorizontalHeaderLabels({"Slot", "Module Type", "A\r\n/\r\nB", "Contact\r\nState",
                                           "Pulse\r\nTime\r\n(sec)", "Time\r\nOver-\r\nride", "Normal\r\nState",
                                           "Latch\r\nTime\r\n(min)", "Max\r\nLatch\r\nReTrig"});
        slot_ = new QSpinBox;
        slot_->setObjectName("relaysSlot");
        slot_->setRange(1, shell::kRelaySlots);
        ab_ = new QComboBox;
        ab_->setObjectName("relaysAB");
        ab_->addItems({"A", "B"});
        pulseTime_ = new QSpinBox;
        pulseTime_->setObjectName("relaysPulseTime");
        pulseTime_->setRange(1, shell::kPulseTimeMax);
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel("Slot"));
        row->addWidget(slot_);
        row->addWidget(ab_);
        const std::pair<const char*, shell::RelayOp> ops[] = {{"Pulse", shell::RelayOp::Pulse},
                                                               {"Latch", shell::RelayOp::Latch},
                                                               {"Unlatch", shell::RelayOp::Unlatch},
                                                               {"Toggle", shell::RelayOp::Toggle}};
        // Four buttons come from one loop. op is captured by copy as op = op because a structured
        // binding cannot be captured directly before C++20.
        for (const auto& [caption, op] : ops)
            row->addWidget(button(this, QString("relays") + caption, caption, [this, op = op] {
                // Each button starts from request(), so only the slot, the relay and the button's
                // own field are set.
                shell::CanRelayRequest r = request();
                r.op = op;
                act(r);
            }));
        row->addWidget(pulseTime_);
        row->addWidget(button(this, "relaysSetPulseTime", "Set pulse time", [this] {
            shell::CanRelayRequest r = request();
            r.pulseTime = pulseTime_->value();
            act(r);
        }));
        row->addWidget(button(this, "relaysDinTest", "DIN Relay Test", [this] { dinTest(); }));
        row->addStretch();

        // The relay's settings: normal state, time override off, latch time, retrigger.
        normal_ = new QComboBox;
        normal_->setObjectName("relaysNormal");
        normal_->addItems({"De-energised", "Energised"});
        latchTime_ = new QSpinBox;
        latchTime_->setObjectName("relaysLatchTime");
        latchTime_->setRange(0, shell::kLatchTimeMax);
        retrigger_ = new QCheckBox("Max latch retrigger");
        retrigger_->setObjectName("relaysRetrigger");
        auto* settings = new QHBoxLayout;
        settings->addWidget(normal_);
        settings->addWidget(button(this, "relaysSetNormal", "Set normal state", [this] {
            shell::CanRelayRequest r = request();
            r.energised = normal_->currentIndex() == 1;
            act(r);
        }));
        settings->addWidget(button(this, "relaysOverrideOff", "Time override off", [this] {
            shell::CanRelayRequest r = request();
            r.override = std::optional<int>{};
            act(r);
        }));
        settings->addWidget(latchTime_);
        settings->addWidget(button(this, "relaysSetLatchTime", "Set latch time", [this] {
            shell::CanRelayRequest r = request();
            r.latchTime = latchTime_->value();
            act(r);
        }));
        settings->addWidget(retrigger_);
        settings->addWidget(button(this, "relaysSetRetrigger", "Set retrigger", [this] {
            shell::CanRelayRequest r = request();
            r.retrigger = retrigger_->isChecked();
            act(r);
        }));
        settings->addStretch();
        addWidget(table_);
        addRow(row);
        addRow(settings);
        finish();
    }

private:
    shell::CanRelayRequest request() const {
        shell::CanRelayRequest r;
        // Slot 1 on screen is slot 0 in the request; A is relay 0 and B is relay 1.
        r.slot = slot_->value() - 1;
        r.relay = ab_->currentIndex();
        return r;
    }
    void readModule() override {
        // A std::nullopt request reads the board without changing it.
        runOnModule([this](const shell::CanModuleTarget& t) { return jobs_.relays(t, std::nullopt, result_); },
                    [this] { show(); });
    }
    void act(const shell::CanRelayRequest& r) {
        runOnModule([this, r](const shell::CanModuleTarget& t) { return jobs_.relays(t, r, result_); }, [this] { show(); });
    }
    void dinTest() {
        runOnModule(
            [this](const shell::CanModuleTarget& t) {
                // The test lists the bus itself (relay-test form) and takes the board at the
                // chosen module's panel and index.
                shell::CanModuleTarget at = shell::CanModuleTarget::at(static_cast<int>(shell::PanelFromID(t.module->lwDVsenderID)),
                                                                       static_cast<int>(shell::IndexFromID(t.module->lwDVsenderID)));
                // Uses the same type value, 15, as the page's module filter.
                at.type = 15;
                return jobs_.dinTest(at, {}, result_);
            },
            [this] { status_->setText("DIN relay test done"); });
    }
    void show() {
        const shell::RelayBoard& b = result_.board;
        int rows = 0;
        // The first pass counts rows: each slot takes one row per relay of its type, or one row
        // when it has none. Slots with 2, 0 and 1 relays give 2 + 1 + 1 = 4 rows.
        for (const shell::RelaySlot& s : b.slotRecords) rows += std::max(1, shell::relaysOfSlotType(s.type));
        table_->setRowCount(rows);
        int row = 0;
        for (int s = 0; s < b.slotCount; ++s) {
            const shell::RelaySlot& slot = b.slotRecords[static_cast<std::size_t>(s)];
            const int n = shell::relaysOfSlotType(slot.type);
            for (int r = 0; r < std::max(1, n); ++r, ++row) {
                // The slot number and type appear only on a slot's first row; a slot without
                // relays gets one row with blank relay columns.
                table_->setItem(row, 0, cell(r == 0 ? std::to_string(s + 1) : ""));
                table_->setItem(row, 1, cell(r == 0 ? shell::relaySlotTypeName(slot.type) : ""));
                for (int c = 2; c < 9; ++c) table_->setItem(row, c, cell(""));
                if (n == 0) continue;
                const shell::RelayRecord& rec = slot.relay[static_cast<std::size_t>(r)];
                // Relay 0 is shown as A and relay 1 as B.
                table_->setItem(row, 2, cell(r == 0 ? "A" : "B"));
                table_->setItem(row, 3, cell(fmt::format("{}/{}", rec.contactKind, rec.contactValue)));
                table_->setItem(row, 4, cell(std::to_string(rec.pulseTime)));
                table_->setItem(row, 5, cell(rec.override() ? "Yes" : "No"));
                table_->setItem(row, 6, cell(rec.energised() ? "Energised" : "De-energised"));
                // Latch time and retrigger are shown only when the record has a latch time.
                table_->setItem(row, 7, cell(rec.latchTime ? std::to_string(*rec.latchTime) : ""));
                table_->setItem(row, 8, cell(rec.latchTime ? (rec.retrigger() ? "Yes" : "No") : ""));
            }
        }
    }
    shell::CanModules jobs_;
    shell::CanRelayResult result_;
    QTableWidget* table_;
    QSpinBox *slot_, *pulseTime_, *latchTime_ = nullptr;
    QComboBox *ab_, *normal_ = nullptr;
    QCheckBox* retrigger_ = nullptr;
};

// ---- Quorvox RFID ----
class RfidPage final : public CanModulePage {
public:
    explicit RfidPage(PageContext& ctx)
        : CanModulePage(ctx, "rfid", [](const shell::TDeviceInfo& dv) { return dv.cDVtype == 5; }) {
        config_ = new QLabel;
        config_->setObjectName("rfidConfig");
        readout_ = new QLabel;
        readout_->setObjectName("rfidReadout");
        autoSampling_ = new QCheckBox("Automatic sampling");
        autoSampling_->setObjectName("rfidAutoSampling");
        sampling_ = new QSpinBox;
        sampling_->setObjectName("rfidSampling");
        sampling_->setRange(0, 63);
        auto* row = new QHBoxLayout;
        row->addWidget(autoSampling_);
        row->addWidget(sampling_);
        row->addWidget(button(this, "rfidSetSampling", "Set sampling", [this] {
            shell::CanRfidRequest r;
            // Automatic sampling sends kRfidAutoSampling in place of a number; show() maps the
            // same value back to the checkbox.
            r.sampling = autoSampling_->isChecked() ? shell::kRfidAutoSampling : sampling_->value();
            run(r);
        }));
        row->addWidget(button(this, "rfidTestOn", "Test on", [this] {
            shell::CanRfidRequest r;
            r.testOutput = true;
            run(r);
        }));
        row->addWidget(button(this, "rfidTestOff", "Test off", [this] {
            shell::CanRfidRequest r;
            r.testOutput = false;
            run(r);
        }));
        // The read-out once a second while Monitor is down: one job that runs until it is
        // stopped (or the page's module is lost).
        monitor_ = new QPushButton("Monitor");
        monitor_->setObjectName("rfidMonitor");
        monitor_->setCheckable(true);
        connect(monitor_, &QPushButton::toggled, this, [this](bool on) {
            monitor_->setText(on ? "Stop" : "Monitor");  // the button says what a click does
            // Where the code unchecks the button itself, it does so under a QSignalBlocker, so
            // those changes neither start nor cancel a job.
            on ? startMonitor() : stopMonitor();
        });
        row->addWidget(monitor_);
        row->addStretch();
        addWidget(config_);
        addWidget(readout_);
        addRow(row);
        // settingsRow creates the settings members, which start as nullptr. It must run in the
        // constructor, before any show() uses them.
        addRow(settingsRow());
        finish();
    }

private:
    // The reader chip's settings: shown as read, and those changed here written by "Write".
    QHBoxLayout* settingsRow() {
        auto combo = [](const char* name, const QStringList& items) {
            auto* c = new QComboBox;
            c->setObjectName(name);
            c->addItems(items);
            return c;
        };
        auto spin = [](const char* name, int hi) {
            auto* s = new QSpinBox;
            s->setObjectName(name);
            s->setRange(0, hi);
            return s;
        };
        // The gain entries are decimal text, so writeSettings and show() compare and select them
        // as numbers.
        gain_ = combo("rfidGain", {"100", "200", "500", "1000"});
        lowPass_ = combo("rfidLowPass", {"3kHz", "6kHz"});
        highPass_ = combo("rfidHighPass", {"40Hz", "160Hz"});
        hysteresis_ = new QCheckBox("Hysteresis");
        hysteresis_->setObjectName("rfidHysteresis");
        rfEnable_ = new QCheckBox("RF enable");
        rfEnable_->setObjectName("rfidRfEnable");
        stop_ = spin("rfidStopTime", 65535);
        logic0_ = spin("rfidLogic0Time", 65535);
        logic1_ = spin("rfidLogic1Time", 65535);
        lowField_ = spin("rfidLowFieldTime", 15);
        auto* form = new QFormLayout;
        form->addRow("Gain:", gain_);
        form->addRow("Low-pass:", lowPass_);
        form->addRow("High-pass:", highPass_);
        form->addRow(hysteresis_);
        form->addRow(rfEnable_);
        auto* times = new QFormLayout;
        times->addRow("Stop time:", stop_);
        times->addRow("Logic-0 time:", logic0_);
        times->addRow("Logic-1 time:", logic1_);
        times->addRow("Low-field time:", lowField_);
        auto* row = new QHBoxLayout;
        row->addLayout(form);
        row->addLayout(times);
        row->addWidget(button(this, "rfidWriteSettings", "Write settings", [this] { writeSettings(); }));
        row->addStretch();
        return row;
    }
    void writeSettings() {
        // Without a read there is no config to compare against, so nothing is sent.
        if (!read_) {
            status_->setText("Read the module first: only the settings changed here are written");
            return;
        }
        // A field goes into the request only when its control differs from the last read config.
        // With gain read as 200 and set to 500, only the gain is sent.
        const shell::RfidConfig& c = result_.config;
        shell::CanRfidRequest r;
        shell::RfidSettings& st = r.settings;
        if (const int g = gain_->currentText().toInt(); g != c.gain()) st.gain = g;
        // Low-pass is bit 0 of page0 and high-pass is bit 1, the same bits show() reads.
        if (const bool six = lowPass_->currentIndex() == 1; six != ((c.page0 & 1) != 0)) st.lowPass6k = six;
        if (const bool high = highPass_->currentIndex() == 1; high != ((c.page0 & 2) != 0)) st.highPass160 = high;
        if (hysteresis_->isChecked() != c.hysteresis()) st.hysteresis = hysteresis_->isChecked();
        if (rfEnable_->isChecked() != c.rfEnabled()) st.rfEnabled = rfEnable_->isChecked();
        if (stop_->value() != c.stopTime) st.stopTime = stop_->value();
        if (logic0_->value() != c.logic0Time) st.logic0Time = logic0_->value();
        if (logic1_->value() != c.logic1Time) st.logic1Time = logic1_->value();
        if (lowField_->value() != c.lowFieldTime) st.lowFieldTime = lowField_->value();
        // A request with no changes is still run; on success, show() redraws from the reply.
        run(r);
    }
    void readModule() override { run({}); }
    void run(shell::CanRfidRequest r) {
        runOnModule([this, r](const shell::CanModuleTarget& t) { return jobs_.rfid(t, r, result_); }, [this] { show(); });
    }
    void startMonitor() {
        shell::CanRfidRequest r;
        // One day's worth of seconds bounds the monitor job; stopMonitor ends it earlier by
        // cancelling.
        r.monitorSeconds = 86400;
        QPointer<RfidPage> self(this);
        // onReadout is called from the job's thread and may outlive the page. It therefore holds a
        // QPointer, queues the update onto the page's thread, and checks the pointer again when
        // the update runs.
        r.onReadout = [self](const shell::RfidReadout& o) {
            // From the job's thread: shown on the window's.
            QMetaObject::invokeMethod(
                self.data(),
                [self, o] {
                    if (self) self->showReadout(o);
                },
                Qt::QueuedConnection);
        };
        // Cleared before starting, so monitorEnded can tell a user's stop apart from a job that
        // ended or failed by itself.
        stopping_ = false;
        const bool started = runOnModule(
            [this, r](const shell::CanModuleTarget& t) { return jobs_.rfid(t, r, result_); },
            [this] {
                show();
                monitorEnded();
            },
            [this](const shell::JobOutcome&) { monitorEnded(); });
        if (!started) {
            const QSignalBlocker block(monitor_);
            // The button is unchecked under a signal blocker so that toggled does not call
            // stopMonitor and cancel a job this page did not start.
            monitor_->setChecked(false);
            monitor_->setText("Monitor");
        } else {
            status_->setText("Monitoring the read-out every second...");
        }
    }
    void stopMonitor() {
        stopping_ = true;
        // The button is not reset here; that waits for the job's outcome, which calls
        // monitorEnded.
        context().jobs.session().jobs().cancel();
    }
    void monitorEnded() {
        // Only a user's stop is reported here; after a failure, the status keeps the outcome text
        // that runOn set.
        if (stopping_) status_->setText("Monitoring stopped");
        stopping_ = false;
        const QSignalBlocker block(monitor_);
        monitor_->setChecked(false);
        monitor_->setText("Monitor");
    }
    void show() {
        const shell::RfidConfig& c = result_.config;
        config_->setText(q(fmt::format(" RF : {}   Modulator: hysteresis {}   Demodulator: gain {}, {}, {}\n"
                                       "Stop {}  Logic-0 {}  Logic-1 {}  Low-field {}",
                                       c.rfEnabled() ? "enabled" : "disabled", c.hysteresis() ? "on" : "off", c.gain(),
                                       c.highPass(), c.lowPass(), c.stopTime, c.logic0Time, c.logic1Time, c.lowFieldTime)));
        autoSampling_->setChecked(c.manualSampling == shell::kRfidAutoSampling);
        if (c.manualSampling != shell::kRfidAutoSampling) sampling_->setValue(c.manualSampling);
        gain_->setCurrentText(QString::number(c.gain()));
        // Indexes 0 and 1 come from bit 0 (low-pass) and bit 1 (high-pass) of page0; page0 = 3
        // selects 6kHz and 160Hz.
        lowPass_->setCurrentIndex(c.page0 & 1);
        highPass_->setCurrentIndex((c.page0 >> 1) & 1);
        hysteresis_->setChecked(c.hysteresis());
        rfEnable_->setChecked(c.rfEnabled());
        stop_->setValue(c.stopTime);
        logic0_->setValue(c.logic0Time);
        logic1_->setValue(c.logic1Time);
        lowField_->setValue(c.lowFieldTime);
        // From here on, writeSettings may compare the controls against result_.config.
        read_ = true;
        // Also shows the read-out from the same reply; while monitoring, later read-outs arrive
        // through onReadout.
        showReadout(result_.readout);
    }
    void showReadout(const shell::RfidReadout& r) {
        // The phase is shown both raw and in degrees to three decimals.
        readout_->setText(q(fmt::format(" Phase and Sampling : phase {} ({:.3f} degrees), sampling {}, antenna {}", r.phase,
                                        r.phaseDegrees(), r.sampling, r.antennaOk ? "ok" : "fault")));
    }
    shell::CanModules jobs_;
    shell::CanRfidResult result_;
    QLabel *config_, *readout_;
    QPushButton* monitor_;
    bool stopping_ = false;  // the engineer stopped the monitor
    QCheckBox* autoSampling_;
    QSpinBox* sampling_;
    QComboBox *gain_ = nullptr, *lowPass_ = nullptr, *highPass_ = nullptr;
    QCheckBox *hysteresis_ = nullptr, *rfEnable_ = nullptr;
    QSpinBox *stop_ = nullptr, *logic0_ = nullptr, *logic1_ = nullptr, *lowField_ = nullptr;
    bool read_ = false;  // the settings shown were read from the module
};

}  // namespace

// Each page is returned without a parent, so whoever places it in the window takes ownership.
QWidget* makeBacklightPage(PageContext& context) { return new BacklightPage(context); }
QWidget* makeAudioRoutePage(PageContext& context) { return new AudioRoutePage(context); }
QWidget* makeRelaysPage(PageContext& context) { return new RelaysPage(context); }
QWidget* makeRfidPage(PageContext& context) { return new RfidPage(context); }

}  // namespace kr::gui

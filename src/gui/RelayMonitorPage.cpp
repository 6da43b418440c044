// The relay monitoring page. The monitor runs on the window's thread from a 700 ms timer
// while the page is shown; the engine's relay answers come through RelayMonitorLink, which
// hands them over to this thread. Operating a relay pauses the monitor, waits until the
// engine has served the monitor's queries, and runs the shell's RelayRunner on a PageWork
// worker; the monitor then starts again and shows the new state.
#include "gui/RelayMonitorPage.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <fmt/core.h>

#include <memory>

#include "data/RelayModuleList.h"
#include "gui/PageContext.h"
#include "gui/PageWork.h"
#include "shell/Session.h"
#include "shell/RelayMonitorLink.h"
#include "shell/Relays.h"

namespace kr::gui {

namespace {

QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

class RelayMonitorPage final : public QWidget, public shell::RelayMonitorView, public shell::RelayMonitorTimer {
public:
    explicit RelayMonitorPage(PageContext& ctx) : ctx_(ctx), work_(new PageWork(ctx, this)) {
        clock_.start();
        auto* l = new QVBoxLayout(this);
        message_ = new QLabel;
        message_->setObjectName("relayMessage");
        message_->setStyleSheet("font-weight: bold;");
        l->addWidget(message_);
        table_ = new QTableWidget(0, 6);
        table_->setObjectName("relayTable");
        table_->setHorizontalHeaderLabels({"Relay", "Module", "Pulse time (s)", "Override", "Normal state", "Contact"});
        table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table_->setSelectionBehavior(QAbstractItemView::SelectRows);
        table_->setSelectionMode(QAbstractItemView::SingleSelection);
        table_->verticalHeader()->setVisible(false);
        table_->verticalHeader()->setDefaultSectionSize(22);
        table_->horizontalHeader()->setStretchLastSection(true);
        table_->setColumnWidth(0, 260);
        table_->setColumnWidth(1, 180);
        connect(table_, &QTableWidget::itemSelectionChanged, this, [this] { applyControls(); });
        l->addWidget(table_, 1);
        auto* row = new QHBoxLayout;
        for (TRelayOp op : {RLOP_PULSE, RLOP_LATCH, RLOP_UNLATCH, RLOP_TOGGLE}) {
            auto* b = new QPushButton(q(relayOpName(op)));
            b->setObjectName(QString("relay%1").arg(q(relayOpName(op))));
            connect(b, &QPushButton::clicked, this, [this, op] { operate(op); });
            row->addWidget(b);
            ops_.push_back(b);
        }
        row->addStretch(1);
        status_ = new QLabel;
        status_->setObjectName("relayStatus");
        row->addWidget(status_);
        l->addLayout(row);

        link_ = std::make_unique<shell::RelayMonitorLink>(
            ctx.jobs.session(), [this](std::function<void()> f) { QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection); },
            [this] { return clock_.elapsed(); }, [this] { return !controls_ || work_->running(); });
        monitor_ = std::make_unique<shell::RelayMonitor>(*link_, *this, *this);
        link_->attach(monitor_.get());
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, [this] { stepNow(); });
        watchdog_.setInterval(1000);
        // Each second: a step whose answer never came starts again, and a page that is not
        // monitoring (not connected, firmware not known yet, link busy) looks again.
        connect(&watchdog_, &QTimer::timeout, this, [this] {
            if (!monitor_) return;
            monitor_->watchdog(clock_.elapsed());
            if (isVisible() && shown_ != shell::RlMonMessage::Monitoring) stepNow();
        });
        watchdog_.start();
        // The engine repeats "controls on" each time it idles in the PC menu; only a change
        // starts the monitor's step again (a repeated start would restart its discovery).
        connect(&ctx.hub, &PageHub::transferControlsEnabled, this, [this](bool on) {
            if (on == controls_) return;
            controls_ = on;
            if (isVisible()) stepNow();
        });
        // The engine is stopped after this; nothing may reach it from here on.
        connect(&ctx.hub, &PageHub::closing, this, [this] {
            timer_.stop();
            watchdog_.stop();
            if (link_) link_->attach(nullptr);
            monitor_.reset();
            link_.reset();
        });
        work_->follow([this](bool) { applyControls(); });
        showMessage(shell::RlMonMessage::NotConnected);
    }

    // ---- RelayMonitorView ----
    void showMessage(shell::RlMonMessage m) override {
        shown_ = m;
        message_->setText(q(shell::rlMonText(m)));
        message_->setVisible(!message_->text().isEmpty());
    }
    void showRows(const RelayModuleList& list) override {
        table_->setRowCount(list.count());
        for (int i = 0; i < list.count(); ++i) {
            const TKrRelay r = list.GetRelayFromMainArrayIndex(i);
            const std::string cells[] = {
                relayRowLabel(r),
                std::string(relayModuleTypeText(r.nRlModIdent)),
                std::to_string(r.nRlPulseTime),
                r.bRlOverride ? "On" : "Off",
                r.RlNState == NSTATE_ENERGISED ? "Energised" : "De-energised",
                fmt::format("{} ({})", relayOpName(r.RlOperation), r.RlIOstate),
            };
            for (int c = 0; c < 6; ++c) {
                QTableWidgetItem* it = table_->item(i, c);
                if (!it) table_->setItem(i, c, it = new QTableWidgetItem);
                it->setText(QString::fromStdString(cells[c]));
            }
        }
        applyControls();
    }

    // ---- RelayMonitorTimer ----
    void start() override { timer_.start(shell::kRelayMonitorPeriodMs); }
    void stop() override { timer_.stop(); }

protected:
    void showEvent(QShowEvent* e) override {
        QWidget::showEvent(e);
        QTimer::singleShot(0, this, [this] { stepNow(); });
    }
    void hideEvent(QHideEvent* e) override {
        QWidget::hideEvent(e);
        timer_.stop();
        if (link_) link_->setRelayMon(false);
    }

private:
    void stepNow() {
        if (!monitor_ || work_->running()) return;
        // The login asks for the panels with relay modules; discovery waits for that answer,
        // or it would find no panel and stop there.
        if (link_->linked() && link_->relayFirmware() && !link_->relayListsKnown()) return;
        monitor_->step(isVisible(), clock_.elapsed());
    }

    void applyControls() {
        const bool on = work_->controlsOn() && table_->selectionModel()->hasSelection() && table_->currentRow() >= 0 &&
                        monitor_ && table_->currentRow() < monitor_->list().count();
        for (QPushButton* b : ops_) b->setEnabled(on);
    }

    void operate(TRelayOp op) {
        if (!monitor_) return;
        const TKrRelay r = monitor_->list().GetRelayFromMainArrayIndex(table_->currentRow());
        if (!r.bRlLocal) return;
        if (ctx_.dialogs.ask(fmt::format("{} the relay {}?", relayOpName(op), relayRowLabel(r)), "Operate relay", false) !=
            shell::IShellUi::Answer::Yes)
            return;
        // The monitor's own queries must be served before the runner counts its own.
        timer_.stop();
        link_->setRelayMon(false);
        status_->setText(QString("%1...").arg(q(relayOpName(op))));
        const bool started = work_->run(
            shell::relayJob("relay operation",
                            [r, op](shell::RelayRunner& runner, const shell::RelayWait& wait) {
                                return runner.operate(r.nRlPanel, r.nRlSlot, r.RlAB, op, wait);
                            },
                            true),
            {},
            [this, op](const shell::JobOutcome& out) {
                status_->setText(out.ok() ? QString("%1 done").arg(q(relayOpName(op))) : QString("Failed"));
                if (!out.ok()) ctx_.dialogs.message("The relay was not operated: " + out.error);
                stepNow();
            });
        if (!started) {
            status_->clear();
            ctx_.dialogs.message("Relays can be operated on a logged-in controller with no transfer running.");
            stepNow();
        }
    }

    PageContext& ctx_;
    PageWork* work_;
    QElapsedTimer clock_;
    QTimer timer_, watchdog_;
    bool controls_ = false;
    shell::RlMonMessage shown_ = shell::RlMonMessage::NotConnected;
    QLabel *message_ = nullptr, *status_ = nullptr;
    QTableWidget* table_ = nullptr;
    std::vector<QPushButton*> ops_;
    std::unique_ptr<shell::RelayMonitorLink> link_;
    std::unique_ptr<shell::RelayMonitor> monitor_;
};

}  // namespace

QWidget* makeRelayMonitorPage(PageContext& context) { return new RelayMonitorPage(context); }

}  // namespace kr::gui

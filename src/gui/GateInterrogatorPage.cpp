/*
 * Builds the inputs-and-relays page, which runs a monitoring job through the context's job runner
 * and mirrors that job's model into two tables. Start makes a fresh shared control object, hands
 * it to the job and keeps it in control_. The job's update callback copies the monitor's model,
 * state and message into a snapshot and queues show() on the page's thread. Cell edits and relay
 * buttons go back through the same control object, so they act only while control_ is set. The
 * job's outcome callback or a refused start clears control_; Stop, the hub's closing signal and
 * the destructor call stop() on it if it is still set.
 */
#include "gui/GateInterrogatorPage.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <memory>

#include "gui/PageContext.h"
#include "shell/GateInterrogatorJob.h"
#include "shell/Session.h"

namespace kr::gui {

namespace {

// Converts shell-layer strings for Qt widgets.
QString q(const std::string& s) { return QString::fromStdString(s); }

// Cell backgrounds: observed or ignored for the observe box, normal or inverted for the invert box
// and relay contacts, and active for an input whose state shows ON.
const QColor kObserved(128, 224, 128), kIgnored(224, 128, 128), kNormal(224, 224, 224), kInverted(255, 255, 0),
    kActive(255, 204, 0);

// Column indexes of the inputs table; kInputColumns is the column count (6) used to size it.
enum InputColumn { kNumber, kObserve, kInvert, kName, kTime, kState, kInputColumns };
// Column indexes of the relays table; kRelayColumns is its column count (6).
enum RelayColumn { kContacts, kPanel, kSlot, kPulse, kLatch, kUnlatch, kRelayColumns };

// What one update shows, copied off the job's thread.
struct GiSnapshot {
    shell::GiModel model;
    shell::GiUiState state = shell::GiUiState::MonInactive;
    std::string message;
};

class GateInterrogatorPage final : public QWidget {
public:
    explicit GateInterrogatorPage(PageContext& ctx) : ctx_(ctx) {
        start_ = new QPushButton("Start");
        start_->setObjectName("giStart");
        stop_ = new QPushButton("Stop");
        stop_->setObjectName("giStop");
        stop_->setEnabled(false);
        message_ = new QLabel;
        message_->setObjectName("giMessage");
        message_->setWordWrap(true);
        inputs_ = new QTableWidget(0, kInputColumns);
        inputs_->setObjectName("giInputs");
        inputs_->setHorizontalHeaderLabels({"Input\nNumber", "Observe/\nIgnore", "Normal/\nInverted", "Input Name",
                                            "Last Change\nTime/Date", "Input\nState"});
        inputs_->verticalHeader()->hide();
        relays_ = new QTableWidget(0, kRelayColumns);
        relays_->setObjectName("giRelays");
        relays_->setHorizontalHeaderLabels({"Contacts", "P\na\nn\ne\nl", "S\nl\no\nt", "Pulse", "Latch", "Unlatch"});
        relays_->verticalHeader()->hide();

        auto* buttons = new QHBoxLayout;
        buttons->addWidget(start_);
        buttons->addWidget(stop_);
        buttons->addWidget(message_, 1);
        auto* tables = new QHBoxLayout;
        tables->addWidget(inputs_, 3);
        tables->addWidget(relays_, 2);
        auto* layout = new QVBoxLayout(this);
        layout->addLayout(buttons);
        layout->addLayout(tables, 1);

        connect(start_, &QPushButton::clicked, this, [this] { start(); });
        connect(stop_, &QPushButton::clicked, this, [this] {
            if (control_) control_->stop();
        });
        connect(inputs_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* i) { edited(i); });
        connect(&ctx_.hub, &PageHub::closing, this, [this] {
            if (control_) control_->stop();
        });
    }
    ~GateInterrogatorPage() override {
        if (control_) control_->stop();
    }

private:
    void start() {
        // Each run gets a new control object, so one left from an earlier run is never reused.
        control_ = std::make_shared<shell::GiMonitorControl>();
        shell::GiMonitorJobOptions o;
        o.control = control_;
        // The snapshot is held by shared_ptr so the queued lambda carries one copy of the model to
        // the page's thread; the second string argument is ignored.
        o.onUpdate = [this](const shell::GiMonitor& m, const std::string&) {
            auto snap = std::make_shared<GiSnapshot>(GiSnapshot{m.model(), m.state(), m.message()});
            QMetaObject::invokeMethod(this, [this, snap] { show(*snap); }, Qt::QueuedConnection);
        };
        // run returns false when the job cannot start. Once the job ends, the outcome callback
        // re-enables Start, disables Stop and drops control_, and it shows the outcome text only
        // when the outcome is not ok.
        const bool started = ctx_.jobs.run(shell::giMonitorJob(std::move(o)), {}, [this](const shell::JobOutcome& out) {
            start_->setEnabled(true);
            stop_->setEnabled(false);
            control_.reset();
            message_->setText(out.ok() ? QString() : q(shell::jobOutcomeText(out)));
        });
        // On refusal control_ is dropped again, so edits and relay buttons stay inert, and the
        // tables and buttons keep their previous state.
        if (!started) {
            control_.reset();
            message_->setText("Busy or not logged in");
            return;
        }
        // The tables are emptied only after a successful start, so every relay row of the new run
        // is past the old count and gets its own buttons in show().
        inputs_->setRowCount(0);
        relays_->setRowCount(0);
        start_->setEnabled(false);
        stop_->setEnabled(true);
        message_->clear();
    }

    void show(const GiSnapshot& s) {
        // Snapshots still queued after the job ended (control_ reset) are dropped, so a finished
        // run does not repaint the tables.
        if (!control_) return;
        message_->setText(q(s.message));
        // Blocks itemChanged while cells are rebuilt; otherwise each programmatic setItem would
        // reach edited() and send the shown values back to the controller.
        const QSignalBlocker block(inputs_);
        const auto& rows = s.model.inputRows();
        // rows holds input numbers in display order, e.g. {3, 7} puts input 3 in row 0 and input 7
        // in row 1; the number stored under UserRole lets edited() map a row back to its input.
        inputs_->setRowCount(static_cast<int>(rows.size()));
        for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
            const int n = rows[static_cast<std::size_t>(r)];
            const shell::GiInput& in = s.model.input(n);
            auto* number = new QTableWidgetItem(QString::number(n));
            number->setFlags(Qt::ItemIsEnabled);
            number->setData(Qt::UserRole, n);
            inputs_->setItem(r, kNumber, number);
            // The boxes can be checked but not edited as text; toggling one fires itemChanged,
            // which edited() turns into a control call.
            auto box = [&](int col, bool on, const QColor& colour) {
                auto* b = new QTableWidgetItem;
                b->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
                b->setCheckState(on ? Qt::Checked : Qt::Unchecked);
                b->setBackground(colour);
                inputs_->setItem(r, col, b);
            };
            box(kObserve, in.observed, in.observed ? kObserved : kIgnored);
            box(kInvert, in.inverted, in.inverted ? kInverted : kNormal);
            // The name cell is left alone while the engineer edits it.
            if (inputs_->currentRow() != r || inputs_->currentColumn() != kName || !inputs_->item(r, kName))
                inputs_->setItem(r, kName, new QTableWidgetItem(q(in.name)));
            // Time and state stay blank for ignored inputs; only an input that is both observed
            // and active shows ON with the active colour.
            auto* time = new QTableWidgetItem(in.observed ? q(shell::giStampText(in.stamp)) : QString());
            time->setFlags(Qt::ItemIsEnabled);
            inputs_->setItem(r, kTime, time);
            auto* state = new QTableWidgetItem(in.observed && in.active ? "ON" : "");
            state->setFlags(Qt::ItemIsEnabled);
            if (in.observed && in.active) state->setBackground(kActive);
            inputs_->setItem(r, kState, state);
        }
        const auto& relayRows = s.model.relayRows();
        // before keeps the old row count, and only rows past it get buttons, so existing rows keep
        // their widgets and connections across updates; e.g. growing from 4 to 6 rows adds buttons
        // to rows 4 and 5 only.
        const int before = relays_->rowCount();
        relays_->setRowCount(static_cast<int>(relayRows.size()));
        for (int r = 0; r < static_cast<int>(relayRows.size()); ++r) {
            const int n = relayRows[static_cast<std::size_t>(r)];
            const shell::GiRelay& rl = s.model.relay(n);
            auto* contacts = new QTableWidgetItem(
                q(fmt::format("{} {}{}", n, rl.on ? "on" : "off", rl.inverted ? " (inverted)" : "")));
            contacts->setFlags(Qt::ItemIsEnabled);
            contacts->setData(Qt::UserRole, shell::giRelayPicture(rl));
            contacts->setBackground(rl.inverted ? kInverted : kNormal);
            relays_->setItem(r, kContacts, contacts);
            relays_->setItem(r, kPanel, new QTableWidgetItem(QString::number(rl.panel)));
            // Slot is shown one-based: slot 0 shows as 1.
            relays_->setItem(r, kSlot, new QTableWidgetItem(QString::number(rl.slot + 1)));
            if (r < before) continue;
            const std::pair<int, TRelayOp> ops[] = {{kPulse, RLOP_PULSE}, {kLatch, RLOP_LATCH}, {kUnlatch, RLOP_UNLATCH}};
            for (const auto& [col, op] : ops) {
                auto* b = new QPushButton(col == kPulse ? "Pulse" : col == kLatch ? "Latch" : "Unlatch");
                b->setObjectName(q(fmt::format("giRelay{}_{}", n, col == kPulse ? "pulse" : col == kLatch ? "latch" : "unlatch")));
                // Each button captures its relay number and operation by value; clicks after the
                // run ends do nothing because control_ is then empty.
                connect(b, &QPushButton::clicked, this, [this, n, op = op] {
                    if (control_) control_->operate(n, op);
                });
                relays_->setCellWidget(r, col, b);
            }
        }
    }

    // Only user edits reach here, since show() blocks the table's signals. The input number comes
    // from the UserRole of column 0 in the same row; rows without that item and edits in other
    // columns send nothing.
    void edited(QTableWidgetItem* i) {
        if (!control_) return;
        const QTableWidgetItem* number = inputs_->item(i->row(), kNumber);
        if (!number) return;
        const int n = number->data(Qt::UserRole).toInt();
        if (i->column() == kObserve) control_->setObserved(n, i->checkState() == Qt::Checked);
        if (i->column() == kInvert) control_->setInverted(n, i->checkState() == Qt::Checked);
        if (i->column() == kName) control_->setName(n, i->text().toStdString());
    }

    PageContext& ctx_;
    QPushButton *start_, *stop_;
    QLabel* message_;
    QTableWidget *inputs_, *relays_;
    // Set only between a successful start and the job's outcome, and shared with the job through
    // its options.
    std::shared_ptr<shell::GiMonitorControl> control_;
};

}  // namespace

QWidget* makeGateInterrogatorPage(PageContext& context) { return new GateInterrogatorPage(context); }

}  // namespace kr::gui

// The CANbus List page. Each action is one of the shell's CAN jobs, run on a PageWork
// worker. The first job enters the CAN pass-through and the window stays in it while the
// engineer works on the bus (this page and the module pages); "Disconnect from CAN bus"
// here, or the window's Disconnect button with its CAN purpose, leaves it. The module list
// (the session's, shared with the module pages) is touched by a job only while it runs
// and by the window's thread only afterwards. Choosing a row chooses the module the module
// pages open; its "Buttons" cell opens Buttons/Keys, its sub-type "+/-" the sub-type dialog.
#include "gui/CanBusPage.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <fmt/core.h>

#include <memory>

#include "gui/PageContext.h"
#include "gui/StateColours.h"
#include "shell/Session.h"
#include "gui/PageWork.h"
#include "shell/CanBus.h"
#include "shell/CanModules.h"
#include "shell/Topics.h"

namespace kr::gui {

namespace {

using namespace kr::shell;

// Shorthands: q converts text from std::string, and lines turns CRLF line ends into LF.
QString q(const std::string& s) { return QString::fromStdString(s); }
QString lines(const char* s) { return QString(s).replace("\r\n", "\n"); }

// Green maps to Good, Red to Bad, and any other colour to Note, each tuned against the window
// colour.
QColor verdictColour(TcanColour c) {
    const QColor window = QApplication::palette().color(QPalette::Window);
    switch (c) {
        case TcanColour::Green: return stateColour(StateColour::Good, window);
        case TcanColour::Red: return stateColour(StateColour::Bad, window);
        default: return stateColour(StateColour::Note, window);
    }
}

// The verdict of a planned move, one line per step ("Panel 1 -> 2: Ok: ..."), as rich text
// in each verdict's colour or as plain text.
QString planText(const CanMovePlan& plan, bool html = true) {
    // A refusal's text wins over any steps. A plan with no steps shows the message for
    // CANIDCLASH_ORIGINAL.
    if (!plan.refusal.empty()) return q(plan.refusal);
    if (plan.steps.empty()) return canIDclashMsg(CANIDCLASH_ORIGINAL).sMessage;
    QStringList out;
    for (const CanMoveStep& s : plan.steps) {
        const TcanIDclashMsg& m = canIDclashMsg(s.verdict);
        // A verdict message of several lines is flattened onto its step's line.
        const QString line = QString("%1 %2 -> %3: %4")
                                 .arg(s.kind == CanChangeKind::Panel ? "Panel" : "Index")
                                 .arg(s.from)
                                 .arg(s.to)
                                 .arg(lines(m.sMessage).replace("\n", " "));
        // In rich text the line is HTML-escaped and wrapped in its verdict's colour.
        out << (html ? QString("<span style='color:%1'>%2</span>").arg(verdictColour(m.Colour).name(), line.toHtmlEscaped())
                     : line);
    }
    return out.join(html ? "<br>" : "\n");
}

class CanBusPage final : public QWidget {
public:
    // bus_ is the session's CanBus, so a scan here also fills the list the module pages use. work_
    // is parented by the page.
    explicit CanBusPage(PageContext& ctx) : ctx_(ctx), work_(new PageWork(ctx, this)), bus_(ctx.jobs.session().canBus()) {
        auto* l = new QVBoxLayout(this);
        auto* row = new QHBoxLayout;
        scan_ = new QPushButton("Scan CAN bus");
        scan_->setObjectName("canScan");
        connect(scan_, &QPushButton::clicked, this, [this] { scan(); });
        move_ = new QPushButton("Change panel/index...");
        move_->setObjectName("canMove");
        connect(move_, &QPushButton::clicked, this, [this] { moveDialog(); });
        leave_ = new QPushButton("Disconnect from CAN bus");
        leave_->setObjectName("canDisconnect");
        connect(leave_, &QPushButton::clicked, this, [this] { leaveBus(); });
        row->addWidget(scan_);
        row->addWidget(move_);
        row->addWidget(leave_);
        row->addStretch(1);
        l->addLayout(row);

        table_ = new QTableWidget(0, kDeviceTableColumns);
        table_->setObjectName("canTable");
        QStringList headings;
        for (const char* h : kDeviceTableHeaders) headings << h;
        headings << kGoToPageHeader << "" << "";
        table_->setHorizontalHeaderLabels(headings);
        table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table_->setSelectionBehavior(QAbstractItemView::SelectRows);
        table_->setSelectionMode(QAbstractItemView::SingleSelection);
        table_->verticalHeader()->setVisible(false);
        table_->verticalHeader()->setDefaultSectionSize(22);
        table_->setColumnWidth(1, 260);
        // While filling_ is set, selection changes do not touch the bus's choice, because showList
        // reselects the chosen module itself. Otherwise the selected module becomes the chosen
        // one, or -1 when nothing is selected.
        connect(table_, &QTableWidget::itemSelectionChanged, this, [this] {
            if (!filling_) bus_.choose(selectedItem());
            applyControls(work_->controlsOn());
        });
        connect(table_, &QTableWidget::cellDoubleClicked, this, [this] { moveDialog(); });
        l->addWidget(table_, 1);

        conflict_ = new QLabel;
        conflict_->setObjectName("canConflict");
        conflict_->setStyleSheet(stateColourStyle(StateColour::Bad, *this));
        conflict_->setVisible(false);
        l->addWidget(conflict_);
        progress_ = new QProgressBar;
        progress_->setObjectName("canProgress");
        progress_->setRange(0, 1);
        progress_->setValue(0);
        status_ = new QLabel;
        status_->setObjectName("canStatus");
        l->addWidget(progress_);
        l->addWidget(status_);
        // Reapplies the page's enabling whenever PageWork reports that the window's controls
        // changed.
        work_->follow([this](bool on) { applyControls(on); });
    }

private:
    bool inBus() const { return ctx_.jobs.session().engine().inCanPass(); }
    // A dialog may act only with no job running, and only while the window's controls are on or
    // the window is still in the CAN pass.
    bool usable() const { return !work_->running() && (work_->controlsOn() || inBus()); }

    // Usable while the window's controls are (logged in, nothing running) or while the
    // window stays on the bus between this page's jobs.
    void applyControls(bool on) {
        // Move needs a selected row. Leave needs the bus to be entered. The cell buttons follow
        // Scan.
        on = !work_->running() && (on || inBus());
        scan_->setEnabled(on);
        move_->setEnabled(on && selectedItem() >= 0);
        leave_->setEnabled(!work_->running() && inBus());
        for (QPushButton* b : table_->findChildren<QPushButton*>()) b->setEnabled(on);
    }

    // The jobs of this page stay on the bus; the window's Disconnect button then leaves it.
    void stayed() {
        // Points the window's Disconnect button at leaving the bus, but only while the pass is
        // still entered.
        if (inBus()) ctx_.jobs.transfers().setDisconnectPurpose(shell::DisconnectPurpose::CanBus);
    }

    void leaveBus() {
        Job job;
        job.name = "Leaving the CAN bus";
        job.pass = PassThrough::Can;  // entered already: leaving is all it does
        job.work = [](JobContext&) { return JobOutcome::done(); };
        begin("Leaving the CAN bus...");
        // Once the pass is left, the Disconnect purpose goes back to Logout.
        const bool started = work_->run(job, {}, [this](const JobOutcome& out) {
            progress_->setRange(0, 1);
            progress_->setValue(1);
            if (!inBus()) ctx_.jobs.transfers().setDisconnectPurpose(shell::DisconnectPurpose::Logout);
            status_->setText(out.ok() ? QString("Left the CAN bus") : q(out.error));
            applyControls(work_->controlsOn());
        });
        if (!started) refused();
    }

    // Maps the current table row to its module item. Returns -1 with no selection or with a row
    // beyond rows_.
    int selectedItem() const {
        const int r = table_->currentRow();
        return r >= 0 && r < static_cast<int>(rows_.size()) && table_->selectionModel()->hasSelection()
                   ? rows_[static_cast<std::size_t>(r)].item
                   : -1;
    }

    void showProgress(const JobProgress& p) {
        // A total of 0 still gives a 0..1 range rather than the busy indicator, and done is
        // clamped to it: total 0, done 3 gives range 0..1 and value 1.
        progress_->setRange(0, std::max(p.total, 1));
        progress_->setValue(std::min(p.done, std::max(p.total, 1)));
        status_->setText(q(p.message));
    }

    void begin(const QString& what) {
        progress_->setRange(0, 0);  // busy until the first count arrives
        status_->setText(what);
    }

    void scan() {
        // bus_.scan is given *r. The shared_ptr captured by the completion keeps that result alive
        // until the completion reads it.
        auto r = std::make_shared<CanScanResult>();
        begin("Scanning the CAN bus...");
        Job job = bus_.scan(*r);
        // Keeps the window in the CAN pass after the scan, for the engineer's next action.
        job.stayInPass = true;
        const bool started = work_->run(
            std::move(job), [this](const JobProgress& p) { showProgress(p); },
            [this, r](const JobOutcome& out) {
                // These run before the outcome is checked, so the Disconnect purpose and the table
                // follow the session even after a refused or failed job.
                stayed();
                showList();
                progress_->setRange(0, 1);
                progress_->setValue(1);
                if (out.end == JobEnd::Refused) return refused();
                if (!out.ok()) {
                    status_->setText("Scan failed");
                    ctx_.dialogs.message(out.error);
                    return;
                }
                // An empty bus has its own message; otherwise the count is pluralised, for example
                // "1 module listed" or "3 modules listed".
                status_->setText(r->empty ? "No module answered: the CAN bus list is empty"
                                          : QString("%1 module%2 listed").arg(bus_.count()).arg(bus_.count() == 1 ? "" : "s"));
                // Each warning from the job gets its own message.
                for (const std::string& warn : out.warnings) ctx_.dialogs.message(warn);
            });
        if (!started) refused();
    }

    void refused() {
        progress_->setRange(0, 1);
        progress_->setValue(0);
        ctx_.dialogs.message("The CAN bus needs a logged-in controller with no transfer running.");
    }

    // The current panel and index come from the module's sender ID. The spin boxes offer 0..7 and
    // start on the module's present place.
    void moveDialog() {
        const int item = selectedItem();
        if (item < 0 || !usable()) return;
        const TDeviceInfo& dv = bus_.module(item);
        const int fromPanel = static_cast<int>(PanelFromID(dv.lwDVsenderID));
        const int fromIndex = static_cast<int>(IndexFromID(dv.lwDVsenderID));
        const int type = dv.cDVtype;

        QDialog d(this);
        d.setObjectName("canMoveDialog");
        d.setWindowTitle("Change panel/index");
        auto* f = new QFormLayout(&d);
        f->addRow(new QLabel(q(canModuleName(dv))));
        auto* panel = new QSpinBox;
        panel->setObjectName("canToPanel");
        panel->setRange(0, 7);
        panel->setValue(fromPanel);
        auto* index = new QSpinBox;
        index->setObjectName("canToIndex");
        index->setRange(0, 7);
        index->setValue(fromIndex);
        f->addRow("Panel:", panel);
        f->addRow("Index:", index);
        auto* verdict = new QLabel;
        verdict->setObjectName("canVerdict");
        verdict->setTextFormat(Qt::RichText);
        f->addRow(verdict);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
        f->addRow(buttons);
        // Re-plans on every spin-box change against the list held now. OK is enabled only for an
        // allowed plan with at least one step.
        auto judge = [&] {
            const CanMovePlan plan = bus_.plan(fromPanel, fromIndex, panel->value(), index->value(), type);
            verdict->setText(planText(plan));
            buttons->button(QDialogButtonBox::Ok)->setEnabled(plan.allowed && !plan.steps.empty());
        };
        connect(panel, &QSpinBox::valueChanged, &d, judge);
        connect(index, &QSpinBox::valueChanged, &d, judge);
        judge();
        // The modal dialog only collects the target; the move itself runs as a job after OK.
        if (d.exec() != QDialog::Accepted) return;
        carryOut(fromPanel, fromIndex, panel->value(), index->value(), type);
    }

    // The move job scans again (the list may be old), plans the move on the new list,
    // carries it out when allowed, and scans once more to show the result.
    void carryOut(int fromPanel, int fromIndex, int toPanel, int toIndex, int type) {
        auto r = std::make_shared<CanMoveOutcome>();
        begin("Changing the module's panel/index...");
        CanMoveRequest request{fromPanel, fromIndex, toPanel, toIndex, type, false, true, {}};
        Job job = bus_.move(std::move(request), *r);
        job.stayInPass = true;
        const bool started = work_->run(
            std::move(job), [this](const JobProgress& p) { showProgress(p); },
            [this, r](const JobOutcome& out) {
                stayed();
                showList();
                progress_->setRange(0, 1);
                progress_->setValue(1);
                // Refused with no plan means the job never ran. Refused after planning means the
                // plan itself refused, and that is reported below with its verdicts.
                if (out.end == JobEnd::Refused && !r->planned) return refused();
                std::string done;
                // Steps already carried out are reported even when a later step fails.
                for (const std::string& s : r->move.done) done += s + "\n";
                status_->setText(out.ok() ? q(done).trimmed().replace("\n", " ") : QString("Change failed"));
                if (out.ok()) return;
                // A refused plan is shown as plain text; any other failure shows the job's error.
                const std::string why = out.end == JobEnd::Refused
                                            ? "Change refused: " + planText(r->plan, false).toStdString()
                                            : out.error;
                ctx_.dialogs.message(done + QString(lines(why.c_str())).toStdString());
            });
        if (!started) refused();
    }

    // The old rows' cell buttons, in the columns cellButtons fills, are removed before the table
    // is refilled.
    void showList() {
        const CanDeviceTable t = bus_.table();
        filling_ = true;
        for (int r = 0; r < table_->rowCount(); ++r)
            for (int c : {5, 12, 13}) table_->removeCellWidget(r, c);
        rows_ = t.rows;
        table_->clearContents();
        table_->setRowCount(static_cast<int>(rows_.size()));
        for (std::size_t r = 0; r < rows_.size(); ++r) {
            for (int c = 0; c < kDeviceTableColumns; ++c) {
                auto* it = new QTableWidgetItem(q(rows_[r].cells[static_cast<std::size_t>(c)]));
                // The ID column turns red for a row flagged redId.
                if (c == 2 && rows_[r].redId)
                    it->setForeground(stateColour(StateColour::Bad, table_->palette().color(QPalette::Base)));
                table_->setItem(static_cast<int>(r), c, it);
            }
            cellButtons(static_cast<int>(r));
        }
        // The chosen module is reselected by item, not by row, because refilling can change the
        // rows. filling_ keeps this from choosing again.
        const int chosen = bus_.chosen();
        for (std::size_t r = 0; r < rows_.size(); ++r)
            if (rows_[r].item == chosen) table_->selectRow(static_cast<int>(r));
        filling_ = false;
        conflict_->setText(t.conflictWarning ? QString("%1\n%2").arg(kConflictWarningText, kConflictAdviceText)
                                             : QString());
        conflict_->setVisible(t.conflictWarning);
        applyControls(work_->controlsOn());
    }

    // The "Buttons", "Backlight" and sub-type "+/-" cells of a row: each chooses the row's
    // module and opens its page or dialog.
    void cellButtons(int r) {
        // Each button shows its cell's own text and is named from its template with the item
        // number, so item 3's Buttons cell is "canButtons3". A click chooses the row's module
        // before opening its page or dialog.
        const CanTableRow& row = rows_[static_cast<std::size_t>(r)];
        const int item = row.item;
        auto put = [&](int col, const QString& name, auto f) {
            auto* b = new QPushButton(q(row.cells[static_cast<std::size_t>(col)]));
            b->setObjectName(name.arg(item));
            connect(b, &QPushButton::clicked, this, [this, item, f] {
                bus_.choose(item);
                f(item);
            });
            table_->setCellWidget(r, col, b);
        };
        // row.button says which of the three cells holds a button.
        if (row.button[5])
            put(5, "canSubType%1", [this](int it) { subTypeDialog(it); });
        if (row.button[12])
            put(12, "canButtons%1", [this](int) { ctx_.frame.showPage(shell::TOPIC_ENGINEERING, 1); });
        if (row.button[13])
            put(13, "canBacklight%1", [this](int) { ctx_.frame.showPage(shell::TOPIC_ENGINEERING, 2); });
    }

    // The module's sub-type dialog: one slider position per version of its group, an
    // explanation line per version; OK only for another version than the present one.
    void subTypeDialog(int item) {
        // dv is a copy, so the dialog does not depend on the list while it stays open.
        if (!usable()) return;
        const TDeviceInfo dv = bus_.module(item);
        // Modules without a sub-type group get a message instead of the dialog.
        const SubTypeDialog* group = can::subTypeDialogFor({dv.cDVtype, dv.cDVhwVer, dv.cDVhwPCB, dv.cDVfwVer, dv.cDVfwRev});
        if (!group) {
            ctx_.dialogs.message(canModuleName(dv) + " offers no sub-type change.");
            return;
        }
        QDialog d(this);
        d.setObjectName("canSubTypeDialog");
        d.setWindowTitle("Change sub-type");
        auto* f = new QVBoxLayout(&d);
        f->addWidget(new QLabel(q(canModuleName(dv))));
        auto* slider = new QSlider(Qt::Horizontal);
        slider->setObjectName("canSubTypeSlider");
        // One slider position per choice, from 0 to the number of choices minus one.
        slider->setRange(0, static_cast<int>(group->choices.size()) - 1);
        slider->setPageStep(1);
        slider->setTickPosition(QSlider::TicksBelow);
        f->addWidget(slider);
        auto* labels = new QHBoxLayout;
        int current = -1;
        for (std::size_t i = 0; i < group->choices.size(); ++i) {
            labels->addWidget(new QLabel(QString::number(group->choices[i].subType)));
            // current is the choice whose sub-type equals the module's hardware version, or -1
            // when none does.
            if (group->choices[i].subType == dv.cDVhwVer) current = static_cast<int>(i);
            f->addWidget(new QLabel(group->choices[i].explanation));
        }
        // The number labels go at layout position 2, under the module name and the slider and
        // above the explanations.
        f->insertLayout(2, labels);
        // The unknown note is shown only when the present version matched no choice and the note
        // is not empty.
        if (current < 0 && *group->unknownNote) f->addWidget(new QLabel(group->unknownNote));
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
        f->addWidget(buttons);
        // With current -1 the slider starts at 0, and since 0 differs from -1, OK starts enabled.
        auto judge = [&] { buttons->button(QDialogButtonBox::Ok)->setEnabled(slider->value() != current); };
        connect(slider, &QSlider::valueChanged, &d, judge);
        slider->setValue(std::max(current, 0));
        judge();
        if (d.exec() != QDialog::Accepted) return;
        // The target is the chosen position's sub-type number, not the slider position.
        const int to = group->choices[static_cast<std::size_t>(slider->value())].subType;

        auto r = std::make_shared<CanSubTypeOutcome>();
        CanSubTypeRequest request;
        request.module.item = item;
        request.module.stayInPass = true;
        request.to = to;
        begin("Changing the module's sub-type...");
        // The CanModules built on bus_ is captured by the completion, so it outlives the job it
        // made.
        auto jobs = std::make_shared<CanModules>(bus_);
        const bool started = work_->run(jobs->subType(request, *r), [this](const JobProgress& p) { showProgress(p); },
                                        [this, r, jobs](const JobOutcome& out) {
                                            stayed();
                                            showList();
                                            progress_->setRange(0, 1);
                                            progress_->setValue(1);
                                            if (out.ok()) {
                                                // The status shows the sub-type read back after the
                                                // change.
                                                status_->setText(QString("Device sub-type number changed: now %1").arg(r->readBack));
                                                return;
                                            }
                                            status_->setText("Sub-type change failed");
                                            ctx_.dialogs.message(out.error);
                                        });
        if (!started) refused();
    }

    PageContext& ctx_;
    PageWork* work_;
    CanBus& bus_;
    std::vector<CanTableRow> rows_;
    QPushButton *scan_ = nullptr, *move_ = nullptr, *leave_ = nullptr;
    bool filling_ = false;  // the table is being refilled: its selection says nothing
    QTableWidget* table_ = nullptr;
    QLabel *conflict_ = nullptr, *status_ = nullptr;
    QProgressBar* progress_ = nullptr;
};

}  // namespace

QWidget* makeCanBusPage(PageContext& context) { return new CanBusPage(context); }

}  // namespace kr::gui

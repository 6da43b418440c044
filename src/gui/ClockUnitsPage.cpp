/*
 * Shows a fixed-size grid of clock units, sets each ticked unit in turn on a worker thread, and
 * keeps the list in a comma-separated file. start reads the grid into rows, checks them, prepares
 * the link and starts a thread that runs the shell's clock-units job. Each start and result is
 * queued back to this object's thread, so only that thread touches widgets. finished joins the
 * thread, so running() stays true from Start until the last queued call. modified_ tracks edits,
 * and loading_ hides the itemChanged signals that showRows raises while it rebuilds cells.
 */
#include "gui/ClockUnitsPage.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "gui/PageContext.h"
#include "gui/PageWork.h"
#include "shell/Session.h"

namespace kr::gui {

namespace {

// Grid column indices; kColumns is both the grid's column count and the bound of paintRow's loop.
enum Column { kEnable, kPhone, kPin, kBefore, kAfter, kResult, kColumns };

// Row backgrounds for a unit that was set, one that failed, and one being called.
const QColor kSetColour(170, 255, 170);
const QColor kFailedColour(255, 170, 170);
const QColor kCallingColour(255, 240, 160);

const char* kListFilter = "Vimcor clock command files (*.csv);;All files (*)";

QString q(const std::string& s) { return QString::fromStdString(s); }

// A row equal to a default-constructed row counts as blank; savePath trims such rows off the end
// of the list.
bool emptyRow(const shell::ClockUnitRow& r) { return r == shell::ClockUnitRow{}; }

}  // namespace

// The grid always has kClockUnitMax rows, and showRows({}) puts an item in every cell, so later
// item(r, c) calls never return null.
ClockUnitsPage::ClockUnitsPage(PageContext& ctx) : ctx_(ctx) {
    grid_ = new QTableWidget(static_cast<int>(shell::kClockUnitMax), kColumns);
    grid_->setObjectName("clockUnitGrid");
    grid_->setHorizontalHeaderLabels({"Enable", "Phone Number", "Access Pin", "Before", "After", "Result"});
    grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid_->horizontalHeader()->setStretchLastSection(true);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    showRows({});
    // itemChanged also fires when the code sets items, so loading_ masks showRows. Result cells
    // are written by the run, so they never mark the list modified.
    connect(grid_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (!loading_ && item->column() != kResult) modified_ = true;
    });

    start_ = pageButton(this, "clockUnitStart", "Start", [this] { start(); });
    stop_ = pageButton(this, "clockUnitStop", "Stop", [this] { stop(); });
    enableAll_ = pageButton(this, "clockUnitEnableAll", "Enable all", [this] {
        auto list = rows();
        shell::enableAllClockUnits(list);
        showRows(list);
        modified_ = true;
    });
    clear_ = pageButton(this, "clockUnitClear", "Clear before and after", [this] {
        auto list = rows();
        shell::clearClockUnitReadings(list);
        showRows(list);
        modified_ = true;
    });
    // The status shows ten digits, two each for year modulo 100, month, day, hour and minute.
    auto* test = pageButton(this, "clockUnitTestTime", "Test time", [this] {
        const info::DateTime t = info::DateTime::localNow();
        const QString text = q(fmt::format("Time: {:02d}{:02d}{:02d}{:02d}{:02d}", t.year % 100, t.month, t.day,
                                           t.hour, t.minute));
        status_->setText(text);
        // With the no-dialogs environment variable set, the text only goes to the status label.
        if (!qEnvironmentVariableIsSet("KYRENLINK_NO_DIALOGS")) QMessageBox::information(this, "Vimcor test time", text);
    });
    status_ = new QLabel;
    status_->setObjectName("clockUnitStatus");

    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {start_, stop_, enableAll_, clear_, test}) buttons->addWidget(b);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(grid_);
    layout->addWidget(status_);
    setButtons();

    // The window's closing signal cancels and joins a running worker before the page goes away.
    connect(&ctx_.hub, &PageHub::closing, this, [this] { shutdown(); });
    // The list named in the settings comes up with the page.
    if (const std::string& named = ctx_.settings.sKRcommVimcorCmdFile; !named.empty()) {
        const shell::ClockUnitsRead r = shell::loadClockUnits(named);
        if (r.ok) {
            showRows(r.rows);
            file_ = q(named);
        } else {
            status_->setText(q(r.error));
        }
    }
}

ClockUnitsPage::~ClockUnitsPage() { shutdown(); }

// closing_ makes the job's cancelled check return true; join then waits for the thread. This runs
// from both the closing signal and the destructor, and the second call finds nothing to join.
void ClockUnitsPage::shutdown() {
    closing_ = true;
    if (worker_.joinable()) worker_.join();
}

// Always returns kClockUnitMax entries, with every text trimmed. It relies on showRows having
// filled every cell.
std::vector<shell::ClockUnitRow> ClockUnitsPage::rows() const {
    std::vector<shell::ClockUnitRow> list(shell::kClockUnitMax);
    for (int r = 0; r < grid_->rowCount(); ++r) {
        auto text = [&](int c) { return grid_->item(r, c)->text().trimmed().toStdString(); };
        list[static_cast<std::size_t>(r)] = {grid_->item(r, kEnable)->checkState() == Qt::Checked, text(kPhone),
                                             text(kPin), text(kBefore), text(kAfter)};
    }
    return list;
}

// List entries past the grid are ignored, and grid rows past the list become blank. Cells are
// replaced rather than edited. The Result cell lacks ItemIsEditable, and each call clears it.
void ClockUnitsPage::showRows(const std::vector<shell::ClockUnitRow>& rows) {
    loading_ = true;
    for (int r = 0; r < grid_->rowCount(); ++r) {
        const auto i = static_cast<std::size_t>(r);
        const shell::ClockUnitRow row = i < rows.size() ? rows[i] : shell::ClockUnitRow{};
        auto* tick = new QTableWidgetItem;
        tick->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        tick->setCheckState(row.enable ? Qt::Checked : Qt::Unchecked);
        grid_->setItem(r, kEnable, tick);
        grid_->setItem(r, kPhone, new QTableWidgetItem(q(row.phone)));
        grid_->setItem(r, kPin, new QTableWidgetItem(q(row.pin)));
        grid_->setItem(r, kBefore, new QTableWidgetItem(q(row.before)));
        grid_->setItem(r, kAfter, new QTableWidgetItem(q(row.after)));
        auto* result = new QTableWidgetItem;
        result->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        grid_->setItem(r, kResult, result);
    }
    loading_ = false;
}

void ClockUnitsPage::paintRow(int row, const QColor& colour) {
    for (int c = 0; c < kColumns; ++c) grid_->item(row, c)->setBackground(colour);
}

// While a run is going, only Stop is enabled and the grid cannot be edited, so the rows the run
// took stay in step with the grid it writes results into.
void ClockUnitsPage::setButtons() {
    const bool busy = running();
    start_->setEnabled(!busy);
    stop_->setEnabled(busy);
    enableAll_->setEnabled(!busy);
    clear_->setEnabled(!busy);
    grid_->setEditTriggers(busy ? QAbstractItemView::NoEditTriggers
                                : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                      QAbstractItemView::AnyKeyPressed);
}

// Shows the text in the status label and also passes it to the shell's dialogs.
void ClockUnitsPage::say(const QString& text) {
    status_->setText(text);
    ctx_.dialogs.message(text.toStdString());
}

// Ticked rows are checked first; the first bad row is reported with its 1-based number (index 4
// gives "Row 5: ..."). Next an empty tick list is refused, and only then is the link prepared, so
// no link work happens for a list that would be rejected.
void ClockUnitsPage::start() {
    if (running()) return;
    std::vector<shell::ClockUnitRow> list = rows();
    std::size_t ticked = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!list[i].enable) continue;
        ++ticked;
        if (const std::string why = shell::clockUnitRowProblem(list[i]); !why.empty())
            return say(q(fmt::format("Row {}: {}", i + 1, why)));
    }
    if (ticked == 0) return say("No unit is ticked.");
    if (const std::string why = shell::prepareClockUnitLink(ctx_.jobs.session(), ctx_.settings); !why.empty())
        return say(q("Clock units cannot be set: " + why));
    // Only ticked rows lose their old result and highlight; unticked rows keep theirs.
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!list[i].enable) continue;
        grid_->item(static_cast<int>(i), kResult)->setText({});
        paintRow(static_cast<int>(i), palette().base().color());
    }
    // Cleared so a Stop from the previous run does not end this one at its first unit.
    stopAsked_ = false;
    // Queues a call onto this object's thread; the worker uses post for every widget update.
    const auto post = [this](std::function<void()> f) { QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection); };
    // The thread works on its own copy of the list. The job polls stopAfterUnit between units,
    // while events.cancelled ends it at once when the window closes. finished is queued after
    // every start and result call.
    worker_ = std::thread([this, list, post]() mutable {
        shell::ClockUnitRunRequest req;
        req.stopAfterUnit = [this] { return stopAsked_.load(); };
        req.onStart = [this, post](const shell::ClockUnitOutcome& o, std::size_t nth, std::size_t count) {
            post([this, o, nth, count] { unitStarting(o, nth, count); });
        };
        req.onResult = [this, post](const shell::ClockUnitOutcome& o) { post([this, o] { unitDone(o); }); };
        std::vector<shell::ClockUnitOutcome> outcomes;
        shell::JobEvents events;
        events.cancelled = [this] { return closing_.load(); };
        ctx_.jobs.session().jobs().run(shell::clockUnitsJob(list, req, outcomes), events);
        std::size_t set = 0;
        for (const auto& o : outcomes) set += o.set ? 1 : 0;
        const std::size_t count = outcomes.size();
        post([this, set, count] { finished(set, count); });
    });
    setButtons();
}

// Only raises the flag; the buttons change when finished arrives.
void ClockUnitsPage::stop() {
    stopAsked_ = true;
    status_->setText("Stopping after the unit being set...");
}

// o.row is the grid row index of the unit being called.
void ClockUnitsPage::unitStarting(const shell::ClockUnitOutcome& o, std::size_t nth, std::size_t count) {
    const int row = static_cast<int>(o.row);
    grid_->item(row, kResult)->setText("calling...");
    paintRow(row, kCallingColour);
    grid_->selectRow(row);
    status_->setText(q(fmt::format("Unit {} of {}: calling {}", nth, count, o.phone)));
}

// A unit that was set is unticked, so the next Start skips it. Results mark the list modified, and
// with a named file each result is written at once.
void ClockUnitsPage::unitDone(const shell::ClockUnitOutcome& o) {
    const int row = static_cast<int>(o.row);
    grid_->item(row, kBefore)->setText(q(o.before));
    grid_->item(row, kAfter)->setText(q(o.after));
    grid_->item(row, kResult)->setText(o.set ? QString("set") : q(o.error));
    if (o.set) grid_->item(row, kEnable)->setCheckState(Qt::Unchecked);
    paintRow(row, o.set ? kSetColour : kFailedColour);
    modified_ = true;
    // A named list keeps every result, however the run ends.
    if (!file_.isEmpty()) savePath(file_);
}

// The worker has already queued this as its last act, so join returns promptly; running() is then
// false and setButtons re-enables editing.
void ClockUnitsPage::finished(std::size_t set, std::size_t count) {
    if (worker_.joinable()) worker_.join();
    status_->setText(q(fmt::format("Clock units: {} of {} set", set, count)));
    setButtons();
}

// ---- the list's file ------------------------------------------------------------------------

QString ClockUnitsPage::askPath(bool save, const QString& title, const QString& filter) {
    // An empty path means no dialog was shown, and callers treat it as a cancel.
    if (qEnvironmentVariableIsSet("KYRENLINK_NO_DIALOGS")) return {};
    return save ? QFileDialog::getSaveFileName(this, title, file_, filter)
                : QFileDialog::getOpenFileName(this, title, file_, filter);
}

// On a failed read the grid is left as it was.
bool ClockUnitsPage::openPath(const QString& path) {
    const shell::ClockUnitsRead r = shell::loadClockUnits(path.toStdString());
    if (!r.ok) {
        say(q(r.error));
        return false;
    }
    showRows(r.rows);
    return true;
}

// Only trailing blank rows are dropped: if rows 1 and 3 are filled out of 100, rows 1 to 3 are
// written, blank row 2 included.
bool ClockUnitsPage::savePath(const QString& path) {
    std::vector<shell::ClockUnitRow> list = rows();
    while (!list.empty() && emptyRow(list.back())) list.pop_back();
    if (const std::string why = shell::saveClockUnits(path.toStdString(), list); !why.empty()) {
        say(q(why));
        return false;
    }
    return true;
}

// The page's file from now on, and the one the settings name for the next start.
bool ClockUnitsPage::adoptFile(const QString& path) {
    file_ = path;
    modified_ = false;
    ctx_.settings.sKRcommVimcorCmdFile = path.toStdString();
    return true;
}

// A refused or failed save in saveBefore leaves the list as it is.
bool ClockUnitsPage::fileNew() {
    if (running() || !saveBefore()) return false;
    showRows({});
    file_.clear();
    modified_ = false;
    return true;
}

bool ClockUnitsPage::fileOpen() {
    if (running() || !saveBefore()) return false;
    const QString path = askPath(false, "Vimcor clock command Open", kListFilter);
    if (path.isEmpty() || !openPath(path)) return false;
    return adoptFile(path);
}

// modified_ is cleared only after a successful write; with no file yet, Save As asks for a path.
bool ClockUnitsPage::fileSave() {
    if (file_.isEmpty()) return fileSaveAs();
    if (!savePath(file_)) return false;
    modified_ = false;
    return true;
}

bool ClockUnitsPage::fileSaveAs() {
    const QString path = askPath(true, "Vimcor clock command Save As", kListFilter);
    if (path.isEmpty() || !savePath(path)) return false;
    return adoptFile(path);
}

// Import replaces the rows but keeps file_ and the settings, so the list counts as modified
// against its own file.
bool ClockUnitsPage::fileImport() {
    if (running()) return false;
    const QString path = askPath(false, "Import", "Import csv files (*.csv);;All files (*)");
    if (path.isEmpty() || !openPath(path)) return false;
    modified_ = true;
    return true;
}

// Export writes a copy without changing file_ or modified_.
bool ClockUnitsPage::fileExport() {
    const QString path = askPath(true, "Export", "Export csv files (*.csv);;All files (*)");
    return !path.isEmpty() && savePath(path);
}

// Yes saves and passes on whether the save succeeded, No discards the changes, and any other
// answer cancels the caller's action.
bool ClockUnitsPage::saveBefore() {
    if (!modified_) return true;
    switch (ctx_.dialogs.ask("Save the changes to the clock unit list?", "Vimcor Clock", true)) {
        case shell::IShellUi::Answer::Yes: return fileSave();
        case shell::IShellUi::Answer::No: return true;
        default: return false;
    }
}

QWidget* makeClockUnitsPage(PageContext& ctx) { return new ClockUnitsPage(ctx); }

}  // namespace kr::gui

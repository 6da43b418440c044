/*
 * Builds a data set's page: a file row (Open, Save, Check and an optional Search toggle), an
 * optional note, the grid over a DataSetModel, the hint label, and rows of edit and transfer
 * buttons with a progress bar. Row edits run through model_->change, so the view is reset and the
 * grid re-validated. Opening a file, or a change made elsewhere, arrives through the hub's
 * dataSetChanged signal, which reloads the model when its id matches changeId(). Transfers are
 * handed to ctx_.jobs.transfer as lambdas over the orchestrator. The hub's transferControlsEnabled
 * signal enables the transfer buttons and, while a transfer is busy, makes the grid read-only and
 * disables editing.
 */
#include "gui/DataSetPage.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <filesystem>

#include "gui/DataSetModel.h"
#include "gui/PageContext.h"
#include "gui/StateColours.h"
#include "shell/SiteArchive.h"
#include "shell/DataSets.h"
#include "shell/GridSearch.h"

namespace kr::gui {

bool dataSetModified(TKrData& d, TransferSet set) { return shell::dataSet(set).unsaved(d); }

DataSetPage::DataSetPage(PageContext& ctx, const DataSetPageKind& kind)
    : ctx_(ctx), kind_(kind), grid_(kind.makeGrid(ctx.store)) {
    // File-only kinds are named after their own name, the others after the set's CLI name.
    setObjectName(QString("dataset_") + (kind.fileOnly ? kind.fileOnly->name : shell::dataSet(kind.set).cliName));
    auto* layout = new QVBoxLayout(this);
    auto* files = new QHBoxLayout;
    auto* edits = new QHBoxLayout;
    auto* transfers = new QHBoxLayout;
    // Kept as a member and placed between the file row and the grid.
    extra_ = new QHBoxLayout;
    layout->addLayout(files);
    layout->addLayout(extra_);

    button(files, "open", "&Open...", [this] { onOpen(); });
    button(files, "save", "&Save", [this] { onSave(); });
    // Check says what it found: the first problem (the cell is selected and shows it), or
    // that there is none.
    button(files, "check", "Check", [this] {
        // check() selects and scrolls to the first problem cell before the status line reports it.
        if (check()) {
            ctx_.dialogs.status("No problems found");
        } else {
            const GridHint& h = model_->check();
            // The text is kept so it can be cleared from the status line once the problem is
            // mended or the set is saved.
            problemStatus_ = h.text.empty() ? std::string("A problem was found") : h.text;
            ctx_.dialogs.status(problemStatus_);
        }
    });
    files->addStretch();
    // Only file-only kinds that provide a note function get a note label.
    if (kind.fileOnly && kind.fileOnly->note) {
        note_ = new QLabel;
        note_->setObjectName("note");
        note_->setWordWrap(true);
        note_->setStyleSheet(stateColourStyle(StateColour::Note, *this));
        layout->addWidget(note_);
    }
    model_ = new DataSetModel(*grid_, this);
    view_ = new QTableView;
    view_->setObjectName("grid");
    setUpGridView(*view_, *model_);
    layout->addWidget(view_, 1);
    hint_ = new QLabel;
    hint_->setObjectName("hint");
    hint_->setStyleSheet(stateColourStyle(StateColour::Bad, *this));
    layout->addWidget(hint_);
    // The bar goes below the hint label, and its toggle button goes at the end of the file row.
    if (kind.searchBar) addSearchBar(layout, files);
    layout->addLayout(edits);
    layout->addLayout(transfers);

    // Buttons in editButtons_ are disabled while a transfer runs; Copy is not among them, so it
    // stays usable.
    if (grid_->canInsert() || kind.subRowButton) {
        // A set of fixed records (the alerts) still adds and deletes its sub-rows.
        if (grid_->canInsert()) editButtons_.push_back(button(edits, "insert", "Insert", [this] { insertRecord(); }));
        if (kind.subRowButton) editButtons_.push_back(button(edits, "insertSub", kind.subRowButton, [this] { insertSubRow(); }));
        editButtons_.push_back(button(edits, "delete", "Delete", [this] { deleteRow(); }));
    }
    if (grid_->canInsert()) {
        editButtons_.push_back(button(edits, "up", "Move up", [this] { moveRecord(-1); }));
        editButtons_.push_back(button(edits, "down", "Move down", [this] { moveRecord(1); }));
        button(edits, "copy", "Copy", [this] { copyRows(); });
        editButtons_.push_back(button(edits, "paste", "Paste", [this] { pasteRows(); }));
    }
    edits->addStretch();

    // File-only kinds get no transfer buttons and no progress bar, which leaves progress_ null.
    if (!kind.fileOnly) {
        transferButtons_.push_back(button(transfers, "upload", "Upload from PC to Device", [this] { upload(); }));
        transferButtons_.push_back(button(transfers, "download", "Download from Device to PC", [this] { download(); }));
        if (kind.verify) transferButtons_.push_back(button(transfers, "verify", "Download Device and verify with PC", [this] { verify(); }));
        if (kind.bulkErase) transferButtons_.push_back(button(transfers, "erase", "Bulk erase", [this] { bulkErase(); }));
        progress_ = new QProgressBar;
        progress_->setObjectName("progress");
        transfers->addWidget(progress_, 1);
    }
    // Transfers start disabled until the hub says otherwise.
    transfersUsable(false);

    connect(model_, &DataSetModel::hintChanged, this, [this](const QString& t) {
        hint_->setText(t);
        if (note_) {
            // The grid was changed, read or emptied: what the note says may have changed too.
            note_->setText(QString::fromStdString(kind_.fileOnly->note(ctx_.store)));
            note_->setVisible(!note_->text().isEmpty());
        }
        if (t.isEmpty()) clearProblemStatus();  // the problem Check reported is mended
    });
    connect(&ctx.hub, &PageHub::transferControlsEnabled, this, &DataSetPage::transfersUsable);
    connect(&ctx.hub, &PageHub::progressChanged, this, [this](int pos, int min, int max) {
        // Pages without a progress bar ignore progress.
        if (!progress_) return;
        progress_->setRange(min, max);
        progress_->setValue(pos);
    });
    connect(&ctx.hub, &PageHub::dataSetChanged, this, [this](int set) {
        // Only a change to this page's own set or file reloads its grid.
        if (set == changeId()) model_->reload();
    });
    // An initial check, so a loaded set shows its first problem at once.
    model_->check();
}

DataSetPage::~DataSetPage() = default;

void DataSetPage::addSearchBar(QVBoxLayout* layout, QHBoxLayout* files) {
    auto* bar = new QWidget;
    bar->setObjectName("searchBar");
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    auto* text = new QLineEdit;
    text->setObjectName("searchText");
    text->setClearButtonEnabled(true);
    auto* next = new QPushButton("Find next");
    next->setObjectName("searchNext");
    row->addWidget(new QLabel("Find:"));
    row->addWidget(text, 1);
    row->addWidget(next);
    layout->addWidget(bar);
    auto find = [this, text] {
        const QModelIndex at = view_->currentIndex();
        // The search starts from the current cell, or from -1, -1 when none is selected; a hit
        // gives the row and column to select.
        const auto hit = shell::findInGrid(*grid_, text->text().toStdString(), at.isValid() ? at.row() : -1,
                                           at.isValid() ? at.column() : -1);
        if (!hit) {
            ctx_.dialogs.status("\"" + text->text().toStdString() + "\" not found");
            return;
        }
        const QModelIndex cell = model_->index(hit->first, hit->second);
        view_->setCurrentIndex(cell);
        view_->scrollTo(cell);
    };
    connect(text, &QLineEdit::returnPressed, this, find);
    connect(next, &QPushButton::clicked, this, find);

    auto* toggle = new QPushButton("Search");
    toggle->setObjectName("searchToggle");
    toggle->setCheckable(true);
    // searchBar is a member pointer into the settings; the toggle's state is written back through
    // it, so it persists.
    toggle->setChecked(ctx_.settings.*kind_.searchBar);
    bar->setVisible(toggle->isChecked());
    connect(toggle, &QPushButton::toggled, this, [this, bar, text](bool on) {
        ctx_.settings.*kind_.searchBar = on;
        bar->setVisible(on);
        if (on) text->setFocus();
    });
    files->addWidget(toggle);
}

QPushButton* DataSetPage::button(QHBoxLayout* row, const char* name, const QString& text,
                                 std::function<void()> action) {
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    // The action is moved into the connection, which owns it from then on.
    connect(b, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
    row->addWidget(b);
    return b;
}

QString DataSetPage::hintText() const { return hint_->text(); }

DataSetId DataSetPage::fileKind() const { return kind_.fileOnly ? kind_.fileOnly->kind : shell::dataSet(kind_.set).id; }

// File-only kinds use fileOnlyChangeId, and the others use their TransferSet value; dataSetChanged
// ids are compared against this.
int DataSetPage::changeId() const {
    return kind_.fileOnly ? fileOnlyChangeId(kind_.fileOnly->kind) : static_cast<int>(kind_.set);
}

const QAbstractItemModel* DataSetPage::printModel() const { return model_; }

// Transfer buttons follow the hub's flag, but editing depends only on whether a transfer is
// actually busy.
void DataSetPage::transfersUsable(bool usable) {
    transfersUsable_ = usable;
    for (QPushButton* b : transferButtons_) b->setEnabled(usable);
    const bool running = ctx_.jobs.transfers().busy();
    model_->setReadOnly(running);
    for (QPushButton* b : editButtons_) b->setEnabled(!running);
}

int DataSetPage::currentRow() const {
    const QModelIndex i = view_->currentIndex();
    return i.isValid() ? i.row() : -1;
}

// Returns true when no invalid cell is found; otherwise it selects that cell and returns false.
bool DataSetPage::check() {
    const GridHint& h = model_->check();
    if (!h.found()) return true;
    view_->setCurrentIndex(model_->index(h.row, h.col));
    view_->scrollTo(model_->index(h.row, h.col));
    return false;
}

// During fileOpen the save question has already been asked, so openFile() does not ask it again.
bool DataSetPage::askSaveBefore() {
    return askedBeforeOpen_ || saveBeforeWith(kind_.openCaption ? kind_.openCaption : "Save before open?");
}

bool DataSetPage::openFile(const QString& path) {
    // A read failure shows the reader's message when there is one. Success records the file name
    // and emits dataSetChanged, which reloads this page's model.
    if (!askSaveBefore()) return false;
    TKrData& store = ctx_.store;
    const KrReadResult r = kind_.fileOnly ? kind_.fileOnly->read(store, path.toStdString())
                                          : shell::dataSet(kind_.set).read(store, path.toStdString());
    if (!r.ok) {
        ctx_.dialogs.message("The file " + path.toStdString() + " could not be read." +
                        (r.message().empty() ? "" : "\n" + r.message()));
        return false;
    }
    store.setFileName(fileKind(), path.toStdString());
    emit ctx_.hub.dataSetChanged(changeId());
    return true;
}

bool DataSetPage::saveFile(const QString& path) {
    commit();
    const KrWriteResult w = kind_.fileOnly ? kind_.fileOnly->write(ctx_.store, path.toStdString())
                                           : shell::dataSet(kind_.set).write(ctx_.store, path.toStdString());
    // A failed write leaves the set's file name unchanged.
    if (!w.ok) {
        ctx_.dialogs.message("The file " + path.toStdString() + " could not be written.");
        return false;
    }
    ctx_.store.setFileName(fileKind(), path.toStdString());
    clearProblemStatus();
    shell::archive::VisitInfo visit;
    visit.what = "save";
    if (!kind_.fileOnly) visit.set = shell::dataSet(kind_.set).title;
    // A warning from the visit record is only reported; the save still counts as done.
    if (const auto a = shell::archive::recordVisit(ctx_.settings, ctx_.settingsState.basePaths, {path.toStdString()}, visit);
        !a.warning.empty())
        ctx_.dialogs.status(a.warning + "; the file is kept");
    return true;
}

void DataSetPage::clearProblemStatus() {
    ctx_.dialogs.clearStatus(problemStatus_);
    problemStatus_.clear();
}

void DataSetPage::onOpen() { fileOpen(); }

void DataSetPage::onSave() { fileSave(); }

bool DataSetPage::upload() {
    commit();
    // An upload is refused while the grid has a problem, and the hint text is shown in a message.
    if (!check()) {
        ctx_.dialogs.message(std::string(kGridHintTitle) + ":" + model_->hint().text);
        return false;
    }
    return ctx_.jobs.transfer([set = kind_.set, o = transferOptions()](shell::Orchestrator& orch) { return orch.upload(set, o); });
}

bool DataSetPage::download() {
    return ctx_.jobs.transfer([set = kind_.set, o = transferOptions()](shell::Orchestrator& orch) { return orch.download(set, o); });
}

bool DataSetPage::verify() {
    commit();
    const auto& k = ctx_.settings;
    const auto tmp = std::filesystem::temp_directory_path();
    // An empty setting falls back to a fixed name in the system temp directory, for the local copy
    // and for the remote copy alike.
    const std::string local = k.sKRcommVerifyTempSaveLocal.empty() ? (tmp / "kyrenlink_verify_local.txt").string()
                                                                  : k.sKRcommVerifyTempSaveLocal;
    const std::string remote = k.sKRcommVerifyTempSaveRemote.empty() ? (tmp / "kyrenlink_verify_remote.txt").string()
                                                                    : k.sKRcommVerifyTempSaveRemote;
    // The set's current file name is captured now, before the job runs.
    return ctx_.jobs.transfer([set = kind_.set, local, remote, file = ctx_.store.fileName(shell::dataSet(kind_.set).id)](
                                  shell::Orchestrator& orch) { return orch.verify(set, local, remote, file); });
}

bool DataSetPage::bulkErase() {
    commit();
    return ctx_.jobs.transfer([set = kind_.set](shell::Orchestrator& orch) { return orch.bulkErase(set); });
}

bool DataSetPage::insertRecord() {
    const int row = currentRow();
    // A new record goes before the current row, or after the last row when nothing is selected.
    return model_->change([row](KrDataGrid& g) { return g.insertRecord(row < 0 ? g.rowCount() : row); });
}

bool DataSetPage::insertSubRow() {
    const int row = currentRow();
    return model_->change([row](KrDataGrid& g) { return g.insertSubRow(row); });
}

bool DataSetPage::deleteRow() {
    const int row = currentRow();
    return model_->change([row](KrDataGrid& g) { return g.deleteRow(row); });
}

bool DataSetPage::moveRecord(int delta) {
    const int row = currentRow();
    // The record is taken before the move so the selection can follow it; for example, moving
    // record 3 by -1 selects the first row of record 2 in the same column.
    const int record = grid_->rowRef(row).record;
    const bool ok = model_->change([row, delta](KrDataGrid& g) { return g.moveRecord(row, delta); });
    if (ok) view_->setCurrentIndex(model_->index(grid_->rowOfRecord(record + delta), view_->currentIndex().column()));
    return ok;
}

bool DataSetPage::copyRows() {
    const QModelIndexList sel = view_->selectionModel()->selectedIndexes();
    // The copied range spans from the lowest to the highest row among the current row and every
    // selected cell.
    int first = currentRow(), last = first;
    for (const QModelIndex& i : sel) first = std::min(first, i.row()), last = std::max(last, i.row());
    QtClipboard clip;
    return first >= 0 && grid_->copyRows(clip, first, last);
}

int DataSetPage::pasteRows() {
    QtClipboard clip;
    const int row = currentRow();
    const int placed = model_->change([&](KrDataGrid& g) { return g.pasteRows(clip, row); });
    const char* title = kind_.fileOnly ? kind_.fileOnly->title : shell::dataSet(kind_.set).title;
    // A negative count means the clipboard held nothing this set can paste.
    if (placed < 0) ctx_.dialogs.message("The clipboard holds no " + std::string(title) + ".");
    return placed;
}

}  // namespace kr::gui

/*
 * Lists the files of a folder found from a serial number. search() gets the folders from
 * MultiBasePathsFromSerNum for the base folders, shows them in a combo box when there are two or
 * more or in a label otherwise, and calls list(). list() reads the chosen folder's regular files,
 * sorted by path, and shades the rows whose data set matches the dialog's topic and page. A click
 * goes through pick(), which sets selected_ and accepts shortly afterwards; the full-selector
 * button closes the dialog with kFullSelector.
 */
#include "gui/QuickFileDialog.h"

#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "shell/BaseFolders.h"
#include "shell/FileSets.h"

namespace kr::gui {

namespace fs = std::filesystem;

namespace {
// Listing stops once this many regular files have been collected.
constexpr std::size_t kMaxFiles = 16384;
}

// k_ is kept as a reference, so the TKyRen passed in must outlive the dialog.
QuickFileDialog::QuickFileDialog(const std::string& title, const data::TKyRen& k, std::vector<std::string> bases,
                                 const std::string& serial, int topic, int page, QWidget* parent)
    : QDialog(parent), k_(k), bases_(std::move(bases)), topic_(topic), page_(page) {
    setWindowTitle(QString::fromStdString("QuickFile - " + title));
    setObjectName("quickFile");
    resize(640, 420);
    auto* v = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel("Serial number:"));
    top->addWidget(serial_ = new QLineEdit(QString::fromStdString(serial)));
    serial_->setObjectName("quickSerial");
    v->addLayout(top);
    v->addWidget(folderBox_ = new QComboBox);
    v->addWidget(folderLabel_ = new QLabel);
    v->addWidget(grid_ = new QTableWidget(0, 4));
    grid_->setHorizontalHeaderLabels({"File name", "Type", "Date", "Size"});
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->verticalHeader()->setVisible(false);
    grid_->horizontalHeader()->setStretchLastSection(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
    QPushButton* full = buttons->addButton("Use full file selector...", QDialogButtonBox::ActionRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(full, &QPushButton::clicked, this, [this] { done(kFullSelector); });
    v->addWidget(buttons);

    // A typed serial number is looked up 1.5 s after the last key, or at once on Enter.
    debounce_ = new QTimer(this);
    debounce_->setSingleShot(true);
    debounce_->setInterval(1500);
    connect(debounce_, &QTimer::timeout, this, &QuickFileDialog::search);
    connect(serial_, &QLineEdit::textEdited, debounce_, qOverload<>(&QTimer::start));
    connect(serial_, &QLineEdit::returnPressed, this, &QuickFileDialog::search);
    connect(folderBox_, &QComboBox::currentIndexChanged, this, &QuickFileDialog::list);
    // A click in any column uses the file name in column 0 of that row.
    connect(grid_, &QTableWidget::cellClicked, this, [this](int row, int) { pick(grid_->item(row, 0)->text()); });
    // The serial number given at construction is looked up at once.
    search();
}

std::string QuickFileDialog::serial() const { return serial_->text().trimmed().toStdString(); }

fs::path QuickFileDialog::folder() const {
    if (folders_.empty()) return {};
    // With one folder the combo box is hidden, so its index is ignored; an index of -1 falls back
    // to the first folder.
    if (folders_.size() == 1) return folders_.front();
    const int i = folderBox_->currentIndex();
    return folders_[static_cast<std::size_t>(i < 0 ? 0 : i)];
}

int QuickFileDialog::rowCount() const { return grid_->rowCount(); }

void QuickFileDialog::search() {
    debounce_->stop();
    folders_ = shell::MultiBasePathsFromSerNum(bases_, serial());
    // Signals are blocked so that clearing and refilling the combo box does not call list() for
    // each change; list() runs once at the end.
    folderBox_->blockSignals(true);
    folderBox_->clear();
    for (const fs::path& p : folders_) folderBox_->addItem(QString::fromStdString(p.string()));
    folderBox_->setCurrentIndex(folders_.empty() ? -1 : 0);
    folderBox_->blockSignals(false);
    folderBox_->setVisible(folders_.size() >= 2);
    folderLabel_->setVisible(folders_.size() < 2);
    folderLabel_->setText(folders_.empty() ? "No folders available to show"
                                           : QString::fromStdString(folders_.front().string()));
    list();
}

void QuickFileDialog::list() {
    // The rows are cleared first, so with no folder, or a folder that cannot be read, the grid is
    // left empty.
    grid_->setRowCount(0);
    const fs::path dir = folder();
    if (dir.empty()) return;
    std::vector<fs::directory_entry> files;
    std::error_code ec;
    // The error_code overloads make a folder that cannot be opened, or a failed step, end the
    // listing without an exception; an entry whose type cannot be read is skipped.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end && files.size() < kMaxFiles; it.increment(ec)) {
        std::error_code e2;
        if (it->is_regular_file(e2)) files.push_back(*it);
    }
    std::sort(files.begin(), files.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
    const QColor info = palette().color(QPalette::ToolTipBase);
    for (const fs::directory_entry& f : files) {
        const shell::FoundSuffix which = shell::FindFilenameSuffix(f.path(), k_, true);
        const int row = grid_->rowCount();
        grid_->insertRow(row);
        const QFileInfo fi(QString::fromStdString(f.path().string()));
        const QStringList cells = {QString::fromStdString(f.path().filename().string()),
                                   QString::fromStdString(which.name),
                                   QLocale().toString(fi.lastModified(), QLocale::ShortFormat),
                                   QString::number(fi.size())};
        for (int c = 0; c < 4; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            // Every cell of a file whose data set belongs to this dialog's topic and page gets the
            // highlight background.
            if (which.topic == topic_ && which.page == page_) item->setBackground(info);
            grid_->setItem(row, c, item);
        }
    }
    grid_->resizeColumnsToContents();
}

bool QuickFileDialog::pick(const QString& fileName) {
    // Searches every column for an exact match and takes the first match; with no match, selected_
    // stays unchanged and false is returned.
    const auto rows = grid_->findItems(fileName, Qt::MatchExactly);
    if (rows.isEmpty()) return false;
    grid_->selectRow(rows.front()->row());
    selected_ = folder() / fileName.toStdString();
    // accept() runs 150 ms later from the event loop, after the row has been selected.
    QTimer::singleShot(150, this, [this] { accept(); });
    return true;
}

}  // namespace kr::gui

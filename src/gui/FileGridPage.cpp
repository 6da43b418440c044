/*
 * Shows a data set that lives only in a file as a read-only table, and opens or saves it through
 * the functions a FileGridSet bundles. The constructor builds the file row, the grid and the
 * status label, then fills the grid through refresh. refresh copies the set's headings and rows
 * into Model in one reset. open and save take the path from the line edit and call the set's read
 * or write. Only on success do they record the path as the store's file name for the set's kind,
 * and open then refreshes the grid.
 */
#include "gui/FileGridPage.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QAbstractTableModel>
#include <QTableView>
#include <QVBoxLayout>

#include <fmt/core.h>

#include "gui/MainWindow.h"

namespace kr::gui {

// For example, "Code\r\nName" becomes "Code\nName", so the header shows two lines.
QString gridHeading(const std::string& text) { return QString::fromStdString(text).replace("\r\n", "\n"); }

// The grid's texts as a model, so a table of 65 536 rows costs no item per cell.
class FileGridPage::Model final : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;
    // Both vectors are replaced inside one reset, so attached views drop their old indexes before
    // the new data arrives.
    void set(std::vector<std::string> heads, std::vector<std::vector<std::string>> rows) {
        beginResetModel();
        heads_ = std::move(heads);
        rows_ = std::move(rows);
        endResetModel();
    }
    // The model is flat: any valid parent has no children.
    int rowCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : static_cast<int>(rows_.size()); }
    int columnCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : static_cast<int>(heads_.size()); }
    QVariant data(const QModelIndex& i, int role) const override {
        // Only the display role is answered.
        if (role != Qt::DisplayRole || !i.isValid()) return {};
        const auto& row = rows_[static_cast<std::size_t>(i.row())];
        const auto c = static_cast<std::size_t>(i.column());
        // A row shorter than the heading count shows empty cells rather than reading past its end.
        return c < row.size() ? QString::fromStdString(row[c]) : QString();
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (role != Qt::DisplayRole) return {};
        // Row headers count from 1, so section 0 shows 1.
        if (o == Qt::Vertical) return section + 1;
        return section < static_cast<int>(heads_.size()) ? gridHeading(heads_[static_cast<std::size_t>(section)]) : QString();
    }

private:
    std::vector<std::string> heads_;
    std::vector<std::vector<std::string>> rows_;
};

FileGridPage::FileGridPage(MainWindow& w, FileGridSet set) : w_(w), set_(std::move(set)) {
    auto* l = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("File:"));
    // The field starts with the store's current file name for this set's kind.
    file_ = new QLineEdit(QString::fromStdString(w.data().fileName(set_.kind)));
    file_->setObjectName(QString("%1File").arg(set_.name));
    auto* browse = new QPushButton("Browse...");
    // Browse only fills the field. The save-mode dialog without overwrite confirmation accepts
    // existing and new names alike, and it neither opens nor saves anything.
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString f = QFileDialog::getSaveFileName(this, set_.title, file_->text(), "Text files (*.txt);;All files (*)",
                                                       nullptr, QFileDialog::DontConfirmOverwrite);
        if (!f.isEmpty()) file_->setText(f);
    });
    auto* openB = new QPushButton("Open");
    openB->setObjectName(QString("%1Open").arg(set_.name));
    connect(openB, &QPushButton::clicked, this, [this] { open(); });
    auto* saveB = new QPushButton("Save");
    saveB->setObjectName(QString("%1Save").arg(set_.name));
    connect(saveB, &QPushButton::clicked, this, [this] { save(); });
    row->addWidget(file_, 1);
    row->addWidget(browse);
    row->addWidget(openB);
    row->addWidget(saveB);
    l->addLayout(row);

    grid_ = new QTableView;
    grid_->setObjectName(QString("%1Grid").arg(set_.name));
    model_ = new Model(this);
    grid_->setModel(model_);
    // The grid is display only; changes come from reading a file.
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A fixed row height: sizing rows to their contents takes seconds over a full table.
    grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid_->verticalHeader()->setDefaultSectionSize(22);
    l->addWidget(grid_, 1);
    status_ = new QLabel;
    status_->setObjectName(QString("%1Status").arg(set_.name));
    l->addWidget(status_);
    refresh();
}

// Fresh copies of the headings and rows are taken from the set each time. This is public so the
// window can refresh the page too.
void FileGridPage::refresh() { model_->set(set_.headings(), set_.rows()); }

void FileGridPage::open() {
    const std::string path = file_->text().toStdString();
    // An empty path gives a message and reads nothing.
    if (path.empty()) {
        w_.message(fmt::format("Name the {} file to open.", set_.title));
        return;
    }
    const KrReadResult r = set_.read(path);
    // The file name and grid keep their previous state; only the status and the message change.
    if (!r.ok) {
        status_->setText("Not read");
        w_.message(fmt::format("The {} file {} was not read:\n{}", set_.title, path, r.message()));
        return;
    }
    // The path is recorded and the grid reloaded only after a successful read.
    w_.data().setFileName(set_.kind, path);
    refresh();
    status_->setText(QString::fromStdString(fmt::format("{} read: {} records", path, r.records)));
    // Warnings are reported after the grid already shows the read data.
    if (r.hasWarnings()) w_.message(fmt::format("The {} file {} was read with warnings:\n{}", set_.title, path, r.message()));
}

void FileGridPage::save() {
    const std::string path = file_->text().toStdString();
    if (path.empty()) {
        w_.message(fmt::format("Name the {} file to save.", set_.title));
        return;
    }
    const KrWriteResult r = set_.write(path);
    if (!r.ok) {
        status_->setText("Not saved");
        w_.message(fmt::format("The {} were not saved: {}", set_.title, r.error.text()));
        return;
    }
    // The path becomes the set's file name only after a successful write.
    w_.data().setFileName(set_.kind, path);
    status_->setText(QString::fromStdString(fmt::format("{} saved: {} rows", path, r.rows)));
    // For example, with 3 such characters the message says that 3 characters were saved as "?".
    if (r.unmappable > 0)
        w_.message(fmt::format("{} characters of the {} cannot be held by the file's code page and were saved as \"?\".",
                               r.unmappable, set_.title));
}

}  // namespace kr::gui

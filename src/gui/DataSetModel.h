#pragma once
// The Qt view of a data set grid: a table model that reads cells from the toolkit-free
// grid (which reads the store), writes edits through it, colours alternate records and
// marks the first invalid cell with its "Please correct" hint. A delegate offers the
// choices of choice columns; the system clipboard is adapted for the data sets' text form.
//
// A view asks for every role of every cell it paints, on every paint. The model therefore
// reads a row from the grid once, when the row is first shown, and keeps its cell texts
// (as the view's strings), ticks and editability; a repaint then only copies shared
// strings. Only rows on screen are ever read. The kept rows are dropped whenever the model
// announces a change (an edit, a reset, a reload); headings are made once per grid.
#include <QAbstractTableModel>
#include <QStyledItemDelegate>

#include <vector>

#include "data/Clipboard.h"
#include "data/DataGrid.h"

class QTableView;

namespace kr::gui {

class DataSetModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DataSetModel(KrDataGrid& grid, QObject* parent = nullptr);

    KrDataGrid& grid() { return grid_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Runs a change of the grid's rows (insert, delete, paste, refresh) as a model reset.
    template <class F>
    auto change(F&& f) {
        beginResetModel();
        auto r = f(grid_);
        endResetModel();
        check();
        return r;
    }
    // The store was replaced from outside the page.
    void reload();
    // Finds the first invalid cell again; the view marks it.
    const GridHint& check();
    const GridHint& hint() const { return hint_; }
    // Set while a transfer runs: nothing is edited then.
    void setReadOnly(bool ro) { readOnly_ = ro; }

signals:
    void hintChanged(const QString& text, int row, int col);

private:
    struct Cell {
        QString text;  // display text; for a tick column the stored text ("X" or empty)
        bool ticked = false;
        bool editable = false;
        bool problem = false;  // holds an edit kept for correction
    };
    struct Row {
        bool read = false;
        std::vector<Cell> cells;
    };
    // The row as read from the grid, read now when it is not yet kept.
    const Row& row(int r) const;
    void forgetRows();
    void forgetRows(int first, int last);
    bool marked(int r, int c) const;  // a problem, or the hint's cell

    KrDataGrid& grid_;
    GridHint hint_;
    bool readOnly_ = false;
    std::vector<GridCellKind> kinds_;
    std::vector<QString> headings_, headingTips_;
    mutable std::vector<Row> rows_;
};

// Choice columns are edited with a list of their choices.
class DataSetDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

// The system clipboard's text.
class QtClipboard final : public IClipboard {
public:
    std::optional<std::string> getText() override;
    bool setText(const std::string& text) override;
};

// A table view set up for a grid: fixed row height, headings of several lines.
void setUpGridView(QTableView& view, DataSetModel& model);
// CR LF as the view's line breaks.
QString gridText(const std::string& s);

}  // namespace kr::gui

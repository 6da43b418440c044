/*
 * Adapts a KrDataGrid to Qt's table model. row() reads a row's cells lazily, keeping each cell's
 * text, tick, editability and problem flag in rows_. Those kept rows are dropped on the model's
 * own reset, layout-change and dataChanged signals, and all of them are dropped whenever the
 * grid's row count no longer matches the cache. setData writes through the grid and then announces
 * a reset or a whole-grid change before check() re-validates. check() repaints the old and new
 * hint cells. The delegate gives choice columns a combo box, and setUpGridView sizes columns from
 * their headings.
 */
#include "gui/DataSetModel.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPalette>
#include <QTableView>

namespace kr::gui {

namespace {
// The background of a problem cell or the hint's cell, drawn with black text whatever the theme.
const QColor kProblem(255, 200, 200);

const GridColumn& column(const KrDataGrid& g, int col) { return g.columns()[static_cast<std::size_t>(col)]; }
}  // namespace

// Only CR LF pairs are replaced, so a lone CR stays; for example, "A\r\nB" becomes "A\nB". Text
// without a CR is returned unchanged.
QString gridText(const std::string& s) {
    QString t = QString::fromStdString(s);
    if (s.find('\r') != std::string::npos) t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return t;
}

// A heading as the grid shows it: one written a letter a line for a narrow column ("S M S")
// is shown on one line, since the columns here are as wide as their headings.
static QString headingText(const std::string& s) {
    const QStringList lines = gridText(s).split('\n');
    // For example, "S\nM\nS" becomes "SMS", while "Low\nLimit" keeps its two lines because its
    // lines are longer than one character.
    if (lines.size() > 1 && std::all_of(lines.begin(), lines.end(), [](const QString& l) { return l.size() == 1; }))
        return lines.join(QString());
    return lines.join('\n');
}

// Kinds, headings and tips are taken once here and never re-read from the grid.
DataSetModel::DataSetModel(KrDataGrid& grid, QObject* parent) : QAbstractTableModel(parent), grid_(grid) {
    for (const GridColumn& c : grid_.columns()) {
        kinds_.push_back(c.kind);
        headings_.push_back(headingText(c.heading));
        headingTips_.push_back(QString::fromStdString(c.group));
    }
    // Whatever the model announces as changed is read again when next shown.
    connect(this, &QAbstractItemModel::modelAboutToBeReset, this, [this] { forgetRows(); });
    connect(this, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] { forgetRows(); });
    // dataChanged drops only the rows in its range, so a single-cell change rereads just that row.
    connect(this, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& a, const QModelIndex& b) { forgetRows(a.row(), b.row()); });
}

int DataSetModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : grid_.rowCount(); }
int DataSetModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : grid_.columnCount(); }

void DataSetModel::forgetRows() { rows_.clear(); }

// The range is clamped to the cache; rows beyond it are not kept, so there is nothing to drop.
void DataSetModel::forgetRows(int first, int last) {
    for (int r = std::max(first, 0); r <= last && r < static_cast<int>(rows_.size()); ++r)
        rows_[static_cast<std::size_t>(r)] = Row{};
}

const DataSetModel::Row& DataSetModel::row(int r) const {
    // A changed row count discards every kept row, so inserts and deletes always cause a fresh
    // read.
    if (rows_.size() != static_cast<std::size_t>(grid_.rowCount()))
        rows_.assign(static_cast<std::size_t>(grid_.rowCount()), Row{});
    Row& row = rows_[static_cast<std::size_t>(r)];
    if (row.read) return row;
    row.cells.resize(kinds_.size());
    for (int c = 0; c < static_cast<int>(kinds_.size()); ++c) {
        Cell& cell = row.cells[static_cast<std::size_t>(c)];
        const std::string text = grid_.cellText(r, c);
        cell.text = gridText(text);
        cell.ticked = gridTicked(text);
        cell.editable = grid_.cellEditable(r, c);
        // A cell counts as a problem whenever the grid gives any problem text for it.
        cell.problem = !grid_.cellProblem(r, c).empty();
    }
    row.read = true;
    return row;
}

bool DataSetModel::marked(int r, int c) const {
    return row(r).cells[static_cast<std::size_t>(c)].problem || (hint_.row == r && hint_.col == c);
}

QVariant DataSetModel::data(const QModelIndex& index, int role) const {
    // Indexes past the grid's current size yield nothing instead of reading the grid.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
    const int r = index.row(), col = index.column();
    const bool check = kinds_[static_cast<std::size_t>(col)] == GridCellKind::Check;
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            // Tick columns show only a check state, never their stored text.
            if (check) return {};
            return row(r).cells[static_cast<std::size_t>(col)].text;
        case Qt::CheckStateRole: {
            if (!check) return {};
            const Cell& cell = row(r).cells[static_cast<std::size_t>(col)];
            // A tick cell that cannot be edited shows no check box at all.
            if (!cell.editable) return {};
            return cell.ticked ? Qt::Checked : Qt::Unchecked;
        }
        case Qt::BackgroundRole:
            if (marked(r, col)) return kProblem;
            // Every other record on the theme's alternate base, on which its text and ticks
            // are drawn to be read.
            if (grid_.rowRef(r).record % 2 == 1) return QGuiApplication::palette().color(QPalette::AlternateBase);
            return {};
        case Qt::ForegroundRole:  // dark text on the light problem colour, whatever the theme
            if (marked(r, col)) return QColor(Qt::black);
            return {};
        case Qt::ToolTipRole: {
            std::string why = grid_.cellProblem(r, col);
            // The grid's own problem text comes first; the hint text is used only for the hint's
            // cell when that cell has no problem text.
            if (why.empty() && hint_.row == r && hint_.col == col) why = hint_.text;
            if (why.empty()) return {};
            return QString::fromStdString(std::string(kGridHintTitle) + "\n" + why);
        }
        default: return {};
    }
}

bool DataSetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || readOnly_) return false;
    std::string text;
    // A tick is stored as "X" or as empty text; line breaks in edited text go back to CR LF, the
    // reverse of gridText().
    if (role == Qt::CheckStateRole)
        text = value.toInt() == Qt::Checked ? "X" : "";
    else if (role == Qt::EditRole)
        text = value.toString().replace("\n", "\r\n").toStdString();
    else
        return false;
    const int rowsBefore = grid_.rowCount();
    // The row count is taken before the write because setCell can add or remove rows; a changed
    // count is announced as a reset.
    if (!grid_.cellEditable(index.row(), index.column())) return false;
    grid_.setCell(index.row(), index.column(), text);
    if (grid_.rowCount() != rowsBefore) {
        beginResetModel();
        endResetModel();
    } else {
        // Otherwise the whole grid is announced as changed, which drops every kept row.
        emit dataChanged(this->index(0, 0), this->index(rowCount() - 1, columnCount() - 1));
    }
    // Every accepted edit re-validates, which moves the hint and updates the hint label.
    check();
    return true;
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex& index) const {
    // Cells that cannot be edited stay enabled and selectable; only the edit and check flags are
    // withheld.
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!index.isValid() || readOnly_ || index.row() >= rowCount() || index.column() >= columnCount()) return f;
    const auto col = static_cast<std::size_t>(index.column());
    if (!row(index.row()).cells[col].editable) return f;
    return kinds_[col] == GridCellKind::Check ? f | Qt::ItemIsUserCheckable : f | Qt::ItemIsEditable;
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Vertical) {
        if (role != Qt::DisplayRole) return {};
        const GridRowRef r = grid_.rowRef(section);
        // Only a record's first sub-row is numbered, counting from 1; for example, record 0,
        // sub-row 0 shows "1", and its later sub-rows show nothing.
        return r.sub == 0 ? QVariant(r.record + 1) : QVariant(QString());
    }
    if (section < 0 || section >= static_cast<int>(headings_.size())) return {};
    const auto c = static_cast<std::size_t>(section);
    if (role == Qt::DisplayRole) return headings_[c];
    // A heading's tool tip is its column group, and only a non-empty group gives one.
    if (role == Qt::ToolTipRole && !headingTips_[c].isEmpty()) return headingTips_[c];
    return {};
}

void DataSetModel::reload() {
    // The grid reloads between the begin and end of the reset, so the view never reads it part way
    // through.
    beginResetModel();
    grid_.reload();
    endResetModel();
    check();
}

const GridHint& DataSetModel::check() {
    // The previous hint is kept so its cell is repainted unmarked when the hint moves; touch()
    // skips a hint that found nothing or whose row is past the grid.
    const GridHint before = hint_;
    hint_ = grid_.validate();
    auto touch = [this](const GridHint& h) {
        if (h.found() && h.row < rowCount()) emit dataChanged(index(h.row, h.col), index(h.row, h.col));
    };
    touch(before);
    touch(hint_);
    // The signal carries trimmed text; an empty text means no problem remains.
    emit hintChanged(QString::fromStdString(hint_.text).trimmed(), hint_.row, hint_.col);
    return hint_;
}

QWidget* DataSetDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const {
    const auto* m = qobject_cast<const DataSetModel*>(index.model());
    // Any other model gets the default editor.
    if (!m) return QStyledItemDelegate::createEditor(parent, option, index);
    // The const_cast is needed only because grid() is non-const.
    const GridColumn& c = column(const_cast<DataSetModel*>(m)->grid(), index.column());
    if (c.kind != GridCellKind::Choice) return QStyledItemDelegate::createEditor(parent, option, index);
    auto* box = new QComboBox(parent);
    // The combo's items are the column's choices in their listed order, and setEditorData selects
    // the cell's current text among them.
    for (const std::string& s : c.choices) box->addItem(QString::fromStdString(s));
    return box;
}

void DataSetDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
        box->setCurrentText(index.data(Qt::EditRole).toString());
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void DataSetDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
        model->setData(index, box->currentText(), Qt::EditRole);
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

std::optional<std::string> QtClipboard::getText() {
    const QString t = QApplication::clipboard()->text();
    // An empty clipboard reads as no text at all.
    if (t.isEmpty()) return std::nullopt;
    return t.toStdString();
}

bool QtClipboard::setText(const std::string& text) {
    QApplication::clipboard()->setText(QString::fromStdString(text));
    return true;
}

void setUpGridView(QTableView& view, DataSetModel& model) {
    view.setModel(&model);
    view.setItemDelegate(new DataSetDelegate(&view));
    view.setSortingEnabled(false);  // the store's order is the grid's order
    view.setSelectionBehavior(QAbstractItemView::SelectItems);
    QHeaderView* v = view.verticalHeader();
    v->setSectionResizeMode(QHeaderView::Fixed);
    // The row height is the font height plus 6 pixels, fixed for every row.
    v->setDefaultSectionSize(view.fontMetrics().height() + 6);
    view.horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    view.horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    view.setWordWrap(false);
    // Ticks narrow, texts by their heading; measuring every row's contents would cost more
    // than showing a full set. Every column is at least as wide as its heading's longest
    // line, so that no heading breaks letter by letter ("S M S").
    const QFontMetrics headerFont(view.horizontalHeader()->font());
    const int tick = view.fontMetrics().height() + 10;
    for (int c = 0; c < model.columnCount(); ++c) {
        const GridColumn& col = column(model.grid(), c);
        int longest = 0;
        for (const QString& line : headingText(col.heading).split('\n'))
            longest = std::max(longest, headerFont.horizontalAdvance(line));
        const int heading = longest + 24;
        // Headings get 24 pixels of padding. Tick columns are at least font height plus 10, text
        // columns at least 110 and other columns at least 100. For example, a text heading 30
        // pixels wide gives max(110, 54) = 110.
        view.setColumnWidth(c, col.kind == GridCellKind::Check ? std::max(tick, longest + 14)
                               : col.kind == GridCellKind::Text ? std::max(110, heading)
                                                                : std::max(100, heading));
    }
}

}  // namespace kr::gui

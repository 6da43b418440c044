// Showing a full call-point set (2000 call points, two dials each) in its grid, in one run,
// against two baselines: reading the same file, and a plain QTableView over a minimal
// table model that holds the same cell texts already made (what Qt itself costs to show
// those rows). The read and each show are timed several times, the two views in turn,
// and the median is reported; a small view is shown first so that loading fonts and the
// style is in neither figure.
#include <QAbstractTableModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "data/CallPointsGrid.h"
#include "data/KrData.h"
#include "../../tests/support/FullCallPointFile.h"
#include "gui/DataSetModel.h"

namespace {

// The baseline: rows of strings made beforehand, handed out as they are.
class PlainModel final : public QAbstractTableModel {
public:
    PlainModel(std::vector<std::vector<QString>> rows, int columns) : rows_(std::move(rows)), columns_(columns) {}
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : columns_; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid()) return {};
        return rows_[static_cast<std::size_t>(index.row())][static_cast<std::size_t>(index.column())];
    }

private:
    std::vector<std::vector<QString>> rows_;
    int columns_;
};

// The grid's cell texts, made before any timing.
std::vector<std::vector<QString>> cellTexts(kr::KrDataGrid& grid) {
    std::vector<std::vector<QString>> rows(static_cast<std::size_t>(grid.rowCount()));
    for (int r = 0; r < grid.rowCount(); ++r)
        for (int c = 0; c < grid.columnCount(); ++c)
            rows[static_cast<std::size_t>(r)].push_back(kr::gui::gridText(grid.cellText(r, c)));
    return rows;
}

void show(QTableView& view) {
    view.resize(1400, 800);
    view.show();
    view.repaint();
    QApplication::processEvents();
}

qint64 showPlain(const std::vector<std::vector<QString>>& rows, int columns) {
    QElapsedTimer t;
    t.start();
    QTableView view;
    PlainModel model(rows, columns);
    view.setModel(&model);
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.verticalHeader()->setDefaultSectionSize(view.fontMetrics().height() + 6);
    view.setWordWrap(false);
    show(view);
    return t.nsecsElapsed();
}

qint64 showGrid(kr::TKrData& store) {
    QElapsedTimer t;
    t.start();
    QTableView view;
    kr::CallPointsGrid grid(store.cp);
    kr::gui::DataSetModel model(grid);
    kr::gui::setUpGridView(view, model);
    show(view);
    return t.nsecsElapsed();
}

qint64 median(std::vector<qint64> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const std::string file = dir.path().toStdString() + "/fullt.txt";
    kr::test::writeFullCallPointFile(file);

    constexpr int kRounds = 5;
    std::vector<qint64> reads;
    auto store = std::make_unique<kr::TKrData>();
    for (int i = 0; i < kRounds; ++i) {
        store = std::make_unique<kr::TKrData>();
        QElapsedTimer t;
        t.start();
        const auto read = store->cp.ReadCpFromFile(file);
        reads.push_back(t.nsecsElapsed());
        if (!read.ok || store->cp.MaxCpIndex() != 2000) {
            std::fprintf(stderr, "the file did not read\n");
            return 1;
        }
    }
    const qint64 readNs = median(reads);

    kr::CallPointsGrid shown(store->cp);
    const auto texts = cellTexts(shown);
    {
        QTableView warm;
        PlainModel few({{"warm", "up"}}, 2);
        warm.setModel(&few);
        show(warm);
    }

    std::vector<qint64> plain, grid;
    for (int i = 0; i < kRounds; ++i) {
        plain.push_back(showPlain(texts, shown.columnCount()));
        grid.push_back(showGrid(*store));
    }
    const qint64 plainNs = median(plain), gridNs = median(grid);

    std::printf("rows shown: %d\n", shown.rowCount());
    std::printf("read file: %.2f ms (median of %d)\n", readNs / 1e6, kRounds);
    std::printf("show plain Qt view: %.2f ms (median of %d)\n", plainNs / 1e6, kRounds);
    std::printf("show grid: %.2f ms (median of %d)\n", gridNs / 1e6, kRounds);
    std::printf("ratio show/plain view: %.2f (target <= 1.5)\n", double(gridNs) / double(plainNs));
    std::printf("ratio show/read: %.2f\n", double(gridNs) / double(readNs));
    return 0;
}

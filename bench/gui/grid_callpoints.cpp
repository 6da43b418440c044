// Showing a full call-point set (2000 call points, two dials each) in its grid, against
// reading the same file, in one run: the grid must not cost more than twice the read.
#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <QTemporaryDir>

#include <cstdio>

#include "data/CallPointsGrid.h"
#include "data/KrData.h"
#include "../../tests/support/FullCallPointFile.h"
#include "gui/DataSetModel.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const std::string file = dir.path().toStdString() + "/fullt.txt";
    kr::test::writeFullCallPointFile(file);

    kr::TKrData store;
    QElapsedTimer t;
    t.start();
    const auto read = store.cp.ReadCpFromFile(file);
    const qint64 readNs = t.nsecsElapsed();
    if (!read.ok || store.cp.MaxCpIndex() != 2000) {
        std::fprintf(stderr, "the file did not read\n");
        return 1;
    }

    QTableView view;
    view.resize(1400, 800);
    t.restart();
    kr::CallPointsGrid grid(store.cp);
    kr::gui::DataSetModel model(grid);
    kr::gui::setUpGridView(view, model);
    view.show();
    view.repaint();
    QApplication::processEvents();
    const qint64 showNs = t.nsecsElapsed();

    std::printf("rows shown: %d\n", model.rowCount());
    std::printf("read file: %.2f ms\n", readNs / 1e6);
    std::printf("show grid: %.2f ms\n", showNs / 1e6);
    std::printf("ratio show/read: %.2f (target <= 2)\n", double(showNs) / double(readNs));
    return 0;
}

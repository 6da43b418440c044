// The SMS Alerts and System Parameters pages: a file opened into the grid, a file that does
// not read leaves the grid as it was, and saving writes the file the store reads back.
#include <QAbstractItemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <fstream>
#include <memory>

#include "data/settings/SettingsFiles.h"
#include "gui/MainWindow.h"
#include "shell/Topics.h"

using namespace kr;

namespace {
const QString kFiles = KR_SOURCE_DIR "/tests/data/files/";

QByteArray bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
QString cell(QTableView* v, int row, int col) { return v->model()->index(row, col).data().toString(); }
bool anyCell(QTableView* v, const QString& text) {
    for (int r = 0; r < v->model()->rowCount(); ++r)
        for (int c = 0; c < v->model()->columnCount(); ++c)
            if (cell(v, r, c) == text) return true;
    return false;
}
}  // namespace

class DataGridsTest : public QObject {
    Q_OBJECT

    QTemporaryDir home_;
    std::unique_ptr<gui::MainWindow> w_;

    // Opens `file` on the page named `name`; true when the page says it was read.
    bool open(const QString& name, const QString& file) {
        w_->findChild<QLineEdit*>(name + "File")->setText(file);
        QTest::mouseClick(w_->findChild<QPushButton*>(name + "Open"), Qt::LeftButton);
        return w_->findChild<QLabel*>(name + "Status")->text().contains("read:");
    }

private slots:
    void initTestCase() {
        qputenv("XDG_CONFIG_HOME", home_.path().toUtf8());
        qputenv("HOME", home_.path().toUtf8());
        qputenv("KYRENLINK_NO_DIALOGS", "1");
        w_ = std::make_unique<gui::MainWindow>(data::loadUserSettings(data::SettingsContext::fromEnvironment()),
                                               gui::RunOptions{});
        w_->show();
    }
    void cleanupTestCase() { w_.reset(); }

    void alerts() {
        w_->showTopic(shell::TOPIC_ALERTS, 0);
        auto* grid = w_->findChild<QTableView*>("alertsGrid");
        QVERIFY(grid->model()->rowCount() >= 15);  // fifteen alerts, the sample among them
        QVERIFY(open("alerts", kFiles + "alerts/golden.txt"));
        QVERIFY(anyCell(grid, "Gate forced"));
        QVERIFY(anyCell(grid, "07700900002"));
        const int rows = grid->model()->rowCount();

        // Not an alert file: nothing changes in the grid.
        const QString bad = home_.path() + "/bad.txt";
        std::ofstream(bad.toStdString()) << "not a data set\r\n";
        QVERIFY(!open("alerts", bad));
        QCOMPARE(w_->findChild<QLabel*>("alertsStatus")->text(), QString("Not read"));
        QCOMPARE(grid->model()->rowCount(), rows);
        QVERIFY(anyCell(grid, "Gate forced"));

        // Saved and opened again: the same grid.
        const QString saved = home_.path() + "/alerts.txt";
        w_->findChild<QLineEdit*>("alertsFile")->setText(saved);
        QTest::mouseClick(w_->findChild<QPushButton*>("alertsSave"), Qt::LeftButton);
        QVERIFY(w_->findChild<QLabel*>("alertsStatus")->text().contains("saved"));
        QCOMPARE(bytes(saved), bytes(kFiles + "alerts/golden.txt"));
    }

    void systemParameters() {
        w_->showTopic(shell::TOPIC_FUNCTIONS, 1);
        auto* grid = w_->findChild<QTableView*>("sysParamsGrid");
        QCOMPARE(grid->model()->rowCount(), 0);
        QVERIFY(open("sysParams", kFiles + "sysparams/golden.txt"));
        QCOMPARE(grid->model()->headerData(1, Qt::Horizontal).toString(), QString("Parameter Name"));
        QVERIFY(anyCell(grid, "SENDTIME"));
        QVERIFY(anyCell(grid, "ENDDATE"));  // a label holding END is data
        const QString saved = home_.path() + "/sp.txt";
        w_->findChild<QLineEdit*>("sysParamsFile")->setText(saved);
        QTest::mouseClick(w_->findChild<QPushButton*>("sysParamsSave"), Qt::LeftButton);
        QCOMPARE(bytes(saved), bytes(kFiles + "sysparams/golden.txt"));
    }
};

QTEST_MAIN(DataGridsTest)
#include "datagrids_qtest.moc"

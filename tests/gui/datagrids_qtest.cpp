// The SMS Alerts and System Parameters pages: a file opened into the editable grid, a file
// that does not read leaves the grid as it was, an edit the set cannot hold shows its hint,
// the save-before question guards unsaved edits, and what is saved reopens unchanged.
#include <QAbstractItemModel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <fstream>
#include <memory>

#include "QtTestMain.h"
#include "PageTestSupport.h"
#include "data/AlertsGrid.h"
#include "data/SystemParamsGrid.h"
#include "data/settings/SettingsFiles.h"
#include "gui/DataSetModel.h"
#include "gui/DataSetPage.h"
#include "gui/FilePage.h"
#include "gui/MainWindow.h"
#include "shell/Topics.h"

using namespace kr;
using AG = AlertsGrid;
using SG = SystemParamsGrid;

namespace {
const QString kFiles = KR_SOURCE_DIR "/tests/data/files/";

QByteArray bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
QStringList cells(gui::DataSetPage& p) {
    QStringList out;
    for (int r = 0; r < p.model().rowCount(); ++r)
        for (int c = 0; c < p.model().columnCount(); ++c) out << p.model().index(r, c).data().toString();
    return out;
}
}  // namespace

class DataGridsTest : public QObject {
    Q_OBJECT

    QTemporaryDir home_;
    std::unique_ptr<gui::MainWindow> w_;

    gui::DataSetPage* page(const char* name) { return w_->findChild<gui::DataSetPage*>(QString("dataset_") + name); }

private slots:
    void initTestCase() {
        test::useTestHome(home_.path());
        w_ = std::make_unique<gui::MainWindow>(data::loadUserSettings(data::SettingsContext::fromEnvironment()),
                                               gui::RunOptions{});
        w_->show();
    }
    void cleanupTestCase() { w_.reset(); }

    void alerts() {
        w_->showTopic(shell::TOPIC_ALERTS, 0);
        gui::DataSetPage* p = page("alerts");
        QVERIFY(p);
        QVERIFY(!p->findChild<QPushButton*>("upload"));  // alerts live in files only
        QCOMPARE(p->model().rowCount(), 17);            // fifteen alerts, the sample's three numbers
        QVERIFY(p->openFile(kFiles + "alerts/golden.txt"));
        QVERIFY(cells(*p).contains("Gate forced"));
        QVERIFY(cells(*p).contains("07700900002"));
        const QStringList opened = cells(*p);

        // Not an alert file: nothing changes in the grid.
        const QString bad = home_.path() + "/bad.txt";
        std::ofstream(bad.toStdString()) << "not a data set\r\n";
        QVERIFY(!p->openFile(bad));
        QCOMPARE(cells(*p), opened);

        // Saved unchanged: the file as it was.
        const QString same = home_.path() + "/same.txt";
        QVERIFY(p->saveFile(same));
        QCOMPARE(bytes(same), bytes(kFiles + "alerts/golden.txt"));

        // An edit the alert cannot hold stays with its hint; a good one replaces it.
        auto& m = p->model();
        const int row = p->grid().rowOfRecord(1);  // alert 2, the aux input alert
        // Check says what it found, and that it found nothing once the edit is mended.
        auto* check = p->findChild<QPushButton*>("check");
        QVERIFY(check);
        QVERIFY(m.setData(m.index(row, AG::QUOTA), "5000", Qt::EditRole));
        QCOMPARE(p->hintText(), QString("The quota is 0 to 2000"));
        QCOMPARE(m.index(row, AG::QUOTA).data().toString(), QString("5000"));
        check->click();
        QCOMPARE(w_->stripText("status"), QString("The quota is 0 to 2000"));
        QVERIFY(m.setData(m.index(row, AG::QUOTA), "25", Qt::EditRole));
        QVERIFY(p->hintText().isEmpty());
        check->click();
        QCOMPARE(w_->stripText("status"), QString("No problems found"));
        QVERIFY(m.setData(m.index(row, AG::MESSAGE), "Aux gate held", Qt::EditRole));
        const QStringList edited = cells(*p);

        // Unsaved edits: Cancel keeps them, the page does not open the file.
        test::answerNextBox(QMessageBox::Cancel);
        QVERIFY(!p->openFile(kFiles + "alerts/golden.txt"));
        QCOMPARE(cells(*p), edited);

        // Saved, then opened again: nothing lost.
        const QString saved = home_.path() + "/alerts.txt";
        QVERIFY(p->saveFile(saved));
        QVERIFY(!w_->data().al.IsAlModified());
        QVERIFY(p->openFile(saved));  // nothing unsaved: no question
        QCOMPARE(cells(*p), edited);
        QCOMPARE(QString::fromStdString(w_->data().fileName(DataSetId::Alerts)), saved);

        // The File menu's Save writes the page's file.
        auto* file = dynamic_cast<gui::FilePage*>(p);
        QVERIFY(file && file->canSave() && !file->canNew());
        QCOMPARE(file->currentFile(), saved);
        QVERIFY(m.setData(m.index(row, AG::DELAY), "90", Qt::EditRole));
        QVERIFY(file->fileModified());
        QVERIFY(file->fileSave());
        QVERIFY(!file->fileModified());
        const QStringList resaved = cells(*p);
        QVERIFY(p->openFile(saved));
        QCOMPARE(cells(*p), resaved);
    }

    void systemParameters() {
        w_->showTopic(shell::TOPIC_FUNCTIONS, 1);
        gui::DataSetPage* p = page("sysparams");
        QVERIFY(p);
        QCOMPARE(p->model().rowCount(), 0);
        QVERIFY(p->openFile(kFiles + "sysparams/golden.txt"));
        QCOMPARE(p->model().headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QString("Parameter Name"));
        QVERIFY(cells(*p).contains("SENDTIME"));
        QVERIFY(cells(*p).contains("ENDDATE"));  // a label holding END is data
        const QString same = home_.path() + "/sp-same.txt";
        QVERIFY(p->saveFile(same));
        QCOMPARE(bytes(same), bytes(kFiles + "sysparams/golden.txt"));

        // An inserted row is marked and asks for its name.
        p->view().setCurrentIndex(p->model().index(1, SG::NAME));
        QVERIFY(p->insertRecord());
        auto& m = p->model();
        QCOMPARE(m.index(1, SG::INS).data().toString(), QString("*"));
        QCOMPARE(p->hintText(), QString::fromStdString(std::string(SG::kNameHint)).trimmed());
        QVERIFY(m.setData(m.index(1, SG::NAME), "END", Qt::EditRole));
        QCOMPARE(p->hintText(), QString::fromStdString(std::string(SG::kEndHint)).trimmed());
        QVERIFY(m.setData(m.index(1, SG::NAME), "DOORTIME", Qt::EditRole));
        QVERIFY(m.setData(m.index(1, SG::VALUE0 + 2), "12", Qt::EditRole));
        QVERIFY(p->hintText().isEmpty());
        const QStringList edited = cells(*p);

        // Unsaved: answering No opens the file and drops the edits.
        const QString saved = home_.path() + "/sp.txt";
        QVERIFY(p->saveFile(saved));
        QVERIFY(m.setData(m.index(0, SG::VALUE0), "changed", Qt::EditRole));
        test::answerNextBox(QMessageBox::No);
        QVERIFY(p->openFile(saved));
        QCOMPARE(cells(*p), edited);

        // The File menu's New empties the parameters (nothing unsaved: no question).
        auto* file = dynamic_cast<gui::FilePage*>(p);
        QVERIFY(file && file->canNew());
        QVERIFY(!file->fileModified());
        QVERIFY(file->fileNew());
        QCOMPARE(p->model().rowCount(), 0);
    }
};

KR_QTEST_MAIN(DataGridsTest)
#include "datagrids_qtest.moc"

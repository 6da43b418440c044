// The data set pages: a full call-point file opened from the command line onto its page,
// an invalid edit marked with its hint and kept across pages, rows pasted from a file's
// text, and an upload then a download against kyren-sim that leaves the grid as it was.
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <fstream>
#include <memory>
#include <sstream>

#include "QtTestMain.h"
#include "../support/FullCallPointFile.h"
#include "data/CallPointsGrid.h"
#include "PageTestSupport.h"
#include "data/settings/SettingsFiles.h"
#include "gui/DataSetModel.h"
#include "gui/DataSetPage.h"
#include "gui/MainWindow.h"
#include "shell/Topics.h"

using namespace kr;
using CP = CallPointsGrid;

class DataPagesTest : public QObject {
    Q_OBJECT

    QTemporaryDir home_;
    std::unique_ptr<test::SimProcess> sim_;
    QString pty_;

    std::unique_ptr<gui::MainWindow> window(gui::RunOptions run = {}) {
        auto w = std::make_unique<gui::MainWindow>(
            data::loadUserSettings(data::SettingsContext::fromEnvironment()), std::move(run));
        w->show();
        return w;
    }
    static gui::DataSetPage* page(gui::MainWindow& w, const char* cliName) {
        return w.findChild<gui::DataSetPage*>(QString("dataset_") + cliName);
    }
    static QStringList cells(gui::DataSetPage& p) {
        QStringList out;
        for (int r = 0; r < p.grid().rowCount(); ++r)
            for (int c = 0; c < p.grid().columnCount(); ++c) out << QString::fromStdString(p.grid().cellText(r, c));
        return out;
    }
    static std::string fileText(const char* path) {
        std::ifstream f(path, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

private slots:
    void initTestCase() {
        QVERIFY(home_.isValid());
        test::useTestHome(home_.path());
        const QString dir = home_.path() + "/Brevanta";
        QDir().mkpath(dir);
        std::ofstream(dir.toStdString() + "/kyRENlink.ini") << "[Topic]\nCurrentTopic=1\nUploadAllOption=1\nDownloadOption=1\n";
        sim_ = test::startSim();
        pty_ = test::ptyOf(*sim_);
    }
    void cleanupTestCase() {
        sim_.reset();
    }

    void fullSetEditHintAndPaste() {
        const std::string file = home_.path().toStdString() + "/fullt.txt";
        test::writeFullCallPointFile(file);
        gui::RunOptions run;
        run.file = file;
        auto w = window(run);
        gui::DataSetPage* cp = page(*w, "callpoints");
        QVERIFY(cp);
        // The file opens onto its page with every call point and its second dial.
        QTRY_COMPARE(cp->grid().rowCount(), 4000);
        QCOMPARE(w->currentTopic(), int(shell::TOPIC_PHONE));
        QCOMPARE(cp->model().rowCount(), 4000);
        QCOMPARE(cp->grid().cellText(3999, CP::PHONE), std::string("01614962999"));
        QCOMPARE(cp->view().verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
        QVERIFY(cp->hintText().isEmpty());

        // An invalid ring time stays in its cell with the reason, also after another page.
        auto& m = cp->model();
        QVERIFY(m.setData(m.index(1, CP::RING), "500", Qt::EditRole));
        QCOMPARE(cp->hintText(), QString("Ring time is 10 to 240 seconds"));
        QVERIFY(m.data(m.index(1, CP::RING), Qt::ToolTipRole).toString().startsWith("Please correct"));
        w->showTopic(shell::TOPIC_CONNECT, 0);
        w->showTopic(shell::TOPIC_PHONE, 0);
        QCOMPARE(m.data(m.index(1, CP::RING), Qt::DisplayRole).toString(), QString("500"));
        QCOMPARE(w->data().cp.records()[0].nRing[1], 45);
        // An empty number outside a group's header points at its cell.
        QVERIFY(m.setData(m.index(1, CP::RING), "60", Qt::EditRole));
        QVERIFY(m.setData(m.index(2, CP::GROUP), "0", Qt::EditRole));
        QVERIFY(m.setData(m.index(2, CP::CALLPOINT), "", Qt::EditRole));
        QCOMPARE(cp->hintText(), QString::fromStdString(std::string(CP::kNumberHint)).trimmed());
        QCOMPARE(cp->model().hint().row, 2);

        // Rows copied from a file's text are pasted at the end (an insert never fills the
        // store's last slots, so some records go first).
        for (int i = 0; i < 10; ++i) QVERIFY(cp->model().change([](KrDataGrid& g) { return g.deleteRow(0); }));
        QApplication::clipboard()->setText(QString::fromStdString(fileText(KR_SOURCE_DIR "/share/kyren-sim/callpoints.txt")));
        cp->view().setCurrentIndex({});
        const int placed = cp->pasteRows();
        QVERIFY2(placed >= 1, qPrintable(QString::number(placed)));
        QCOMPARE(int(w->data().cp.MaxCpIndex()), 1990 + placed);
        QCOMPARE(cp->grid().cellText(cp->grid().rowOfRecord(1990), CP::NAME), std::string("Ground floor"));
        w->close();
    }

    void uploadThenDownloadLeavesTheGrid() {
        gui::RunOptions run;
        run.port = pty_.toStdString();
        run.passcode = "1234";
        run.file = KR_SOURCE_DIR "/share/kyren-sim/callpoints.txt";
        auto w = window(run);
        gui::DataSetPage* cp = page(*w, "callpoints");
        QTRY_VERIFY(cp->grid().rowCount() > 0);
        const QStringList before = cells(*cp);
        auto* upload = cp->findChild<QPushButton*>("upload");
        QVERIFY(!upload->isEnabled());
        w->connectAndLogin();
        QTRY_VERIFY_WITH_TIMEOUT(upload->isEnabled(), 30000);

        QVERIFY(cp->upload());
        QVERIFY(!upload->isEnabled());  // nothing else starts while it runs
        QTRY_VERIFY_WITH_TIMEOUT(!w->orchestrator().busy(), 60000);
        QVERIFY2(w->orchestrator().succeeded(), w->orchestrator().lastError().c_str());

        // Edited after the upload: the download brings back what the controller holds.
        auto& m = cp->model();
        QVERIFY(m.setData(m.index(0, CP::NAME), "Changed", Qt::EditRole));
        QTRY_VERIFY_WITH_TIMEOUT(upload->isEnabled(), 30000);
        QVERIFY(cp->download());
        QVERIFY(!upload->isEnabled());  // a download holds the transfer buttons as an upload does
        QTRY_VERIFY_WITH_TIMEOUT(!w->orchestrator().busy(), 60000);
        QVERIFY2(w->orchestrator().succeeded(), w->orchestrator().lastError().c_str());
        QTRY_COMPARE(cells(*cp), before);

        // The master buttons run the same through the chains of all sets.
        QPushButton *all = nullptr, *fetchAll = nullptr;
        for (QPushButton* b : w->findChildren<QPushButton*>()) {
            if (b->text() == "Upload\nall") all = b;
            if (b->text() == "Download\nall") fetchAll = b;
        }
        QVERIFY(all && fetchAll);
        QTRY_VERIFY_WITH_TIMEOUT(all->isEnabled(), 30000);
        QTest::mouseClick(all, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!w->orchestrator().busy(), 60000);
        QVERIFY2(w->orchestrator().succeeded(), w->orchestrator().lastError().c_str());
        QVERIFY(m.setData(m.index(0, CP::NAME), "Changed again", Qt::EditRole));
        QTRY_VERIFY_WITH_TIMEOUT(fetchAll->isEnabled(), 30000);
        QTest::mouseClick(fetchAll, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!w->orchestrator().busy(), 60000);
        QVERIFY2(w->orchestrator().succeeded(), w->orchestrator().lastError().c_str());
        QTRY_COMPARE(cells(*cp), before);
        w->logoutAndDisconnect();
        QTRY_VERIFY_WITH_TIMEOUT(w->lampMode() == 0 || w->close(), 25000);
    }
};

KR_QTEST_MAIN(DataPagesTest)
#include "datapages_qtest.moc"

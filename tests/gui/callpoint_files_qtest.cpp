// The call point page's own parts: a file with display tag columns saved back byte for byte
// (display tags off in the settings), the site name field written into the title, and a
// verify against kyren-sim that shows the difference it found.
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <fstream>
#include <sstream>
#include <string>

#include "QtTestMain.h"
#include "PageTestSupport.h"
#include "data/CallPointsGrid.h"
#include "data/settings/SettingsFiles.h"
#include "gui/DataSetModel.h"
#include "gui/DataSetPage.h"
#include "gui/MainWindow.h"

using namespace kr;

namespace {

std::string bytesOf(const QString& path) {
    std::ifstream f(path.toStdString(), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

gui::DataSetPage* callPointsPage(gui::MainWindow& w) { return w.findChild<gui::DataSetPage*>("dataset_callpoints"); }

}  // namespace

class CallPointFilesTest : public QObject {
    Q_OBJECT

    QTemporaryDir home_;

private slots:
    void initTestCase() {
        QVERIFY(home_.isValid());
        test::useTestHome(home_.path(), "[Topic]\nCurrentTopic=2\n");
    }

    void tagColumnsAndSiteNameSurviveASave() {
        const QString golden = KR_SOURCE_DIR "/tests/data/files/callpoints/golden_tags.txt";
        const QString file = home_.path() + "/Main Streett.txt";
        QVERIFY(QFile::copy(golden, file));
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
        gui::MainWindow w(data::loadUserSettings(data::SettingsContext::fromEnvironment()), {});
        w.show();
        QVERIFY(!w.data().DtagIPEenable);  // display tags are off in the settings
        gui::DataSetPage* cp = callPointsPage(w);
        auto* tag = cp->findChild<QPushButton*>("displayTag");
        auto* site = cp->findChild<QLineEdit*>("siteName");
        QVERIFY(tag && site);
        QVERIFY(tag->isHidden());
        QVERIFY(cp->openFile(file));
        QCOMPARE(site->text(), QString("Main Street"));
        QVERIFY(!tag->isHidden());  // the file's tags can be edited
        QVERIFY(cp->fileSave());
        QCOMPARE(bytesOf(file), bytesOf(golden));

        // The site name typed on the page is what the next save writes.
        site->selectAll();
        QTest::keyClicks(site, "High Street");
        QVERIFY(cp->fileSave());
        const std::string saved = bytesOf(file);
        QCOMPARE(saved.substr(0, saved.find('\r')), std::string("KY-REN\tSER:102345\tERASE\tHigh Street"));
        w.close();
    }

    void verifyShowsTheDifference() {
        test::SimWindow sim;
        QVERIFY(sim.start({"--call-points", KR_SOURCE_DIR "/share/kyren-sim/callpoints.txt"}, "[Topic]\nCurrentTopic=2\n"));
        gui::MainWindow* w = sim.loggedIn();
        w->settingsRecord().sKRcommCompareToolPathFile = (sim.home() + "/no compare program").toStdString();
        gui::DataSetPage* cp = callPointsPage(*w);
        QVERIFY(cp->openFile(KR_SOURCE_DIR "/share/kyren-sim/callpoints.txt"));
        const int row = cp->grid().rowOfRecord(1);
        QVERIFY(cp->model().setData(cp->model().index(row, CallPointsGrid::NAME), "Flat 1 Changed", Qt::EditRole));
        auto* verify = cp->findChild<QPushButton*>("verify");
        QTRY_VERIFY_WITH_TIMEOUT(verify->isEnabled(), 30000);
        QVERIFY(cp->verify());
        QTRY_VERIFY_WITH_TIMEOUT(!w->orchestrator().busy(), 60000);
        QVERIFY2(w->orchestrator().succeeded(), w->orchestrator().lastError().c_str());
        QDialog* shown = nullptr;
        QTRY_VERIFY((shown = w->findChild<QDialog*>("verifyResult")) != nullptr);
        const QString report = shown->findChild<QPlainTextEdit*>("verifyReport")->toPlainText();
        QVERIFY2(report.startsWith("1 difference between "), qPrintable(report));
        QVERIFY2(report.contains("1/101\tNAME\tfile: Flat 1 Changed\tcontroller: Flat 1"), qPrintable(report));
        // The outcome is kept in the connection log (the status strip shows it until the
        // engine's own "Connected" on its way back to the menu).
        auto* log = w->findChild<QPlainTextEdit*>("connectionLog");
        QTRY_VERIFY2(log->toPlainText().contains("Verify: 1 difference in the "), qPrintable(log->toPlainText().right(300)));
        shown->close();
    }
};

KR_QTEST_MAIN(CallPointFilesTest)
#include "callpoint_files_qtest.moc"

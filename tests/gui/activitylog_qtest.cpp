// The Activity Logs page against kyren-sim: a summary log downloaded through the
// orchestrator is shown with its title line and section, and saved with CR LF; with
// auto-save on it is saved at once into the log folder (made when missing), and a folder
// that cannot be made is reported with the log kept unsaved; with auto-disconnect on the
// controller is logged out after the download.
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "QtTestMain.h"
#include "PageTestSupport.h"
#include "shell/Topics.h"

using namespace kr;

// Each slot builds its own SimWindow, so every test gets a fresh kyren-sim, a fresh settings home
// and a fresh window, all torn down when the slot returns.
class ActivityLogPageTest : public QObject {
    Q_OBJECT

private slots:
    void downloadShowAndSave() {
        test::SimWindow sim;
        QVERIFY(sim.start({"--log-entries", "30"}));
        gui::MainWindow* w = sim.loggedIn();
        // The Activity Logs page is reached through this topic call before any of its widgets are
        // looked up by object name.
        w->showTopic(shell::TOPIC_PERIODS, 2);
        auto* summary = w->findChild<QPushButton*>("logSummary");
        auto* save = w->findChild<QPushButton*>("logSave");
        auto* status = w->findChild<QLabel*>("logStatus");
        QVERIFY(!save->isEnabled());  // nothing held yet
        // The summary button is not usable right after connectAndLogin returns, so the test polls
        // it for up to 30 s instead of clicking at once.
        QTRY_VERIFY_WITH_TIMEOUT(summary->isEnabled(), 30000);

        QTest::mouseClick(summary, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith("Downloaded"), 60000);
        const QStringList shown = w->findChild<QPlainTextEdit*>("logView")->toPlainText().split('\n');
        // At least four lines are needed because the first, the second and the last are read
        // below; on failure the status text shows why.
        QVERIFY2(shown.size() > 3, qPrintable(status->text()));
        QVERIFY2(shown[0].contains("SER:"), qPrintable(shown[0]));
        QVERIFY(shown[1].contains("--- Start of log ---"));
        QVERIFY(shown.last().contains("--- End of log ---"));

        const QString file = sim.home() + "/log.txt";
        w->findChild<QLineEdit*>("logFile")->setText(file);
        QVERIFY(save->isEnabled());
        QTest::mouseClick(save, Qt::LeftButton);
        QVERIFY2(status->text().contains("saved"), qPrintable(status->text()));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // Every shown line, the last included, must end in CR LF in the saved file, so the count
        // of CR LF pairs equals the count of shown lines.
        QCOMPARE(bytes.count("\r\n"), shown.size());
        QVERIFY(bytes.startsWith(shown[0].toLatin1() + "\r\n"));
    }

    void autoSave_data() {
        QTest::addColumn<QString>("folder");  // under the settings home
        QTest::addColumn<bool>("saved");
        QTest::addColumn<bool>("disconnect");
        // The folder is relative to the settings home; the two flags are the expected outcomes for
        // this row.
        QTest::newRow("a folder still to be made") << "logs/site" << true << true;
        // The file written as "plain" makes "plain/logs" impossible to create, so nothing is saved
        // and auto-disconnect stays off.
        QTest::newRow("a folder under a plain file") << "plain/logs" << false << false;
    }
    void autoSave() {
        QFETCH(QString, folder);
        QFETCH(bool, saved);
        QFETCH(bool, disconnect);
        test::SimWindow sim;
        const QString dir = sim.home() + "/" + folder;
        // Auto-save covers indices 1 to 12, matching the simulator's 12 entries, and the folder is
        // given as an absolute path.
        QVERIFY(sim.start({"--log-entries", "12"}, "[Topic]\nCurrentTopic=1\n[Time]\nLogAutoSave=1\nLogStartIndex=1\n"
                                                   "LogEndIndex=12\nLogAutoDisconnect=" +
                                                       std::string(disconnect ? "1" : "0") +
                                                       "\nLogAutoSaveFolder=" + dir.toStdString() + "\n"));
        // Written after start() sets up the home but before the window exists, so auto-save meets
        // a plain file where its folder should go.
        std::ofstream((sim.home() + "/plain").toStdString()) << "a file, not a folder\n";
        gui::MainWindow* w = sim.loggedIn();
        w->showTopic(shell::TOPIC_PERIODS, 2);
        auto* summary = w->findChild<QPushButton*>("logSummary");
        auto* status = w->findChild<QLabel*>("logStatus");
        QTRY_VERIFY_WITH_TIMEOUT(summary->isEnabled(), 30000);
        QTest::mouseClick(summary, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith("Downloaded"), 60000);

        const QStringList files = QDir(dir).entryList(QDir::Files);
        if (saved) {
            QVERIFY2(status->text().contains("saved to"), qPrintable(status->text()));
            QCOMPARE(files.size(), 1);
            // The saved name ends with the range from the settings, 1 and 12.
            QVERIFY2(files[0].endsWith("_1-12log.txt"), qPrintable(files[0]));
            QCOMPARE(w->findChild<QLineEdit*>("logFile")->text(), dir + "/" + files[0]);
            QVERIFY(!w->data().log.bLogNotSaved());
        } else {
            QCOMPARE(status->text(), QString("Downloaded, not saved"));
            QVERIFY(w->data().log.bLogNotSaved());
            // A failed save still keeps the downloaded entries.
            QVERIFY(w->data().log.MaxLogIndex() > 2);  // the log is still held
        }
        // The logout may come after the status text changes, so it is polled for up to 30 s.
        if (disconnect)
            QTRY_VERIFY_WITH_TIMEOUT(!w->session().loggedIn(), 30000);
        else
            QVERIFY(w->session().loggedIn());
    }
};

// Registers this class under its file name in t_gui.
KR_QTEST_MAIN(ActivityLogPageTest)
#include "activitylog_qtest.moc"

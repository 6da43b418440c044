// The Activity Logs page against kyren-sim: a summary log downloaded through the
// orchestrator is shown with its title line and section, and saved with CR LF.
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "PageTestSupport.h"
#include "shell/Topics.h"

using namespace kr;

class ActivityLogPageTest : public QObject {
    Q_OBJECT

private slots:
    void downloadShowAndSave() {
        test::SimWindow sim;
        QVERIFY(sim.start({"--log-entries", "30"}));
        gui::MainWindow* w = sim.loggedIn();
        w->showTopic(shell::TOPIC_PERIODS, 2);
        auto* summary = w->findChild<QPushButton*>("logSummary");
        auto* save = w->findChild<QPushButton*>("logSave");
        auto* status = w->findChild<QLabel*>("logStatus");
        QVERIFY(!save->isEnabled());  // nothing held yet
        QTRY_VERIFY_WITH_TIMEOUT(summary->isEnabled(), 30000);

        QTest::mouseClick(summary, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith("Downloaded"), 60000);
        const QStringList shown = w->findChild<QPlainTextEdit*>("logView")->toPlainText().split('\n');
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
        QCOMPARE(bytes.count("\r\n"), shown.size());
        QVERIFY(bytes.startsWith(shown[0].toLatin1() + "\r\n"));
    }
};

QTEST_MAIN(ActivityLogPageTest)
#include "activitylog_qtest.moc"

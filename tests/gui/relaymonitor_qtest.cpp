// The relay monitoring page against kyren-sim's relay modules: shown on a logged-in
// controller it discovers every relay and polls their states; latching a relay (confirmed)
// is seen in the next poll. Not connected, it says so.
#include <QLabel>
#include <QTableWidget>

#include "QtTestMain.h"
#include "PageTestSupport.h"
#include "shell/Topics.h"

using namespace kr;

class RelayMonitorPageTest : public QObject {
    Q_OBJECT

private slots:
    void discoverPollAndOperate() {
        test::SimWindow sim;
        QVERIFY(sim.start({}));
        gui::MainWindow* w = sim.loggedIn();
        w->showTopic(shell::TOPIC_TONES, 1);
        auto* message = w->findChild<QLabel*>("relayMessage");
        auto* table = w->findChild<QTableWidget*>("relayTable");
        QTRY_COMPARE(message->text(), QString("Not connected to a Device"));

        // Discovery: panel 0 (a dual opto relay, sides A and B, and a latching relay), panel 2.
        QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 4, 60000);
        QVERIFY(message->text().isEmpty());
        int latching = -1;
        for (int r = 0; r < table->rowCount(); ++r)
            if (table->item(r, 0)->text() == "Panel:0 Slot:2 (Latching relay)") latching = r;
        QVERIFY(latching >= 0);
        QTRY_VERIFY_WITH_TIMEOUT(table->item(latching, 5) && table->item(latching, 5)->text().endsWith("(0)"), 30000);

        table->selectRow(latching);
        auto* latch = w->findChild<QPushButton*>("relayLatch");
        QTRY_VERIFY(latch->isEnabled());
        test::answerNextBox(QMessageBox::Yes);
        QTest::mouseClick(latch, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(w->findChild<QLabel*>("relayStatus")->text(), QString("Latch done"), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(table->item(latching, 5)->text().endsWith("(1)"), 30000);
    }
};

KR_QTEST_MAIN(RelayMonitorPageTest)
#include "relaymonitor_qtest.moc"

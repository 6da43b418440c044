// The "Inputs Grid View" page against kyren-sim's gate interrogator: started, it fills the
// inputs and relays as the controller streams them, an input's state follows the stream, and
// the observe box and a relay button reach the controller (seen in its next readings).
#include <QLabel>
#include <QTableWidget>

#include "PageTestSupport.h"
#include "QtTestMain.h"
#include "shell/Topics.h"

using namespace kr;

class GateInterrogatorPageTest : public QObject {
    Q_OBJECT

private slots:
    void monitorEditAndOperate() {
        test::SimWindow sim;
        QVERIFY(sim.start({"--firmware", "3.121", "--gi-period-ms", "300"},
                          "[Topic]\nCurrentTopic=1\nInputs=1\n"));
        gui::MainWindow* w = sim.loggedIn();
        w->showTopic(shell::TOPIC_INPUTS, 0);
        auto* inputs = w->findChild<QTableWidget*>("giInputs");
        auto* relays = w->findChild<QTableWidget*>("giRelays");
        auto* start = w->findChild<QPushButton*>("giStart");
        QVERIFY(inputs && relays && start);
        QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), 30000);
        QTest::qWait(3000);  // the login's queries are done
        QTest::mouseClick(start, Qt::LeftButton);

        QTRY_COMPARE_WITH_TIMEOUT(inputs->rowCount(), 3, 30000);
        QCOMPARE(inputs->item(0, 0)->text(), QString("11"));
        QCOMPARE(inputs->item(0, 3)->text(), QString("Gate 1"));
        QTRY_COMPARE_WITH_TIMEOUT(relays->rowCount(), 4, 30000);
        // Input 11 changes with every reading.
        const QString first = inputs->item(0, 5)->text();
        QTRY_VERIFY_WITH_TIMEOUT(inputs->item(0, 5)->text() != first, 10000);

        // Ignoring input 12 reaches the controller, whose readings then say so.
        inputs->item(1, 1)->setCheckState(Qt::Unchecked);
        QTest::qWait(1500);
        QTRY_COMPARE_WITH_TIMEOUT(inputs->item(1, 1)->checkState(), Qt::Unchecked, 10000);
        QTest::qWait(1500);
        QCOMPARE(inputs->item(1, 1)->checkState(), Qt::Unchecked);

        auto* latch = w->findChild<QPushButton*>("giRelay1_latch");
        QVERIFY(latch);
        QTest::mouseClick(latch, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(relays->item(0, 0)->text().startsWith("1 on"), 30000);

        QTest::mouseClick(w->findChild<QPushButton*>("giStop"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), 30000);
    }
};

KR_QTEST_MAIN(GateInterrogatorPageTest)
#include "gateinterrogator_qtest.moc"

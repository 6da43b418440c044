// The "GSM Net Scan" page against kyren-sim: a scan on the GSM module of the controller
// logged in over J1 draws one bar per cell heard (the noise lines among them draw none),
// and a click on a bar fills the details grid with that cell.
#include <QLabel>
#include <QTableWidget>

#include "QtTestMain.h"
#include "PageTestSupport.h"
#include "shell/Topics.h"

using namespace kr;

class NetScanPageTest : public QObject {
    Q_OBJECT

private slots:
    void scanDrawsBarsAndDetails() {
        test::SimWindow sim;
        QVERIFY(sim.start({"--gsm-netscan-cells", "3", "--gsm-netscan-garbage"}));
        gui::MainWindow* w = sim.loggedIn();
        w->showTopic(shell::TOPIC_CONNECT, shell::kConnectNetScanPage);
        auto* start = w->findChild<QPushButton*>("netScanJ1");
        auto* chart = w->findChild<QWidget*>("netScanChart");
        auto* grid = w->findChild<QTableWidget*>("netScanDetails");
        auto* status = w->findChild<QLabel*>("netScanStatus");
        QVERIFY(start && chart && grid && status);
        QCOMPARE(grid->rowCount(), 8);
        QCOMPARE(grid->item(3, 0)->text(), QString("Receive level"));
        QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), 30000);

        QTest::mouseClick(start, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(chart->property("bars").toInt(), 3, 120000);
        QCOMPARE(chart->property("title").toString(), QString("GSM network scan results for J1 connected Device"));
        QVERIFY(w->findChild<QLabel*>("netScanHint")->isVisibleTo(w));
        QVERIFY(grid->item(0, 1)->text().isEmpty());

        // A click on the second bar shows its cell.
        chart->resize(600, 300);
        const QRect plot = chart->rect();
        QPoint onBar;
        for (int x = plot.left(); x < plot.right() && onBar.isNull(); x += 2) {
            const QPoint p(x, plot.bottom() - 40);
            QTest::mouseClick(chart, Qt::LeftButton, {}, p);
            if (chart->property("selectedBar").toInt() == 1) onBar = p;
        }
        QVERIFY2(!onBar.isNull(), "no point of the chart selects the second bar");
        QVERIFY(!grid->item(0, 1)->text().isEmpty());
        QCOMPARE(grid->item(4, 1)->text().size(), 4);  // the cell identifier as four hexadecimal digits
        QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), 30000);
    }
};

KR_QTEST_MAIN(NetScanPageTest)
#include "netscan_qtest.moc"

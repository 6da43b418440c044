// The CANbus List page against kyren-sim's default bus: the scan lists every module; the
// panel/index dialog judges a planned identifier clash as refused and a reserved index as a
// warning that may go ahead; the move is carried out and seen in the list.
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QSpinBox>
#include <QTableWidget>

#include "QtTestMain.h"
#include "PageTestSupport.h"
#include "shell/Topics.h"

using namespace kr;

class CanBusPageTest : public QObject {
    Q_OBJECT

    static int rowAt(QTableWidget* t, const QString& panel, const QString& index, const QString& id = {}) {
        for (int r = 0; r < t->rowCount(); ++r)
            if (t->item(r, 3)->text() == panel && t->item(r, 4)->text() == index &&
                (id.isEmpty() || t->item(r, 2)->text() == id))
                return r;
        return -1;
    }

private slots:
    void scanJudgeAndMove() {
        test::SimWindow sim;
        QVERIFY(sim.start({}));
        gui::MainWindow* w = sim.loggedIn();
        w->showTopic(shell::TOPIC_ENGINEERING, 0);
        auto* scan = w->findChild<QPushButton*>("canScan");
        auto* move = w->findChild<QPushButton*>("canMove");
        auto* table = w->findChild<QTableWidget*>("canTable");
        auto* status = w->findChild<QLabel*>("canStatus");
        QTRY_VERIFY_WITH_TIMEOUT(scan->isEnabled(), 30000);
        QVERIFY(!move->isEnabled());  // nothing listed, nothing selected

        QTest::mouseClick(scan, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), QString("6 modules listed"), 60000);
        QCOMPARE(table->rowCount(), 6);
        const int row = rowAt(table, "1", "0");
        QVERIFY(row >= 0);
        const QString id = table->item(row, 2)->text();
        table->selectRow(row);
        QTRY_VERIFY(move->isEnabled());

        // The dialog: a clash refuses (OK off), index 7 warns and may go ahead.
        QString clash, reserved;
        bool clashOk = true;
        QTimer::singleShot(300, [&] {
            auto* d = w->findChild<QDialog*>("canMoveDialog");
            if (!d) return;
            auto* ok = d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
            d->findChild<QSpinBox*>("canToPanel")->setValue(2);
            d->findChild<QSpinBox*>("canToIndex")->setValue(1);
            clash = d->findChild<QLabel*>("canVerdict")->text();
            clashOk = ok->isEnabled();
            d->findChild<QSpinBox*>("canToPanel")->setValue(3);
            d->findChild<QSpinBox*>("canToIndex")->setValue(7);
            reserved = d->findChild<QLabel*>("canVerdict")->text();
            ok->click();
        });
        QTest::mouseClick(move, Qt::LeftButton);
        QVERIFY2(clash.contains("Index 0 -&gt; 1: Err: this would cause duplicate IDs on current system"), qPrintable(clash));
        QVERIFY(!clashOk);
        QVERIFY2(reserved.contains("Index 0 -&gt; 7: Index 7 is normally reserved for Norvix"), qPrintable(reserved));

        QTRY_VERIFY_WITH_TIMEOUT(status->text().contains("Device index number changed."), 90000);
        QVERIFY2(status->text().contains("Device panel number changed."), qPrintable(status->text()));
        QCOMPARE(table->rowCount(), 6);
        QVERIFY(rowAt(table, "3", "7") >= 0);
        QCOMPARE(rowAt(table, "1", "0", id), -1);
        QTRY_VERIFY(scan->isEnabled());
    }
};

KR_QTEST_MAIN(CanBusPageTest)
#include "canbus_qtest.moc"

// The Buttons/Keys page and the sub-type dialog against kyren-sim's default bus, one round
// trip: the list is scanned and stays on the bus, the keypad's "Buttons" cell opens its
// keys, they are read and one is written and shown; the sub-type dialog offers the keypad's
// group only and the change is read back; the window's Disconnect button then leaves the bus.
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTableWidget>

#include "QtTestMain.h"
#include "PageTestSupport.h"
#include "shell/Topics.h"

using namespace kr;

class CanKeysPageTest : public QObject {
    Q_OBJECT

private slots:
    void readWriteAndChangeSubType() {
        test::SimWindow sim;
        QVERIFY(sim.start({}));
        gui::MainWindow* w = sim.loggedIn();
        w->showTopic(shell::TOPIC_ENGINEERING, 0);
        auto* scan = w->findChild<QPushButton*>("canScan");
        auto* status = w->findChild<QLabel*>("canStatus");
        auto* table = w->findChild<QTableWidget*>("canTable");
        QTRY_VERIFY_WITH_TIMEOUT(scan->isEnabled(), 30000);
        QTest::mouseClick(scan, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), QString("6 modules listed"), 60000);
        // Still on the bus: the page stays usable and offers to leave it.
        QTRY_VERIFY(w->findChild<QPushButton*>("canDisconnect")->isEnabled());
        QVERIFY(scan->isEnabled());

        // The keypad at panel 1, index 0 (type 13, version 1): its "Buttons" cell.
        int item = -1;
        for (int r = 0; r < table->rowCount(); ++r)
            if (table->item(r, 3)->text() == "1" && table->item(r, 4)->text() == "0" && table->item(r, 5)->text() == "1")
                item = table->item(r, 0)->text().toInt() - 1;
        QVERIFY(item >= 0);
        auto* buttons = w->findChild<QPushButton*>(QString("canButtons%1").arg(item));
        QVERIFY(buttons);
        buttons->click();
        auto* page = w->findChild<QWidget*>("canKeysPage");
        QTRY_VERIFY(page->isVisible());
        auto* module = w->findChild<QComboBox*>("canKeysModule");
        QVERIFY2(module->currentText().contains("buttons/codepad"), qPrintable(module->currentText()));

        auto* keysStatus = w->findChild<QLabel*>("canKeysStatus");
        auto* inputs = w->findChild<QTableWidget*>("canKeysInputs");
        auto* matrix = w->findChild<QTableWidget*>("canKeysMatrix");
        w->findChild<QPushButton*>("canKeysRead")->click();
        QTRY_VERIFY_WITH_TIMEOUT(keysStatus->text().startsWith("Key codes of"), 60000);
        QCOMPARE(inputs->rowCount(), 8);
        QCOMPARE(inputs->item(1, 1)->text(), QString("CALL 2:\n01, 02"));
        QCOMPARE(matrix->rowCount(), 6);
        QCOMPARE(matrix->item(0, 0)->text(), QString("1:\n02, 31"));

        inputs->setCurrentCell(1, 1);
        w->findChild<QLineEdit*>("canKeysName")->setText("CALL 12");
        w->findChild<QPushButton*>("canKeysWrite")->click();
        QTRY_VERIFY_WITH_TIMEOUT(keysStatus->text().contains("written"), 60000);
        QCOMPARE(inputs->item(1, 1)->text(), QString("CALL 12:\n01, 0c"));
        w->findChild<QLineEdit*>("canKeysName")->setText("CALL 300");
        w->findChild<QPushButton*>("canKeysWrite")->click();
        QVERIFY2(keysStatus->text().contains("is not a key name"), qPrintable(keysStatus->text()));

        // The sub-type dialog: versions 1 and 51; OK only away from the present one.
        w->showTopic(shell::TOPIC_ENGINEERING, 0);
        bool okAtCurrent = true;
        int positions = 0;
        QTimer::singleShot(300, [&] {
            auto* d = w->findChild<QDialog*>("canSubTypeDialog");
            if (!d) return;
            auto* ok = d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
            auto* slider = d->findChild<QSlider*>("canSubTypeSlider");
            positions = slider->maximum() + 1;
            okAtCurrent = ok->isEnabled();
            slider->setValue(1);
            ok->click();
        });
        w->findChild<QPushButton*>(QString("canSubType%1").arg(item))->click();
        QCOMPARE(positions, 2);
        QVERIFY(!okAtCurrent);
        QTRY_VERIFY_WITH_TIMEOUT(status->text().contains("Device sub-type number changed: now 51"), 60000);

        // The window's Disconnect button has its CAN purpose now: it leaves the bus.
        QPushButton* master = nullptr;
        for (auto* b : w->findChildren<QPushButton*>())
            if (b->text() == "Disconnect\nfrom\nCAN bus") master = b;
        QVERIFY(master);
        QTRY_VERIFY(master->isEnabled());
        master->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w->findChild<QPushButton*>("canDisconnect")->isEnabled(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(scan->isEnabled(), 60000);
    }

    // A touch keypad: a sensitivity changed by the engineer is written on its own 900 ms
    // after the change, and read back from the module.
    void touchChangeIsWrittenAfterAPause() {
        QTemporaryDir dir;
        const QString bus = dir.filePath("bus.txt");
        QFile f(bus);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("13 6 1 1.02 1 3\n");
        f.close();
        test::SimWindow sim;
        QVERIFY(sim.start({"--can-bus", bus}));
        gui::MainWindow* w = sim.loggedIn();
        w->showTopic(shell::TOPIC_ENGINEERING, 0);
        auto* scan = w->findChild<QPushButton*>("canScan");
        QTRY_VERIFY_WITH_TIMEOUT(scan->isEnabled(), 30000);
        QTest::mouseClick(scan, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(w->findChild<QLabel*>("canStatus")->text(), QString("1 module listed"), 60000);
        w->findChild<QPushButton*>("canButtons0")->click();
        auto* keysStatus = w->findChild<QLabel*>("canKeysStatus");
        w->findChild<QPushButton*>("canKeysRead")->click();
        QTRY_VERIFY_WITH_TIMEOUT(keysStatus->text().startsWith("Touch parameters of"), 60000);
        auto* sens = w->findChild<QSpinBox*>("canKeysSensitivity");
        const int before = sens->value();
        const int wanted = before == 120 ? 121 : 120;
        sens->setValue(wanted);
        QTRY_VERIFY_WITH_TIMEOUT(keysStatus->text().startsWith("Writing the touch parameters"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(keysStatus->text().startsWith("Touch parameters of"), 60000);
        // Read again: the module holds the new value.
        sens->blockSignals(true);
        sens->setValue(before);
        sens->blockSignals(false);
        w->findChild<QPushButton*>("canKeysRead")->click();
        QTRY_COMPARE_WITH_TIMEOUT(sens->value(), wanted, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(keysStatus->text().startsWith("Touch parameters of"), 60000);

        // A piezo gain typed into its cell is written and read back; one out of range is not.
        auto* gains = w->findChild<QTableWidget*>("canKeysGains");
        QCOMPARE(gains->rowCount(), 7);
        gains->item(6, 2)->setText("2.5");
        QTRY_VERIFY_WITH_TIMEOUT(keysStatus->text().startsWith("Writing the piezo gain"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(keysStatus->text().startsWith("Touch parameters of"), 60000);
        QCOMPARE(gains->item(6, 2)->text(), QString("2.50"));
        gains->item(0, 0)->setText("10");
        QCOMPARE(keysStatus->text(), QString("A piezo gain is 0 to 9.99: nothing was written"));
    }
};

KR_QTEST_MAIN(CanKeysPageTest)
#include "cankeys_qtest.moc"

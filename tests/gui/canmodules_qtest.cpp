// The Relays, Backlight, Audio Route and Quorvox RFID pages against kyren-sim's default
// bus: each lists the modules of its kind, reads the chosen one and writes to it, and shows
// what the module holds afterwards.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>

#include "QtTestMain.h"
#include "PageTestSupport.h"
#include "shell/Topics.h"

using namespace kr;

class CanModulePagesTest : public QObject {
    Q_OBJECT

    // Lists the bus on the page and waits until `count` modules can be chosen.
    static void list(gui::MainWindow* w, const QString& prefix, int count) {
        auto* status = w->findChild<QLabel*>(prefix + "Status");
        QVERIFY(status);
        // Logged in and idle, or on the bus: the CANbus List page's scan is usable.
        auto* scan = w->findChild<QPushButton*>("canScan");
        QVERIFY(scan);
        QTRY_VERIFY_WITH_TIMEOUT(scan->isEnabled(), 30000);
        QTest::mouseClick(w->findChild<QPushButton*>(prefix + "List"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), QString("%1 module%2 to choose from").arg(count).arg(count == 1 ? "" : "s"),
                                  60000);
    }
    static void click(gui::MainWindow* w, const QString& name) {
        QTest::mouseClick(w->findChild<QPushButton*>(name), Qt::LeftButton);
    }
    static void waitDone(gui::MainWindow* w, const QString& prefix) {
        auto* status = w->findChild<QLabel*>(prefix + "Status");
        QTRY_VERIFY_WITH_TIMEOUT(status->text() != "Working...", 60000);
        QCOMPARE(status->text(), QString("Done"));
    }

private slots:
    void relaysBacklightAndRfid() {
        test::SimWindow sim;
        QVERIFY(sim.start({}));
        gui::MainWindow* w = sim.loggedIn();

        // Relays: the DIN board at 1:3; latch slot 2 relay A and see its contact change.
        w->showTopic(shell::TOPIC_ENGINEERING, 4);
        list(w, "relays", 1);
        click(w, "relaysRead");
        waitDone(w, "relays");
        auto* table = w->findChild<QTableWidget*>("relaysTable");
        QCOMPARE(table->rowCount(), 5);
        QCOMPARE(table->item(1, 1)->text(), QString("Gate relay"));
        QCOMPARE(table->item(1, 3)->text(), QString("1/0"));
        w->findChild<QSpinBox*>("relaysSlot")->setValue(2);
        click(w, "relaysLatch");
        waitDone(w, "relays");
        QCOMPARE(table->item(1, 3)->text(), QString("2/0"));
        w->findChild<QComboBox*>("relaysNormal")->setCurrentIndex(1);
        click(w, "relaysSetNormal");
        waitDone(w, "relays");
        QCOMPARE(table->item(1, 6)->text(), QString("Energised"));

        // Backlight: the keypad at 1:0 and the display at 1:1 are listed (by the catalogue);
        // a kept level is read back.
        w->showTopic(shell::TOPIC_ENGINEERING, 2);
        list(w, "backlight", 4);
        auto* chooser = w->findChild<QComboBox*>("backlightModule");
        const int keypad = chooser->findText("P:1 I:0", Qt::MatchStartsWith);
        QVERIFY(keypad >= 0);
        chooser->setCurrentIndex(keypad);
        w->findChild<QSpinBox*>("backlightChannel")->setValue(1);
        w->findChild<QSpinBox*>("backlightLevel")->setValue(77);
        w->findChild<QCheckBox*>("backlightKeep")->setChecked(true);
        click(w, "backlightWrite");
        waitDone(w, "backlight");
        auto* channels = w->findChild<QTableWidget*>("backlightChannels");
        QCOMPARE(channels->item(1, 0)->text(), QString("1"));
        QCOMPARE(channels->item(1, 2)->text(), QString("77"));
        // A small slide (no preview) is still kept once the slider rests.
        auto* slider = w->findChild<QSlider*>("backlightSlider");
        QCOMPARE(slider->value(), 77);
        slider->setValue(80);
        QTRY_COMPARE_WITH_TIMEOUT(channels->item(1, 2)->text(), QString("80"), 30000);

        // Quorvox RFID: switch to a manual sampling and see it read back.
        w->showTopic(shell::TOPIC_ENGINEERING, 10);
        list(w, "rfid", 1);
        w->findChild<QSpinBox*>("rfidSampling")->setValue(9);
        click(w, "rfidSetSampling");
        waitDone(w, "rfid");
        QVERIFY(!w->findChild<QCheckBox*>("rfidAutoSampling")->isChecked());
        QVERIFY2(w->findChild<QLabel*>("rfidReadout")->text().contains("sampling 9"),
                 qPrintable(w->findChild<QLabel*>("rfidReadout")->text()));
        // The read-out monitor runs until it is stopped, and the bus is usable afterwards.
        auto* rfidStatus = w->findChild<QLabel*>("rfidStatus");
        click(w, "rfidMonitor");
        QTRY_COMPARE_WITH_TIMEOUT(rfidStatus->text(), QString("Monitoring the read-out every second..."), 30000);
        QTest::qWait(2500);
        QVERIFY(w->findChild<QPushButton*>("rfidMonitor")->isChecked());
        click(w, "rfidMonitor");
        QTRY_COMPARE_WITH_TIMEOUT(rfidStatus->text(), QString("Monitoring stopped"), 30000);
        QVERIFY(!w->findChild<QPushButton*>("rfidMonitor")->isChecked());
        w->findChild<QSpinBox*>("rfidSampling")->setValue(11);
        click(w, "rfidSetSampling");
        waitDone(w, "rfid");
        QVERIFY(w->findChild<QLabel*>("rfidReadout")->text().contains("sampling 11"));
        // The reader chip's settings: RF switched off and a stop time changed are written and
        // shown as read back.
        auto* rfidConfig = w->findChild<QLabel*>("rfidConfig");
        QVERIFY2(rfidConfig->text().contains("RF : enabled"), qPrintable(rfidConfig->text()));
        w->findChild<QCheckBox*>("rfidRfEnable")->setChecked(false);
        w->findChild<QSpinBox*>("rfidStopTime")->setValue(700);
        w->findChild<QComboBox*>("rfidGain")->setCurrentText("1000");
        click(w, "rfidWriteSettings");
        waitDone(w, "rfid");
        QVERIFY2(rfidConfig->text().contains("RF : disabled"), qPrintable(rfidConfig->text()));
        QVERIFY2(rfidConfig->text().contains("gain 1000"), qPrintable(rfidConfig->text()));
        QVERIFY2(rfidConfig->text().contains("Stop 700"), qPrintable(rfidConfig->text()));
        QVERIFY(!w->findChild<QCheckBox*>("rfidRfEnable")->isChecked());

        // Audio Route: every router has a row, filled by "Read all routers".
        w->showTopic(shell::TOPIC_ENGINEERING, 3);
        list(w, "audio", 1);
        auto* routers = w->findChild<QTableWidget*>("audioRouters");
        QCOMPARE(routers->rowCount(), 1);
        QCOMPARE(routers->item(0, 2)->text(), QString("1"));
        QCOMPARE(routers->item(0, 3)->text(), QString("2"));
        QVERIFY(routers->item(0, 4)->text().isEmpty());
        click(w, "audioReadAll");
        QTRY_COMPARE_WITH_TIMEOUT(w->findChild<QLabel*>("audioStatus")->text(), QString("1 router read"), 30000);
        QVERIFY2(routers->item(0, 4)->text() == "on" || routers->item(0, 4)->text() == "off",
                 qPrintable(routers->item(0, 4)->text()));
    }
};

KR_QTEST_MAIN(CanModulePagesTest)
#include "canmodules_qtest.moc"

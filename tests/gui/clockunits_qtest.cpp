// The Vimcor Clock page against kyren-sim's GSM modem with two clock units behind it: a list
// opened from its file, Start setting the good unit and failing the wrong pin (each row with
// its result and colour), and the list saved back with the readings.
#include <QLabel>
#include <QTableWidget>

#include <iterator>

#include "QtTestMain.h"
#include "PageTestSupport.h"
#include "gui/ClockUnitsPage.h"

using namespace kr;

// Each widget is looked up by object name, so renaming one on the page breaks this test.
class ClockUnitsPageTest : public QObject {
    Q_OBJECT

private slots:
    void runsTheListAndShowsEachResult() {
        QTemporaryDir home;
        test::useTestHome(home.path());
        // The simulated units answer pins 4321 and 8765, so the list's second row, with pin 9999,
        // is meant to fail.
        const auto sim = test::startSim(
            {"--pc-modem", "sim7600", "--clock-unit", "0700900001:4321", "--clock-unit", "0700900002:8765"});
        const QString pty = test::ptyOf(*sim);
        QVERIFY(pty.startsWith("/dev/"));

        // The list is written with CRLF line ends: a header, then two enabled rows with empty
        // Before and After readings.
        const std::string list = home.filePath("units.csv").toStdString();
        std::ofstream(list, std::ios::binary) << "Enable,Phone Number,Access Pin,Before,After\r\n1,0700900001,4321,,\r\n"
                                                 "1,0700900002,9999,,\r\n";
        {
            gui::MainWindow w(data::loadUserSettings(data::SettingsContext::fromEnvironment()), {});
            // The simulator's pty goes into interface port slot 2 before Start, so the run talks
            // to the simulated modem.
            w.settingsRecord().sKRcommIFacePort[2] = pty.toStdString();
            auto* grid = w.findChild<QTableWidget*>("clockUnitGrid");
            QVERIFY(grid);
            // qobject_cast gives null if the grid's parent is not a ClockUnitsPage, which the
            // check below catches.
            auto* page = qobject_cast<gui::ClockUnitsPage*>(grid->parentWidget());
            auto* start = w.findChild<QPushButton*>("clockUnitStart");
            auto* status = w.findChild<QLabel*>("clockUnitStatus");
            QVERIFY(page && start && status);
            QVERIFY(page->openPath(QString::fromStdString(list)));
            QCOMPARE(grid->item(1, 1)->text(), QString("0700900002"));
            QCOMPARE(grid->item(1, 0)->checkState(), Qt::Checked);

            QTest::mouseClick(start, Qt::LeftButton);
            // Start returns at once and the run carries on while the event loop turns, which is
            // why the status is polled.
            QVERIFY(page->running());
            QTRY_COMPARE_WITH_TIMEOUT(status->text(), QString("Clock units: 1 of 2 set"), 120000);
            QCOMPARE(grid->item(0, 5)->text(), QString("set"));
            QCOMPARE(grid->item(0, 3)->text(), QString("01/01/20 00:00"));
            QVERIFY(!grid->item(0, 4)->text().isEmpty());
            // A set unit is unchecked and shown green; the failed one stays checked and red.
            QCOMPARE(grid->item(0, 0)->checkState(), Qt::Unchecked);
            QCOMPARE(grid->item(0, 0)->background().color(), QColor(170, 255, 170));
            QCOMPARE(grid->item(1, 5)->text(), QString("no response to Access Pin"));
            QCOMPARE(grid->item(1, 0)->checkState(), Qt::Checked);
            QCOMPARE(grid->item(1, 0)->background().color(), QColor(255, 170, 170));
            QVERIFY(page->fileModified());

            const QString saved = home.filePath("saved.csv");
            QVERIFY(page->savePath(saved));
            std::ifstream in(saved.toStdString(), std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // The saved set row has Enable 0 and its Before reading filled in, while the failed
            // row comes back unchanged.
            QVERIFY(text.find("\r\n0,0700900001,4321,01/01/20 00:00,") != std::string::npos);
            QVERIFY(text.find("\r\n1,0700900002,9999,,\r\n") != std::string::npos);

            // New empties the grid once the changes were let go.
            test::answerNextBox(QMessageBox::No);
            // The answer is arranged first because fileNew asks about the unsaved changes.
            QVERIFY(page->fileNew());
            QCOMPARE(grid->item(0, 1)->text(), QString());
            QVERIFY(!page->fileModified());
            // The window lives in an inner block, so it is destroyed before the simulator and the
            // home folder go away.
            w.close();
        }
    }
};

KR_QTEST_MAIN(ClockUnitsPageTest)
#include "clockunits_qtest.moc"

// The Flash Memory page against kyren-sim: a table file loaded into the grid, a write
// confirmed before its erase, and the rows coloured by the CRCs that came back.
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

#include <fstream>

#include "QtTestMain.h"
#include "PageTestSupport.h"
#include "shell/Topics.h"

using namespace kr;

class FlashPageTest : public QObject {
    Q_OBJECT

private slots:
    void writeTableRows() {
        test::SimWindow sim;
        QVERIFY(sim.start({}));
        QTemporaryDir dir;
        std::string region(5000, '\0');
        for (std::size_t i = 0; i < region.size(); ++i) region[i] = static_cast<char>((i * 37 + i / 7) & 0xFF);
        std::ofstream(dir.filePath("region.bin").toStdString(), std::ios::binary) << region;
        const QString table = dir.filePath("table.txt");
        std::ofstream(table.toStdString())
            << "ENA- BLE\tERA- SE\tS- FILE\tLCDP SIZE\tFLSLV ADDR\tSTART SECT\tEND SECT\tSTART ADDR\tNo. OF BYTES\t"
               "FILE NAME\tPACK- ETSIZE\n"
               "1\t1\t0\t\t1\t0\t1\t0\t5000\tregion.bin\t256\n"
               "1\t0\t0\t\t1\t\t\t0\t\tregion.bin\t256\n";

        gui::MainWindow* w = sim.loggedIn();
        w->showTopic(shell::TOPIC_ENGINEERING, 5);
        auto* file = w->findChild<QLineEdit*>("flashTableFile");
        auto* grid = w->findChild<QTableWidget*>("flashTable");
        auto* write = w->findChild<QPushButton*>("flashWrite");
        auto* status = w->findChild<QLabel*>("flashStatus");
        QVERIFY(file && grid && write && status);
        file->setText(table);
        QTest::keyClick(file, Qt::Key_Return);
        QCOMPARE(grid->item(0, 9)->text(), QString("region.bin"));
        QCOMPARE(grid->item(0, 1)->checkState(), Qt::Checked);

        QTRY_VERIFY_WITH_TIMEOUT(write->isEnabled(), 30000);
        test::answerNextBox(QMessageBox::Yes);  // the erase is confirmed first
        QTest::mouseClick(write, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), QString("Flash transfer done"), 60000);
        const QString crc = grid->item(0, 11)->text();
        QCOMPARE(crc.size(), 4);
        QCOMPARE(grid->item(0, 12)->text(), crc);
        // Done rows are tinted green, failed ones red (pale or deep as the theme is).
        const QColor done = grid->item(0, 0)->background().color();
        QVERIFY2(done.green() > done.red() && done.green() > done.blue(), qPrintable(done.name()));
        QCOMPARE(grid->item(1, 14)->text(), QString("Transfer size unspecified"));
        const QColor failed = grid->item(1, 0)->background().color();
        QVERIFY2(failed.red() > failed.green() && failed.red() > failed.blue(), qPrintable(failed.name()));
    }
};

KR_QTEST_MAIN(FlashPageTest)
#include "flash_qtest.moc"

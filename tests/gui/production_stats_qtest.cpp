// The "Production statistics" page: the logs of the products under the manufacturing
// folder (a generated set of three days) drawn as charts with their figures, for the whole
// period; a run a station then adds to its log shows without a click.
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <fstream>

#include "../support/ProductionLogGen.h"
#include "../support/TestFiles.h"
#include "QtTestMain.h"
#include "PageTestSupport.h"
#include "shell/Topics.h"

using namespace kr;

class ProductionStatsPageTest : public QObject {
    Q_OBJECT

private slots:
    void chartsShowTheLogsAndFollowNewLines() {
        QTemporaryDir home;
        const QString root = home.filePath("products");
        QDir().mkpath(root + "/P");
        test::writeBytes((root + "/P/Command.ini").toStdString(), "[Logging]\nLogFolder=log/station01\n");
        test::GenOptions o;
        o.stations = 1;
        o.days = 3;
        o.runsPerDay = 30;
        const auto made = test::ProductionLogGen(o).write((root + "/P/log").toStdString());
        int passed = 0, failed = 0;
        for (const auto& g : made) {
            passed += g.outcome == manf::RunOutcome::Pass;
            failed += g.outcome == manf::RunOutcome::Fail;
        }
        test::useTestHome(home.path(), "[Topic]\nCurrentTopic=7\nEngineering=1\nManufacturing=1\n[Engineering]\n"
                                       "ManufacturingFolderPath=\"" + root.toStdString() + "\"\n");

        gui::MainWindow w(data::loadUserSettings(data::SettingsContext::fromEnvironment()), {});
        w.show();
        w.showTopic(shell::TOPIC_ENGINEERING, 12);
        auto* page = w.findChild<QLineEdit*>("statsFolders");
        QVERIFY(page);
        QVERIFY2(page->text().endsWith("log/station01/"), qPrintable(page->text()));
        auto* boards = w.findChild<QWidget*>("statsBoardsChart");
        auto* failures = w.findChild<QWidget*>("statsFailuresChart");
        auto* times = w.findChild<QWidget*>("statsTimeChart");
        auto* numbers = w.findChild<QLabel*>("statsBoardsNumbers");
        QVERIFY(boards && failures && times && numbers);
        QWidget* statsPage = boards->parentWidget();
        while (statsPage && !statsPage->property("reads").isValid()) statsPage = statsPage->parentWidget();
        QVERIFY(statsPage);
        QTRY_VERIFY_WITH_TIMEOUT(statsPage->property("reads").toInt() >= 1, 20000);

        // The logs are of 2025: the whole period shows them, one bar a day.
        const int reads = statsPage->property("reads").toInt();
        QTest::mouseClick(w.findChild<QPushButton*>("statsWhole"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(statsPage->property("reads").toInt() > reads, 20000);
        QCOMPARE(boards->property("groups").toInt(), 3);
        QVERIFY2(numbers->text().contains(QString("Boards started %1").arg(made.size())), qPrintable(numbers->text()));
        QCOMPARE(times->property("boards").toInt(), passed);
        QCOMPARE(failures->property("bars").toInt(), 2);  // codes 20 and 100
        QCOMPARE(boards->property("passedShown").toInt(), passed);
        QCOMPARE(boards->property("failedShown").toInt(), failed);

        // A station writes one more board to its last day: the page follows.
        std::ofstream((root + "/P/log/station01/20250305.txt").toStdString(), std::ios::app)
            << "18:00:00  START: manufacturer\n"
               "18:02:00  PASS: all initialisation steps successfully completed. Serial: 999\n\n";
        QTRY_VERIFY_WITH_TIMEOUT(times->property("boards").toInt() == passed + 1, 20000);
        w.close();
    }
};

KR_QTEST_MAIN(ProductionStatsPageTest)
#include "production_stats_qtest.moc"

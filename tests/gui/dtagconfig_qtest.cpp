// The "Display Tag Config" page against kyren-sim's display tags: Start runs the sequence,
// Next confirms the illumination check, the simulated tags take their offers, and the call
// points come into the working store with the panel offsets shown.
#include <QLabel>
#include <QListWidget>
#include <QSpinBox>

#include "PageTestSupport.h"
#include "QtTestMain.h"
#include "shell/Topics.h"

using namespace kr;

class DtagConfigPageTest : public QObject {
    Q_OBJECT

    // The Engineering topic with the page, and tags on panels 1 and 2 only.
    static std::string settings(int panel1, int panel2) {
        return "[Topic]\nCurrentTopic=1\nEngineering=1\nDtagConfig=1\n[DtagConfig]\nTagsPerPanel0=0\nTagsPerPanel1=" +
               std::to_string(panel1) + "\nTagsPerPanel2=" + std::to_string(panel2) +
               "\nTagsPerPanel3=0\nTagsPerPanel4=0\nTagsPerPanel5=0\nTagsPerPanel6=0\nTagsPerPanel7=0\n"
               "InitialTagTimeout=60\n";
    }

private slots:
    void twoPanels() {
        test::SimWindow sim;
        QTemporaryDir dir;
        const QString bus = dir.path() + "/bus.txt";
        std::ofstream(bus.toStdString()) << "13 43 1 1.00 0 1\n13 43 1 1.00 0 2\n13 43 1 1.00 0 3\n";
        QVERIFY(sim.start({"--can-bus", bus}, settings(2, 1)));
        gui::MainWindow* w = sim.loggedIn();
        w->showTopic(shell::TOPIC_ENGINEERING, shell::kEngDtagConfigPage);
        auto* start = w->findChild<QPushButton*>("dtagStart");
        auto* next = w->findChild<QPushButton*>("dtagNext");
        auto* progress = w->findChild<QLabel*>("dtagProgress");
        QVERIFY(start && next && progress);
        QCOMPARE(w->findChild<QSpinBox*>("dtagTags1")->value(), 2);
        QTest::qWait(3000);  // the login's queries are done
        QTest::mouseClick(start, Qt::LeftButton);

        QTRY_VERIFY2_WITH_TIMEOUT(next->isEnabled(), qPrintable(progress->text()), 60000);
        QCOMPARE(progress->text(), QString("Check for even illumination"));
        QTest::mouseClick(next, Qt::LeftButton);
        // Three tags: two on panel 1, one on panel 2; Next ends the assignment after them.
        QTRY_VERIFY_WITH_TIMEOUT(w->findChild<QLabel*>("dtagOffer")->text().startsWith("Panel 3"), 60000);
        QTest::mouseClick(next, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), 90000);
        QCOMPARE(progress->text(), QString("- Finished -"));
        QCOMPARE(w->findChild<QLabel*>("dtagOffset2")->text(), QString("02"));
        QCOMPARE(w->findChild<QLabel*>("dtagOffset3")->text(), QString("03"));
        QCOMPARE(w->findChild<QLabel*>("dtagPicture")->text(), QString("Finished: the display tags are configured"));
    }

    // A controller holding a site's call points: the page asks before the tags' call points
    // replace them. "No" leaves it ready with nothing sent; "Yes" runs the sequence.
    void siteCallPointsReplacedOnlyWhenAgreed() {
        test::SimWindow sim;
        QTemporaryDir dir;
        const QString bus = dir.path() + "/bus.txt";
        std::ofstream(bus.toStdString()) << "13 43 1 1.00 0 1\n";
        QVERIFY(sim.start({"--can-bus", bus, "--call-points", KR_SOURCE_DIR "/tests/shell/files/callpoints.txt"},
                          settings(1, 0)));
        gui::MainWindow* w = sim.loggedIn();
        w->showTopic(shell::TOPIC_ENGINEERING, shell::kEngDtagConfigPage);
        auto* start = w->findChild<QPushButton*>("dtagStart");
        auto* next = w->findChild<QPushButton*>("dtagNext");
        auto* progress = w->findChild<QLabel*>("dtagProgress");
        QTest::qWait(3000);  // the login's queries are done

        test::answerNextBox(QMessageBox::No, 1200);
        QTest::mouseClick(start, Qt::LeftButton);
        QVERIFY(!start->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), 60000);
        QCOMPARE(progress->text(), QString("- Ready -"));
        QCOMPARE(w->findChild<QListWidget*>("dtagInfo")->count(), 0);  // the bus was never listed

        test::answerNextBox(QMessageBox::Yes, 1200);
        QTest::mouseClick(start, Qt::LeftButton);
        QTRY_VERIFY2_WITH_TIMEOUT(next->isEnabled(), qPrintable(progress->text()), 90000);
        QTest::mouseClick(next, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(w->findChild<QLabel*>("dtagOffer")->text().startsWith("Panel 2"), 60000);
        QTest::mouseClick(next, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), 90000);
        QCOMPARE(progress->text(), QString("- Finished -"));
    }
};

KR_QTEST_MAIN(DtagConfigPageTest)
#include "dtagconfig_qtest.moc"

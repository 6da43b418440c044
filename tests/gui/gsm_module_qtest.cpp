// The GSM module page against kyren-sim: a folder listing, and a camera picture taken,
// fetched by XMODEM through a damaged packet and shown.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>

#include "QtTestMain.h"
#include "PageTestSupport.h"
#include "shell/Topics.h"

using namespace kr;

class GsmModulePageTest : public QObject {
    Q_OBJECT

private slots:
    void listAndPicture() {
        test::SimWindow sim;
        // The simulated module offers a 3000-byte picture and damages packet 2 once, so the XMODEM
        // fetch has to recover from that packet and still finish.
        QVERIFY(sim.start({"--gsm-picture-bytes", "3000", "--gsm-corrupt-packet", "2", "--gsm-corrupt-times", "1"}));
        gui::MainWindow* w = sim.loggedIn();
        w->showTopic(shell::TOPIC_ENGINEERING, 6);
        auto* list = w->findChild<QPushButton*>("gsmList");
        auto* status = w->findChild<QLabel*>("gsmStatus");
        auto* listing = w->findChild<QListWidget*>("gsmListing");
        QVERIFY(list && status && listing);
        // List turns on only once the window's login has finished, and each step waits with a
        // timeout rather than a fixed delay.
        QTRY_VERIFY_WITH_TIMEOUT(list->isEnabled(), 30000);

        QTest::mouseClick(list, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), QString("List done"), 60000);
        QStringList entries;
        for (int i = 0; i < listing->count(); ++i) entries << listing->item(i)->text();
        QVERIFY2(entries.contains("Picture/") && entries.contains("Audio/"), qPrintable(entries.join(",")));
        // The terminal pane must have recorded the exchange with the module.
        QVERIFY(!w->findChild<QPlainTextEdit*>("gsmTerminal")->toPlainText().isEmpty());

        auto* picture = w->findChild<QPushButton*>("gsmPicture");
        QTRY_VERIFY_WITH_TIMEOUT(picture->isEnabled(), 30000);
        QTest::mouseClick(picture, Qt::LeftButton);
        // List going off shows that the picture work has started; it coming back on is checked at
        // the end.
        QTRY_VERIFY_WITH_TIMEOUT(!list->isEnabled(), 10000);  // off while the work runs
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), QString("Picture done"), 120000);
        auto* image = w->findChild<QLabel*>("gsmImage");
        // A non-null pixmap and a valid imageSize property show that the fetched bytes were loaded
        // as an image.
        QVERIFY(!image->pixmap().isNull());
        QVERIFY(image->property("imageSize").toSize().isValid());
        QTRY_VERIFY_WITH_TIMEOUT(list->isEnabled(), 30000);
    }
};

KR_QTEST_MAIN(GsmModulePageTest)
#include "gsm_module_qtest.moc"

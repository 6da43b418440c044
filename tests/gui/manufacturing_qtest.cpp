// The Manufacturing page's product side: the product loaded from the settings' root and
// product, the serial number changed by the rules (written and logged), the counter zeroed
// after the question, and the GPS group fed by a receiver on a pseudo-terminal.
#include <QCheckBox>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <unistd.h>

#include <functional>

#include "PageTestSupport.h"
#include "QtTestMain.h"
#include "../support/Process.h"
#include "../support/QrDecode.h"
#include "../support/TestFiles.h"
#include "platform/PtyPair.h"
#include "shell/Topics.h"

using namespace kr;

// Each slot makes its own temporary home, so no slot sees another's settings or product files.
class ManufacturingPageTest : public QObject {
    Q_OBJECT

private slots:
    // The products root holds folders P and Q, P alone with a Command.ini and serial.ini, and a
    // pseudo-terminal pair acts as the GPS receiver.
    void productSerialCounterAndGps() {
        QTemporaryDir home;
        const QString root = home.filePath("products");
        QDir().mkpath(root + "/P");
        QDir().mkpath(root + "/Q");
        // Command.ini names the serial file, a counter of 3 out of a total of 10, the log folder
        // and two models; serial.ini holds serial 120005 of length 6, marked as used.
        test::writeBytes((root + "/P/Command.ini").toStdString(),
                         "[Quantities]\nSerialFile=serial.ini\nCount=3\nTotal=10\n[Logging]\nLogFolder=log\n"
                         "[Models]\nAlpha=1\nBeta=2\n");
        test::writeBytes((root + "/P/serial.ini").toStdString(),
                         "[Quantities]\nEnforceDigits=12\nLength=6\nSerial=120005\nSerialWasUsed=1\n");
        PtyPair gps;
        QVERIFY(gps.ok());
        // The settings point the page at this root and product P, choose model 1, and give the
        // pty's slave path as the GPS port. The RUN step is set to 0, and with UTCtoBST at 0 the
        // time is shown unshifted.
        test::useTestHome(home.path(), "[Topic]\nCurrentTopic=7\nEngineering=1\nManufacturing=1\n[Engineering]\n"
                                       "ManufacturingFolderPath=\"" + root.toStdString() + "\"\n"
                                       "ManufacturingCurrentFolder=\"P\"\nManufacturingCurrentModel=1\n"
                                       "ManufacturingGPSport=\"" + gps.slavePath() + "\"\nManufacturingGPSUTCtoBST=0\n"
                                       "ManufacturingStepPrgRUN=0\n");
        QTimer receiver;
        // Every 100 ms one RMC and one GGA sentence are written to the master side, which the page
        // reads through the slave; the (void)! form discards the result of write.
        connect(&receiver, &QTimer::timeout, [&] {
            const std::string rmc = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n"
                                    "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
            (void)!::write(gps.master(), rmc.data(), rmc.size());
        });
        receiver.start(100);

        // The receiver's timer only fires from the event loop, which runs inside the QTRY waits
        // and qWait calls below.
        gui::MainWindow w(data::loadUserSettings(data::SettingsContext::fromEnvironment()), {});
        w.show();
        w.showTopic(shell::TOPIC_ENGINEERING, shell::kEngManufacturingPage);
        auto* product = w.findChild<QComboBox*>("manfProduct");
        auto* model = w.findChild<QComboBox*>("manfModel");
        auto* serial = w.findChild<QLabel*>("manfSerial");
        auto* edit = w.findChild<QLineEdit*>("manfSerialEdit");
        auto* change = w.findChild<QPushButton*>("manfSerialChange");
        auto* count = w.findChild<QLabel*>("manfCount");
        // The step left off shows its cross and its bar is gone; a product without a D
        // image has no D bar.
        QTRY_VERIFY(w.findChild<QLabel*>("manfRunStep")->isVisible());
        QVERIFY(!w.findChild<QProgressBar*>("manfRunBar")->isVisible());
        QVERIFY(!w.findChild<QLabel*>("manfDEStep")->isVisible());
        QVERIFY(!w.findChild<QProgressBar*>("manfDBar")->isVisible());
        QVERIFY(w.findChild<QProgressBar*>("manfEBar")->isVisible());
        // With no D image, the panel is titled for the E file alone.
        QCOMPARE(w.findChild<QGroupBox*>("manfDEPanel")->title(), QString(" E file "));
        QVERIFY(product && model && serial && edit && change && count);
        QTRY_VERIFY(product->isVisible());
        // Both folders count as products, Q included even though it has no Command.ini.
        QCOMPARE(product->count(), 2);
        QCOMPARE(product->currentText(), QString("P"));
        // Model 1 from the settings selects Beta, the second entry under [Models].
        QCOMPARE(model->currentText(), QString("Beta"));
        QCOMPARE(serial->text(), QString("120005"));
        QCOMPARE(count->text(), QString("3"));
        QCOMPARE(w.findChild<QLineEdit*>("manfTotal")->text(), QString("10"));

        // Typing keeps the leading digits; Done pads to the length and writes it, not used yet.
        QTest::mouseClick(change, Qt::LeftButton);
        QVERIFY(edit->isVisible());
        edit->clear();
        QTest::keyClicks(edit, "345");
        QCOMPARE(edit->text(), QString("1245"));
        QTest::keyClick(edit, Qt::Key_Return);
        // Return pads 1245 to the six-digit Length by putting zeros after the leading 12, which
        // gives 120045.
        QCOMPARE(serial->text(), QString("120045"));
        QCOMPARE(change->text(), QString("Change"));
        // serial.ini is rewritten with the new serial number and SerialWasUsed set to 0.
        const std::string serialFile = test::readBytes((root + "/P/serial.ini").toStdString());
        QVERIFY2(serialFile.find("Serial=120045\nSerialWasUsed=0\n") != std::string::npos, serialFile.c_str());

        // The zeroing question blocks inside the click, so its Yes answer is arranged before the
        // click.
        test::answerNextBox(QMessageBox::Yes);
        QTest::mouseClick(w.findChild<QPushButton*>("manfZero"), Qt::LeftButton);
        QCOMPARE(count->text(), QString("0"));
        // The zeroed counter is written back to Command.ini as well as shown on the page.
        QVERIFY(test::readBytes((root + "/P/Command.ini").toStdString()).find("Count=0\n") != std::string::npos);

        std::string log;
        // Every file in the log folder is read and joined, so the check does not depend on the log
        // file's name.
        for (const auto& e : std::filesystem::directory_iterator((root + "/P/log").toStdString()))
            log += test::readBytes(e.path());
        QVERIFY2(log.find("  Serial number changed to: 120045\n") != std::string::npos, log.c_str());
        QVERIFY2(log.find("  Counter reset to zero\n") != std::string::npos, log.c_str());

        // The RMC time 123519 shows as 12:35:19 and its date 230394 as 23/03/94, while the GGA
        // satellite field 08 is shown as it is. The first reading can take several timer ticks,
        // hence the wait.
        QTRY_COMPARE_WITH_TIMEOUT(w.findChild<QLabel*>("manfGpsTime")->text(), QString("12:35:19"), 10000);
        QCOMPARE(w.findChild<QLabel*>("manfGpsDate")->text(), QString("23/03/94"));
        QCOMPARE(w.findChild<QLabel*>("manfGpsSatellites")->text(), QString("08"));
        w.close();
    }

    // A current product that is not among the folders: "Select product", and only the
    // selector is usable until one is chosen.
    void productNotFoundLeavesTheSelector() {
        QTemporaryDir home;
        const QString root = home.filePath("products");
        QDir().mkpath(root + "/A");
        // Product A uses SerialMode=Flash with a count of 5, while the settings name a current
        // folder called Gone that is not under the root.
        test::writeBytes((root + "/A/Command.ini").toStdString(), "[Quantities]\nSerialMode=Flash\nCount=5\n");
        test::useTestHome(home.path(), "[Topic]\nCurrentTopic=7\nEngineering=1\nManufacturing=1\n[Engineering]\n"
                                       "ManufacturingFolderPath=\"" + root.toStdString() + "\"\n"
                                       "ManufacturingCurrentFolder=\"Gone\"\n");
        gui::MainWindow w(data::loadUserSettings(data::SettingsContext::fromEnvironment()), {});
        w.show();
        w.showTopic(shell::TOPIC_ENGINEERING, shell::kEngManufacturingPage);
        auto* product = w.findChild<QComboBox*>("manfProduct");
        auto* zero = w.findChild<QPushButton*>("manfZero");
        QTRY_VERIFY(product->isVisible());
        QCOMPARE(w.findChild<QLabel*>("manfMessage")->text(), QString("Select product"));
        QVERIFY(product->isEnabled());
        // Zero stays off while no product is chosen.
        QVERIFY(!zero->isEnabled());
        product->setCurrentIndex(0);
        // Qt emits activated only for user choices, not for setCurrentIndex, so the signal is
        // emitted by hand to load product A.
        emit product->activated(0);
        QCOMPARE(w.findChild<QLabel*>("manfCount")->text(), QString("5"));
        QVERIFY(zero->isEnabled());
        // Flash mode: the controller's flash gives the serial number, there is nothing to change.
        QVERIFY(!w.findChild<QPushButton*>("manfSerialChange")->isVisible());
        w.close();
    }

    // Without a root folder the page says which setting names it and how to set it.
    void rootNotSetNamesTheSetting() {
        QTemporaryDir home;
        // The settings hold no ManufacturingFolderPath, so the page shows its message instead of
        // any products.
        test::useTestHome(home.path(), "[Topic]\nCurrentTopic=7\nEngineering=1\nManufacturing=1\n");
        gui::MainWindow w(data::loadUserSettings(data::SettingsContext::fromEnvironment()), {});
        w.show();
        w.showTopic(shell::TOPIC_ENGINEERING, shell::kEngManufacturingPage);
        auto* message = w.findChild<QLabel*>("manfMessage");
        QTRY_VERIFY(message->isVisible());
        QVERIFY2(message->text().startsWith("Manufacturing folder not set"), qPrintable(message->text()));
        QVERIFY2(message->text().contains("Engineering/ManufacturingFolderPath"), qPrintable(message->text()));
        // The message must name both the setting and the kyrenctl command that sets it.
        QVERIFY2(message->text().contains("kyrenctl settings set"), qPrintable(message->text()));
        w.close();
    }

    // A product with labels: its groups shown, the strip previews drawn, and the QR
    // label's preview, once ticked, reading back as the unit's text.
    void labelGroups() {
        QTemporaryDir home;
        const QString root = home.filePath("products");
        QDir().mkpath(root + "/P");
        const std::string labels = KR_SOURCE_DIR "/share/labels/";
        // Command.ini gives firmware 2.94, the QR model name Alpha, and for each of the serial,
        // firmware and QR labels an SVG template from share/labels together with the object in it
        // to fill.
        test::writeBytes((root + "/P/Command.ini").toStdString(),
                         "[Versions]\nFirmwareVersion=2.94\n[Quantities]\nSerialFile=serial.ini\n"
                         "[Labels]\nCOMautomationServer=default\nLabelTemplateFileSerial=" + labels + "SerialLabel.svg\n"
                         "LabelTemplateObjectSerial=serial\nLabelTemplateFileFirmwareVersion=" + labels + "FWverLabel.svg\n"
                         "LabelTemplateObjectFirmwareVersion=firmware\nLabelTemplateFileQR=" + labels + "QRlabel.svg\n"
                         "LabelTemplateObjectQR=qr\nLabelModelNameQR=Alpha\n");
        // serial.ini gives 120006, which along with Alpha and 2.94 is what the QR code must decode
        // to.
        test::writeBytes((root + "/P/serial.ini").toStdString(), "[Quantities]\nSerial=120006\nSerialWasUsed=0\nLength=6\n");
        test::useTestHome(home.path(), "[Topic]\nCurrentTopic=7\nEngineering=1\nManufacturing=1\n[Engineering]\n"
                                       "ManufacturingFolderPath=\"" + root.toStdString() + "\"\n"
                                       "ManufacturingCurrentFolder=\"P\"\n"
                                       // No programmer steps: the product names none to run.
                                       "ManufacturingStepPrgAndExecuteE=0\nManufacturingStepPrgRUN=0\n");
        gui::RunOptions options;
        options.port = home.filePath("no-such-lead").toStdString();  // the run stops before the lead
        gui::MainWindow w(data::loadUserSettings(data::SettingsContext::fromEnvironment()), std::move(options));
        w.show();
        w.showTopic(shell::TOPIC_ENGINEERING, shell::kEngManufacturingPage);
        auto* group = w.findChild<QGroupBox*>("manfLabels");
        QVERIFY(group);
        QTRY_VERIFY_WITH_TIMEOUT(group->isVisible(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!w.findChild<QLabel*>("manfSerialPreview")->pixmap().isNull(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!w.findChild<QLabel*>("manfFirmwarePreview")->pixmap().isNull(), 10000);
        // The QR group stays hidden until its print box is ticked.
        QVERIFY(!w.findChild<QGroupBox*>("manfLabelQr")->isVisible());
        w.findChild<QCheckBox*>("manfQrPrint")->setChecked(true);
        QTRY_VERIFY(w.findChild<QGroupBox*>("manfLabelQr")->isVisible());
        auto* qr = w.findChild<QLabel*>("manfQrPreview");
        QTRY_VERIFY_WITH_TIMEOUT(!qr->pixmap().isNull(), 10000);
        const QString png = home.filePath("qr.png");
        QVERIFY(qr->pixmap().save(png));
        // The decoded text must hold the product, serial and firmware lines, with CRLF ends
        // between them.
        const std::string text = test::decodeQr(png.toStdString());
        QVERIFY2(text.find("\"product\": \"Alpha\",\r\n\"serial\": \"120006\",\r\n\"firmware\": \"2.94\",") !=
                     std::string::npos,
                 text.c_str());

        // START with no label printer ready asks first. The window closing while that
        // question is up does not wait for an answer that can no longer come.
        w.findChild<QPushButton*>("manfStart")->click();
        // The timer measures only w.close(), and closedAfter stays -1 until the question has been
        // found and the window closed.
        QElapsedTimer closing;
        qint64 closedAfter = -1;
        // The question appears some time after the click, so this polls every 50 ms, up to 400
        // more tries or about 20 s, for a modal box with that title. It reschedules itself through
        // the std::function that it captures by reference.
        std::function<void(int)> closeAtTheQuestion = [&](int tries) {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box->windowTitle() != "Continue flashing this PCB") {
                if (tries > 0) QTimer::singleShot(50, [&, tries] { closeAtTheQuestion(tries - 1); });
                return;
            }
            closing.start();
            w.close();
            closedAfter = closing.elapsed();
            // No is clicked only after close has returned, so the measured time covers a close
            // made while the question was still open.
            box->button(QMessageBox::No)->click();
        };
        closeAtTheQuestion(400);
        QTRY_VERIFY_WITH_TIMEOUT(closedAfter >= 0, 30000);
        // The close must return within 5 s, and the elapsed milliseconds are printed if it does
        // not.
        QVERIFY2(closedAfter < 5000, qPrintable(QString::number(closedAfter)));
    }

    // START takes a blank simulated board through the whole run to PASS: the stand-in
    // programmer switches the board's image, the stage panels and each image's bar follow,
    // the counter counts. Then the attention reminder blinks until the mouse moves over
    // the page; the step left off (the RUN image here) shows its cross.
    void startRunsABoardToPass() {
        // The simulator runs as a separate process with no board fitted, and the product's
        // programmer command is the test's fake programmer, given a different --image for the D, E
        // and RUN files.
        QTemporaryDir home;
        const QString root = home.filePath("products");
        QDir().mkpath(root + "/P");
        test::writeBytes((root + "/P/Command.ini").toStdString(),
                         "[Programmer]\nProgCommand=" + test::kFakeProgrammer +
                             "\nProgDfile=--image d\nProgEfile=--image e\nProgRUNfile=--image run-blank\n"
                             "[Quantities]\nSerialFile=serial.ini\nCount=0\n[Logging]\nLogFolder=log\n"
                             "[Models]\nStandard=2\n");
        test::writeBytes((root + "/P/serial.ini").toStdString(),
                         "[Quantities]\nSerial=120010\nSerialWasUsed=1\nLength=6\n");
        test::writeBytes((root + "/P/Beep2.wav").toStdString(), "RIFF");
        const std::string control = home.filePath("board.img").toStdString();
        // The control path is put in this process's environment, which any process started from
        // here inherits, and is also passed to the simulator with --board-control, so both see the
        // same file.
        qputenv("KYREN_SIM_BOARD_CONTROL", QByteArray::fromStdString(control));
        test::SimProcess sim(test::kSimProgram, {"--board", "none", "--board-control", control, "--init-dot-ms", "2"});
        // An empty path means the simulator did not come up.
        QVERIFY(!sim.path().empty());
        // Model 0 is chosen, GPS date use and the pass and fail sounds are turned off, and the
        // three attention warning settings are turned on.
        test::useTestHome(home.path(), "[Topic]\nCurrentTopic=7\nEngineering=1\nManufacturing=1\n[Engineering]\n"
                                       "ManufacturingFolderPath=\"" + root.toStdString() + "\"\n"
                                       "ManufacturingCurrentFolder=\"P\"\nManufacturingCurrentModel=0\n"
                                       "ManufacturingGPSuseTimeDate=0\nManufacturingAudioWarningPass=0\n"
                                       "ManufacturingAudioWarningFail=0\nManufacturingAudioWarningAttention=1\n"
                                       "ManufacturingAudioWarningAttentionStart=1\n"
                                       "ManufacturingAudioWarningAttentionEvery=1\n");
        gui::RunOptions options;
        options.port = sim.path();
        gui::MainWindow w(data::loadUserSettings(data::SettingsContext::fromEnvironment()), std::move(options));
        w.show();
        w.showTopic(shell::TOPIC_ENGINEERING, shell::kEngManufacturingPage);
        auto* start = w.findChild<QPushButton*>("manfStart");
        auto* pass = w.findChild<QLabel*>("manfPass");
        auto* fail = w.findChild<QLabel*>("manfFail");
        auto* de = w.findChild<QLabel*>("manfDEState");
        auto* date = w.findChild<QLabel*>("manfDateMessage");
        auto* count = w.findChild<QLabel*>("manfCount");
        QVERIFY(start && pass && fail && de && date && count);
        QTRY_VERIFY(start->isVisible() && start->isEnabled());
        start->click();
        // Either result label ends the wait, and if it is not PASS the date message is printed
        // with the failure.
        QTRY_VERIFY_WITH_TIMEOUT(pass->isVisible() || fail->isVisible(), 90000);
        QVERIFY2(pass->isVisible(), qPrintable(date->text()));
        QCOMPARE(de->text(), QString("PASS"));
        // After the pass the counter goes from 0 to 1, and serial.ini moves from 120010 to 120011.
        QCOMPARE(count->text(), QString("1"));
        QVERIFY(test::readBytes((root + "/P/serial.ini").toStdString()).find("Serial=120011") != std::string::npos);
        for (const char* name : {"manfDBar", "manfEBar"}) {
            auto* bar = w.findChild<QProgressBar*>(name);
            QVERIFY(bar && bar->isVisible());
            // Requiring a full bar with a maximum above 1 rules out a bar that was merely set to 1
            // of 1.
            QVERIFY2(bar->value() == bar->maximum() && bar->maximum() > 1, name);
        }
        QVERIFY(!w.findChild<QLabel*>("manfRunStep")->isVisible());

        auto* sounder = w.findChild<QLabel*>("manfSounder");
        // The page is the parent of the run side panel, and the cursor is placed at its centre in
        // global coordinates.
        auto* page = start->window()->findChild<QWidget*>("manfRunSide")->parentWidget();
        const QPoint inside = page->mapToGlobal(page->rect().center());
        QCursor::setPos(inside);
        QTest::qWait(700);  // the page has seen where the mouse rests
        QTRY_VERIFY_WITH_TIMEOUT(sounder->isVisible(), 5000);
        QCursor::setPos(inside + QPoint(60, 0));
        QTest::qWait(700);
        // Moving the cursor 60 px hides the reminder, and it is still hidden 1.5 s later.
        QVERIFY(!sounder->isVisible());
        QTest::qWait(1500);
        QVERIFY(!sounder->isVisible());
        // The variable is removed so that it does not outlive this slot.
        qunsetenv("KYREN_SIM_BOARD_CONTROL");
    }
};

KR_QTEST_MAIN(ManufacturingPageTest)
#include "manufacturing_qtest.moc"

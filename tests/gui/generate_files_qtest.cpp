// The "Generate files" page: a unit's file set made from the example information folder,
// saved by serial number with its history, and the QR label previewed so that its code
// reads back as the unit's text.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>

#include "PageTestSupport.h"
#include "QtTestMain.h"
#include "../support/QrDecode.h"
#include "../support/TestFiles.h"
#include "shell/Topics.h"

using namespace kr;

// Two slots share this page: the first runs with no controller at all, the second runs with the
// simulator behind a pseudo-terminal so that the upload has a unit to reach.
class GenerateFilesPageTest : public QObject {
    Q_OBJECT

private slots:
    // The window is built straight from the test home's settings with empty run options. The page
    // is then filled in by hand, and the test checks, in this order, Generate, the saved files,
    // the QR preview and a second window that reads the saved settings.
    void generatesSavesAndPreviews() {
        QTemporaryDir home;
        const QString base = home.filePath("base");
        QDir().mkpath(base);
        // The base folder lives inside the same temporary home as the settings, so every file the
        // page writes is removed with it.
        test::useTestHome(home.path(), "[Topic]\nCurrentTopic=7\nEngineering=1\nManufacturing=1\n");
        gui::MainWindow w(data::loadUserSettings(data::SettingsContext::fromEnvironment()), {});
        w.show();
        w.showTopic(shell::TOPIC_ENGINEERING, shell::kEngGenerateFilesPage);
        auto* info = w.findChild<QLineEdit*>("genInfo");
        QVERIFY(info);
        QTRY_VERIFY(info->isVisible());
        info->setText(KR_SOURCE_DIR "/share/manufacturing-info");
        // setText does not emit editingFinished, so the signal is raised by hand for the page to
        // take up the folder; the base folder below is handled the same way.
        emit info->editingFinished();
        auto* baseEdit = w.findChild<QLineEdit*>("genBase");
        baseEdit->setText(base);
        emit baseEdit->editingFinished();
        // Reading the information folder fills the model list, and Alpha is expected as the
        // current model.
        QCOMPARE(w.findChild<QComboBox*>("genModel")->currentText(), QString("Alpha"));
        auto* who = w.findChild<QComboBox*>("genWho");
        who->setCurrentIndex(who->findText("Line three (L3)"));
        auto* generate = w.findChild<QPushButton*>("genGenerate");
        // Generate is off here and only turns on after the site, call points, firmware and serial
        // number below are filled.
        QVERIFY(!generate->isEnabled());
        w.findChild<QLineEdit*>("genSite")->setText("Main Street");
        w.findChild<QSpinBox*>("genCallPoints")->setValue(3);
        w.findChild<QLineEdit*>("genFirmware")->setText("2.94");
        w.findChild<QCheckBox*>("genPrint")->setChecked(true);
        w.findChild<QLineEdit*>("genSerial")->setText("120006");
        QVERIFY(generate->isEnabled());
        QVERIFY(w.findChild<QPushButton*>("genPrintQr")->isEnabled());

        QTest::mouseClick(generate, Qt::LeftButton);
        const QString memo = w.findChild<QPlainTextEdit*>("genResults")->toPlainText();
        QVERIFY2(memo.contains("Call Points file generated"), qPrintable(memo));
        // The file set is saved in a folder named by the serial number: 120006 gives
        // base/120006/120006t.txt, with the history file in its Details subfolder.
        const std::string saved = test::readBytes((base + "/120006/120006t.txt").toStdString());
        // The saved text uses CRLF line ends, and one row must begin with the fields 1, 3 and Flat
        // 3.
        QVERIFY2(saved.find("\r\n1\t3\tFlat 3\t") != std::string::npos, saved.c_str());
        // The history line carries L3, the code from the genWho choice made above.
        QVERIFY(test::readBytes((base + "/120006/Details/120006hist.txt").toStdString()).find("\tFiles created (L3)") !=
                std::string::npos);

        // The preview follows five seconds after the page can generate.
        auto* preview = w.findChild<QLabel*>("genQrPreview");
        QTRY_VERIFY_WITH_TIMEOUT(!preview->pixmap().isNull(), 20000);
        const QString png = home.filePath("preview.png");
        // The pixmap is written to a PNG so the decoder can read it, and the decoded text must
        // hold the model, serial number and firmware entered above.
        QVERIFY(preview->pixmap().save(png));
        const std::string text = test::decodeQr(png.toStdString());
        QVERIFY2(text.find("\"product\": \"Alpha\",\r\n\"serial\": \"120006\",\r\n\"firmware\": \"2.94\",") !=
                     std::string::npos,
                 text.c_str());

        // What was entered is kept with the settings: a new window opens the page as it was left.
        w.findChild<QCheckBox*>("genStayLoggedIn")->setChecked(true);
        // The settings are written to the test home now, so the second window, loaded from the
        // same environment, sees the page's fields.
        w.saveSettingsNow();
        gui::MainWindow again(data::loadUserSettings(data::SettingsContext::fromEnvironment()), {});
        again.showTopic(shell::TOPIC_ENGINEERING, shell::kEngGenerateFilesPage);
        QVERIFY(again.findChild<QLineEdit*>("genInfo"));
        QCOMPARE(again.findChild<QLineEdit*>("genInfo")->text(), QString(KR_SOURCE_DIR "/share/manufacturing-info"));
        QCOMPARE(again.findChild<QLineEdit*>("genBase")->text(), base);
        QCOMPARE(again.findChild<QLineEdit*>("genSite")->text(), QString("Main Street"));
        QCOMPARE(again.findChild<QLineEdit*>("genSerial")->text(), QString("120006"));
        QCOMPARE(again.findChild<QLineEdit*>("genFirmware")->text(), QString("2.94"));
        QCOMPARE(again.findChild<QSpinBox*>("genCallPoints")->value(), 3);
        QCOMPARE(again.findChild<QComboBox*>("genModel")->currentText(), QString("Alpha"));
        QVERIFY(again.findChild<QCheckBox*>("genPrint")->isChecked());
        QVERIFY(again.findChild<QCheckBox*>("genStayLoggedIn")->isChecked());
        // Upload was never ticked in this slot, so it must come back unticked.
        QVERIFY(!again.findChild<QCheckBox*>("genUpload")->isChecked());
    }

    // With "Upload files to connected unit": the unit on the lead is logged in with its new
    // serial number, sent the file set and logged out, each step in the results.
    void uploadsToTheUnitOnTheLead() {
        // The simulator's home holds the settings, and the window below is given the simulator's
        // pseudo-terminal as its port.
        test::SimWindow sim;
        // The unit on the lead already has its new serial number: it is logged in by it.
        QVERIFY(sim.start({"--serial", "120007"}, "[Topic]\nCurrentTopic=7\nEngineering=1\nManufacturing=1\n", false));
        const QString base = sim.home() + "/base";
        QDir().mkpath(base);
        gui::RunOptions run;
        run.port = sim.pty().toStdString();
        gui::MainWindow w(data::loadUserSettings(data::SettingsContext::fromEnvironment()), std::move(run));
        w.show();
        w.showTopic(shell::TOPIC_ENGINEERING, shell::kEngGenerateFilesPage);
        auto* info = w.findChild<QLineEdit*>("genInfo");
        info->setText(KR_SOURCE_DIR "/share/manufacturing-info");
        emit info->editingFinished();
        auto* baseEdit = w.findChild<QLineEdit*>("genBase");
        baseEdit->setText(base);
        emit baseEdit->editingFinished();
        w.findChild<QLineEdit*>("genSite")->setText("Main Street");
        w.findChild<QSpinBox*>("genCallPoints")->setValue(3);
        w.findChild<QLineEdit*>("genSerial")->setText("120007");
        w.findChild<QCheckBox*>("genUpload")->setChecked(true);
        // No firmware is typed in this slot. With Upload ticked, Generate goes on to connect, log
        // in, upload and log out, reporting each step in the results box.
        QTest::mouseClick(w.findChild<QPushButton*>("genGenerate"), Qt::LeftButton);

        auto* memo = w.findChild<QPlainTextEdit*>("genResults");
        // Logging out is the step awaited here, with a limit of 90 s, before the results text is
        // read.
        QTRY_VERIFY_WITH_TIMEOUT(memo->toPlainText().contains("Logging out..."), 90000);
        const QString text = memo->toPlainText();
        for (const char* step : {"Connecting with unit...", "Logged in...", "Begin files upload...", "Upload complete..."})
            QVERIFY2(text.contains(step), qPrintable(text));
        // The order is checked as well: the upload must be reported complete before the logout
        // starts.
        QVERIFY2(text.indexOf("Upload complete...") < text.indexOf("Logging out..."), qPrintable(text));
        // The firmware field, never typed into here, holds a 3.x version once the run has reached
        // the unit.
        QVERIFY(w.findChild<QLineEdit*>("genFirmware")->text().startsWith("3."));
        // Login turns on again after the logout, and only then is the window closed.
        QTRY_VERIFY_WITH_TIMEOUT(w.findChild<QPushButton*>("connectLogin")->isEnabled(), 30000);
        w.close();
    }
};

KR_QTEST_MAIN(GenerateFilesPageTest)
#include "generate_files_qtest.moc"

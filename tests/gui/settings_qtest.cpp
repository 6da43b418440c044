// The settings dialogs bind every field both ways (record to fields to widgets and back),
// and the File menu's whole-set entries: Open All of a site folder fills the store and
// tells every page, Save All writes the set, and a typed serial number finds its files and
// its journal under the base folders.
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <memory>

#include "QtTestMain.h"
#include "PageTestSupport.h"
#include "data/settings/SettingsFiles.h"
#include "gui/ConnectPages.h"
#include "gui/JournalPage.h"
#include "gui/MainWindow.h"
#include "gui/QuickFileDialog.h"
#include "gui/SettingsDialogs.h"
#include "gui/SiteFileActions.h"
#include "shell/Topics.h"

using namespace kr;
namespace fs = std::filesystem;

// Tests the settings dialogs and the File menu's whole-set entries. Every test shares the
// temporary home folder set up once in initTestCase.
class SettingsTest : public QObject {
    Q_OBJECT

    QTemporaryDir home_;

    // Every dialog field off its default.
    static data::TKyRen edited() {
        // Starts from the environment's defaults, so each edit below differs from what a fresh
        // dialog would show. A field that a dialog drops or swaps then shows up as a difference.
        data::TKyRen k = data::defaultKyRen(data::SettingsContext::fromEnvironment());
        // Toggling instead of setting a fixed value keeps the flag off its default whatever that
        // default is. 1 - x likewise swaps a theme of 0 with 1.
        k.bKRcommShowSplash = !k.bKRcommShowSplash;
        k.nSavedAppTheme = 1 - k.nSavedAppTheme;
        k.bKrCommTerminalDebug = k.bKrCommServerLoginBeep = true;
        k.sKrCommCharsToStrip = "-()";
        k.nKRcommUpDnDelayTime = 99;
        // The index picks one interface's slot. Other slots keep their defaults, so a dialog that
        // writes to the wrong slot fails the compare.
        k.nKRcommIFaceDTMFtoneDur[1] = 250;
        k.nKRcommIFaceWaitAnsTime[1] = 1700;
        // Modem type 1 on slot 2 goes with the volume of 33. The last check of dialogsRoundTrip
        // sets this type to 0 to test that the volume group is hidden.
        k.nKRcommIFaceMdmGSMtype[2] = 1;
        k.nKRcommIFaceMdmVolume[2] = 33;
        k.bKrCommSMSreconfig = true;
        k.sKRcommCfgFileICsuffix = "in";
        k.sKRcommCfgFileLOGextension = "log";
        k.bKRcommCfgFileClearNoCn = true;
        k.sKRcommCompareToolSwitches = "LOCAL REMOTE";
        k.sKRcommCfgFileJNsubFolder = "Notes";
        k.sKRmanGpsIFacePort = "/dev/ttyUSB1";
        k.nKRmanGpsIFaceStop = 2;
        k.bKRmanGpsAlwaysUse = true;
        k.nKRmanAudioAttentionTimeStart = 45;
        k.bKRmanTestDINrelay = true;
        // A negative left edge must survive the round trip with its sign.
        k.nKRcommPrintPrevLeft = -20;
        k.nKRcommPrintPrevHeight = 480;
        return k;
    }

    std::unique_ptr<gui::MainWindow> window() {
        auto w = std::make_unique<gui::MainWindow>(data::loadUserSettings(data::SettingsContext::fromEnvironment()),
                                                   gui::RunOptions{});
        w->show();
        return w;
    }

    // With KR_SCREENSHOT_DIR set, each dialog is saved as a picture there to be looked at.
    static void picture(QWidget& w, const char* name) {
        const QString dir = qEnvironmentVariable("KR_SCREENSHOT_DIR");
        // Without the variable nothing is shown or saved, so normal runs stay headless.
        if (dir.isEmpty()) return;
        w.show();
        // Grabbing before the window is exposed could save a blank picture.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(w.grab().save(dir + "/" + name + ".png"));
    }

private slots:
    void initTestCase() {
        QVERIFY(home_.isValid());
        test::useTestHome(home_.path());
    }

    void dialogsRoundTrip() {
        const data::TKyRen k = edited();
        const std::vector<std::string> bases = {"/srv/sites", "/home/u/Sites"};
        // Each dialog built from a set of fields must give back exactly that set from fields().
        // Any field a widget fails to load or read breaks the equality.
        QVERIFY(gui::AppSettingsDialog(shell::SettingsToAppDialog(k)).fields() == shell::SettingsToAppDialog(k));
        QVERIFY(gui::ModemSettingsDialog(shell::SettingsToModemDialog(k)).fields() == shell::SettingsToModemDialog(k));
        QVERIFY(gui::FilesSettingsDialog(shell::SettingsToFilesDialog(k, bases)).fields() ==
                shell::SettingsToFilesDialog(k, bases));
        QVERIFY(gui::ManufacturingSettingsDialog(shell::SettingsToManufacturingDialog(k)).fields() ==
                shell::SettingsToManufacturingDialog(k));
        QVERIFY(gui::PrintPreviewSettingsDialog(shell::SettingsToPrintPreview(k)).fields() ==
                shell::SettingsToPrintPreview(k));

        // Collected through the widgets, the record comes back as it was.
        data::TKyRen out = k;
        std::vector<std::string> basesOut;
        shell::AppDialogToSettings(gui::AppSettingsDialog(shell::SettingsToAppDialog(k)).fields(), out);
        shell::ModemDialogToSettings(gui::ModemSettingsDialog(shell::SettingsToModemDialog(k)).fields(), out);
        // The files dialog returns a result whose error text must be empty. Its base folders come
        // back through basesOut and not through the record.
        QVERIFY(shell::FilesDialogToSettings(gui::FilesSettingsDialog(shell::SettingsToFilesDialog(k, bases)).fields(),
                                             out, basesOut)
                    .error.empty());
        shell::ManufacturingDialogToSettings(
            gui::ManufacturingSettingsDialog(shell::SettingsToManufacturingDialog(k)).fields(), out);
        shell::PrintPreviewToSettings(gui::PrintPreviewSettingsDialog(shell::SettingsToPrintPreview(k)).fields(), out);
        // After the files dialog the record's single base path comes back empty, while the list of
        // bases travels separately. The expected record clears that one field.
        data::TKyRen want = k;
        want.sKRcommCfgFileBasePath.clear();
        QVERIFY(out == want);
        QVERIFY(basesOut == bases);

        // Built again one by one only for the pictures. With KR_SCREENSHOT_DIR unset these calls
        // do nothing.
        gui::AppSettingsDialog app(shell::SettingsToAppDialog(k));
        picture(app, "application");
        gui::ModemSettingsDialog modem(shell::SettingsToModemDialog(k));
        picture(modem, "modem");
        gui::FilesSettingsDialog files(shell::SettingsToFilesDialog(k, bases));
        picture(files, "files");
        gui::ManufacturingSettingsDialog man(shell::SettingsToManufacturingDialog(k));
        picture(man, "manufacturing");
        gui::PrintPreviewSettingsDialog preview(shell::SettingsToPrintPreview(k));
        picture(preview, "printpreview");

        // The volume is offered only for the SIM800.
        data::TKyRen generic = k;
        generic.nKRcommIFaceMdmGSMtype[2] = 0;
        gui::ModemSettingsDialog d(shell::SettingsToModemDialog(generic));
        // Shown first: isVisible() is false for every child of a hidden window, so without this
        // the hidden-volume check would pass for any modem type.
        d.show();
        QGroupBox* volume = nullptr;
        // The group is found by its title containing "volume". If several match, the last one
        // found is kept.
        for (auto* g : d.findChildren<QGroupBox*>())
            if (g->title().contains("volume")) volume = g;
        QVERIFY(volume);
        QVERIFY(!volume->isVisible());
    }

    // The Preferences topic's pages are the settings dialogs: OK takes a change into the
    // settings, Cancel puts the stored value back in the fields.
    void preferencesPagesAreTheDialogs() {
        auto w = window();
        auto* tabs = w->findChild<QTabWidget*>(QString("topic%1").arg(shell::TOPIC_PREFERENCES));
        QVERIFY(tabs);
        QStringList names;
        for (int i = 0; i < tabs->count(); ++i) names << tabs->tabText(i);
        QCOMPARE(names, QStringList({"Configure application", "Configure modem", "Configure files",
                                     "Configure manufacturing"}));
        // The manufacturing tab is expected to be visible exactly when the record's
        // manufacturing-topic flag is set.
        QCOMPARE(tabs->isTabVisible(3), w->settingsRecord().bKRcommTopicManufacturing);
        w->showTopic(shell::TOPIC_PREFERENCES, 0);

        // The pane is found again on every call instead of being held in a pointer, so the checks
        // always use whatever pane is current after OK or Cancel.
        auto appPane = [&] { return tabs->widget(0)->findChild<gui::AppSettingsDialog*>(); };
        // The splash option is the check box whose text holds "splash" in any case. It is null
        // when there is none.
        auto splash = [&] {
            for (auto* b : appPane()->findChildren<QCheckBox*>())
                if (b->text().contains("splash", Qt::CaseInsensitive)) return b;
            return static_cast<QCheckBox*>(nullptr);
        };
        auto button = [&](QDialogButtonBox::StandardButton which) {
            return appPane()->findChild<QDialogButtonBox*>()->button(which);
        };
        QVERIFY(appPane() && splash());
        const bool was = w->settingsRecord().bKRcommShowSplash;
        QCOMPARE(splash()->isChecked(), was);

        splash()->setChecked(!was);
        // Cancel must put the stored value back into the field and leave the record as it was.
        // QTRY allows the reset to arrive later.
        button(QDialogButtonBox::Cancel)->click();
        QTRY_COMPARE(splash()->isChecked(), was);
        QCOMPARE(w->settingsRecord().bKRcommShowSplash, was);

        splash()->setChecked(!was);
        button(QDialogButtonBox::Ok)->click();
        QTRY_COMPARE(w->settingsRecord().bKRcommShowSplash, !was);
        // After OK the page stays on screen, and the field keeps the new value that is now in the
        // record.
        QTRY_VERIFY(appPane() && appPane()->isVisible());
        QCOMPARE(splash()->isChecked(), !was);
        w->close();
    }

    void openAllSaveAllAndTheSerialSearch() {
        // A site folder named by the serial number holds the four data files, named serial plus a
        // suffix (t, i, p, tp), and the journal file under its Details subfolder.
        const fs::path base = fs::path(home_.path().toStdString()) / "Sites";
        const fs::path site = base / "102345";
        fs::create_directories(site);
        const fs::path ex = KR_SOURCE_DIR "/share/kyren-sim";
        fs::copy_file(ex / "callpoints.txt", site / "102345t.txt");
        fs::copy_file(ex / "incoming.txt", site / "102345i.txt");
        fs::copy_file(ex / "entrycodes.txt", site / "102345p.txt");
        fs::copy_file(ex / "timeperiods.txt", site / "102345tp.txt");
        fs::create_directories(site / "Details");
        std::ofstream(site / "Details" / "102345hist.txt") << "gate sticks in winter\n";

        auto w = window();
        // The first base folder does not exist, so the serial search has to go on to the second
        // base to find the site.
        w->settingsState().basePaths = {(fs::path(home_.path().toStdString()) / "Other").string(), base.string()};
        w->settingsRecord().bKRcommCfgFileBasePathUse = true;
        w->settingsRecord().bKRcommCfgFileJournalingUse = true;
        w->settingsRecord().sKRcommCfgFileJNsubFolder = "Details";

        // The quick-file window lists the typed serial number's folder.
        gui::QuickFileDialog quick("Open all", w->settingsRecord(), w->settingsState().basePaths, "102345", -1, -1,
                                   w.get());
        QVERIFY(quick.folder() == site);
        // Only the four data files are listed; the Details subfolder is not among the rows.
        QCOMPARE(quick.rowCount(), 4);
        picture(quick, "quickfile");
        QVERIFY(quick.pick("102345tp.txt"));
        QVERIFY(quick.selected() == site / "102345tp.txt");

        // Spying starts before Open All, so the count of 4 below is one signal per data set
        // opened.
        QSignalSpy changed(w.get(), &gui::MainWindow::dataSetChanged);
        QVERIFY(gui::openAllFrom(*w, quick.selected()));
        QCOMPARE(changed.count(), 4);  // every data set page is told
        QVERIFY(w->data().cp.MaxCpIndex() > 0);
        QVERIFY(w->data().ic.MaxIcIndex() > 0);
        QVERIFY(w->data().ec.MaxEcIndex() > 0);
        QVERIFY(w->data().tp.MaxTpIndex() > 0);
        // ... and the controller's journal opens on the Journaling page.
        auto* journal = w->findChild<gui::JournalPage*>();
        QVERIFY(journal);
        QCOMPARE(w->findChild<QPlainTextEdit*>("journalText")->toPlainText(), QString("gate sticks in winter\n"));
        QVERIFY(w->findChild<QLabel*>("journalLabel")->text().endsWith(" (opened)"));

        w->showTopic(shell::TOPIC_CONNECT, shell::kConnectJournalingPage);
        picture(*w, "journaling");

        // Save All under a new site name writes the whole set, with no temporary file left.
        const fs::path out = fs::path(home_.path().toStdString()) / "out";
        fs::create_directories(out);
        // A J1 interface and port are set before saving. The saved set then holds five files, a
        // "cn" one beside the four opened.
        w->settingsRecord().nKRcommIFace = 0;
        w->settingsRecord().sKRcommIFacePort[0] = "/dev/ttyUSB0";
        // The site name "Main Street.txt" loses its extension and each file gets a suffix, for
        // example "Main Streett.txt" and "Main Streettp.txt".
        QVERIFY(gui::saveAllTo(*w, out / "Main Street.txt"));
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
        // directory_iterator gives no fixed order, so the names are sorted before the compare. An
        // exact list also proves that no other file, temporary or not, was left.
        std::sort(names.begin(), names.end());
        QVERIFY(names == (std::vector<std::string>{"Main Streetcn.txt", "Main Streeti.txt", "Main Streetp.txt",
                                                    "Main Streett.txt", "Main Streettp.txt"}));

        // Journal text typed is saved when the window closes.
        w->findChild<QPlainTextEdit*>("journalText")->setPlainText("gate fixed\n");
        // Closing the window is what writes the typed journal text back to the site's hist file,
        // which is read right after.
        w->close();
        std::ifstream in(site / "Details" / "102345hist.txt");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        QCOMPARE(QString::fromStdString(text), QString("gate fixed\n"));
    }

    void journalOfTheLoginSerialOpensWithItsPage() {
        const fs::path base = fs::path(home_.path().toStdString()) / "Journals";
        fs::create_directories(base / "204060" / "Details");
        std::ofstream(base / "204060" / "Details" / "204060hist.txt") << "keypad replaced\n";

        auto w = window();
        w->settingsState().basePaths = {base.string()};
        w->settingsRecord().bKRcommCfgFileBasePathUse = true;
        w->settingsRecord().bKRcommCfgFileJournalingUse = true;
        w->settingsRecord().sKRcommCfgFileJNsubFolder = "Details";
        // Typed on the Login page, then the Journaling page is chosen.
        w->showTopic(shell::TOPIC_CONNECT, shell::kConnectLoginPage);
        // The serial is typed on the Login page with index 0 chosen. Switching to the Journaling
        // page must then open that controller's journal and copy the serial into its own field.
        w->connectPages().methodSelector()->setCurrentIndex(0);  // the J1 lead: the lead login's serial
        w->connectPages().serialEdit()->setText("204060");
        w->showTopic(shell::TOPIC_CONNECT, shell::kConnectJournalingPage);
        QCOMPARE(w->findChild<QPlainTextEdit*>("journalText")->toPlainText(), QString("keypad replaced\n"));
        QCOMPARE(w->findChild<QLineEdit*>("journalSerial")->text(), QString("204060"));
        w->close();
    }
};

KR_QTEST_MAIN(SettingsTest)
#include "settings_qtest.moc"

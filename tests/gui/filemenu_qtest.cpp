// The File menu on a data page: its entries follow the page shown, New with unsaved edits
// asks first and Cancel keeps the edits, Save As then Open round-trips the set through a
// file, New all asks once per set and Cancel empties nothing; the connection log is saved
// and cleared from the Progress page; the terminal's Save As with nothing captured writes
// no file.
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <fstream>
#include <functional>
#include <memory>

#include "QtTestMain.h"
#include "data/CallPointsGrid.h"
#include "data/DataSetGrids.h"
#include "data/settings/SettingsFiles.h"
#include "gui/DataSetModel.h"
#include "gui/ConnectPages.h"
#include "gui/DataSetPage.h"
#include "gui/MainWindow.h"
#include "gui/QuickFileDialog.h"
#include "gui/SiteFileActions.h"
#include "gui/TerminalCapturePage.h"
#include "PageTestSupport.h"
#include "shell/NewAll.h"
#include "shell/Topics.h"

using namespace kr;
using CP = CallPointsGrid;

namespace {

// Answers the next modal dialog (looking for it for up to a minute, since a loaded machine
// can be slow to show one): a question box with `button` (its text is kept), or a
// file dialog with `file`.
struct NextDialog {
    QString text;
    QString nested;  // a question the file dialog asked after its accept
    bool answered = false;
    void button(QMessageBox::StandardButton b, int tries = 1200) {
        QTimer::singleShot(50, [this, b, tries] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                text = box->windowTitle() + ": " + box->text();
                answered = true;
                box->button(b)->click();
            } else if (tries > 0) {
                button(b, tries - 1);
            }
        });
    }
    void quick(const QString& fileName, int tries = 1200) {
        QTimer::singleShot(50, [this, fileName, tries] {
            if (auto* d = dynamic_cast<gui::QuickFileDialog*>(QApplication::activeModalWidget())) {
                text = d->windowTitle();
                answered = d->pick(fileName);
                if (!answered) d->reject();
            } else if (auto* other = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                other->reject();  // the toolkit's dialog came instead
            } else if (tries > 0) {
                quick(fileName, tries - 1);
            }
        });
    }
    void file(const QString& path, int tries = 1200) {
        QTimer::singleShot(50, [this, path, tries] {
            if (auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                text = d->windowTitle();
                // The name typed into the name field, then the dialog's own accept (what
                // Enter does). What the dialog's lists had selected is cleared first: a file
                // selected there (the proposed name, once the file system model has listed
                // the folder) is taken before the typed name, and an existing one asks to be
                // replaced. A key press could go to the name field's completion list
                // instead, and leave the dialog open.
                for (auto* view : d->findChildren<QAbstractItemView*>())
                    if (view->selectionModel()) view->selectionModel()->clear();
                d->findChild<QLineEdit*>("fileNameEdit")->setText(path);
                // A question the accept raises (a file to replace, a file not found) is
                // answered No and noted, so the test fails on it instead of waiting.
                QPointer<QFileDialog> dialog(d);
                QTimer::singleShot(2000, [this, dialog] {
                    if (!dialog || !dialog->isVisible()) return;  // accepted: nothing to answer
                    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                    if (box && box->parentWidget() == dialog) {
                        nested = box->text();
                        box->reject();
                    }
                    dialog->reject();
                });
                QMetaObject::invokeMethod(d, "accept");
                answered = nested.isEmpty();
            } else if (tries > 0) {
                file(path, tries - 1);
            }
        });
    }
};

}  // namespace

class FileMenuTest : public QObject {
    Q_OBJECT

    QTemporaryDir home_;

    static QAction* act(gui::MainWindow& w, const char* name) { return w.findChild<QAction*>(name); }

private slots:
    void initTestCase() {
        QVERIFY(home_.isValid());
        test::useTestHome(home_.path(), "[Topic]\nCurrentTopic=2\n");
    }

    void newAskSaveAsOpenRoundTrip() {
        gui::MainWindow w(data::loadUserSettings(data::SettingsContext::fromEnvironment()), {});
        w.show();
        w.showTopic(shell::TOPIC_PHONE, 0);
        auto* cp = w.findChild<gui::DataSetPage*>("dataset_callpoints");
        QVERIFY(cp);
        QVERIFY(act(w, "fileNew")->isEnabled());
        QVERIFY(act(w, "fileOpen")->isEnabled());
        QVERIFY(act(w, "fileSaveAs")->isEnabled());
        QVERIFY(!act(w, "fileImport")->isEnabled());  // call points have no exchange form
        QVERIFY(!act(w, "fileExport")->isEnabled());

        // File > Open reads the example set onto the page.
        NextDialog d;
        d.file(KR_SOURCE_DIR "/share/kyren-sim/callpoints.txt");
        act(w, "fileOpen")->trigger();
        QVERIFY2(d.answered, qPrintable("the file dialog asked: " + d.nested));
        QCOMPARE(d.text, QString("Call points Open"));
        const int rows = cp->grid().rowCount();
        QVERIFY(rows > 0);
        QVERIFY(!cp->fileModified());

        // An edit, then New: the question comes first and Cancel keeps the edit.
        auto& m = cp->model();
        QVERIFY(m.setData(m.index(0, CP::NAME), "Edited door", Qt::EditRole));
        QVERIFY(cp->fileModified());
        NextDialog q;
        q.button(QMessageBox::Cancel);
        act(w, "fileNew")->trigger();
        QVERIFY(q.answered);
        QCOMPARE(q.text, QString("Save before new?: There are unsaved Call Points. Do you wish to save them?"));
        QCOMPARE(cp->grid().rowCount(), rows);
        QCOMPARE(cp->grid().cellText(0, CP::NAME), std::string("Edited door"));
        QVERIFY(cp->fileModified());

        // New all asks about the same set; Cancel empties nothing.
        NextDialog all;
        all.button(QMessageBox::Cancel);
        act(w, "fileNewAll")->trigger();
        QVERIFY(all.answered);
        QCOMPARE(cp->grid().rowCount(), rows);

        // Save As a bare name writes the set with its extension and clears the edit mark.
        const QString saved = home_.path() + "/site";
        NextDialog s;
        s.file(saved);
        act(w, "fileSaveAs")->trigger();
        QVERIFY2(s.answered, qPrintable("the file dialog asked: " + s.nested));
        QCOMPARE(s.text, QString("Call points Save As"));
        QVERIFY(QFile::exists(saved + ".txt"));
        QVERIFY(!cp->fileModified());
        QCOMPARE(cp->currentFile(), saved + ".txt");

        // New with nothing unsaved empties the page at once; Open brings the saved set back.
        act(w, "fileNew")->trigger();
        QCOMPARE(w.data().cp.MaxCpIndex(), std::size_t(0));
        QVERIFY(cp->currentFile().isEmpty());
        NextDialog o;
        o.file(saved + ".txt");
        act(w, "fileOpen")->trigger();
        QVERIFY2(o.answered, qPrintable("the file dialog asked: " + o.nested));
        QCOMPARE(cp->grid().rowCount(), rows);
        QCOMPARE(cp->grid().cellText(0, CP::NAME), std::string("Edited door"));
        QCOMPARE(cp->currentFile(), saved + ".txt");

        // Save All never writes in the filesystem root (what a failure would leave is removed).
        const QString rootName = QString("/kyrenlink_root_test_%1").arg(QCoreApplication::applicationPid());
        const bool savedAtRoot = gui::saveAllTo(w, (rootName + ".txt").toStdString());
        for (const char* suffix : {"t.txt", "tp.txt", "cn.txt"}) QFile::remove(rootName + suffix);
        QVERIFY(!savedAtRoot);

        // Entries follow the page: a page with no file of its own has them greyed.
        w.showTopic(shell::TOPIC_ENGINEERING, 0);
        QVERIFY(!act(w, "fileOpen")->isEnabled());
        QVERIFY(!act(w, "fileSave")->isEnabled());
        QVERIFY(act(w, "fileExit")->isEnabled());
    }

    // Closing asks about unsaved edits: the orchestrator's question for the call points, the
    // page's own for display messages; Cancel keeps the window open.
    void openOffersTheSerialNumbersFolderFirst() {
        const QString site = home_.path() + "/Bases/555111";
        QDir().mkpath(site);
        QFile::copy(KR_SOURCE_DIR "/share/kyren-sim/callpoints.txt", site + "/555111t.txt");
        gui::MainWindow w(data::loadUserSettings(data::SettingsContext::fromEnvironment()), {});
        w.show();
        w.settingsState().basePaths = {(home_.path() + "/Bases").toStdString()};
        w.settingsRecord().bKRcommCfgFileBasePathUse = true;
        w.settingsRecord().nKRcommIFace = 0;
        w.settingsRecord().sKRcommSerialNo = "555111";
        w.showTopic(shell::TOPIC_PHONE, 0);
        auto* cp = w.findChild<gui::DataSetPage*>("dataset_callpoints");
        QVERIFY(cp);
        act(w, "fileNew")->trigger();  // whatever an earlier test left, the page has no file
        QVERIFY(cp->currentFile().isEmpty());
        NextDialog d;
        d.quick("555111t.txt");
        act(w, "fileOpen")->trigger();
        QVERIFY(d.answered);
        QCOMPARE(QFileInfo(cp->currentFile()).canonicalFilePath(), QFileInfo(site + "/555111t.txt").canonicalFilePath());
        QVERIFY(cp->grid().rowCount() > 0);
        w.close();
    }

    // Save As of a page with no file starts in the serial number's folder, with that
    // number's files listed first and the set's name in the site's file set proposed, in a
    // dialog that lists names and sizes.
    void saveAsStartsInTheSerialNumbersFolder() {
        const QString site = home_.path() + "/Bases/555222";
        QDir().mkpath(site);
        gui::MainWindow w(data::loadUserSettings(data::SettingsContext::fromEnvironment()), {});
        w.show();
        w.settingsState().basePaths = {(home_.path() + "/Bases").toStdString()};
        w.settingsRecord().bKRcommCfgFileBasePathUse = true;
        w.settingsRecord().nKRcommIFace = 0;
        w.settingsRecord().sKRcommSerialNo = "555222";
        w.showTopic(shell::TOPIC_PHONE, 0);
        auto* cp = w.findChild<gui::DataSetPage*>("dataset_callpoints");
        QVERIFY(cp);
        act(w, "fileNew")->trigger();
        QVERIFY(cp->currentFile().isEmpty());
        QString folder, filter, name;
        QSize size;
        bool seen = false;
        std::function<void(int)> look = [&](int tries) {
            QTimer::singleShot(50, [&, tries] {
                auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                if (!d) {
                    if (tries > 0) look(tries - 1);
                    return;
                }
                seen = true;
                folder = d->directory().absolutePath();
                filter = d->selectedNameFilter();
                name = d->findChild<QLineEdit*>("fileNameEdit")->text();
                size = d->size();
                d->reject();
            });
        };
        look(200);
        act(w, "fileSaveAs")->trigger();
        QVERIFY(seen);
        QCOMPARE(QFileInfo(folder).canonicalFilePath(), QFileInfo(site).canonicalFilePath());
        QCOMPARE(filter, QString("555222 files (555222*.txt)"));
        QCOMPARE(name, QString("555222t.txt"));
        const QSize screen = w.screen()->availableGeometry().size();
        QVERIFY(size.width() >= std::min(900, int(screen.width() * 0.85)));
        QVERIFY(cp->currentFile().isEmpty());  // cancelled: nothing saved
        w.close();
    }

    void closeAsksAboutUnsavedEdits() {
        gui::MainWindow w(data::loadUserSettings(data::SettingsContext::fromEnvironment()), {});
        w.show();
        auto* cp = w.findChild<gui::DataSetPage*>("dataset_callpoints");
        auto* dm = w.findChild<gui::DataSetPage*>("dataset_messages");
        QVERIFY(cp && dm);
        QVERIFY(cp->openFile(KR_SOURCE_DIR "/share/kyren-sim/callpoints.txt"));
        QVERIFY(cp->model().setData(cp->model().index(0, CP::NAME), "Edited door", Qt::EditRole));
        // A message typed into the messages' grid is held by the grid until it is applied.
        QVERIFY(dm->insertRecord());
        QVERIFY(dm->model().setData(dm->model().index(0, DisplayMessagesGrid::NAME),
                                    QString::fromStdString(DmNumberToName(1)), Qt::EditRole));
        QVERIFY(dm->model().setData(dm->model().index(0, DisplayMessagesGrid::TEXT), "Welcome", Qt::EditRole));
        qunsetenv("KYRENLINK_NO_DIALOGS");
        NextDialog first;
        first.button(QMessageBox::Cancel);
        w.close();
        QVERIFY(first.answered);
        QCOMPARE(first.text, QString("Confirm: There are unsaved items. Do you wish to save them?"));
        QVERIFY(w.isVisible());
        NextDialog no, exit;
        no.button(QMessageBox::No);
        QTimer::singleShot(400, [&exit] { exit.button(QMessageBox::Cancel); });
        w.close();
        QVERIFY(no.answered);
        QTRY_VERIFY(exit.answered);
        QCOMPARE(exit.text, QString("Confirm: Save Call Points before exit?"));
        QVERIFY(w.isVisible());
        QCOMPARE(cp->grid().cellText(0, CP::NAME), std::string("Edited door"));
        qputenv("KYRENLINK_NO_DIALOGS", "1");
    }

    // A file given on the command line is the page's file: Save writes back to it.
    void commandLineFileIsThePagesFile() {
        const QString file = home_.path() + "/cmdt.txt";
        QVERIFY(QFile::copy(KR_SOURCE_DIR "/share/kyren-sim/callpoints.txt", file));
        gui::RunOptions run;
        run.file = file.toStdString();
        gui::MainWindow w(data::loadUserSettings(data::SettingsContext::fromEnvironment()), run);
        w.show();
        auto* cp = w.findChild<gui::DataSetPage*>("dataset_callpoints");
        QTRY_COMPARE(cp->currentFile(), file);
        QVERIFY(w.windowTitle().endsWith("cmdt.txt"));
        QVERIFY(cp->model().setData(cp->model().index(0, CP::NAME), "Saved back", Qt::EditRole));
        act(w, "fileSave")->trigger();
        QVERIFY(!cp->fileModified());
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().contains("Saved back"));
    }

    void connectionFileSaveAsThenOpen() {
        gui::RunOptions run;
        run.port = "/dev/ttyS9";
        gui::MainWindow w(data::loadUserSettings(data::SettingsContext::fromEnvironment()), run);
        w.show();
        w.showTopic(shell::TOPIC_CONNECT, shell::kConnectMethodsPage);
        QVERIFY(act(w, "fileOpen")->isEnabled());
        QVERIFY(act(w, "fileSaveAs")->isEnabled());
        QVERIFY(!act(w, "fileNew")->isEnabled());
        NextDialog s;
        s.file(home_.path() + "/sitecn");
        act(w, "fileSaveAs")->trigger();
        QCOMPARE(s.text, QString("Connection settings Save As"));
        QFile f(home_.path() + "/sitecn.txt");
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().startsWith("REN-LINK"));
        // Another site's file, naming another port, is read into the settings and the pages.
        TKrData other;
        data::TKyRen k = w.settingsRecord();
        k.sKRcommIFacePort[0] = "/dev/ttyS7";
        QVERIFY(shell::saveConnectionFile(other, k, (home_.path() + "/othercn.txt").toStdString()).ok);
        NextDialog o;
        o.file(home_.path() + "/othercn.txt");
        act(w, "fileOpen")->trigger();
        QVERIFY2(o.answered, qPrintable("the file dialog asked: " + o.nested));
        QCOMPARE(w.settingsRecord().sKRcommIFacePort[0], std::string("/dev/ttyS7"));
        data::TKyRen fromPages;
        w.connectPages().toSettings(fromPages);
        QCOMPARE(fromPages.sKRcommIFacePort[0], std::string("/dev/ttyS7"));
    }

    void connectionLogAndActivityLog() {
        gui::MainWindow w(data::loadUserSettings(data::SettingsContext::fromEnvironment()), {});
        w.show();
        w.showTopic(shell::TOPIC_CONNECT, shell::kConnectProgressPage);
        QVERIFY(act(w, "fileNew")->isEnabled());
        QVERIFY(act(w, "fileSaveAs")->isEnabled());
        QVERIFY(!act(w, "fileOpen")->isEnabled());
        w.logLine("first line", 0);
        w.logLine("second line", 0);
        QTRY_VERIFY(w.connectPages().log()->toPlainText().contains("second line"));
        // Save As writes the log's lines under a name with the text extension; New clears it.
        NextDialog d;
        d.file(home_.path() + "/progress");
        act(w, "fileSaveAs")->trigger();
        QCOMPARE(d.text, QString("Progress Save As"));
        QFile f(home_.path() + "/progress.txt");
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().contains("first line\r\nsecond line\r\n"));
        act(w, "fileNew")->trigger();
        QVERIFY(w.connectPages().log()->toPlainText().isEmpty());
        // The activity log page: New and Save As, no Open (a log only comes from the unit).
        w.showTopic(shell::TOPIC_PERIODS, 2);
        QVERIFY(act(w, "fileNew")->isEnabled());
        QVERIFY(act(w, "fileSaveAs")->isEnabled());
        QVERIFY(!act(w, "fileOpen")->isEnabled());
    }

    void terminalSaveWithNothingCaptured() {
        gui::MainWindow w(data::loadUserSettings(data::SettingsContext::fromEnvironment()), {});
        w.show();
        w.showTopic(shell::TOPIC_TERMINAL, 0);
        QVERIFY(act(w, "fileSaveAs")->isEnabled());
        QVERIFY(!act(w, "fileOpen")->isEnabled());
        auto* term = w.findChild<gui::TerminalCapturePage*>("terminalPage");
        QVERIFY(term);
        // A capture holding only the menu line offers no dialog and writes nothing.
        QVERIFY(!term->captured(shell::CaptureKind::DataSet, {"", "DATA TRANSFER MENU", "1 Upload"}));
        QVERIFY(!term->fileModified());
        QVERIFY(!QFile::exists(home_.path() + "/capture.txt"));
        // A real capture is saved under the name chosen, as a data set file.
        NextDialog d;
        d.file(home_.path() + "/capture");
        QVERIFY(term->captured(shell::CaptureKind::DataSet, {"echo KY-REN x", "1,Door", "DATA TRANSFER MENU"}));
        QCOMPARE(d.text, QString("Save As file received manually"));
        QVERIFY(QFile::exists(home_.path() + "/capture.txt"));
        QCOMPARE(term->currentFile(), home_.path() + "/capture.txt");
    }

    // Against kyren-sim in manual terminal mode: the controller prints its data file, the
    // window asks where to save it a second later, and the file holds the data from the
    // title line to END.
    void terminalCaptureFromTheController() {
        test::SimWindow sim;
        QVERIFY(sim.start({}, "[Topic]\nCurrentTopic=5\nTerminal=1\n[Communication]\nTerminalManual=1\n"));
        gui::MainWindow* w = sim.loggedIn();
        QTRY_VERIFY_WITH_TIMEOUT(w->session().link().state() == LSTATE_MANUALTERMINALIDLE, 15000);
        NextDialog d;
        d.file(sim.home() + "/printed");
        for (char c : std::string("8\r1\r2\r")) w->session().link().SendSerialChar(static_cast<std::uint8_t>(c));
        QTRY_VERIFY_WITH_TIMEOUT(d.answered, 15000);
        QCOMPARE(d.text, QString("Save As file received manually"));
        QFile f(sim.home() + "/printed.txt");
        QTRY_VERIFY(f.exists());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        QVERIFY2(text.startsWith("KY-REN\tSer:") && text.endsWith("END\r\n"), text.constData());
    }
};

KR_QTEST_MAIN(FileMenuTest)
#include "filemenu_qtest.moc"

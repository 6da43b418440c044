// The window's controls that edit settings directly: each shows its stored value, a change
// is stored at once and written with the settings when the window closes.
#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <memory>

#include "QtTestMain.h"
#include "PageTestSupport.h"
#include "data/settings/SettingsContext.h"
#include "data/settings/SettingsFiles.h"
#include "gui/DataSetPage.h"
#include "gui/MainWindow.h"
#include "gui/TerminalLook.h"

using namespace kr;

namespace {

// What a control shows, as text: an edit its text, a tick "1" or "0", a list its index, a
// date picker its ISO date, a slider its position.
QString shownValue(QWidget* w) {
    // The casts are tried in this order. Any other kind of control falls through to a marker that
    // no row's expected value equals, so a control this helper cannot read fails the compare
    // instead of passing it.
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* c = qobject_cast<QAbstractButton*>(w)) return c->isChecked() ? "1" : "0";
    if (auto* b = qobject_cast<QComboBox*>(w)) return QString::number(b->currentIndex());
    if (auto* d = qobject_cast<QDateEdit*>(w)) return d->date().toString(Qt::ISODate);
    if (auto* s = qobject_cast<QAbstractSlider*>(w)) return QString::number(s->value());
    return "(unknown control)";
}

// Changes a control as the user would.
void enter(QWidget* w, const QString& v) {
    // The field is cleared and the new text typed one key at a time, so the edit receives
    // keystrokes as the user would make them; a row's "x" reaches a number field the same way.
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Delete);
        QTest::keyClicks(e, v);
    } else if (auto* c = qobject_cast<QAbstractButton*>(w)) {
        c->setChecked(v == "1");  // also a box usable only while logged in
    } else if (auto* b = qobject_cast<QComboBox*>(w)) {
        // Combo and slider values arrive as text; QString::toInt gives 0 for text that is not a
        // number.
        b->setCurrentIndex(v.toInt());
    } else if (auto* d = qobject_cast<QDateEdit*>(w)) {
        // Rows give dates as yyyy-MM-dd; any other form would give an invalid QDate.
        d->setDate(QDate::fromString(v, Qt::ISODate));
    } else if (auto* s = qobject_cast<QAbstractSlider*>(w)) {
        s->setValue(v.toInt());
    }
}

// A control by its name, or by "page/name" for the pages that share control names.
QWidget* control(QWidget& window, const QString& path) {
    // A path without a slash is searched from the window itself. With one, the search stays inside
    // the named page, so "dataset_callpoints/searchToggle" and "dataset_incoming/searchToggle"
    // reach different boxes. An unknown page gives nullptr, which the caller's QVERIFY2 reports
    // with the path.
    const QStringList parts = path.split('/');
    QWidget* in = parts.size() == 2 ? window.findChild<QWidget*>(parts[0]) : &window;
    return in ? in->findChild<QWidget*>(parts.last()) : nullptr;
}

// Only year, month and day are compared, so the time of day stored with a picked date does not
// matter.
bool onDate(data::TDateTime t, int y, int m, int d) {
    const data::CivilDateTime c = data::dateTimeToCivil(t);
    return c.year == y && c.month == m && c.day == d;
}

}  // namespace

// Each slot that opens a window seeds a temporary home with its own settings text. terminalLook
// builds TerminalLook on a bare record without a window, and the identity slot runs against
// kyren-sim through SimWindow.
class WindowControlsTest : public QObject {
    Q_OBJECT

private slots:
    // A row holds a control path, the value it must show before the change, the value to enter,
    // and a check on the settings read back after the window has gone. A null shown value, as on
    // the two date pickers, skips the check. The last four rows expect a stored value other than
    // the one entered: blinkCalling gets 10, blinkAudioOn 40000 and blinkEngaged "x", and each
    // must be stored as 35.
    void controlsKeepTheirSettings() {
        struct Row {
            const char* control;
            QString shown, entered;
            std::function<bool(const data::TKyRen&)> stored;
        };
        // Applied in this order (the end of the log range goes to a date and back).
        const Row rows[] = {
            {"logStartIndex", "12", "40", [](const data::TKyRen& k) { return k.nKRcommLogStartIdx == 40; }},
            {"logStartByDate", "0", "1", [](const data::TKyRen& k) { return k.bKRcommLogStartDate; }},
            {"logStartDate", {}, "2025-11-02",
             [](const data::TKyRen& k) { return onDate(k.tdKRcommLogStartDate, 2025, 11, 2); }},
            {"logEndByDate", "1", "1", [](const data::TKyRen& k) { return !k.bKRcommLogEndDate; }},
            {"logEndIndex", "", "", [](const data::TKyRen& k) { return k.nKRcommLogEndIdx == 99; }},
            {"logEndDate", {}, "2024-05-06",
             [](const data::TKyRen& k) { return onDate(k.tdKRcommLogEndDate, 2024, 5, 6); }},
            {"logEndByDate", "1", "0", [](const data::TKyRen& k) { return !k.bKRcommLogEndDate; }},
            {"logEndIndex", "99", "99", [](const data::TKyRen& k) { return k.nKRcommLogEndIdx == 99; }},
            {"logAutoSave", "0", "1", [](const data::TKyRen& k) { return k.bKRcommLogAutoSave; }},
            {"logAutoDisconnect", "1", "0", [](const data::TKyRen& k) { return !k.bKRcommLogAutoDisconnect; }},
            {"logSaveFolder", "/srv/logs", "/srv/site",
             [](const data::TKyRen& k) { return k.sKRcommLogSavePath == "/srv/site"; }},
            {"dataset_messages/lcdSize", "2", "3", [](const data::TKyRen& k) { return k.nKRcommLCDCsizeIndex == 3; }},
            {"dataset_messages/lcdColour", "1", "0", [](const data::TKyRen& k) { return k.nKRcommLCDCcolourIndex == 0; }},
            {"dataset_messages/panel", "5", "2", [](const data::TKyRen& k) { return k.nKRcommDispMsgPanel == 2; }},
            {"dataset_messages/uploadChangedOnly", "0", "1", [](const data::TKyRen& k) { return k.bKRcommDispMsgUploadMerge; }},
            {"dataset_callpoints/searchToggle", "0", "1",
             [](const data::TKyRen& k) { return k.bKRcommTSsearchCallPoints; }},
            {"dataset_incoming/searchToggle", "1", "0",
             [](const data::TKyRen& k) { return !k.bKRcommTSsearchIncomingCalls; }},
            {"dataset_entrycodes/searchToggle", "0", "1",
             [](const data::TKyRen& k) { return k.bKRcommTSsearchRelayOperations; }},
            {"dataset_timeperiods/searchToggle", "1", "0",
             [](const data::TKyRen& k) { return !k.bKRcommTSsearchTimePeriods; }},
            {"dtagAuto", "1", "0", [](const data::TKyRen& k) { return !k.bKRcommDtagIPEauto; }},
            {"gsmQuality", "70", "30", [](const data::TKyRen& k) { return k.nKRcommModulePictureQual == 30; }},
            {"blinkCalling", "120", "10", [](const data::TKyRen& k) { return k.nKRcommEngIndCallingBlinkRate == 35; }},
            {"blinkDoorOpen", "35", "500", [](const data::TKyRen& k) { return k.nKRcommEngIndDoorOpenBlinkRate == 500; }},
            {"blinkAudioOn", "35", "40000", [](const data::TKyRen& k) { return k.nKRcommEngIndAudioOnBlinkRate == 35; }},
            {"blinkEngaged", "20", "x", [](const data::TKyRen& k) { return k.nKRcommEngIndEngagedBlinkRate == 35; }},
        };
        QTemporaryDir home;
        QVERIFY(home.isValid());
        // These values are what the rows expect to be shown: for example,
        // CallingIndicatorBlinkTime=120 is the "120" on blinkCalling, and LogEndDateEnable=1 is
        // the "1" on the first logEndByDate row.
        test::useTestHome(home.path(), "[Topic]\nCurrentTopic=1\nDisplayTagIPEauto=1\n"
                                       "[Telephone]\nIncomingSearch=1\n"
                                       "[Engineering]\nCameraPictureQuality=70\nCallingIndicatorBlinkTime=120\n"
                                       "EngagedIndicatorBlinkTime=20\n"
                                       "[Time]\nPeriodSearch=1\nLogStartIndex=12\nLogEndIndex=99\nLogEndDateEnable=1\n"
                                       "LogAutoSave=0\nLogAutoDisconnect=1\nLogAutoSaveFolder=/srv/logs\n"
                                       "[Additional]\nDisplayMessagesPanel=5\nDisplayMessagesUploadMerge=0\n"
                                       "LCDCsize=2\nLCDCcolour=1\n");
        // The window is held in a unique_ptr so that it can be destroyed before the settings are
        // loaded again.
        auto w = std::make_unique<gui::MainWindow>(data::loadUserSettings(data::SettingsContext::fromEnvironment()),
                                                   gui::RunOptions{});
        w->show();
        // All rows act on one window in array order, so later rows see what earlier ones did.
        // logEndIndex is checked while the end is still by date, where it must show an empty text,
        // and again after logEndByDate is unticked, where it shows 99.
        for (const Row& r : rows) {
            QWidget* c = control(*w, r.control);
            QVERIFY2(c, r.control);
            // Only a null QString skips the check; an empty one, as on the first logEndIndex row,
            // must match an empty field.
            if (!r.shown.isNull()) QCOMPARE(shownValue(c), r.shown);
            enter(c, r.entered);
        }
        // The settings are written when the window closes. The reset destroys the window before
        // loadUserSettings, so the record read back is the one it left on disk.
        w->close();
        w.reset();
        const data::LoadedSettings saved = data::loadUserSettings(data::SettingsContext::fromEnvironment());
        for (const Row& r : rows) QVERIFY2(r.stored(saved.state.kr), r.control);
    }

    // Opened call points say whether display tags are in use; the search bar finds a
    // name and moves on to the next match.
    void callPointsTagsAndSearch() {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        test::useTestHome(home.path(), "[Topic]\nCurrentTopic=2\n");
        gui::MainWindow w(data::loadUserSettings(data::SettingsContext::fromEnvironment()), {});
        w.show();
        auto* cp = w.findChild<gui::DataSetPage*>("dataset_callpoints");
        QVERIFY(cp);
        auto* tags = cp->findChild<QAbstractButton*>("dtagAuto");
        QVERIFY(tags && !tags->isChecked());
        // Opening a file with display tags ticks the box and sets DtagIPEenable; opening the
        // simulator's sample file clears both. So the box follows each opened file and does not
        // only ever switch on.
        QVERIFY(cp->openFile(KR_SOURCE_DIR "/tests/data/files/callpoints/golden_tags.txt"));
        QVERIFY(tags->isChecked());
        QVERIFY(w.data().DtagIPEenable);
        QVERIFY(cp->openFile(KR_SOURCE_DIR "/share/kyren-sim/callpoints.txt"));
        QVERIFY(!tags->isChecked());
        QVERIFY(!w.data().DtagIPEenable);

        // The search bar stays hidden until it is toggled, and the text field must be visible
        // before it is typed into.
        cp->findChild<QAbstractButton*>("searchToggle")->click();
        auto* text = cp->findChild<QLineEdit*>("searchText");
        QVERIFY(text->isVisible());
        QTest::keyClicks(text, "flat");
        auto* next = cp->findChild<QPushButton*>("searchNext");
        auto* grid = cp->findChild<QTableView*>("grid");
        QStringList found;
        // Next is pressed three times. The first two cells must both contain "flat" in any case
        // and must differ, which shows that Next moves on to another match; after the third press
        // the grid must still have a valid current cell.
        for (int i = 0; i < 3; ++i) {
            next->click();
            found << grid->currentIndex().data().toString();
        }
        QVERIFY2(found[0].contains("Flat", Qt::CaseInsensitive), qPrintable(found.join('|')));
        QVERIFY2(found[1].contains("Flat", Qt::CaseInsensitive), qPrintable(found.join('|')));
        QVERIFY2(grid->currentIndex().isValid() && found[0] != found[1], qPrintable(found.join('|')));
        w.close();
    }

    // The GSM module's command list: the built-in commands while its file is missing; an
    // added command is in the file the next window reads.
    void gsmCommandList() {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        // The "modem" folder does not exist in the new home. The window starts with its built-in
        // list, and the file read back after closing is one the window itself wrote.
        const QString file = home.path() + "/modem/AT.txt";
        test::useTestHome(home.path(), "[Topic]\nCurrentTopic=1\n[Engineering]\nATcommandPathFile=" +
                                           file.toStdString() + "\n");
        auto w = std::make_unique<gui::MainWindow>(data::loadUserSettings(data::SettingsContext::fromEnvironment()),
                                                   gui::RunOptions{});
        w->show();
        auto* list = w->findChild<QListWidget*>("gsmCommands");
        QVERIFY(list);
        // The built-in list has 17 commands; row 12 is checked by its text.
        QCOMPARE(list->count(), 17);
        QCOMPARE(list->item(12)->text(), QString("AT+CCAMSETPN=\""));
        // Row 16 is removed and one command is added, so the count stays at 17. The saved file
        // must end with AT+CSQ and no longer hold AT+FSDEL=, which is the text the test expects
        // the removed row to have.
        list->setCurrentRow(16);
        w->findChild<QPushButton*>("gsmCommandRemove")->click();
        auto* line = w->findChild<QLineEdit*>("gsmLine");
        line->setText("AT+CSQ");
        w->findChild<QPushButton*>("gsmCommandAdd")->click();
        w->close();
        w.reset();
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The file is Latin-1 lines ending in CRLF. SkipEmptyParts drops the empty piece after the
        // last CRLF, so the count is of commands only.
        const QStringList saved = QString::fromLatin1(f.readAll()).split("\r\n", Qt::SkipEmptyParts);
        QCOMPARE(saved.size(), 17);
        QCOMPARE(saved.last(), QString("AT+CSQ"));
        QVERIFY(!saved.contains("AT+FSDEL="));

        // A second window must read the saved file instead of the built-in list: AT+CSQ is now its
        // last row.
        w = std::make_unique<gui::MainWindow>(data::loadUserSettings(data::SettingsContext::fromEnvironment()),
                                              gui::RunOptions{});
        list = w->findChild<QListWidget*>("gsmCommands");
        QCOMPARE(list->count(), 17);
        QCOMPARE(list->item(16)->text(), QString("AT+CSQ"));
        w->close();
    }

    // The terminal's font size and colours act at once on the terminal and its echo field
    // and are stored as blue-green-red values; a size outside the list shows as 10.
    void terminalLook() {
        // No window here: TerminalLook edits a bare record and the two widgets directly, so every
        // check reads either the record or the widgets' fonts and style sheets.
        data::TKyRen k;
        // Index 7 is outside the size list. The combo shows it as index 1, with a 10-point font on
        // both widgets.
        k.nKRcommTerminalFontIndex = 7;
        // The value is stored blue-green-red: the low byte is red 0xFF, then green 0xFF and blue
        // 0x00, hence the "#ffff00" looked for in the style sheet.
        k.nKRcommTerminalFontColour = 0x00FFFF;  // yellow
        QPlainTextEdit terminal;
        QLabel echo;
        gui::TerminalLook look(k, terminal, echo);
        QSignalSpy relaid(&look, &gui::TerminalLook::fontChanged);
        auto* size = look.findChild<QComboBox*>("terminalFontSize");
        QCOMPARE(size->currentIndex(), 1);
        QCOMPARE(terminal.font().pointSize(), 10);
        QCOMPARE(echo.font().pointSize(), 10);
        QVERIFY2(terminal.styleSheet().contains("#ffff00"), qPrintable(terminal.styleSheet()));

        // The ignored size leaves the record at 7. The combo change that follows stores 2, sets 12
        // points on both widgets and emits fontChanged exactly once.
        look.chooseFontSize(3);  // not in the list: ignored
        QCOMPARE(k.nKRcommTerminalFontIndex, 7);
        size->setCurrentIndex(2);
        QCOMPARE(k.nKRcommTerminalFontIndex, 2);
        QCOMPARE(terminal.font().pointSize(), 12);
        QCOMPARE(echo.font().pointSize(), 12);
        QCOMPARE(relaid.count(), 1);

        // Red (255,0,0) is stored as 0x0000FF and navy (0,0,128) as 0x800000. Both style sheets
        // are written in #rrggbb order, which is the stored byte order reversed.
        look.chooseColour(true, QColor(255, 0, 0));
        look.chooseColour(false, QColor(0, 0, 128));
        QCOMPARE(k.nKRcommTerminalFontColour, 0x0000FF);
        QCOMPARE(k.nKRcommTerminalBackColour, 0x800000);
        for (QWidget* w : {static_cast<QWidget*>(&terminal), static_cast<QWidget*>(&echo)}) {
            QVERIFY2(w->styleSheet().contains("color: #ff0000"), qPrintable(w->styleSheet()));
            QVERIFY2(w->styleSheet().contains("background: #000080"), qPrintable(w->styleSheet()));
        }
    }

    // The identity button asks kyren-sim for its DFSEC1 line and model number; both appear
    // in the status strip, and go when the link ends.
    void identityFromTheController() {
        test::SimWindow sim;
        // The model number and DFSEC1 line given to the simulator are the texts the two labels
        // must show later.
        QVERIFY(sim.start({"--product-model", "27", "--dfsec1", "FEEDC0DE"}));
        gui::MainWindow* w = sim.loggedIn();
        auto* ask = w->findChild<QToolButton*>("readIdentity");
        auto* model = w->findChild<QLabel*>("identityModel");
        auto* dfsec1 = w->findChild<QLabel*>("identityDfsec1");
        QVERIFY(ask && model && dfsec1);
        // The test waits for the button to be enabled and checks that both labels are hidden
        // before asking, so their appearing afterwards comes from the click.
        QTRY_VERIFY_WITH_TIMEOUT(ask->isEnabled(), 30000);
        QVERIFY(!model->isVisible());
        QVERIFY(!dfsec1->isVisible());
        ask->click();
        // If the wait fails, the status strip's text is printed to show how far the exchange got.
        QTRY_VERIFY2_WITH_TIMEOUT(model->text() == "27", qPrintable(w->stripText("status")), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(dfsec1->text(), QString("FEEDC0DE"), 30000);
        QVERIFY(model->isVisible());
        // Ending the link must hide both labels again, without another click.
        w->logoutAndDisconnect();
        QTRY_VERIFY_WITH_TIMEOUT(!model->isVisible(), 30000);
        QVERIFY(!dfsec1->isVisible());
    }
};

KR_QTEST_MAIN(WindowControlsTest)
#include "window_controls_qtest.moc"

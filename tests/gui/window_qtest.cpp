// The desktop window against kyren-sim on a pseudo-terminal: the start topic, the method
// selector, connecting and logging in from the Connect topic (lamp, status line and the
// controller's information in the status strip), and closing while logged in.
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QWheelEvent>
#include <QtTest>

#include <fstream>
#include <memory>

#include "QtTestMain.h"
#include "PageTestSupport.h"
#include "data/settings/SettingsFiles.h"
#include "gui/ConnectPages.h"
#include "gui/MainWindow.h"
#include "gui/WindowPlacement.h"
#include "shell/DataSets.h"
#include "shell/Orchestrator.h"
#include "shell/Topics.h"

using namespace kr;

class WindowTest : public QObject {
    Q_OBJECT

    QTemporaryDir home_;
    std::unique_ptr<test::SimProcess> sim_;
    QString pty_;

    // The user's settings file, written before the window starts.
    void writeUserSettings(const std::string& body) {
        const QString dir = home_.path() + "/Brevanta";
        QDir().mkpath(dir);
        std::ofstream(dir.toStdString() + "/kyRENlink.ini") << body;
    }
    QString userSettings() const {
        QFile f(home_.path() + "/Brevanta/kyRENlink.ini");
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    std::unique_ptr<gui::MainWindow> window(gui::RunOptions run = {}) {
        auto w = std::make_unique<gui::MainWindow>(
            data::loadUserSettings(data::SettingsContext::fromEnvironment()), std::move(run));
        w->show();
        return w;
    }

private slots:
    void initTestCase() {
        QVERIFY(home_.isValid());
        test::useTestHome(home_.path());
        sim_ = test::startSim();
        pty_ = test::ptyOf(*sim_);
        QVERIFY2(pty_.startsWith("/dev/"), qPrintable(pty_));
    }
    void cleanupTestCase() {
        sim_.reset();
    }

    // The window opens on the screen: the first start centred and no larger than the
    // screen's area, a remembered placement kept when it fits and moved back when it does not.
    void placementFitsTheScreen_data() {
        QTest::addColumn<QRect>("stored");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<bool>("firstStart");
        QTest::addColumn<QRect>("placed");
        const QRect laptop(0, 0, 1366, 740), small(0, 0, 1024, 568), big(0, 0, 1920, 1040);
        const QRect fresh(24, 16, 1368, 734);
        QTest::newRow("first start, 1366x768") << fresh << laptop << true << QRect(0, 3, 1366, 734);
        QTest::newRow("first start, 1024x600") << fresh << small << true << QRect(0, 0, 1024, 568);
        QTest::newRow("first start, 1920x1080") << fresh << big << true << QRect(276, 153, 1368, 734);
        QTest::newRow("remembered, fits") << QRect(100, 50, 900, 600) << laptop << false << QRect(100, 50, 900, 600);
        QTest::newRow("remembered on a bigger monitor") << QRect(800, 400, 1200, 700) << laptop << false
                                                       << QRect(166, 40, 1200, 700);
        QTest::newRow("remembered off to the left") << QRect(-500, -20, 800, 500) << small << false
                                                   << QRect(0, 0, 800, 500);
        QTest::newRow("second screen to the right") << QRect(1500, 100, 800, 500) << QRect(1366, 0, 1920, 1040) << false
                                                    << QRect(1500, 100, 800, 500);
    }
    void placementFitsTheScreen() {
        QFETCH(QRect, stored);
        QFETCH(QRect, available);
        QFETCH(bool, firstStart);
        QFETCH(QRect, placed);
        QCOMPARE(gui::placeOnScreen(stored, available, firstStart), placed);
    }

    // Once the window manager's frame is known, the frame too is on the screen: a window
    // placed at the top of a small screen moves down by its title bar and is shrunk to fit.
    void frameKeptOnScreen() {
        const QMargins frame(1, 24, 1, 4);
        const QRect small(0, 0, 1024, 600);
        QCOMPARE(gui::fitWithFrame(QRect(0, 0, 1024, 568), frame, small), QRect(1, 24, 1022, 568));
        QCOMPARE(gui::fitWithFrame(QRect(0, 0, 800, 700), frame, small), QRect(1, 24, 800, 572));
        QCOMPARE(gui::fitWithFrame(QRect(100, 100, 800, 400), frame, small), QRect(100, 100, 800, 400));
        QCOMPARE(gui::fitWithFrame(QRect(600, 300, 800, 400), frame, small), QRect(223, 196, 800, 400));
    }

    void startTopicAndSelector() {
        // A disabled start topic shows nothing until the user picks one.
        writeUserSettings("[Topic]\nCurrentTopic=9\nPhone=0\n");
        gui::RunOptions run;
        run.file = KR_SOURCE_DIR "/share/kyren-sim/callpoints.txt";
        auto w = window(run);
        QTRY_COMPARE(w->windowTitle(), QString("Ky-Ren Link - callpoints.txt"));
        QCOMPARE(w->currentTopic(), 0);
        QCOMPARE(w->findChild<QStackedWidget*>()->currentIndex(), 0);
        w->showTopic(shell::TOPIC_CONNECT, 3);
        QCOMPARE(w->currentTopic(), 1);
        QCOMPARE(w->findChild<QTabWidget*>("topic1")->currentIndex(), 3);
        w->showTopic(shell::TOPIC_ALERTS, 0);  // still needs Phone
        QCOMPARE(w->currentTopic(), 1);

        // The selector lists the installation's methods: J1 and the three TCP/IP ones.
        QComboBox* sel = w->connectPages().methodSelector();
        QStringList items;
        for (int i = 0; i < sel->count(); ++i) items << sel->itemText(i);
        QCOMPARE(items, QStringList({"USB lead direct to J1", "TCP/IP server (standard)",
                                     "TCP/IP client (private GSM network only. Device firmware Vxx.102 or greater "
                                     "required)",
                                     "J1 over TCP/IP (JoE)"}));

        // The page shows the chosen method's groups only, whatever was chosen before.
        const QStringList want[] = {
            {"USB lead direct to J1"},
            {"TCP/IP server (standard)", "Mobile network given to the Device", "SMS service", "PC modem"},
            {"TCP/IP client", "Mobile network given to the Device"},
            {"J1 over TCP/IP (JoE)", "Find J1 over TCP/IP adapters"},
        };
        QWidget* page = w->connectPages().methodsPage();
        for (int i : {1, 0, 3, 2, 1, 3}) {
            sel->setCurrentIndex(i);
            QStringList shown;
            for (QGroupBox* g : page->findChildren<QGroupBox*>())
                if (g->isVisibleTo(page) && !g->title().isEmpty()) shown << g->title();
            QVERIFY2(shown == want[i], qPrintable(shown.join(" | ")));
        }
        w->close();
    }

    // A wheel turn over a list, spin box or slider that the user has not clicked changes
    // nothing, on every page (it scrolls the page instead); once clicked, the wheel works.
    void wheelChangesOnlyFocusedControls() {
        writeUserSettings("[Topic]\nCurrentTopic=1\nEngineering=1\nManufacturing=1\nPhone=1\nRelay=1\n"
                          "Time=1\nTerminal=1\nFunctions=1\nAlerts=1\nInputs=1\n");
        auto w = window();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        auto value = [](QWidget* c) {
            if (auto* b = qobject_cast<QComboBox*>(c)) return QString::number(b->currentIndex());
            if (auto* b = qobject_cast<QAbstractSpinBox*>(c)) return b->text();
            return QString::number(static_cast<QAbstractSlider*>(c)->value());
        };
        auto turn = [](QWidget* c) {
            const QPointF at = QRectF(c->rect()).center();
            QWheelEvent down(at, c->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                             Qt::NoScrollPhase, false);
            QApplication::sendEvent(c, &down);
        };
        int tried = 0;
        for (int t = 1; t <= shell::kTopicCount; ++t) {
            auto* tabs = w->findChild<QTabWidget*>(QString("topic%1").arg(t));
            if (!tabs) continue;
            for (int p = 0; p < tabs->count(); ++p) {
                if (!tabs->isTabVisible(p)) continue;
                w->showTopic(t, p);
                if (tabs->currentIndex() != p) continue;
                w->findChild<QToolBar*>("topicBar")->setFocus();
                for (QWidget* c : tabs->currentWidget()->findChildren<QWidget*>()) {
                    if (!c->isVisible() || !c->isEnabled() ||
                        !(qobject_cast<QComboBox*>(c) || qobject_cast<QAbstractSpinBox*>(c) ||
                          qobject_cast<QSlider*>(c)))
                        continue;
                    QVERIFY(c->focusPolicy() != Qt::WheelFocus);
                    const QString before = value(c);
                    turn(c);
                    QVERIFY2(value(c) == before, qPrintable(tabs->tabText(p) + ": " + c->objectName()));
                    ++tried;
                }
            }
        }
        QVERIFY2(tried > 20, qPrintable(QString::number(tried)));
        // The server's kick-off list, clicked first, takes the wheel.
        w->showTopic(shell::TOPIC_CONNECT, 0);
        w->connectPages().methodSelector()->setCurrentIndex(1);
        auto* kick = w->findChild<QComboBox*>("serverKickOff");
        kick->setCurrentIndex(0);
        kick->setFocus();
        QVERIFY(kick->hasFocus());
        turn(kick);
        QCOMPARE(kick->currentIndex(), 1);
        w->close();
    }

    void connectLoginAndCloseWhileLoggedIn() {
        writeUserSettings("[Topic]\nCurrentTopic=1\n");
        gui::RunOptions run;
        run.port = pty_.toStdString();
        run.passcode = "1234";
        auto w = window(run);
        QCOMPARE(w->stripText("status"), QString("Not connected"));
        QCOMPARE(w->stripText("serial"), QString("------"));
        QCOMPARE(w->lampMode(), 0);
        QPushButton* connect = w->findChild<QPushButton*>("connectLogin");
        QVERIFY(connect->isEnabled());
        QTest::mouseClick(connect, Qt::LeftButton);

        // Logged in: the lamp, the status line and the controller's information change.
        QTRY_COMPARE_WITH_TIMEOUT(w->lampMode(), int(LINKLAMPMODE_LOGGEDIN), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(w->stripText("serial") != "------", 30000);
        QTRY_VERIFY_WITH_TIMEOUT(w->stripText("firmware") != "V--.---", 30000);
        QTRY_VERIFY_WITH_TIMEOUT(w->stripText("time") != shell::StatusPlaceholders::time, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(w->stripText("psu") != shell::StatusPlaceholders::psu, 30000);
        QVERIFY(w->stripText("status") != "Not connected");
        QVERIFY(!connect->isEnabled());
        QVERIFY(w->findChild<QPushButton*>("logoutDisconnect")->isEnabled());
        // The Progress page's bar does not read 0 % after a login that went through.
        QVERIFY(w->connectPages().progressBar()->value() == w->connectPages().progressBar()->maximum());


        // Closing logs out first, then the window goes within the close bound (40 x 500 ms).
        QElapsedTimer t;
        t.start();
        QVERIFY(!w->close());  // refused while the link ends
        QCOMPARE(w->stripText("status"), QString(shell::kAppClosing));
        QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 25000);
        QVERIFY(t.elapsed() < 21000);
        // The connection log shows the PC menu's logout going out.
        const QString log = w->findChild<QPlainTextEdit*>("connectionLog")->toPlainText();
        QVERIFY2(log.contains("991"), qPrintable(log.right(2000)));
        w.reset();

        // Settings were written: the topic shown, the window; the run's lead was not saved.
        const QString ini = userSettings();
        QVERIFY2(ini.contains("CurrentTopic=1"), qPrintable(ini));
        QVERIFY(!ini.contains(pty_));
        QVERIFY(!ini.contains("1234"));
    }

    // A download ends with its result in the status line, and the engine's return to its
    // idle line afterwards does not take it away.
    void downloadEndsWithItsResult() {
        test::SimWindow sim;
        const QString ex = KR_SOURCE_DIR "/share/kyren-sim/";
        QVERIFY(sim.start({"--call-points", ex + "callpoints.txt"}));
        gui::MainWindow* w = sim.loggedIn();
        QTRY_COMPARE_WITH_TIMEOUT(w->lampMode(), int(LINKLAMPMODE_LOGGEDIN), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(w->stripText("psu") != shell::StatusPlaceholders::psu, 30000);
        QVERIFY(w->transfer([](shell::Orchestrator& o) { return o.download(TransferSet::CallPoints, {}); }));
        QTRY_VERIFY_WITH_TIMEOUT(w->stripText("status").startsWith("Call points downloaded: "), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!w->orchestrator().busy(), 10000);
        const std::size_t rows = w->orchestrator().results().back().second.rows;
        QVERIFY(rows > 1);
        const QString result = QString("Call points downloaded: %1 records").arg(rows);
        QCOMPARE(w->stripText("status"), result);
        QTest::qWait(2000);
        QCOMPARE(w->stripText("status"), result);
    }

    // A transfer runs as a job: the question of a single upload over an old unit's capacity
    // comes to the window mid-chain and the job waits for it. No ends the upload as failed
    // with nothing sent; Yes sends what the unit holds.
    void overCapacityQuestionAnsweredThroughTheJob() {
        test::SimWindow sim;
        QVERIFY(sim.start({}));  // firmware 3.82: an old unit of 900 incoming numbers
        const std::string file = (sim.home() + "/many.txt").toStdString();
        {
            std::ofstream f(file);
            f << "KY-REN\tSER:102345\tERASE\tMain Street\nCLI\tNAME\tDELAY\tMATCH\tSMSAUTH\tALERT\tTIMES\n";
            for (int i = 0; i < 901; ++i) f << "0770" << 1000000 + i << "\tCaller " << i << "\t0\t0\t7\t0\tALL\n";
        }
        gui::MainWindow* w = sim.loggedIn();
        QTRY_COMPARE_WITH_TIMEOUT(w->lampMode(), int(LINKLAMPMODE_LOGGEDIN), 30000);
        const KrReadResult read = shell::dataSet(TransferSet::IncomingNumbers).read(w->data(), file);
        QVERIFY2(read.ok, read.message().c_str());
        QCOMPARE(w->data().ic.MaxIcIndex(), std::size_t(901));
        const auto upload = [](shell::Orchestrator& o) { return o.upload(TransferSet::IncomingNumbers); };
        for (const auto& [button, sent] : {std::pair{QMessageBox::No, false}, std::pair{QMessageBox::Yes, true}}) {
            QTRY_VERIFY_WITH_TIMEOUT(!w->orchestrator().busy() && w->session().engine().atPcMenuIdle(), 30000);
            const qsizetype asked = w->shownMessages().size();
            test::answerNextBox(button);
            QVERIFY(w->transfer(upload));
            QTRY_VERIFY_WITH_TIMEOUT(!w->orchestrator().busy(), 60000);
            QCOMPARE(w->orchestrator().succeeded(), sent);
            QCOMPARE(w->shownMessages().size(), asked);  // a question, no problem box
            const auto& [set, out] = w->orchestrator().results().back();
            QCOMPARE(set, TransferSet::IncomingNumbers);
            QCOMPARE(out.ok, sent);
            if (sent) QCOMPARE(out.rows, std::size_t(900));
            else QVERIFY(out.overCapacity);
        }
        // The Yes chain: the step refused over the capacity, then the one cut to it.
        QCOMPARE(w->orchestrator().results().size(), std::size_t(2));
    }

    // Set Clock/Date shows the PC's time as it runs, and its chosen time keeps up with it
    // until the user edits it (so "Set now" never sets the time the page was built at).
    void clockPageKeepsUpWithThePc() {
        writeUserSettings("[Topic]\nCurrentTopic=4\nTime=1\n");
        auto w = window();
        w->showTopic(shell::TOPIC_PERIODS, 1);
        auto* pc = w->findChild<QLabel*>("pcTime");
        auto* chosen = w->findChild<QDateTimeEdit*>("chosenTime");
        QVERIFY(pc && chosen);
        const QString before = pc->text();
        const QDateTime chosenBefore = chosen->dateTime();
        QTRY_VERIFY_WITH_TIMEOUT(pc->text() != before, 3000);
        QTRY_VERIFY_WITH_TIMEOUT(chosen->dateTime() > chosenBefore, 3000);
        const QDateTime picked(QDate(2030, 1, 2), QTime(3, 4, 5));
        chosen->setDateTime(picked);  // the user's choice stays
        QTest::qWait(1500);
        QCOMPARE(chosen->dateTime(), picked);
        w->close();
    }

    // A passcode the controller does not take ends the login with a message saying so, in
    // the controller's own words when it gave any.
    void wrongPasscodeIsReported() {
        test::SimWindow sim;
        QVERIFY(sim.start({"--wrong-passcode-reply", "Invalid passcode"}));
        gui::RunOptions run;
        run.port = sim.pty().toStdString();
        run.passcode = "9999";
        auto w = window(run);
        w->connectAndLogin();
        QTRY_VERIFY_WITH_TIMEOUT(!w->shownMessages().isEmpty(), 90000);
        const QString m = w->shownMessages().last();
        QVERIFY2(m.contains("did not accept the passcode") && m.contains("\"Invalid passcode\""), qPrintable(m));
        QCOMPARE(w->shownMessages().size(), 1);
        QVERIFY(w->findChild<QPushButton*>("connectLogin")->isEnabled());
        w->close();
    }
};

KR_QTEST_MAIN(WindowTest)
#include "window_qtest.moc"

// The Connect Voice/DTMF page against kyren-sim's SIM800 with the controller behind it: the
// modem identified, a voice call dialled and answered, a keypad tone and the levels sent
// during the call, and the hang-up ending it.
#include <QLabel>
#include <QLineEdit>

#include "QtTestMain.h"
#include "PageTestSupport.h"

using namespace kr;

// One slot drives the page end to end against kyren-sim's SIM800. Each step waits on the window's
// own labels or on the link's state rather than on fixed delays, so a slow machine only uses more
// of the 30-second bounds.
class VoiceDtmfPageTest : public QObject {
    Q_OBJECT

private slots:
    void dialsTonesAndHangsUp() {
        test::SimWindow sim;
        QVERIFY(sim.start({"--pc-modem", "sim800", "--menu357"}));
        const QString pty = sim.pty();
        {
            gui::MainWindow w(data::loadUserSettings(data::SettingsContext::fromEnvironment()), {});
            // The pseudo-terminal goes into slot 2 of the port table before any button is pressed,
            // so the Identify click that follows has a port to open; the window itself is given
            // empty RunOptions.
            w.settingsRecord().sKRcommIFacePort[2] = pty.toStdString();
            auto* modem = w.findChild<QLabel*>("voiceModem");
            auto* state = w.findChild<QLabel*>("voiceState");
            auto* number = w.findChild<QLineEdit*>("voiceNumber");
            auto* dial = w.findChild<QPushButton*>("voiceDial");
            auto* hangUp = w.findChild<QPushButton*>("voiceHangUp");
            auto* key5 = w.findChild<QPushButton*>("voiceKey5");
            auto* levels = w.findChild<QPushButton*>("voiceApplyLevels");
            QVERIFY(modem && state && number && dial && hangUp && key5 && levels);
            // Before Identify the label holds its placeholder, so the "SIM800" checked next can
            // only have come from the modem.
            QCOMPARE(modem->text(), QString("not identified"));

            QTest::mouseClick(w.findChild<QPushButton*>("voiceIdentify"), Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(modem->text(), QString("SIM800"), 30000);
            // The label changing is not enough: dialling waits until the link is back at
            // LSTATE_WAITIDLE after identification.
            QTRY_VERIFY_WITH_TIMEOUT(w.session().link().state() == LSTATE_WAITIDLE, 30000);

            number->setText("07700900123");
            QTest::mouseClick(dial, Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(state->text(), QString("Voice call in progress"), 30000);
            // Dial stays disabled while the call is up, and is checked enabled again after the
            // hang-up.
            QVERIFY(!dial->isEnabled());
            QTest::mouseClick(key5, Qt::LeftButton);
            QTest::mouseClick(levels, Qt::LeftButton);
            // The key tone and the levels go out as link commands. The hang-up waits until that
            // queue is empty, so both have left during the call and not after it.
            QTRY_VERIFY_WITH_TIMEOUT(w.session().link().pendingLinkCommands().empty(), 10000);
            QTest::mouseClick(hangUp, Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(state->text(), QString("No call"), 30000);
            QTRY_VERIFY_WITH_TIMEOUT(w.session().link().state() == LSTATE_WAITIDLE, 30000);
            QVERIFY(dial->isEnabled());
            // The window closes inside the block, so it is destroyed before sim, whose destructor
            // runs only when the function ends.
            w.close();
        }
    }
};

KR_QTEST_MAIN(VoiceDtmfPageTest)
#include "voicedtmf_qtest.moc"

// The Connect page's SMS service group in the window: with "Copy to clipboard" chosen, a
// command SMS button puts the text built from the page's number and login into the copy
// field, and a text that cannot be built leaves the field as it was; "Send SMS kickoff then
// start server listening" through the SMS web service (a local stand-in that hands the text
// to kyren-sim's module) brings the controller in over TCP, logged in.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "QtTestMain.h"
#include "PageTestSupport.h"
#include "../support/FakeSmsService.h"
#include "../support/LoopbackPort.h"
#include "gui/ConnectPages.h"

using namespace kr;

class SmsButtonsTest : public QObject {
    Q_OBJECT

private slots:
    void commandSmsGoesToTheCopyField() {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        test::useTestHome(home.path());
        gui::MainWindow w(data::loadUserSettings(data::SettingsContext::fromEnvironment()), gui::RunOptions{});
        data::TKyRen& k = w.settingsRecord();
        k.sKRcommPhoneNo = "07700900123";
        k.sKRcommDialPasscode = "24680";
        k.sKRcommDialSerialNo.clear();
        k.nKRsmsService = 1;  // "Copy to clipboard"
        w.connectPages().fromSettings(k);
        auto* copy = w.findChild<QLineEdit*>("smsCopy");
        auto* restart = w.findChild<QPushButton*>("smsRestart");
        auto* timeout = w.findChild<QPushButton*>("smsServerTimeout");
        QVERIFY(copy && restart && timeout && w.findChild<QPushButton*>("smsKickOff"));
        for (const char* name : {"smsNetwork", "smsStatus", "smsNotify", "smsOperator"})
            QVERIFY2(w.findChild<QPushButton*>(name), name);

        QTest::mouseClick(restart, Qt::LeftButton);
        QCOMPARE(copy->text(), QString("24680.60743.839"));
        QCOMPARE(copy->selectedText(), copy->text());
        QTest::mouseClick(w.findChild<QPushButton*>("smsOperator"), Qt::LeftButton);
        QCOMPARE(copy->text(), QString("24680.60743.10"));

        // Without the Device's number nothing is built.
        k.sKRcommPhoneNo.clear();
        w.connectPages().fromSettings(k);
        QTest::mouseClick(restart, Qt::LeftButton);
        QCOMPARE(copy->text(), QString("24680.60743.10"));
    }

    void webKickOffThenLoginOverTcp() {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        // The server method is offered; the controller calls five seconds after the SMS.
        test::useTestHome(home.path(), "[Topic]\nCurrentTopic=1\nCommTCPIPserver=1\n");
        const int module = test::freeLoopbackPort(), listen = test::freeLoopbackPort();
        test::FakeSmsService service("", "", "window_key");
        QVERIFY(service.running());
        service.deliverTo(module);
        auto sim = test::startSim({"--sms-listen", QString::number(module)});
        QVERIFY(!test::ptyOf(*sim).isEmpty());

        gui::MainWindow w(data::loadUserSettings(data::SettingsContext::fromEnvironment()), gui::RunOptions{});
        data::TKyRen& k = w.settingsRecord();
        k.nKRcommIFace = 3;  // TCP/IP server
        k.sKRcommIFaceServerIPaddr[3] = "127.0.0.1";
        k.nKRcommIFaceServerTCPport[3] = listen;
        k.sKRcommServerPublicIPaddr = "127.0.0.1";
        k.nKRcommServerPublicTCPport = listen;
        k.nKRcommServerRetryInterval = 5;
        k.sKRcommPhoneNo = "07700900123";
        k.sKRcommDialPasscode = "1234";
        k.sKRcommPasscode = "1234";
        k.sKRcommDialSerialNo.clear();
        k.sKRcommSerialNo.clear();
        k.nKRsmsService = 2;  // the web service
        k.sKRsmsServiceURL = service.url("http");
        k.sKRsmsMsgBirdAuthKey = "window_key";
        w.connectPages().fromSettings(k);
        w.show();
        auto* kick = w.findChild<QPushButton*>("smsKickOff");
        QVERIFY(kick);
        QTRY_VERIFY_WITH_TIMEOUT(kick->isEnabled(), 10000);
        QTest::mouseClick(kick, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(w.session().loggedIn(), 60000);
        QCOMPARE(service.posts().size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(service.posts()[0].recipients), QString("+447700900123"));
        QVERIFY(!w.connectPages().log()->toPlainText().contains("window_key"));
        w.close();
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 30000);
    }
};

KR_QTEST_MAIN(SmsButtonsTest)
#include "sms_qtest.moc"

// The Connect page's SMS service group in the window: with "Copy to clipboard" chosen, a
// command SMS button puts the text built from the page's number and login into the copy
// field, and a text that cannot be built leaves the field as it was.
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "QtTestMain.h"
#include "PageTestSupport.h"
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
};

KR_QTEST_MAIN(SmsButtonsTest)
#include "sms_qtest.moc"

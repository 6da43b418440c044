// The Connect topic's pages: every field goes from the record to the page and back, a
// serial number typed or pasted into a login field is looked up under the base folders
// and its indicator turns green, and the adapter search fills its list from an adapter
// answering on the loopback, choosing it filling the adapter fields.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "QtTestMain.h"
#include "data/settings/SettingsFiles.h"
#include "gui/AdapterList.h"
#include "gui/ConnectModemPanel.h"
#include "gui/ConnectNetworkGroup.h"
#include "gui/ConnectPages.h"
#include "gui/LoginLookup.h"
#include "gui/MainWindow.h"
#include "shell/ConnectPageForm.h"

using namespace kr;
namespace fs = std::filesystem;

namespace {

// An adapter on the loopback: answers each discovery query with a 30-byte reply naming
// its TCP port.
class LoopbackAdapter {
public:
    explicit LoopbackAdapter(int tcpPort) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        t_ = std::thread([this, tcpPort] {
            while (!stop_) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0) continue;
                char buf[64];
                sockaddr_in from{};
                socklen_t fl = sizeof from;
                const ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
                if (n != 4 || static_cast<unsigned char>(buf[3]) != 0xF8) continue;
                std::string reply(30, '\0');
                reply[3] = static_cast<char>(0xF9);
                reply[24] = static_cast<char>(tcpPort & 0xFF);
                reply[25] = static_cast<char>(tcpPort >> 8);
                ::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fl);
            }
        });
    }
    ~LoopbackAdapter() {
        stop_ = true;
        t_.join();
        ::close(fd_);
    }
    int port() const { return port_; }

private:
    int fd_ = -1, port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread t_;
};

}  // namespace

class ConnectPagesTest : public QObject {
    Q_OBJECT

    QTemporaryDir home_;

    data::TKyRen record() const {
        data::TKyRen k = data::defaultKyRen(data::SettingsContext::fromEnvironment());
        k.bKRcommMethodJ1 = k.bKRcommMethodTCPIPserver = k.bKRcommMethodTCPIPclient = k.bKRcommMethodJoIP = true;
        k.nKRcommIFace = data::COMMMETHOD_TCPSERVER;
        const std::string docs = home_.path().toStdString();
        k.sKRcommTCPIPcmndSaveFile = docs + "/Ky-Ren/server.ini";
        k.sKRcommTCPIPicmnSaveFile = docs + "/Ky-Ren/client.ini";
        k.nKrCommServerContactTimeout = 250;
        k.nKRcommServerConnectRetries = 4;
        k.nKRcommServerRetryInterval = 90;
        k.bKRpublipIPlookupEnable = true;
        k.sKrCommGSMNapn = "site.apn";
        k.nKrCommGSMNauthType = 3;
        k.sKrCommGSMNuser = "user";
        k.nKrCommGSMNactivateSocketTimeout = 4500;
        k.nKrCommGSMNactivationNum = 2;
        k.sKrCommGSMNclientFailSMSnumber = "+447700900001";
        k.sKrCommGSMNsvrSMSresponseNumber = "+447700900002";
        k.bKrCommGSMNsvrAutoRun = true;
        k.nKrCommGSMNsvrTimeoutMins = 1 * 1440 + 2 * 60 + 3;
        k.nKRsmsService = 3;
        k.sKRsmsMsgBirdAuthKey = "bird-key";
        k.sKRsmsAqlAuthKey = "aql-key";
        k.sKRsmsOriginatorNo = "KyRen";
        k.sKRcommVoiceNo = "01632 960001";
        k.sKRcommServerJoIPaddr[5] = "192.168.1.50";
        k.nKRcommServerJoIPport[5] = 10002;
        k.sKRcommSerialNo = "102345";
        k.sKRcommIFacePort[0] = "/dev/ttyS3";
        k.nKRcommIFaceBaud[0] = 8;
        k.nKRcommIFaceStop[0] = 2;
        k.nKRcommIFaceIdleTimeout[0] = 900;
        k.sKRcommRemoteIPaddr = "relay.example.net";
        k.nKRcommRemoteTCPport = 7000;
        k.sKRcommDialPasscode = "1234#";
        return k;
    }

private slots:
    void initTestCase() {
        QVERIFY(home_.isValid());
        qputenv("XDG_CONFIG_HOME", home_.path().toUtf8());
        // The network preset files go under the home folder's documents.
        qputenv("HOME", home_.path().toUtf8());
    }

    void settingsRoundTrip() {
        const data::TKyRen k = record();
        gui::ConnectPages pages(k);
        data::TKyRen back = data::defaultKyRen(data::SettingsContext::fromEnvironment());
        pages.toSettings(back);
        // The remaining fields all came back, compared through the form that shows them.
        data::GsmPresetFile server(k.sKRcommTCPIPcmndSaveFile), client(k.sKRcommTCPIPicmnSaveFile);
        QVERIFY(shell::openPresetFile(server, true));  // made when the page was shown
        QVERIFY(!server.networkNames().empty());
        shell::openPresetFile(client, false);
        QVERIFY(shell::SettingsToConnectPage(back, server, client) == shell::SettingsToConnectPage(k, server, client));
        QCOMPARE(back.nKrCommGSMNsvrTimeoutMins, k.nKrCommGSMNsvrTimeoutMins);
        QCOMPARE(back.sKRcommVoiceNo, k.sKRcommVoiceNo);
        QCOMPARE(back.sKRcommServerJoIPaddr[5], std::string("192.168.001.050"));
        QCOMPARE(back.nKRcommServerJoIPport[5], 10002);
        QCOMPARE(back.nKRcommIFace, k.nKRcommIFace);
        QCOMPARE(back.sKRcommIFacePort[0], std::string("/dev/ttyS3"));
        QCOMPARE(back.nKRcommIFaceBaud[0], 8);
        QCOMPARE(back.sKRcommRemoteIPaddr, std::string("relay.example.net"));
        // KR_SCREENSHOT_DIR: both pages saved as pictures to be looked at.
        if (const QString dir = qEnvironmentVariable("KR_SCREENSHOT_DIR"); !dir.isEmpty())
            for (auto [page, name] : {std::pair{pages.methodsPage(), "connect_methods"}, {pages.loginPage(), "connect_login"}}) {
                page->resize(760, 1400);
                page->show();
                QVERIFY(QTest::qWaitForWindowExposed(page));
                QVERIFY(page->grab().save(dir + "/" + name + ".png"));
            }

        // An edit on the page reaches the record; the web service's key rows show for it.
        auto* days = pages.methodsPage()->findChild<QLineEdit*>("runDays");
        QVERIFY(days);
        days->setText("7");
        pages.toSettings(back);
        QCOMPARE(back.nKrCommGSMNsvrTimeoutMins, 7 * 1440 + 2 * 60 + 3);
        auto* sms = pages.methodsPage()->findChild<QComboBox*>("smsService");
        sms->setCurrentIndex(0);
        pages.toSettings(back);
        QCOMPARE(back.nKRsmsService, 0);

        // A preset added under a name is offered by the list and shown when chosen.
        auto* list = pages.methodsPage()->findChild<QComboBox*>("serverNetworks");
        list->setEditText("Site network");
        QVERIFY(pages.network().addPreset());
        QVERIFY(list->findText("Site network") >= 0);
        pages.methodsPage()->findChild<QLineEdit*>("gsmApn")->setText("other.apn");
        emit list->textActivated("Site network");
        QCOMPARE(pages.methodsPage()->findChild<QLineEdit*>("gsmApn")->text(), QString("site.apn"));
    }

    void typedSerialFindsItsFolder() {
        const fs::path base = fs::path(home_.path().toStdString()) / "Sites";
        fs::create_directories(base / "102345");
        data::SettingsState state;
        state.kr = record();
        state.kr.bKRcommCfgFileBasePathUse = true;
        state.basePaths = {(fs::path(home_.path().toStdString()) / "Elsewhere").string(), base.string()};
        gui::ConnectPages pages(state.kr);
        pages.setSite(&state, nullptr);
        pages.loginPage()->show();
        auto* mark = pages.loginPage()->findChild<QLabel*>("serialFound");
        auto* files = pages.loginPage()->findChild<QPushButton*>("siteFiles");
        QVERIFY(mark && files);

        pages.serialEdit()->clear();
        pages.passcodeEdit()->setText("4321");
        QTest::keyClicks(pages.serialEdit(), "102345");
        QVERIFY(pages.passcodeEdit()->text().isEmpty());  // a typed serial number replaces the passcode
        QVERIFY(!mark->isVisible());                      // the search waits for the typing to stop
        QTRY_VERIFY_WITH_TIMEOUT(mark->isVisible(), 3000);
        QVERIFY(mark->styleSheet().contains("#00ff00"));
        QVERIFY(files->isEnabled());
        QVERIFY(pages.loginLookup().result().folder == base / "102345");

        // One not held by any base folder: magenta, and no files to offer.
        QTest::keyClick(pages.serialEdit(), Qt::Key_9);
        pages.loginLookup().lookUpNow();
        QVERIFY(mark->styleSheet().contains("#ff00ff"));
        QVERIFY(!files->isEnabled());

        // A paste keeps the digits and looks up at once.
        pages.serialEdit()->clear();
        QApplication::clipboard()->setText("10-23 45");
        QTest::keySequence(pages.serialEdit(), QKeySequence::Paste);
        QCOMPARE(pages.serialEdit()->text(), QString("102345"));
        QVERIFY(mark->styleSheet().contains("#00ff00"));
        // The context menu's paste and typed letters keep the digits too.
        pages.dialSerialEdit()->clear();
        QApplication::clipboard()->setText("77-1");
        pages.dialSerialEdit()->paste();
        QTest::keyClicks(pages.dialSerialEdit(), "a2");
        QCOMPARE(pages.dialSerialEdit()->text(), QString("7712"));
    }

    // The eye at a passcode field shows or hides it, one click each way, starting as the
    // HidePasscode setting says.
    void passcodeShownOrHiddenAtTheField() {
        for (const bool hide : {false, true}) {
            data::TKyRen k = record();
            k.bKRcommCfgFileHidePasscode = hide;
            gui::ConnectPages pages(k);
            for (QLineEdit* field : {pages.passcodeEdit(), pages.loginPage()->findChild<QLineEdit*>("dialPasscode")}) {
                QVERIFY(field);
                auto* eye = field->findChild<QAction*>("reveal");
                QVERIFY(eye);
                QCOMPARE(field->echoMode() == QLineEdit::Password, hide);
                eye->trigger();
                QCOMPARE(field->echoMode() == QLineEdit::Password, !hide);
                eye->trigger();
                QCOMPARE(field->echoMode() == QLineEdit::Password, hide);
            }
        }
    }

    void enterInTheSerialFieldLogsIn() {
        gui::ConnectPages pages(record());
        QSignalSpy clicked(&pages, &gui::ConnectPages::connectClicked);
        pages.passcodeEdit()->setText("4321");
        pages.setConnectEnabled(false);  // while a link is up Enter does nothing
        QTest::keyClick(pages.serialEdit(), Qt::Key_Return);
        QCOMPARE(clicked.count(), 0);
        pages.setConnectEnabled(true);
        QTest::keyClick(pages.serialEdit(), Qt::Key_Return);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(pages.loginPage()->findChild<QLineEdit*>("dialPasscode")->text(), QString("4321"));
    }

    void adapterSearchFillsTheList() {
        LoopbackAdapter adapter(10001);
        gui::ConnectPages pages(record());
        gui::AdapterSearchPanel& panel = pages.adapterSearch();
        panel.setOptions({"127.0.0.1", adapter.port(), std::chrono::milliseconds(100), 2});
        QVERIFY(panel.search());
        QVERIFY(!panel.search());  // one at a time
        QTRY_VERIFY_WITH_TIMEOUT(!panel.searching(), 5000);
        QCOMPARE(panel.list()->count(), 1);
        QCOMPARE(panel.list()->item(0)->text(), QString("127.0.0.1:10001        (Possible Lantronix XPort)"));
        QVERIFY(panel.choose(0));
        QCOMPARE(pages.methodsPage()->findChild<QLineEdit*>("joipAddress")->text(), QString("127.000.000.001"));
        QCOMPARE(pages.methodsPage()->findChild<QLineEdit*>("joipPort")->text(), QString("10001"));

        // Nobody answering: the list says so and nothing can be chosen.
        panel.setOptions({"127.0.0.1", adapter.port() == 9 ? 10 : 9, std::chrono::milliseconds(50), 1});
        QVERIFY(panel.search());
        QTRY_VERIFY_WITH_TIMEOUT(!panel.searching(), 5000);
        QCOMPARE(panel.list()->item(0)->text(), QString("No devices found"));
        QVERIFY(!panel.choose(0));
    }

    void modemPanelShowsTheEngineReports() {
        gui::ConnectPages pages(record());
        gui::ConnectModemPanel& m = pages.modemPanel();
        m.modemPortLabel("GSM (SIM800) (/dev/ttyUSB0 115200,8,N,1)");
        m.modemMessage("on air (idle)");
        m.modemSignal("-85 dBm", 3);
        QCOMPARE(m.typeText(), QString("GSM (SIM800) (/dev/ttyUSB0 115200,8,N,1)"));
        QCOMPARE(m.messageText(), QString("on air (idle)"));
        QCOMPARE(m.bars(), 3);
        m.modemSignal("", 9);  // unknown level, bars held to the panel's range
        QCOMPARE(m.signalText(), QString("unknown"));
        QCOMPARE(m.bars(), 4);
    }

    void httpTestStateFollowsTheEngine() {
        gui::ConnectPages pages(record());
        auto* state = pages.methodsPage()->findChild<QLabel*>("httpTestState");
        pages.httpTestState("HTTP test server: listening on port 8080 (55sec)");
        QCOMPARE(pages.httpTestButton()->text(), QString("Stop HTTP test"));
        QCOMPARE(state->text(), QString("HTTP test server: listening on port 8080 (55sec)"));
        pages.httpTestState("Logging in...");  // other status lines leave it alone
        QCOMPARE(state->text(), QString("HTTP test server: listening on port 8080 (55sec)"));
        pages.httpTestState("HTTP test server: inactive");
        QCOMPARE(pages.httpTestButton()->text(), QString("Test HTTP path"));
    }

    // The window hands the pages its base folders and the engine's modem and HTTP test reports.
    void windowFeedsThePages() {
        const fs::path base = fs::path(home_.path().toStdString()) / "Fleet";
        fs::create_directories(base / "556677");
        gui::MainWindow w(data::loadUserSettings(data::SettingsContext::fromEnvironment()), gui::RunOptions{});
        w.settingsState().basePaths = {base.string()};
        w.settingsRecord().bKRcommCfgFileBasePathUse = true;
        gui::ConnectPages& pages = w.connectPages();
        pages.serialEdit()->setText("556677");
        emit pages.serialEdit()->textEdited("556677");
        pages.loginLookup().lookUpNow();
        QVERIFY(pages.loginLookup().result().folder == base / "556677");

        w.modemPortLabel("GSM (generic)");
        w.modemSignal("-70 dBm", 4);
        QCOMPARE(pages.modemPanel().typeText(), QString("GSM (generic)"));
        QCOMPARE(pages.modemPanel().bars(), 4);
        w.statusLine("HTTP test server: client connected", true);
        QCOMPARE(pages.httpTestButton()->text(), QString("Stop HTTP test"));
    }
};

KR_QTEST_MAIN(ConnectPagesTest)
#include "connectpages_qtest.moc"

// The Connect page's network, kick-off, controller server, SMS and voice fields between the
// record and the page, and the serial number lookup of the login fields.
#include <gtest/gtest.h>

#include "shell/ConnectPageForm.h"
#include "shell/SerialLookup.h"
#include "support/TestFiles.h"

namespace kr::test {
namespace {

using namespace kr::shell;
namespace fs = std::filesystem;

// Fields are set away from what an empty record holds, so a round trip that drops any of them
// changes the page it shows.
data::TKyRen sampleRecord() {
    data::TKyRen k;
    k.nKRcommIFace = data::COMMMETHOD_TCPSERVER;
    k.bKrCommMethodServerLocalIPauto = true;
    k.bKRpublipIPlookupEnable = true;
    k.nKrCommServerContactTimeout = 120;
    k.nKRcommServerConnectRetries = 3;
    k.nKRcommServerRetryInterval = 45;
    k.sKrCommGSMNprotocol = "IP";
    k.sKrCommGSMNapn = "stored.apn";
    k.nKrCommGSMNauthType = 2;
    k.sKrCommGSMNuser = "u";
    k.sKrCommGSMNpass = "p";
    k.nKrCommGSMNactivateSocketTimeout = 4500;
    k.sKrCommGSMNactivation = "\"TCP\"";
    k.nKrCommGSMNactivationNum = 1;
    k.sKrCommGSMNclientFailSMSnumber = "+447700900001";
    k.sKrCommGSMNsvrSMSresponseNumber = "+447700900002";
    k.bKrCommGSMNsvrAutoRun = true;
    // 10080 minutes is shown as 7 days, 0 hours and 0 minutes.
    k.nKrCommGSMNsvrTimeoutMins = 10080;
    k.nKRsmsService = 2;
    k.sKRsmsMsgBirdAuthKey = "bird";
    k.sKRsmsAqlAuthKey = "aql";
    k.sKRsmsOriginatorNo = "KyRen";
    k.sKRcommVoiceNo = "01234 567890";
    k.sKRcommIFacePort[2] = "/dev/ttyUSB2";
    k.nKRcommIFaceBaud[2] = 9;
    k.nKRcommIFaceStop[1] = 2;
    k.nKRcommIFaceIdleTimeout[0] = 600;
    k.sKRcommIFaceServerIPaddr[3] = "192.168.001.010";
    k.nKRcommIFaceServerTCPport[3] = 8080;
    k.sKRcommServerPublicIPaddr = "081.002.003.004";
    k.nKRcommServerPublicTCPport = 8081;
    k.sKRcommRemoteIPaddr = "relay.example.net";
    k.nKRcommRemoteTCPport = 7000;
    k.sKRcommServerJoIPaddr[5] = "010.000.000.050";
    k.nKRcommServerJoIPport[5] = 10002;
    k.sKRcommServerJoIPpassword = "xp";
    k.sKRcommSerialNo = "102345";
    k.sKRcommDialPasscode = "1234#";
    k.sKRcommPanelNo = "2";
    return k;
}

TEST(ConnectPageForm, RecordToFieldsToRecordKeepsEveryField) {
    TempDir dir;
    // The paths do not exist yet and are never opened, so no network preset can come from them.
    data::GsmPresetFile server((dir.path / "s.ini").string()), client((dir.path / "c.ini").string());
    const data::TKyRen k = sampleRecord();
    const ConnectPageFields f = SettingsToConnectPage(k, server, client);
    EXPECT_EQ(f.runTime, (DaysHoursMins{"7", "0", "0"}));
    // The stored 4500 is shown as "45"; the typed-text test below stores "45" as 4500.
    EXPECT_EQ(f.network.timeout, "45");
    data::TKyRen back;
    ConnectPageToSettings(f, back);
    // Every field of the form came back; compare them all by showing the copy again.
    EXPECT_EQ(SettingsToConnectPage(back, server, client), f);
    EXPECT_EQ(back.nKrCommGSMNsvrTimeoutMins, 10080);
    EXPECT_EQ(back.nKrCommGSMNactivateSocketTimeout, 4500);
    EXPECT_EQ(back.sKRcommVoiceNo, "01234 567890");
    EXPECT_EQ(back.nKRsmsService, 2);
    EXPECT_EQ(back.sKRcommIFacePort[2], "/dev/ttyUSB2");
    EXPECT_EQ(back.nKRcommIFaceBaud[2], 9);
    EXPECT_EQ(back.sKRcommRemoteIPaddr, "relay.example.net");
    EXPECT_EQ(back.nKRcommServerJoIPport[5], 10002);
    EXPECT_EQ(back.sKRcommDialPasscode, "1234#");
}

// The server method's "Kick-off:" list: a record asking for both kick-offs keeps both until
// another choice is made; a choice sets exactly its own flag.
TEST(ConnectPageForm, KickOffChoiceWritesTheFlagsOnlyWhenChanged) {
    TempDir dir;
    data::GsmPresetFile server((dir.path / "s.ini").string()), client((dir.path / "c.ini").string());
    data::TKyRen k = sampleRecord();
    // With both flags set the list shows SMS, and choosing SMS again leaves both flags as stored.
    k.bKrCommServerSendLoginBySMS = k.bKrCommServerSetLoginByDTMF = true;
    ConnectPageFields f = SettingsToConnectPage(k, server, client);
    EXPECT_EQ(f.serverKickOff, KICKOFF_SMS);
    struct Case {
        int choice;
        bool sms, dtmf;
    };
    // DTMF sets only its own flag, and none clears both.
    for (const Case c : {Case{KICKOFF_SMS, true, true}, Case{KICKOFF_DTMF, false, true}, Case{KICKOFF_NONE, false, false}}) {
        data::TKyRen back = k;
        f.serverKickOff = c.choice;
        ConnectPageToSettings(f, back);
        EXPECT_EQ(back.bKrCommServerSendLoginBySMS, c.sms) << c.choice;
        EXPECT_EQ(back.bKrCommServerSetLoginByDTMF, c.dtmf) << c.choice;
    }
}

TEST(ConnectPageForm, PortsAddressesAndListsTakeTheirDefaults) {
    struct Case {
        const char *port, *idle, *remotePort, *addr;
        int list;
        int wantPort, wantJoip, wantIdle, wantRemote, wantList;
        const char* wantAddr;
    };
    // An empty port gives 80 and the J1-over-IP port 10001, an empty idle time or remote port
    // gives 0, and a list index of 12 or -1 gives 5; an overflowing port text also takes the
    // default, "50x" gives 0 and the idle time is held to 86400.
    const Case cases[] = {
        {"", "", "", "", 12, 80, 10001, 0, 0, 5, "000.000.000.000"},  // empty texts, an index past the list
        {"8080", "300", "5000", "10.0.0", 2, 8080, 8080, 300, 5000, 2, "010.000.000.000"},
        {"99999999999", "999999", "50x", "192.168.1.5", -1, 80, 10001, 86400, 0, 5, "192.168.001.005"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        ConnectPageFields f;
        f.serverPort = f.publicPort = f.clientPort = f.joipPort = c.port;
        f.serverIdle = f.lines[1].idle = c.idle;
        f.remotePort = c.remotePort;
        f.serverAddr = f.joipAddr = c.addr;
        f.remoteAddr = c.addr;
        f.lines[0].baud = c.list;
        data::TKyRen k;
        ConnectPageToSettings(f, k);
        EXPECT_EQ(k.nKRcommIFaceServerTCPport[3], c.wantPort);
        EXPECT_EQ(k.nKRcommServerPublicTCPport, c.wantPort);
        EXPECT_EQ(k.nKRcommIFaceClientTCPport[4], c.wantPort);
        EXPECT_EQ(k.nKRcommServerJoIPport[5], c.wantJoip);
        EXPECT_EQ(k.nKRcommIFaceIdleTimeout[3], c.wantIdle);
        EXPECT_EQ(k.nKRcommIFaceIdleTimeout[1], c.wantIdle);
        EXPECT_EQ(k.nKRcommRemoteTCPport, c.wantRemote);
        EXPECT_EQ(k.nKRcommIFaceBaud[0], c.wantList);
        EXPECT_EQ(k.sKRcommIFaceServerIPaddr[3], c.wantAddr);
        EXPECT_EQ(k.sKRcommServerJoIPaddr[5], c.wantAddr);
        EXPECT_EQ(k.sKRcommRemoteIPaddr, c.addr);  // the controller's address is kept as typed
    }
    // A stored index outside its list shows the list's default, never an empty selection.
    data::TKyRen k;
    // A parity index of 9 and a data index of -1 are both outside their lists, and they show 0 and
    // 3.
    k.nKRcommIFaceParity[2] = 9;
    k.nKRcommIFaceData[2] = -1;
    // An empty path names no preset file, so no network can be found from it.
    data::GsmPresetFile none("");
    const ConnectPageFields f = SettingsToConnectPage(k, none, none);
    EXPECT_EQ(f.lines[2].parity, 0);
    EXPECT_EQ(f.lines[2].data, 3);
}

TEST(ConnectPageForm, TypedTextsTakeTheirRangesAndDefaults) {
    struct Case {
        const char *contact, *retries, *interval, *days, *hours, *mins, *timeout;
        int wantContact, wantRetries, wantInterval, wantMinutes, wantTimeout;
    };
    const Case cases[] = {
        {"", "", "", "", "", "", "", 60, 1, 15, 0, 3000},                         // nothing typed: defaults
        {"5", "99", "9999", "1", "25", "75", "0", 10, 10, 300, 2879, 3000},        // held to the ranges
        {"600", "0", "0", "0", "23", "59", "45", 600, 0, 0, 1439, 4500},
        {"99999999999", "x", "-5", "-3", "2", "x", "45s", 60, 1, 5, 120, 4500},    // overflow is not a number
    };
    for (const Case& c : cases) {
        ConnectPageFields f;
        f.contactTimeout = c.contact;
        f.retries = c.retries;
        f.retryInterval = c.interval;
        f.runTime = {c.days, c.hours, c.mins};
        f.network.timeout = c.timeout;
        // 9 is past the SMS service list, so the service stored falls back to 0.
        f.smsService = 9;
        data::TKyRen k;
        ConnectPageToSettings(f, k);
        SCOPED_TRACE(c.contact);
        EXPECT_EQ(k.nKrCommServerContactTimeout, c.wantContact);
        EXPECT_EQ(k.nKRcommServerConnectRetries, c.wantRetries);
        EXPECT_EQ(k.nKRcommServerRetryInterval, c.wantInterval);
        EXPECT_EQ(k.nKrCommGSMNsvrTimeoutMins, c.wantMinutes);
        EXPECT_EQ(k.nKrCommGSMNactivateSocketTimeout, c.wantTimeout);
        EXPECT_EQ(k.nKRsmsService, 0);  // never an index the list does not hold
    }
}

TEST(ConnectPageForm, PresetFilesAreMadeAndTheSelectedMethodsNetworkShown) {
    TempDir dir;
    // The folder does not exist yet: it is made with the file.
    data::GsmPresetFile server((dir.path / "Ky-Ren" / "server.ini").string());
    data::GsmPresetFile client((dir.path / "Ky-Ren" / "client.ini").string());
    // Opening a preset file makes its folder and file; the flag picks the server or the client
    // kind, and the new server file already lists networks.
    ASSERT_TRUE(openPresetFile(server, true));
    ASSERT_TRUE(openPresetFile(client, false));
    EXPECT_FALSE(server.networkNames().empty());
    // An empty string means the preset was added.
    ASSERT_EQ(addNetworkPreset(server, "Srv", {"IP", "srv.apn", 1, "", "", "30", "\"TCP\"", "0"}), "");
    ASSERT_EQ(addNetworkPreset(client, "Cli", {"IP", "cli.apn", 2, "", "", "60", "\"TCP\"", "0"}), "");

    data::TKyRen k = sampleRecord();
    k.sKrCommGSMNoperator = "Srv";
    k.sKrCommGSMNiOperator = "Cli";
    ConnectPageFields f = SettingsToConnectPage(k, server, client);
    // The page shows the network of the method stored in the record, here the server method's
    // "Srv" preset.
    EXPECT_EQ(f.network.apn, "srv.apn");  // the server method shows the server network only
    EXPECT_EQ(networkForMethod(data::COMMMETHOD_TCPCLIENT, f, server, client).apn, "cli.apn");
    f.clientNetwork.clear();
    // With no client network chosen, networkForMethod falls back to the network shown on the page.
    EXPECT_EQ(networkForMethod(data::COMMMETHOD_TCPCLIENT, f, server, client).apn, "srv.apn");  // left as shown

    data::GsmPresetFile unusable("");
    // An empty path cannot be opened and lists no networks.
    EXPECT_FALSE(openPresetFile(unusable, true));
    EXPECT_TRUE(unusable.networkNames().empty());
}

TEST(ConnectPageForm, LocalAddressReplacesOnlyTickedAddresses) {
    data::TKyRen k;
    k.sKRcommIFaceServerIPaddr[3] = "1.1.1.1";
    k.sKRcommIFaceClientIPaddr[4] = "2.2.2.2";
    k.bKrCommMethodClientLocalIPauto = true;
    // Only the client address has its auto flag ticked, so only it is replaced; the address found
    // is padded to three digits per part.
    applyLocalAddress(k, "192.168.1.5");
    EXPECT_EQ(k.sKRcommIFaceServerIPaddr[3], "1.1.1.1");
    EXPECT_EQ(k.sKRcommIFaceClientIPaddr[4], "192.168.001.005");
    // An empty address means none was found, so every address is kept.
    applyLocalAddress(k, "");  // none found: nothing replaced
    EXPECT_EQ(k.sKRcommIFaceClientIPaddr[4], "192.168.001.005");
}

TEST(SerialLookup, FoundNotFoundAndHidden) {
    TempDir dir;
    const fs::path a = dir.path / "A", b = dir.path / "B";
    fs::create_directories(b / "12345" / "Details");
    fs::create_directories(a / "777");
    fs::create_directories(b / "777");
    const std::vector<std::string> bases = {a.string(), b.string()};
    data::TKyRen k;
    k.bKRcommCfgFileBasePathUse = true;
    k.bKRcommCfgFileJournalingUse = true;
    k.sKRcommCfgFileJNsubFolder = "Details";

    // The serial's folder is found under the second base folder, with its journal sub-folder under
    // it.
    SerialLookup r = lookUpSerial(k, bases, "12345");
    EXPECT_EQ(r.state, SerialLookupState::Found);
    EXPECT_EQ(r.folder, b / "12345");
    EXPECT_EQ(r.journalFolder, b / "12345" / "Details");
    EXPECT_FALSE(r.ambiguous());
    // The indicator colour is pinned for each state.
    EXPECT_EQ(serialIndicatorColour(r.state), 0x00FF00u);

    // When more than one base folder holds the serial the result is ambiguous, and the first base
    // folder in the list is used.
    r = lookUpSerial(k, bases, "777");  // two base folders hold it: the first is used
    EXPECT_TRUE(r.ambiguous());
    EXPECT_EQ(r.folder, a / "777");
    EXPECT_TRUE(r.journalFolder.empty());  // no journal sub-folder there

    r = lookUpSerial(k, bases, "999");
    EXPECT_EQ(r.state, SerialLookupState::NotFound);
    EXPECT_TRUE(r.folder.empty());
    EXPECT_EQ(serialIndicatorColour(r.state), 0xFF00FFu);

    // An empty serial, or base folders turned off, give Hidden, not NotFound; ".." is NotFound, so
    // the lookup never resolves a folder outside the bases.
    EXPECT_EQ(lookUpSerial(k, bases, "").state, SerialLookupState::Hidden);
    EXPECT_EQ(lookUpSerial(k, bases, "..").state, SerialLookupState::NotFound);  // never a path outside
    k.bKRcommCfgFileBasePathUse = false;
    EXPECT_EQ(lookUpSerial(k, bases, "12345").state, SerialLookupState::Hidden);

    // A pasted serial keeps only its digits, and text with no digits gives an empty serial.
    EXPECT_EQ(pastedSerial("12-34 5"), "12345");
    EXPECT_EQ(pastedSerial("abc"), "");
}

}  // namespace
}  // namespace kr::test

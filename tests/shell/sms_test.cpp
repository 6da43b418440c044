// The command SMS texts: every builder's text, the separator rule, and the texts refused
// before anything could be sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/Sms.h"

namespace kr::test {
namespace {

using shell::SmsItem;
using shell::TKrSMS;

// Tests how `TKrSMS` builds each command SMS from one fixed sender. The first test compares each
// item's text with a golden string. Others check how authentication type and an out-of-range
// timeout change the network text, and how the separator is chosen. Refused texts come back with
// an error and an empty text, and the phone number is checked before the passcode. `finishSms`
// enforces the 160-character limit and wraps the viewable copy. `ConfigSMSfromSettings` maps the
// window's settings onto a `TKrSMS` and returns 0, 2 or 3, leaving a fresh object empty when it
// fails.
TKrSMS sender() {
    TKrSMS s;
    s.setPhoneNumber("07700 900123");
    s.passcode = "1234";
    s.setContactAddress("081.002.030.004");
    s.setContactPort(8080);
    s.setContactTime(60);
    s.setRetryInterval(15);
    s.setRetries(1);
    s.apn = "internet";
    s.autoTimeout = 10080;
    s.statusResponseNumber = "+447700900999";
    s.runNotifySeconds = 43200;
    return s;
}

// Only the kick-off uses ",", because its address holds "."; every other text here has no "." and
// so takes "." as its separator.
TEST(SmsTexts, EveryBuilderGolden) {
    struct Case {
        SmsItem item;
        const char* text;
    };
    const std::vector<Case> cases{
        // The address carries "." so "," separates; an empty failure number leaves two side by side.
        {SmsItem::KickOff, "1234,60743,841,81.2.30.4,843,8080,809,60,803,15,853,,801,1"},
        {SmsItem::Operator, "1234.60743.10"},
        {SmsItem::Network, "1234.60743.821.IP.823.internet.825.0.831.\"TCP\".833.0.807.1000.835.0"},
        {SmsItem::ServerTimeout, "1234.60743.855.10080"},
        {SmsItem::Status, "1234.60743.853.+447700900999.850"},
        {SmsItem::Notify, "1234.60743.853.+447700900999.852.43200"},
        {SmsItem::Restart, "1234.60743.839"},
    };
    const TKrSMS s = sender();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const shell::SmsText t = buildSms(s, c.item);
        ASSERT_TRUE(t.ok()) << t.message();
        EXPECT_EQ(t.text, c.text);
    }
}

// Authentication type 2 adds user (827) and password (829) items; the out-of-range activate
// timeout of 9999 appears as 39587.
TEST(SmsTexts, NetworkItemsFollowAuthenticationAndAutoRun) {
    TKrSMS s = sender();
    s.apn = "web.example";
    s.setAuthenticationType(2);
    s.user = "kr";
    s.password = "pw";
    s.stayConnected = true;
    s.setActivateTimeout(9999);  // out of range: the default
    EXPECT_EQ(s.sSMSsetGSMNaccess().text,
              "1234,60743,821,IP,823,web.example,825,2,827,kr,829,pw,831,\"TCP\",833,0,807,1000,835,39587");
    s.setAuthenticationType(7);  // unknown: none, so no user and password
    EXPECT_EQ(s.sSMSsetGSMNaccess().text,
              "1234,60743,821,IP,823,web.example,825,0,831,\"TCP\",833,0,807,1000,835,39587");
}

// Each case's APN holds every candidate before the expected one: ".,-+" gives ':', and ".,-+:;=_"
// gives '&'.
TEST(SmsTexts, SeparatorIsFirstCandidateAbsent) {
    struct Case {
        const char* apn;
        char sep;
    };
    const std::vector<Case> cases{
        {"a.b,c-d+e", ':'},
        {"a.b,c-d+e:f;g=h_i", '&'},
    };
    for (const Case& c : cases) {
        TKrSMS s = sender();
        s.apn = c.apn;
        const shell::SmsText t = s.sSMSsetGSMNaccess();
        ASSERT_TRUE(t.ok()) << c.apn;
        // "1234" + sep + "60743" + sep is 4 + 1 + 5 + 1 = 11 characters, so the first 11 show the
        // separator twice.
        EXPECT_EQ(t.text.substr(0, 11), std::string("1234") + c.sep + "60743" + c.sep) << c.apn;
    }
    TKrSMS s = sender();
    s.apn = "a.b,c-d+e:f;g=h_i&j";  // all nine
    const shell::SmsText t = s.sSMSsetGSMNaccess();
    EXPECT_EQ(t.error, shell::SMSERR_NOSEPARATOR);
    EXPECT_TRUE(t.text.empty());
    EXPECT_EQ(t.message(), "SMS ERROR: cannot find a useable message separator");
}

// Each case starts from the valid sender and breaks one thing, so the error seen belongs to that
// change.
TEST(SmsTexts, RefusedBeforeSending) {
    struct Case {
        const char* name;
        void (*change)(TKrSMS&);
        SmsItem item;
        shell::TSMSerr error;
    };
    const std::vector<Case> cases{
        {"no number", [](TKrSMS& s) { s.setPhoneNumber("n/a"); }, SmsItem::Restart, shell::SMSERR_BADPHONENUM},
        {"no passcode", [](TKrSMS& s) { s.passcode.clear(); }, SmsItem::Restart, shell::SMSERR_BADPASSCODE},
        {"number before passcode",
         [](TKrSMS& s) {
             // With both missing, the phone number error wins, so the number is checked first.
             s.setPhoneNumber("");
             s.passcode.clear();
         },
         SmsItem::Restart, shell::SMSERR_BADPHONENUM},
        {"no APN", [](TKrSMS& s) { s.apn.clear(); }, SmsItem::Network, shell::SMSERR_NOAPN},
        {"too long", [](TKrSMS& s) { s.apn = std::string(150, 'a'); }, SmsItem::Network, shell::SMSERR_MESSAGETOOLONG},
        {"CTRL-Z in the password",
         [](TKrSMS& s) {
             // Type 1 puts the password into the text, so its control character is checked.
             s.setAuthenticationType(1);
             s.password = "pa\x1Ass";
         },
         SmsItem::Network, shell::SMSERR_CONTROLCHAR},
        {"ESC in a number", [](TKrSMS& s) { s.statusResponseNumber = "0770\x1B"; }, SmsItem::Status,
         shell::SMSERR_CONTROLCHAR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TKrSMS s = sender();
        c.change(s);
        const shell::SmsText t = buildSms(s, c.item);
        EXPECT_EQ(t.error, c.error);
        EXPECT_TRUE(t.text.empty());
        EXPECT_FALSE(t.message().empty());
    }
    TKrSMS s = sender();
    s.setAuthenticationType(1);
    s.password = "pa\x1Ass";
    // The message names the field and the character's hex code.
    EXPECT_NE(s.sSMSsetGSMNaccess().message().find("password holds the control character 0x1A"), std::string::npos);
}

TEST(SmsTexts, LengthLimitAndDisplayWrap) {
    // 160 characters is the limit: 160 passes and 161 fails.
    EXPECT_TRUE(shell::finishSms(std::string(160, 'x')).ok());
    EXPECT_EQ(shell::finishSms(std::string(161, 'x')).error, shell::SMSERR_MESSAGETOOLONG);

    const shell::SmsText t = sender().sSMSsetPublicIPaddrConnect();
    // Each line at most 50 characters and broken only after a candidate.
    EXPECT_EQ(t.viewable, "1234,60743,841,81.2.30.4,843,8080,809,60,803,15,\r\n853,,801,1");
    // A run without any candidate stays whole.
    EXPECT_EQ(shell::finishSms(std::string(60, 'x') + "\xFF" + "1").viewable, std::string(60, 'x') + ".\r\n1");
}

// Web service 2: the "07700 900123" number and the "0612345" originator both gain +44; "PC" joins
// the serial's digits into the passcode.
TEST(SmsConfig, FromSettings) {
    data::TKyRen k;
    k.sKRcommPhoneNo = "07700 900123";
    k.sKRcommDialSerialNo = "SN 4567";
    k.sKRcommDialPasscode = "99";
    k.nKRsmsService = 2;
    k.nKRcommIFace = 4;
    k.bKrCommGSMNsvrAutoRun = true;
    k.sKRsmsOriginatorNo = "0612345";
    // Out of range: the ",803,15," checked below shows the retry interval given as 15.
    k.nKRcommServerRetryInterval = 1000;  // out of range

    TKrSMS s;
    ASSERT_EQ(ConfigSMSfromSettings(k, "PC", s), 0);
    EXPECT_EQ(s.phoneNumber(), "+447700900123");  // web service: +44
    EXPECT_EQ(s.originator(), "+44612345");
    EXPECT_EQ(s.passcode, "PC4567");  // the serial number wins over the passcode
    EXPECT_FALSE(s.passCodeAsLogin);
    EXPECT_TRUE(s.stayConnected);
    EXPECT_EQ(s.runNotifySeconds, 43200);

    // Reusing `s` shows that each call resets the number, passcode and separator from the current
    // settings.
    k.nKRsmsService = 0;  // the modem sends the number as given
    k.sKRcommDialSerialNo.clear();
    ASSERT_EQ(ConfigSMSfromSettings(k, "PC", s), 0);
    EXPECT_EQ(s.phoneNumber(), "07700900123");
    EXPECT_EQ(s.passcode, "99");
    EXPECT_TRUE(s.passCodeAsLogin);
    EXPECT_EQ(s.sSMSsetPublicIPaddrConnect().text.find("803.15."), std::string::npos);
    EXPECT_NE(s.sSMSsetPublicIPaddrConnect().text.find(",803,15,"), std::string::npos);

    k.sKRcommDialPasscode = "none";
    // The return codes: 2 for a passcode of "none", 3 for a number of "n/a".
    EXPECT_EQ(ConfigSMSfromSettings(k, "PC", s), 2);
    k.sKRcommPhoneNo = "n/a";
    TKrSMS fresh;
    EXPECT_EQ(ConfigSMSfromSettings(k, "PC", fresh), 3);
    // A failed call leaves `fresh` with no number and no passcode.
    EXPECT_TRUE(fresh.phoneNumber().empty());
    EXPECT_TRUE(fresh.passcode.empty());

    // These three numbers come back as given, unlike the "07700 900123" above, which gained +44.
    EXPECT_EQ(shell::webServiceNumber("0123456"), "0123456");
    EXPECT_EQ(shell::webServiceNumber("+447700"), "+447700");
    EXPECT_EQ(shell::webServiceNumber("077"), "077");
}

}  // namespace
}  // namespace kr::test

// Preparing a connection method from the settings: each method's errors in field order,
// the login rule, and the address rules.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "shell/ConnMethod.h"

namespace kr::test {
namespace {

using namespace kr::shell;

// A record that each method accepts; each case then breaks one field. The port list holds one
// entry per method index, with "COM3" at index 2 and the J1-over-IP address and port in slot 5.
data::TKyRen usable() {
    data::TKyRen k;
    k.sKRcommIFacePort = {"/dev/ttyUSB0", "/dev/ttyS1", "COM3", "", "", ""};
    k.sKRcommSerialNo = "123456";
    k.sKRcommDialSerialNo = "654321";
    k.sKRcommPhoneNo = "+44 1234 567";
    k.sKRcommRemoteIPaddr = "81.2.30.4";
    k.nKRcommRemoteTCPport = 2001;
    k.sKRcommServerJoIPaddr[5] = "10.0.0.7";
    k.nKRcommServerJoIPport[5] = 4001;
    return k;
}

// The cases show that the first bad field wins: the J1 port before the login, the landline phone
// before the login, the local port before the phone or the remote address.
TEST(SetLinkFromConnMethod, ErrorsInFieldOrder) {
    struct Case {
        const char* what;
        int method;
        std::function<void(data::TKyRen&)> change;
        int error;
    };
    const Case cases[] = {
        {"J1 usable", 0, [](auto&) {}, CONNERR_NONE},
        {"no method", 6, [](auto&) {}, CONNERR_NOMETHOD},
        {"J1 without port, login not read", 0, [](auto& k) { k.sKRcommIFacePort[0] = ""; k.sKRcommSerialNo = ""; }, CONNERR_NOPORT},
        {"J1 without serial or passcode", 0, [](auto& k) { k.sKRcommSerialNo = "no digits"; }, CONNERR_NOLOGIN},
        {"landline without phone", 1, [](auto& k) { k.sKRcommPhoneNo = "+"; }, CONNERR_NOPHONE},
        {"landline: phone before login", 1, [](auto& k) { k.sKRcommPhoneNo = ""; k.sKRcommDialSerialNo = ""; }, CONNERR_NOPHONE},
        {"mobile keeps +", 2, [](auto& k) { k.sKRcommPhoneNo = "+"; }, CONNERR_NONE},
        {"server: bad port before phone", 3, [](auto& k) { k.nKRcommIFaceServerTCPport[3] = 70000; k.sKRcommPhoneNo = ""; }, CONNERR_NOTCPPORT},
        {"server: any local address", 3, [](auto& k) { k.sKRcommIFaceServerIPaddr[3] = ""; }, CONNERR_NONE},
        {"client: all-zero remote address", 4, [](auto& k) { k.sKRcommRemoteIPaddr = "0.0.0.0"; }, CONNERR_NOREMOTEIPADDR},
        {"client: empty remote address", 4, [](auto& k) { k.sKRcommRemoteIPaddr = ""; }, CONNERR_NOREMOTEIPADDR},
        {"client: remote port", 4, [](auto& k) { k.nKRcommRemoteTCPport = -1; }, CONNERR_NOREMOTETCPPORT},
        {"client: local port before remote", 4, [](auto& k) { k.nKRcommIFaceClientTCPport[4] = 65536; k.sKRcommRemoteIPaddr = ""; }, CONNERR_NOTCPPORT},
        {"J1 over IP: no adapter address", 5, [](auto& k) { k.sKRcommServerJoIPaddr[5] = ""; }, CONNERR_NOIPADDR},
        {"J1 over IP: port", 5, [](auto& k) { k.nKRcommServerJoIPport[5] = 99999; }, CONNERR_NOTCPPORT},
    };
    for (const auto& c : cases) {
        data::TKyRen k = usable();
        c.change(k);
        // The two strings are the prefixes a passcode is built from: the J1 login here starts with
        // "12", and the landline's with "34".
        EXPECT_EQ(SetLinkFromConnMethod(c.method, k, "12", "34", true).error, c.error) << c.what;
    }
}

TEST(SetLinkFromConnMethod, LoginRuleAndWhatEachMethodSets) {
    data::TKyRen k = usable();
    k.sKRcommSerialNo = "12-34 5";
    // A serial with digits is the login: its digits, after the "12" prefix, give "1212345", and
    // passCodeAsLogin stays false.
    auto r = SetLinkFromConnMethod(0, k, "12", "34", true);
    EXPECT_EQ(r.setup.passcode, "1212345");
    EXPECT_FALSE(r.setup.passCodeAsLogin);
    EXPECT_EQ(r.setup.portName, "/dev/ttyUSB0");

    k.sKRcommSerialNo = "";
    k.sKRcommPasscode = "98 76";
    // With no serial, the passcode's digits alone are used and passCodeAsLogin is true.
    r = SetLinkFromConnMethod(0, k, "12", "34", true);
    EXPECT_EQ(r.setup.passcode, "9876");
    EXPECT_TRUE(r.setup.passCodeAsLogin);

    // Landline: the modem prefix, digits-only phone, the dial passcode's own characters.
    k.sKRcommDialSerialNo = "";
    // The dial passcode keeps digits, # , * and commas, and drops the "x".
    k.sKRcommDialPasscode = "12#*,x";
    k.sKRcommPanelNo = "p3";
    // The phone number keeps only its digits, "+44 1234 567" becoming "441234567", and the panel
    // number "p3" becomes "3".
    r = SetLinkFromConnMethod(1, k, "12", "34", true);
    EXPECT_EQ(r.error, CONNERR_NONE);
    EXPECT_EQ(r.setup.phoneNumber, "441234567");
    EXPECT_EQ(r.setup.passcode, "12#*,");
    EXPECT_EQ(r.setup.panelNum, "3");
    EXPECT_EQ(r.setup.portName, "/dev/ttyS1");
    k.sKRcommDialSerialNo = "77";
    // A dial serial is preferred to the dial passcode: "34" followed by "77".
    EXPECT_EQ(SetLinkFromConnMethod(1, k, "12", "34", true).setup.passcode, "3477");

    // A stored "COMn" names /dev/ttyS(n-1).
    EXPECT_EQ(SetLinkFromConnMethod(2, k, "12", "34", true).setup.portName, "/dev/ttyS2");

    // The client method pads each part of the address to three digits, fills an empty client
    // address with zeros, and builds the passcode from "12" and the dial serial.
    r = SetLinkFromConnMethod(4, usable(), "12", "34", true);
    EXPECT_EQ(r.setup.tcpRemoteIPaddr, "081.002.030.004");
    EXPECT_EQ(r.setup.tcpClientIPaddr, "000.000.000.000");
    EXPECT_EQ(r.setup.passcode, "12654321");
    EXPECT_EQ(r.setup.linkType, 4);
}

TEST(IpAddress, NormalisedAndReadAsDecimal) {
    // Each part is padded to three digits, parts past four are dropped, non-digits are removed and
    // missing parts become zero.
    EXPECT_EQ(normaliseIpAddress(""), "000.000.000.000");
    EXPECT_EQ(normaliseIpAddress("81.2.30.4"), "081.002.030.004");
    EXPECT_EQ(normaliseIpAddress("1.2.3.4.5"), "001.002.003.004");
    EXPECT_EQ(normaliseIpAddress("a1.2"), "001.002.000.000");
    // Leading zeros are read as decimal, so "010" is 10; a part over 255, or fewer than four
    // parts, gives an empty result.
    EXPECT_EQ(ipAddressForSocket("081.002.030.004"), "81.2.30.4");  // never octal
    EXPECT_EQ(ipAddressForSocket("010.000.000.001"), "10.0.0.1");
    EXPECT_EQ(ipAddressForSocket("256.0.0.1"), "");
    EXPECT_EQ(ipAddressForSocket("1.2.3"), "");
}

TEST(ConnMethod, SelectorFallsBackToTheFirstOfferedMethod) {
    data::TKyRen k;
    // With no method offered there is no fallback and -1 comes back; otherwise index 0 falls back
    // to the first offered method in method order, and an offered index is kept.
    EXPECT_EQ(GetConnMethodFromIndex(0, k), -1);
    k.bKRcommMethodTCPIPclient = true;
    EXPECT_EQ(GetConnMethodFromIndex(0, k), 4);
    k.bKRcommMethodJ1 = true;
    EXPECT_EQ(GetConnMethodFromIndex(0, k), 0);
    EXPECT_EQ(GetConnMethodFromIndex(4, k), 4);
}

}  // namespace
}  // namespace kr::test

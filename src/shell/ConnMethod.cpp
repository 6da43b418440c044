/*
 * Turns the settings record into a link setup and applies it to the engine. SetLinkFromConnMethod
 * checks and normalises one method's fields into a LinkSetupResult and reports only the first
 * problem as a CONNERR code. connErrorText turns that code into a message and the page to show.
 * applyLinkSetup then pushes the setup into the engine's serial, login, modem and TCP parts. The
 * remaining functions name methods, pick an offered one, and convert IP addresses between the
 * zero-padded stored form and the form a socket takes.
 */
#include "shell/ConnMethod.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "data/settings/SerialLink.h"
#include "link/KrLink.h"
#include "link/LinkLogin.h"
#include "link/LinkModem.h"
#include "link/LinkTcp.h"

namespace kr::shell {

namespace {

// Keeps digits plus the allowed characters, in order: keepOnly("+44 (0)7", "+") gives "+4407".
std::string keepOnly(std::string_view text, std::string_view allowed) {
    std::string out;
    for (char c : text)
        if ((c >= '0' && c <= '9') || allowed.find(c) != std::string_view::npos) out += c;
    return out;
}

std::string digits(std::string_view text) { return keepOnly(text, ""); }

bool portInRange(int port) { return port >= 0 && port <= 65535; }

bool allZero(const std::string& normalised) {
    return normalised.find_first_not_of("0.") == std::string::npos;
}

}  // namespace

// An unknown code, including no error, gives an empty message on the methods page.
ConnErrorText connErrorText(int error) {
    switch (error) {
        case CONNERR_NOMETHOD: return {"Please select a communication method", ConnPage::Methods};
        case CONNERR_NOLOGIN: return {"Please enter either a serial number or full passcode", ConnPage::Login};
        case CONNERR_NOPHONE: return {"Please enter the telephone number of the remote Device", ConnPage::Login};
        case CONNERR_NOPORT: return {"Please select a communication port", ConnPage::Methods};
        case CONNERR_NOIPADDR: return {"Please enter an IP address", ConnPage::Methods};
        case CONNERR_NOTCPPORT: return {"Please enter a TCP port number", ConnPage::Methods};
        case CONNERR_NOREMOTEIPADDR: return {"Please enter the IP address of the remote Device server", ConnPage::Login};
        case CONNERR_NOREMOTETCPPORT:
            return {"Please enter a TCP port to use with the remote Device server", ConnPage::Login};
        default: return {"", ConnPage::Methods};
    }
}

// The prefixes are access codes of the controllers' editions; they live here only.
LoginPrefix defaultLoginPrefix() { return {"12", "34", "5678"}; }

// Only the title "RLV-CAN" has its own prefixes; every other title gets the defaults.
LoginPrefix GetLoginPrefix(std::string_view systemTitle) {
    if (systemTitle == "RLV-CAN") return {"123", "34", "56789"};
    return defaultLoginPrefix();
}

std::string normaliseIpAddress(std::string_view text) {
    std::string out;
    std::size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        std::string_view field;
        // Once the text is used up, pos lies past its end, so the remaining fields read as empty.
        if (pos <= text.size()) {
            const std::size_t dot = text.find('.', pos);
            field = text.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
            pos = dot == std::string_view::npos ? text.size() + 1 : dot + 1;
        }
        std::string d = digits(field);
        if (d.size() < 3) d.insert(0, 3 - d.size(), '0');
        if (part > 0) out += '.';
        out += d;
    }
    return out;
}

std::string ipAddressForSocket(std::string_view text) {
    std::string out;
    std::size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        const std::size_t dot = text.find('.', pos);
        // Parts 0 to 2 must end in a dot and part 3 must not, so there must be exactly three dots.
        if ((part < 3) != (dot != std::string_view::npos)) return {};
        const std::string_view field = text.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
        if (field.empty() || field.size() > 3 || field.find_first_not_of("0123456789") != std::string_view::npos) return {};
        int value = 0;
        std::from_chars(field.data(), field.data() + field.size(), value);  // decimal, leading zeros and all
        if (value > 255) return {};
        if (part > 0) out += '.';
        out += std::to_string(value);
        pos = dot + 1;
    }
    return out;
}

bool connMethodOffered(int method, const TKyRen& k) {
    switch (method) {
        case CONNMETHOD_J1: return k.bKRcommMethodJ1;
        case CONNMETHOD_LANDLINE: return k.bKRcommMethodModem;
        case CONNMETHOD_MOBILE: return k.bKRcommMethodGSM;
        case CONNMETHOD_TCPSERVER: return k.bKRcommMethodTCPIPserver;
        case CONNMETHOD_TCPCLIENT: return k.bKRcommMethodTCPIPclient;
        case CONNMETHOD_JOIP: return k.bKRcommMethodJoIP;
        default: return false;
    }
}

// Keeps index when that method is offered. Otherwise it falls back to the lowest offered method,
// or -1 when none is offered.
int GetConnMethodFromIndex(int index, const TKyRen& k) {
    if (connMethodOffered(index, k)) return index;
    for (int m = CONNMETHOD_J1; m <= CONNMETHOD_JOIP; ++m)
        if (connMethodOffered(m, k)) return m;
    return -1;
}

const char* connMethodName(int method) {
    switch (method) {
        case CONNMETHOD_J1: return "J1 serial lead";
        case CONNMETHOD_LANDLINE: return "landline modem";
        case CONNMETHOD_MOBILE: return "mobile modem";
        case CONNMETHOD_TCPSERVER: return "TCP/IP server";
        case CONNMETHOD_TCPCLIENT: return "TCP/IP client";
        case CONNMETHOD_JOIP: return "J1 over TCP/IP";
        default: return "no method";
    }
}

// Exact, case-sensitive names; any other spelling gives none.
std::optional<int> connMethodFromOptionName(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, int>, 6> kNames{{
        {"j1", CONNMETHOD_J1},
        {"landline", CONNMETHOD_LANDLINE},
        {"gsm", CONNMETHOD_MOBILE},
        {"tcp-server", CONNMETHOD_TCPSERVER},
        {"tcp-client", CONNMETHOD_TCPCLIENT},
        {"joe", CONNMETHOD_JOIP},
    }};
    for (const auto& [n, m] : kNames)
        if (name == n) return m;
    return std::nullopt;
}

LinkSetupResult SetLinkFromConnMethod(int m, const TKyRen& k, std::string_view sJ1Pfx, std::string_view sMdmPfx,
                                      bool bLogin) {
    LinkSetupResult res;
    LinkSetup& s = res.setup;
    auto error = [&](int e) {
        if (res.error == CONNERR_NONE) res.error = e;  // the first wrong field is the one reported
    };
    const auto slot = [](int i) { return static_cast<std::size_t>(i); };
    // An unknown method returns before any other field is set.
    if (m < CONNMETHOD_J1 || m > CONNMETHOD_JOIP) {
        res.error = CONNERR_NOMETHOD;
        return res;
    }
    s.idleTimeoutSeconds = k.nKRcommIFaceIdleTimeout[slot(m)];

    // Defaults for the modem-dialled methods are the dial serial number and passcode with the J1
    // prefix. J1 and J1 over TCP/IP switch to the direct fields, and the landline switches to the
    // modem prefix. passAllowed is widened only for the landline, so every other passcode keeps
    // digits alone.
    std::string_view serialText = k.sKRcommDialSerialNo, passText = k.sKRcommDialPasscode, prefix = sJ1Pfx;
    std::string_view passAllowed;
    auto serialPort = [&](int idx) {
        // A stored index out of its range reads as the lead's usual setting (9600 8N2).
        auto inRange = [](int v, int hi, int def) { return (v < 0 || v > hi) ? def : v; };
        // Each index is clamped to its own range: baud 0..9, parity 0..4, data 0..3 and stop 0..2.
        s.baudIndex = inRange(k.nKRcommIFaceBaud[slot(idx)], 9, 5);
        s.parityIndex = inRange(k.nKRcommIFaceParity[slot(idx)], 4, 0);
        s.dataIndex = inRange(k.nKRcommIFaceData[slot(idx)], 3, 3);
        s.stopIndex = inRange(k.nKRcommIFaceStop[slot(idx)], 2, 2);
        // No path from the setting becomes an empty name, which the lead and modem methods below
        // treat as no port.
        const auto path = data::portPathFromSetting(k.sKRcommIFacePort[slot(idx)]);
        return path ? *path : std::string();
    };

    switch (m) {
        case CONNMETHOD_JOIP: {
            s.joIPHostIPaddr = normaliseIpAddress(k.sKRcommServerJoIPaddr[slot(m)]);
            // The adapter is a target to connect to: all zeros names no adapter.
            if (allZero(s.joIPHostIPaddr)) error(CONNERR_NOIPADDR);
            s.joIPPort = k.nKRcommServerJoIPport[slot(m)];
            if (!portInRange(s.joIPPort)) error(CONNERR_NOTCPPORT);
            s.joIPpassword = k.sKRcommServerJoIPpassword;
            serialText = k.sKRcommSerialNo;
            passText = k.sKRcommPasscode;
            break;
        }
        case CONNMETHOD_TCPCLIENT: {
            s.tcpClientIPaddr = normaliseIpAddress(k.sKRcommIFaceClientIPaddr[slot(m)]);  // all zeros: any
            s.tcpClientPort = k.nKRcommIFaceClientTCPport[slot(m)];
            if (!portInRange(s.tcpClientPort)) error(CONNERR_NOTCPPORT);
            s.tcpRemoteIPaddr = normaliseIpAddress(k.sKRcommRemoteIPaddr);
            // Unlike the local address, the remote address is required, since it is what the
            // client connects to.
            if (allZero(s.tcpRemoteIPaddr)) error(CONNERR_NOREMOTEIPADDR);
            s.tcpRemotePort = k.nKRcommRemoteTCPport;
            if (!portInRange(s.tcpRemotePort)) error(CONNERR_NOREMOTETCPPORT);
            s.tcpServerWaitTime = k.nKrCommServerContactTimeout;  // the connect's bound
            s.phoneNumber = keepOnly(k.sKRcommPhoneNo, "+");
            break;
        }
        case CONNMETHOD_TCPSERVER: {
            s.tcpServerIPaddr = normaliseIpAddress(k.sKRcommIFaceServerIPaddr[slot(m)]);  // all zeros: any
            s.tcpServerPort = k.nKRcommIFaceServerTCPport[slot(m)];
            if (!portInRange(s.tcpServerPort)) error(CONNERR_NOTCPPORT);
            // The mobile modem of method 2 sends the kick-off.
            s.portName = serialPort(CONNMETHOD_MOBILE);
            s.tcpServerWaitTime = k.nKrCommServerContactTimeout;
            s.tcpRequirePrompt = k.bKrCommServerRequirePrompt;
            s.ipSckRetryTime = k.nKRcommServerRetryInterval;
            s.phoneNumber = keepOnly(k.sKRcommPhoneNo, "+");
            if (s.phoneNumber.empty()) error(CONNERR_NOPHONE);
            break;
        }
        default: {  // J1 lead, landline modem, mobile modem
            s.portName = serialPort(m);
            if (s.portName.empty()) {
                res.error = CONNERR_NOPORT;  // nothing more is set, the login is not read
                return res;
            }
            s.terminalManual = k.bKRcommTerminalManual;
            if (m == CONNMETHOD_J1) {
                serialText = k.sKRcommSerialNo;
                passText = k.sKRcommPasscode;
            } else if (m == CONNMETHOD_LANDLINE) {
                s.waitLandAnsTime = k.nKRcommIFaceWaitAnsTime[slot(m)];
                s.waitPanSelTime = k.nKRcommIFaceWaitPanSelTime[slot(m)];
                s.dtmfToneDuration = k.nKRcommIFaceDTMFtoneDur[slot(m)];
                s.dtmfToneDurAll = k.bKRcommIFaceDTMFtoneDurAll[slot(m)];
                s.landlineDialCompleteTime = k.nKRcommIFaceDialCompleteTime[slot(m)];
                s.lineSpeedCap = k.bKRcommIFaceMdmLineSpeedCap[slot(m)];
                s.disableErrorCorrect = k.bKRcommIFaceMdmDisableErrorCorrect[slot(m)];
                // The landline dials digits only, while the mobile modem also keeps '+'.
                s.phoneNumber = digits(k.sKRcommPhoneNo);
                if (s.phoneNumber.empty()) error(CONNERR_NOPHONE);
                s.panelNum = digits(k.sKRcommPanelNo);
                passAllowed = "#*+,";
                prefix = sMdmPfx;
            } else {
                s.phoneNumber = keepOnly(k.sKRcommPhoneNo, "+");
                if (s.phoneNumber.empty()) error(CONNERR_NOPHONE);
            }
            break;
        }
    }

    // A serial number wins: its digits follow the method's prefix and are sent as a serial, so "SN
    // 4-07" gives the prefix then "407". Only when the serial has no digits is the filtered
    // passcode used, sent as the login itself.
    if (bLogin) {
        const std::string serial = digits(serialText);
        const std::string pass = keepOnly(passText, passAllowed);
        if (!serial.empty()) {
            s.passcode = std::string(prefix) + serial;
            s.passCodeAsLogin = false;
        } else if (!pass.empty()) {
            s.passcode = pass;
            s.passCodeAsLogin = true;
        } else {
            error(CONNERR_NOLOGIN);
        }
    }
    s.terminalManual = k.bKRcommTerminalManual;
    s.linkType = m;
    return res;
}

// Every setup field is copied whatever the method. For the landline, a timing of 0 leaves the
// engine's current value, so waitLandAnsTime 0 keeps FnWaitLandAnsTime as it was.
void applyLinkSetup(TKrLink& k, const LinkSetup& s) {
    k.setLinkType(s.linkType);
    k.setnIdleTimeout(s.idleTimeoutSeconds);
    k.setPortName(s.portName);
    k.setBaudRate(s.baudIndex);
    k.setParity(s.parityIndex);
    k.setDataBits(s.dataIndex);
    k.setStopBits(s.stopIndex);
    k.setbTerminalManualMode(s.terminalManual);
    auto& login = linkLogin(k);
    login.setPasscode(s.passcode);
    // Masked in the log before anything is sent: a failure message may quote them too.
    k.addSecret(s.passcode);
    k.addSecret(s.joIPpassword);
    login.setbPassCodeAsLogin(s.passCodeAsLogin);
    // The modem methods: what is dialled, and the landline's timings (none set: the defaults).
    auto& modem = linkModem(k);
    modem.setPhoneNumber(s.phoneNumber);
    modem.setPanelNum(s.panelNum);
    if (s.linkType == CONNMETHOD_LANDLINE) {
        if (s.waitLandAnsTime > 0) modem.FnWaitLandAnsTime = s.waitLandAnsTime;
        if (s.waitPanSelTime > 0) modem.FnWaitPanSelTime = s.waitPanSelTime;
        if (s.dtmfToneDuration > 0) modem.FnDTMFtoneDur = s.dtmfToneDuration;
        if (s.landlineDialCompleteTime > 0) modem.FnWaitDialCompleteTime = s.landlineDialCompleteTime;
        modem.FbDTMFtoneDurAll = s.dtmfToneDurAll;
        modem.FbLLmdmLineSpeedCap = s.lineSpeedCap;
        modem.FbLLmdmDisableErrorCorrect = s.disableErrorCorrect;
    }
    // A fresh LinkTcpSettings is filled from the setup and handed over whole, even for the serial
    // methods.
    LinkTcpSettings tcp;
    tcp.svrIPaddr = s.tcpServerIPaddr;
    tcp.svrTCPport = s.tcpServerPort;
    tcp.svrWaitTime = s.tcpServerWaitTime;
    tcp.remoteIPaddr = s.tcpRemoteIPaddr;
    tcp.remoteTCPport = s.tcpRemotePort;
    tcp.clientIPaddr = s.tcpClientIPaddr;
    tcp.clientTCPport = s.tcpClientPort;
    tcp.joIPHostIPaddr = s.joIPHostIPaddr;
    tcp.joIPPort = s.joIPPort;
    tcp.joIPpassword = s.joIPpassword;
    tcp.requirePrompt = s.tcpRequirePrompt;
    linkTcp(k).setSettings(tcp);
}

}  // namespace kr::shell

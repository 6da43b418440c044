#pragma once
// Preparing the link engine for one connection method from the settings record.
//
// SetLinkFromConnMethod checks the method's fields and the login and produces a LinkSetup:
// every engine property the method sets. It changes nothing else, so it can be checked as
// a table; applyLinkSetup() then copies the setup into an engine. When several fields are
// wrong, the first in field order is reported (the login's fields come last).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "data/settings/KyRen.h"

namespace kr {
class TKrLink;
}

namespace kr::shell {

using data::TKyRen;

enum ConnMethod : int {
    CONNMETHOD_J1 = 0,
    CONNMETHOD_LANDLINE = 1,
    CONNMETHOD_MOBILE = 2,
    CONNMETHOD_TCPSERVER = 3,
    CONNMETHOD_TCPCLIENT = 4,
    CONNMETHOD_JOIP = 5,
};

// The results of SetLinkFromConnMethod; 0 is success.
enum ConnSetupError : std::uint8_t {
    CONNERR_NONE = 0,
    CONNERR_NOMETHOD = 1,
    CONNERR_NOLOGIN = 2,
    CONNERR_NOPHONE = 3,
    CONNERR_NOPORT = 4,
    CONNERR_NOIPADDR = 5,
    CONNERR_NOTCPPORT = 6,
    CONNERR_NOREMOTEIPADDR = 7,
    CONNERR_NOREMOTETCPPORT = 8,
};

// Where the message of an error is shown: the Connect topic's methods or login page.
enum class ConnPage { Methods, Login };

struct ConnErrorText {
    const char* message;
    ConnPage page;
};
// The user's message for a non-zero result.
ConnErrorText connErrorText(int error);

// The login prefixes of an edition: put in front of a serial number they form the login
// passcode. The default edition's are used for a blank controller whatever the title.
struct LoginPrefix {
    std::string j1, modem, voice;
};
LoginPrefix GetLoginPrefix(std::string_view systemTitle);
LoginPrefix defaultLoginPrefix();

// Every engine property a method sets; what a method does not use stays at its default.
struct LinkSetup {
    int linkType = 0;
    int idleTimeoutSeconds = 0;
    // serial lead or modem port
    std::string portName;  // a device path
    int baudIndex = 5, parityIndex = 0, dataIndex = 3, stopIndex = 2;
    bool terminalManual = false;
    // landline modem
    int waitLandAnsTime = 0, waitPanSelTime = 0, dtmfToneDuration = 0, landlineDialCompleteTime = 0;
    bool dtmfToneDurAll = false, lineSpeedCap = false, disableErrorCorrect = false;
    // TCP/IP
    std::string tcpServerIPaddr, tcpClientIPaddr, tcpRemoteIPaddr, joIPHostIPaddr, joIPpassword;
    int tcpServerPort = 0, tcpClientPort = 0, tcpRemotePort = 0, joIPPort = 0;
    int tcpServerWaitTime = 0, ipSckRetryTime = 0;
    bool tcpRequirePrompt = false;  // the server method drops a peer that sends no login prompt
    // login
    std::string phoneNumber, panelNum, passcode;
    bool passCodeAsLogin = false;
};

struct LinkSetupResult {
    int error = CONNERR_NONE;
    LinkSetup setup;
};

LinkSetupResult SetLinkFromConnMethod(int nMethod, const TKyRen& settings, std::string_view sJ1Pfx,
                                      std::string_view sMdmPfx, bool bLogin);

// "81.2.30.4" -> "081.002.030.004": the first four parts, digits only, each at least three
// digits; an empty text gives "000.000.000.000".
std::string normaliseIpAddress(std::string_view text);
// A normalised (or any dotted) address as a socket takes it: each octet read as a decimal
// number ("081" is 81, never octal). Empty when it is not four octets of 0..255.
std::string ipAddressForSocket(std::string_view text);

// The method the selector shows for a stored index: the index when that method is offered,
// else the first offered one; -1 when none is.
int GetConnMethodFromIndex(int index, const TKyRen& settings);
bool connMethodOffered(int method, const TKyRen& settings);
const char* connMethodName(int method);
// The method a command line's --method names (j1, landline, gsm, tcp-server, tcp-client,
// joe); nullopt for any other name.
std::optional<int> connMethodFromOptionName(std::string_view name);

// Copies a setup into the engine (the properties the engine has today).
void applyLinkSetup(TKrLink& link, const LinkSetup& setup);

}  // namespace kr::shell

#pragma once
// The command SMS a controller's GSM modem acts on, built without any toolkit. Every text
// is the login passcode, the PC-menu code "60743" and a chain of menu items with their
// values, all separated by one character. The separator is chosen once the text is
// complete: the first of ". , - + : ; = _ &" that occurs nowhere in it, so no value can
// clash with it. A text is at most 160 characters.
//
//   TKrSMS sms;
//   if (int r = ConfigSMSfromSettings(settings, prefix, sms); r != 0) ...  // 2: no login, 3: no number
//   SmsText t = sms.sSMSsetPublicIPaddrConnect();
//   if (!t.ok()) show(t.message()); else send(t.text);
#include <string>
#include <string_view>

#include "data/settings/KyRen.h"
#include "link/LinkModemSms.h"

namespace kr::shell {

enum TSMSerr {
    SMSERR_NONE = 0,
    SMSERR_BADPHONENUM = 1,
    SMSERR_BADPASSCODE = 2,
    SMSERR_NOSEPARATOR = 3,
    SMSERR_MESSAGETOOLONG = 4,
    SMSERR_NOAPN = 5,
    SMSERR_NOSRVCPROVIDER = 6,
    SMSERR_NOLINKTHREAD = 7,
    SMSERR_NOUICONTROL = 8,
    SMSERR_MAX = 9,
    // A value holds a character below 0x20: CTRL-Z or ESC in it would end or cancel the
    // modem's text early, so such a text is never sent.
    SMSERR_CONTROLCHAR = 100,
};

// The system's message for an error ("" for SMSERR_NONE and from SMSERR_MAX on).
std::string_view sSMSerrorMessage(int err);

enum SmsService { SMSSERVICE_MODEM = 0, SMSSERVICE_CLIPBOARD = 1, SMSSERVICE_WEB = 2, SMSSERVICE_CURL = 3 };

inline constexpr std::size_t kSmsMaxLength = 160;
inline constexpr std::string_view kSmsSeparators = ".,-+:;=_&";
inline constexpr std::string_view kPcMenuCode = kSmsPcMenuCode;

// A built text: the text to send (empty on an error) and, on success, the text wrapped for
// display (lines of at most 50 characters broken after a separator candidate, CR LF).
struct SmsText {
    TSMSerr error = SMSERR_NONE;
    std::string text;
    std::string viewable;
    std::string detail;  // for SMSERR_CONTROLCHAR: which value and which character
    bool ok() const { return error == SMSERR_NONE; }
    std::string message() const;
};

// Finishes a text built with the placeholder 0xFF as its separator: the length check, the
// separator choice and the wrap. Exposed for the separator rule's own tests.
SmsText finishSms(std::string raw);

// The recipient as a web service takes it: a number of four or more characters starting
// "07" or "06" (and not "+") becomes "+44" and the number without its 0; any other is kept.
std::string webServiceNumber(std::string_view number);
// "081.002.030.004" -> "81.2.30.4": each dotted part without its leading zeros ("0" for zeros).
std::string stripAddressZeros(std::string_view address);

class TKrSMS {
public:
    // Setters keep the values the controller accepts, as the settings window does.
    void setService(int v) { service_ = v < 0 ? 0 : v > 3 ? 3 : v; }
    int service() const { return service_; }
    void setPhoneNumber(std::string_view v);  // digits and "+" only
    const std::string& phoneNumber() const { return phone_; }
    void setAuthenticationType(int v) { authType_ = v >= 0 && v <= 3 ? v : 0; }
    void setActivateTimeout(int v) { activateTimeout_ = v >= 500 && v <= 6000 ? v : 1000; }
    void setContactAddress(std::string_view v);  // normalised to four three-digit parts
    const std::string& contactAddress() const { return contactAddr_; }
    void setContactPort(int v) { contactPort_ = v >= 0 && v <= 65535 ? v : 80; }
    void setContactTime(int v) { contactTime_ = v >= 10 && v <= 600 ? v : 60; }
    void setRetryInterval(int v) { retryInterval_ = v >= 5 && v <= 300 ? v : 15; }
    void setRetries(int v) { retries_ = v < 0 ? 0 : v > 10 ? 10 : v; }
    void setOriginator(std::string_view v) { originator_ = webServiceNumber(v); }
    const std::string& originator() const { return originator_; }

    std::string passcode;
    bool passCodeAsLogin = false;
    std::string protocol = "IP";
    bool stayConnected = false;  // the controller's own server runs automatically
    std::string apn;
    std::string user, password;
    std::string activation = "\"TCP\"";
    int activationNum = 0;
    std::string failReportNumber;
    int autoTimeout = 0;
    std::string statusResponseNumber;
    int runNotifySeconds = 0;
    std::string authKey;  // web service access key; never logged

    // The builders; each gives the text or the error.
    SmsText sSMSgetGSMoperator() const;
    SmsText sSMSsetGSMNaccess() const;
    SmsText sSMSsetPublicIPaddrConnect() const;
    SmsText sSMSsetGSMNserverTimeout() const;
    SmsText sSMSgetGSMNserverStatus() const;
    SmsText sSMSsetGSMNserverRunNotify() const;
    SmsText sSMSsetGSMNserverRestart() const;

private:
    // The head, or the error that stops the text before it is built.
    SmsText begin(std::string& raw) const;

    int service_ = 0;
    std::string phone_;
    int authType_ = 0;
    int activateTimeout_ = 1000;
    std::string contactAddr_ = "000.000.000.000";
    int contactPort_ = 0;
    int contactTime_ = 60;
    int retryInterval_ = 15;
    int retries_ = 1;
    std::string originator_;
};

// Configures the sender from the settings: 0 done, 3 no telephone number (nothing
// changed), 2 neither a serial number nor a passcode. prefix: the login prefix the serial
// number follows.
int ConfigSMSfromSettings(const data::TKyRen& k, std::string_view prefix, TKrSMS& sms);

// The items `kyrenctl sms send` and the window's buttons name, and their builders.
enum class SmsItem { Operator, Network, ServerTimeout, Status, Notify, Restart, KickOff };
SmsText buildSms(const TKrSMS& sms, SmsItem item);

}  // namespace kr::shell

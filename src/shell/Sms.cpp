/*
 * Builds the command SMS texts for the controller's GSM modem from a configured TKrSMS, and turns
 * each into a send-ready string and a display-ready string. Each builder starts with begin, which
 * checks the number and passcode and writes the head. It then appends menu codes and values
 * through Raw, with the 0xFF placeholder standing for the separator. finish turns a refused value
 * into SMSERR_CONTROLCHAR; otherwise finishSms checks the length, picks and substitutes the
 * separator and wraps the display copy. ConfigSMSfromSettings fills a TKrSMS from the settings,
 * and buildSms maps an SmsItem to its builder.
 */
#include "shell/Sms.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "shell/ConnMethod.h"

namespace kr::shell {

namespace {

// Stands for the separator until the whole text is known; Raw::value refuses it inside a value, so
// every 0xFF in a finished raw text is a separator slot.
constexpr char kPlaceholder = '\xFF';
// Width of a display line in finishSms's wrap.
constexpr std::size_t kWrap = 50;

struct ErrorText {
    TSMSerr id;
    std::string_view text;
};
// Lookup table for sSMSerrorMessage; SMSERR_NONE, SMSERR_MAX and SMSERR_CONTROLCHAR have no entry,
// so they map to an empty text.
constexpr std::array<ErrorText, 8> kErrors{{
    {SMSERR_BADPHONENUM, "SMS ERROR: phone number incorrect"},
    {SMSERR_BADPASSCODE, "SMS ERROR: passcode incorrect"},
    {SMSERR_NOSEPARATOR, "SMS ERROR: cannot find a useable message separator"},
    {SMSERR_MESSAGETOOLONG, "SMS ERROR: maximum length of SMS exceeded"},
    {SMSERR_NOAPN, "SMS ERROR: access point name is empty"},
    {SMSERR_NOSRVCPROVIDER, "SMS ERROR: no SMS service provider selected"},
    {SMSERR_NOLINKTHREAD, "SMS ERROR: no link to GSM modem"},
    {SMSERR_NOUICONTROL, "SMS ERROR: no UI destination for message"},
}};

// Copies only the characters found in allowed, in their order; e.g. keep("+44 (0)7-700",
// "0123456789+") gives "+4407700". Empty input or no match gives an empty string.
std::string keep(std::string_view text, std::string_view allowed) {
    std::string out;
    for (char c : text)
        if (allowed.find(c) != std::string_view::npos) out += c;
    return out;
}

// Appends items; a value with a control character (or the placeholder byte itself) is
// remembered and stops the text at the end.
struct Raw {
    std::string text;
    std::string bad;  // why a value was refused
    Raw& item(std::string_view code) {
        text += kPlaceholder;
        text += code;
        return *this;
    }
    // The value is appended even when refused, so later calls still chain. Only the first
    // offending character of the first bad value is kept in bad. 0xFF is refused because finishSms
    // would otherwise turn it into a separator.
    Raw& value(std::string_view v, std::string_view what) {
        for (unsigned char c : v)
            if ((c < 0x20 || c == 0x7F || c == 0xFF) && bad.empty())
                bad = fmt::format("the {} holds the control character 0x{:02X}, which the modem would act on; the SMS "
                                  "is not sent",
                                  what, c);
        text += kPlaceholder;
        text += v;
        return *this;
    }
    // Numbers go through their decimal text, e.g. -1 becomes "-1"; digits and '-' never trip the
    // control-character check.
    Raw& value(int v, std::string_view what) { return value(std::to_string(v), what); }
};

// An error result: text and viewable stay empty.
SmsText fail(TSMSerr e) {
    SmsText t;
    t.error = e;
    return t;
}

// A refused value wins over any length or separator error, and its detail carries the sentence
// built in Raw::value.
SmsText finish(Raw& raw) {
    if (!raw.bad.empty()) {
        SmsText t = fail(SMSERR_CONTROLCHAR);
        t.detail = raw.bad;
        return t;
    }
    return finishSms(std::move(raw.text));
}

}  // namespace

// Linear search over kErrors; any code without an entry gives an empty view.
std::string_view sSMSerrorMessage(int err) {
    for (const ErrorText& e : kErrors)
        if (e.id == err) return e.text;
    return {};
}

// SMSERR_CONTROLCHAR has no table text, so its message is built from detail instead.
std::string SmsText::message() const {
    if (error == SMSERR_CONTROLCHAR) return "SMS ERROR: " + detail;
    return std::string(sSMSerrorMessage(error));
}

SmsText finishSms(std::string raw) {
    // The length is checked on the raw text: each placeholder is one byte and becomes one
    // separator byte, so the final length is the same.
    if (raw.size() > kSmsMaxLength) return fail(SMSERR_MESSAGETOOLONG);
    // Picks the first candidate absent from the whole text; e.g. if a value holds '.' but not ',',
    // the separator is ','. A text holding all nine candidates fails with SMSERR_NOSEPARATOR.
    const auto sep = std::find_if(kSmsSeparators.begin(), kSmsSeparators.end(),
                                  [&](char c) { return raw.find(c) == std::string::npos; });
    if (sep == kSmsSeparators.end()) return fail(SMSERR_NOSEPARATOR);
    for (char& c : raw)
        if (c == kPlaceholder) c = *sep;
    SmsText t;
    t.text = raw;
    // Display lines: as long as possible up to 50 characters, broken only after a
    // candidate; a run with none stays whole.
    std::size_t start = 0;
    // Each pass emits one display line and moves start past it; CR LF goes between lines, never
    // after the last one.
    while (start < raw.size()) {
        if (raw.size() - start <= kWrap) {
            t.viewable += raw.substr(start);
            break;
        }
        std::size_t cut = std::string::npos;
        // Keeps the last candidate inside the 50-character window, so the line is as long as
        // possible; e.g. with candidates at window positions 10 and 44, the cut falls after 44 and
        // the line has 45 characters.
        for (std::size_t i = start; i < start + kWrap; ++i)
            if (kSmsSeparators.find(raw[i]) != std::string_view::npos) cut = i + 1;
        // No candidate in the window: the line runs on to the next candidate after it, or to the
        // end of the text, so it can exceed 50 characters.
        if (cut == std::string::npos) {
            const std::size_t next = raw.find_first_of(kSmsSeparators.data(), start + kWrap, kSmsSeparators.size());
            cut = next == std::string::npos ? raw.size() : next + 1;
        }
        t.viewable += raw.substr(start, cut - start);
        start = cut;
        if (start < raw.size()) t.viewable += "\r\n";
    }
    return t;
}

// Only numbers of four or more characters starting "07" or "06" are rewritten. "07700900123"
// becomes "+447700900123"; "+447700900123" and "0123" stay as they are.
std::string webServiceNumber(std::string_view number) {
    if (number.size() >= 4 && number[0] != '+' && (number.substr(0, 2) == "07" || number.substr(0, 2) == "06"))
        return "+44" + std::string(number.substr(1));
    return std::string(number);
}

std::string stripAddressZeros(std::string_view address) {
    std::string out;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t dot = address.find('.', pos);
        std::string_view part = address.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
        while (part.size() > 1 && part[0] == '0') part.remove_prefix(1);
        out += part.empty() ? std::string_view("0") : part;
        if (dot == std::string_view::npos) return out;
        out += '.';
        pos = dot + 1;
    }
}

// Any other character is dropped, so an empty result here makes every builder fail with
// SMSERR_BADPHONENUM.
void TKrSMS::setPhoneNumber(std::string_view v) { phone_ = keep(v, "0123456789+"); }
void TKrSMS::setContactAddress(std::string_view v) { contactAddr_ = normaliseIpAddress(v); }

// Replaces raw with the passcode, a placeholder and the PC-menu code; the phone number is checked
// before the passcode. On success it returns a default SmsText, whose ok() is true.
SmsText TKrSMS::begin(std::string& raw) const {
    if (phone_.empty()) return fail(SMSERR_BADPHONENUM);
    if (passcode.empty()) return fail(SMSERR_BADPASSCODE);
    raw = passcode;
    raw += kPlaceholder;
    raw += kPcMenuCode;
    return {};
}

SmsText TKrSMS::sSMSgetGSMoperator() const {
    Raw r;
    if (SmsText e = begin(r.text); !e.ok()) return e;
    r.item("10");
    return finish(r);
}

// The APN is checked after the head, so a missing number or passcode is reported first. User name
// and password are appended only when the authentication type is not 0.
SmsText TKrSMS::sSMSsetGSMNaccess() const {
    Raw r;
    if (SmsText e = begin(r.text); !e.ok()) return e;
    if (apn.empty()) return fail(SMSERR_NOAPN);
    r.item("821").value(protocol, "protocol");
    r.item("823").value(apn, "access point name");
    r.item("825").value(authType_, "authentication type");
    if (authType_ != 0) {
        r.item("827").value(user, "user name");
        r.item("829").value(password, "password");
    }
    r.item("831").value(activation, "activation text");
    r.item("833").value(activationNum, "activation number");
    r.item("807").value(activateTimeout_, "socket time-out");
    // The auto-run value is either the fixed code or "0", chosen by stayConnected.
    r.item("835").value(stayConnected ? "39587" : "0", "server auto-run");
    return finish(r);
}

SmsText TKrSMS::sSMSsetPublicIPaddrConnect() const {
    Raw r;
    if (SmsText e = begin(r.text); !e.ok()) return e;
    // The stored address is normalised to three-digit parts; the text gets each part without its
    // leading zeros.
    r.item("841").value(stripAddressZeros(contactAddr_), "contact address");
    r.item("843").value(contactPort_, "port");
    r.item("809").value(contactTime_, "contact time");
    r.item("803").value(retryInterval_, "retry interval");
    r.item("853").value(failReportNumber, "failure report number");
    r.item("801").value(retries_, "retries");
    return finish(r);
}

SmsText TKrSMS::sSMSsetGSMNserverTimeout() const {
    Raw r;
    if (SmsText e = begin(r.text); !e.ok()) return e;
    r.item("855").value(autoTimeout, "auto time-out");
    return finish(r);
}

// The status request ends with a menu code that takes no value.
SmsText TKrSMS::sSMSgetGSMNserverStatus() const {
    Raw r;
    if (SmsText e = begin(r.text); !e.ok()) return e;
    r.item("853").value(statusResponseNumber, "status response number");
    r.item("850");
    return finish(r);
}

SmsText TKrSMS::sSMSsetGSMNserverRunNotify() const {
    Raw r;
    if (SmsText e = begin(r.text); !e.ok()) return e;
    r.item("853").value(statusResponseNumber, "status response number");
    r.item("852").value(runNotifySeconds, "run-notify seconds");
    return finish(r);
}

SmsText TKrSMS::sSMSsetGSMNserverRestart() const {
    Raw r;
    if (SmsText e = begin(r.text); !e.ok()) return e;
    r.item("839");
    return finish(r);
}

// Only digits and '+' count in the number, and only digits in the serial number and passcode. The
// number is checked first, so on 3 the sender is untouched; on 2 the service and number are
// already set. A non-empty serial number wins over the passcode.
int ConfigSMSfromSettings(const data::TKyRen& k, std::string_view prefix, TKrSMS& sms) {
    const std::string phone = keep(k.sKRcommPhoneNo, "0123456789+");
    const std::string serial = keep(k.sKRcommDialSerialNo, "0123456789");
    const std::string pass = keep(k.sKRcommDialPasscode, "0123456789");
    if (phone.empty()) return 3;
    // Clamped to the four services, e.g. 5 becomes 3 and -1 becomes 0.
    const int service = k.nKRsmsService < 0 ? 0 : k.nKRsmsService > 3 ? 3 : k.nKRsmsService;
    sms.setService(service);
    // Only the web and curl services get the rewritten +44 form; the modem and clipboard keep the
    // number as entered.
    sms.setPhoneNumber(service == SMSSERVICE_WEB || service == SMSSERVICE_CURL ? webServiceNumber(phone) : phone);
    if (!serial.empty()) {
        sms.passcode = std::string(prefix) + serial;
        sms.passCodeAsLogin = false;
    } else if (!pass.empty()) {
        sms.passcode = pass;
        sms.passCodeAsLogin = true;
    } else {
        return 2;
    }
    // Auto-run is sent only when the connection method is the TCP client and the setting is on.
    sms.stayConnected = k.nKRcommIFace == CONNMETHOD_TCPCLIENT && k.bKrCommGSMNsvrAutoRun;
    sms.protocol = k.sKrCommGSMNprotocol;
    sms.apn = k.sKrCommGSMNapn;
    sms.setAuthenticationType(k.nKrCommGSMNauthType);
    sms.user = k.sKrCommGSMNuser;
    sms.password = k.sKrCommGSMNpass;
    sms.activation = k.sKrCommGSMNactivation;
    sms.activationNum = k.nKrCommGSMNactivationNum;
    sms.setActivateTimeout(k.nKrCommGSMNactivateSocketTimeout);
    sms.failReportNumber = k.sKrCommGSMNclientFailSMSnumber;
    sms.statusResponseNumber = k.sKrCommGSMNsvrSMSresponseNumber;
    sms.setContactAddress(k.sKRcommServerPublicIPaddr);
    sms.setContactPort(k.nKRcommServerPublicTCPport);
    sms.setContactTime(k.nKrCommServerContactTimeout);
    sms.setRetryInterval(k.nKRcommServerRetryInterval);
    sms.setRetries(k.nKRcommServerConnectRetries);
    sms.autoTimeout = k.nKrCommGSMNsvrTimeoutMins;
    sms.runNotifySeconds = 43200;  // 12 hours
    sms.authKey = k.sKRsmsMsgBirdAuthKey;
    sms.setOriginator(k.sKRsmsOriginatorNo);
    return 0;
}

// Each item maps to one builder; only a value outside the enum reaches the fallback error.
SmsText buildSms(const TKrSMS& sms, SmsItem item) {
    switch (item) {
        case SmsItem::Operator: return sms.sSMSgetGSMoperator();
        case SmsItem::Network: return sms.sSMSsetGSMNaccess();
        case SmsItem::ServerTimeout: return sms.sSMSsetGSMNserverTimeout();
        case SmsItem::Status: return sms.sSMSgetGSMNserverStatus();
        case SmsItem::Notify: return sms.sSMSsetGSMNserverRunNotify();
        case SmsItem::Restart: return sms.sSMSsetGSMNserverRestart();
        case SmsItem::KickOff: return sms.sSMSsetPublicIPaddrConnect();
    }
    return fail(SMSERR_NOSRVCPROVIDER);
}

}  // namespace kr::shell

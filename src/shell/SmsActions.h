#pragma once
// The window's SMS, toolkit-free: the kick-off of the TCP/IP server method ("Connect and
// login" with the SMS kick-off chosen, and "Send SMS kickoff then start server listening")
// and the Connect page's six command SMS. Each text is built from the settings and sent by
// the settings' service:
//   - the PC's GSM modem: the engine's SMS states (the kick-off followed by the server);
//   - copy to clipboard: the text goes to the window's copy field (the kick-off's server
//     then listens);
//   - the web service, or curl: the post runs as a job off the window's thread; only an
//     accepted post lets the kick-off's server listen, any other end is shown and gives
//     the connect controls back.
// With the settings' "show only" the text is shown and nothing is sent.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "data/settings/KyRen.h"
#include "shell/Job.h"
#include "shell/Orchestrator.h"
#include "shell/Sms.h"
#include "shell/SmsSend.h"

namespace kr::shell {

class Session;

// One action's text from the settings: the message to show when it cannot be built (no
// number, no login, the builder's error), else the configured sender and its text.
struct SmsAction {
    std::string error;
    TKrSMS sms;
    SmsText text;
    bool ok() const { return error.empty(); }
};
SmsAction prepareSmsAction(const data::TKyRen& k, SmsItem item, std::string_view loginPrefix);

// "To: NUMBER" CR LF "SMS: " and the text wrapped for display.
std::string smsShowText(const SmsAction& a);

class SmsSender final : public IKickOff {
public:
    struct Hooks {
        IShellUi* ui = nullptr;  // messages; the connect controls given back
        // The front end's runner of jobs off its thread; `done` follows on its thread.
        // False when nothing was started.
        std::function<bool(Job, std::function<void(const JobOutcome&)>)> runJob;
        std::function<void(const std::string&)> copyField;  // "Copy to clipboard"
        std::function<void(const std::string&)> log;        // connection log lines
    };
    SmsSender(Session& session, const data::TKyRen& settings, Hooks hooks);

    // The server just listens: the HTTP test page has its own button.
    bool httpTest() override;
    // The SMS kick-off; true when it is on its way (the connect controls stay off).
    bool sms() override;
    bool dtmf() override { return false; }
    // One of the command SMS; false when nothing was started (the reason has been shown).
    bool send(SmsItem item);

private:
    bool go(SmsItem item, bool kickOff);
    bool post(const SmsAction& a, bool kickOff);
    void ended(bool kickOff, const SmsSendOutcome& out, const JobOutcome& o);

    Session& session_;
    const data::TKyRen& settings_;
    Hooks hooks_;
};

}  // namespace kr::shell

/*
 * Turns the settings into one SMS action for the window and sends it by the configured service.
 * prepareSmsAction configures a TKrSMS, checks what the kick-off needs and builds the text.
 * SmsSender::go shows the reason or the show-only text, and otherwise calls post, which hands the
 * text to the clipboard hook, a web or curl job, or the engine. Jobs report back through ended,
 * which reads the outcome shared through a shared_ptr and, for the kick-off, posts the connect
 * that starts the server listening.
 */
#include "shell/SmsActions.h"

#include "link/KrLink.h"
#include "link/LinkModemSms.h"
#include "shell/ConnMethod.h"
#include "shell/Session.h"
#include "shell/SmsWeb.h"

namespace kr::shell {

// Settings errors become the window's messages; any other return value of ConfigSMSfromSettings
// goes on to the build.
SmsAction prepareSmsAction(const data::TKyRen& k, SmsItem item, std::string_view loginPrefix) {
    SmsAction a;
    switch (ConfigSMSfromSettings(k, loginPrefix, a.sms)) {
        case 3: a.error = "Please enter the telephone number of the remote Device"; return a;
        case 2: a.error = "Please enter either a serial number or full passcode"; return a;
        default: break;
    }
    // The controller would be told to call 0.0.0.0: nothing could ever call in.
    if (item == SmsItem::KickOff && ipAddressForSocket(a.sms.contactAddress()) == "0.0.0.0") {
        a.error = "Please enter an IP address";
        return a;
    }
    // The port is checked on the raw setting, so zero or a negative port is refused, although the
    // sender's setter would keep 0 or turn a negative one into 80.
    if (item == SmsItem::KickOff && k.nKRcommServerPublicTCPport <= 0) {
        a.error = "Please enter a TCP port number";
        return a;
    }
    a.text = buildSms(a.sms, item);
    // A builder error becomes the action's error, so a.ok() is false for it as well.
    if (!a.text.ok()) a.error = a.text.message();
    return a;
}

std::string smsShowText(const SmsAction& a) { return "To: " + a.sms.phoneNumber() + "\r\nSMS: " + a.text.viewable; }

SmsSender::SmsSender(Session& session, const data::TKyRen& settings, Hooks hooks)
    : session_(session), settings_(settings), hooks_(std::move(hooks)) {}

bool SmsSender::httpTest() { return session_.engine().post(LINKCMND_CONNECT); }

bool SmsSender::sms() { return go(SmsItem::KickOff, true); }

bool SmsSender::send(SmsItem item) { return go(item, false); }

bool SmsSender::go(SmsItem item, bool kickOff) {
    // The login prefix is taken afresh from the system title on every send.
    const SmsAction a = prepareSmsAction(settings_, item, GetLoginPrefix(settings_.sKRcommSysTitle).j1);
    if (!a.ok()) {
        if (hooks_.ui) hooks_.ui->message(a.error);
        return false;
    }
    // Show only: the text goes to the window and false is returned, since nothing was started.
    if (settings_.bKrCommSMSshowOnly) {
        if (hooks_.ui) hooks_.ui->message(smsShowText(a));
        return false;
    }
    return post(a, kickOff);
}

bool SmsSender::post(const SmsAction& a, bool kickOff) {
    const std::string& text = a.text.text;
    auto refuse = [this](const std::string& why) {
        if (hooks_.ui) hooks_.ui->message(why);
        return false;
    };
    switch (a.sms.service()) {
        case SMSSERVICE_CLIPBOARD:
            if (!hooks_.copyField) return refuse(std::string(sSMSerrorMessage(SMSERR_NOUICONTROL)));
            hooks_.copyField(text);
            // For the kick-off, the copied text is followed by the connect that lets the server
            // listen; a command SMS just reports success.
            return !kickOff || session_.engine().post(LINKCMND_CONNECT);
        case SMSSERVICE_WEB:
        case SMSSERVICE_CURL: {
            if (!hooks_.runJob) return refuse(std::string(sSMSerrorMessage(SMSERR_NOSRVCPROVIDER)));
            auto out = std::make_shared<SmsSendOutcome>();
            Job job;
            job.name = "SMS";
            job.needsLogin = false;
            // The job captures a copy of the sender and the request built now; out is shared with
            // the done callback, which reads it in ended.
            job.work = [out, sms = a.sms, r = smsWebRequest(a.sms, settings_, text), log = hooks_.log](JobContext& ctx) {
                *out = sendSmsByWeb(sms, r, log, "curl", ctx.canceller());
                return out->ok ? JobOutcome::done() : JobOutcome::failed(out->error);
            };
            if (!hooks_.runJob(std::move(job), [this, out, kickOff](const JobOutcome& o) { ended(kickOff, *out, o); }))
                return refuse("Another operation is running.");
            return true;
        }
        default: break;
    }
    // The PC's GSM modem: the kick-off's engine is set up for the server method, which takes
    // the modem's port and the number from the settings too.
    if (kickOff) {
        // The kick-off hands the text to the engine's SMS part and posts the combined
        // send-and-open command; its outcome comes through the engine, not through ended.
        LinkSmsPart& part = linkSms(session_.link());
        part.setText(text);
        part.alwaysConfig = settings_.bKrCommSMSreconfig;
        part.result = LINKPROG_SMSSENDPOSTED;
        return session_.engine().post(LINKCMND_SENDSMSANDOPENTCPIP);
    }
    if (!hooks_.runJob) return refuse(std::string(sSMSerrorMessage(SMSERR_NOLINKTHREAD)));
    // The modem sends a command SMS only from an idle link; the link is then set up for the mobile
    // method.
    if (!session_.link().isIdle()) return refuse("Disconnect from the Device first: the GSM modem sends the SMS.");
    const LoginPrefix prefix = GetLoginPrefix(settings_.sKRcommSysTitle);
    const LinkSetupResult r = SetLinkFromConnMethod(CONNMETHOD_MOBILE, settings_, prefix.j1, prefix.modem, false);
    // A missing login is tolerated, since the SMS needs none; any other setup error is refused
    // with its text.
    if (r.error != CONNERR_NONE && r.error != CONNERR_NOLOGIN)
        return refuse(std::string(connErrorText(r.error).message) + " (the GSM modem connection method sends the SMS)");
    applyLinkSetup(session_.link(), r.setup);
    auto out = std::make_shared<SmsSendOutcome>();
    if (!hooks_.runJob(modemSmsJob(text, settings_.bKrCommSMSreconfig, *out),
                       [this, out](const JobOutcome& o) { ended(false, *out, o); }))
        return refuse("Another operation is running.");
    return true;
}

// For the kick-off, success means the connect was posted; if that post is refused, it falls
// through and is reported like a failure. The reason is the send's own error, else the job
// outcome's text.
void SmsSender::ended(bool kickOff, const SmsSendOutcome& out, const JobOutcome& o) {
    if (o.ok() && out.ok) {
        if (kickOff && session_.engine().post(LINKCMND_CONNECT)) return;
        if (!kickOff) {
            if (hooks_.ui) hooks_.ui->status("SMS sent");
            if (hooks_.log) hooks_.log("OK: SMS sent");
            return;
        }
    }
    const std::string why = !out.error.empty() ? out.error : jobOutcomeText(o);
    if (hooks_.log) hooks_.log("ERR: SMS not sent: " + why);
    if (hooks_.ui) {
        hooks_.ui->message("SMS ERROR: " + why);
        // The kick-off's server never listens: the user may connect again.
        if (kickOff) hooks_.ui->connectControls(true);
    }
}

}  // namespace kr::shell

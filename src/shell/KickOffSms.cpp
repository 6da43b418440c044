/*
 * Sends the SMS kick-off. The target address is resolved, through the public address lookup for
 * "public:PORT", and then checked. The SMS settings and kick-off text are built, and the text goes
 * out by the settings' service: shown to the user, posted to a web service, or sent by the
 * engine's GSM modem, which then opens the server. Every failure leaves its reason in why.
 */
#include "shell/KickOffSms.h"

#include <array>

#include <fmt/format.h>

#include "link/KrLink.h"
#include "link/LinkModemSms.h"
#include "shell/ConnMethod.h"
#include "shell/KickOffDtmf.h"
#include "shell/LinkEngine.h"
#include "shell/Sms.h"
#include "shell/SmsWeb.h"

namespace kr::shell {

bool runSmsKickOff(TKrLink& link, const data::TKyRen& settings, const std::string& advertise,
                   std::chrono::milliseconds timeout, const std::function<bool()>& cancelled, std::string& why,
                   const SmsKickOffIo& io) {
    // "public:PORT": the PC's public address, from the lookup service of the settings.
    std::string target = advertise;
    if (target.rfind(kAdvertisePublic, 0) == 0) {
        const PublicIpOutcome pub = lookupPublicIp(publicIpLookupUrl(settings), settings.sKRsmsCAfile, io.log);
        if (!pub.ok) {
            why = "the PC's public address was not found: " + pub.error;
            return false;
        }
        target = pub.ip + ":" + target.substr(kAdvertisePublic.size());
    }
    std::array<int, 4> ip{};
    int port = 0;
    // On success this clears why, since parseAdvertise returns an empty string.
    if (why = parseAdvertise(target, ip, port); !why.empty()) return false;
    if (ip == std::array<int, 4>{}) {
        why = "the controller cannot be told to call 0.0.0.0: give --advertise ADDR:PORT";
        return false;
    }
    TKrSMS sms;
    // A serial number logs in as it does over J1: the edition's J1 prefix in front of it.
    switch (ConfigSMSfromSettings(settings, GetLoginPrefix(settings.sKRcommSysTitle).j1, sms)) {
        case 3: why = "Please enter the telephone number of the remote Device"; return false;
        case 2: why = "Please enter either a serial number or full passcode"; return false;
        default: break;
    }
    sms.setContactAddress(fmt::format("{}.{}.{}.{}", ip[0], ip[1], ip[2], ip[3]));
    sms.setContactPort(port);
    const SmsText t = sms.sSMSsetPublicIPaddrConnect();
    if (!t.ok()) {
        why = t.message();
        return false;
    }
    switch (sms.service()) {
        // The clipboard service counts as success once the text is shown; nothing here confirms
        // that the SMS went out.
        case SMSSERVICE_CLIPBOARD:
            if (!io.show) {
                why = std::string(sSMSerrorMessage(SMSERR_NOUICONTROL));
                return false;
            }
            io.show(sms.phoneNumber(), t.text);
            return true;
        case SMSSERVICE_WEB:
        case SMSSERVICE_CURL: {
            const SmsSendOutcome out = sendSmsByWeb(sms, smsWebRequest(sms, settings, t.text), io.log, io.curlProgram, cancelled);
            if (!out.ok) why = "the kick-off SMS was not sent: " + out.error;
            return out.ok;
        }
        // Any other service falls through to the engine's GSM modem.
        default: break;
    }
    LinkSmsPart& part = linkSms(link);
    part.setText(t.text);
    part.alwaysConfig = settings.bKrCommSMSreconfig;
    // The result is reset before posting so the result read below belongs to this kick-off.
    part.result = LINKPROG_SMSSENDPOSTED;
    const AwaitedCommand got =
        awaitCommand(link, link.postCommand(LINKCMND_SENDSMSANDOPENTCPIP), {.cancelled = cancelled, .most = timeout});
    using End = AwaitedCommand::End;
    if (got && got->done()) return true;
    const int r = part.result.load();
    // Refusal, cancelling and timeout are checked before the engine's result, which only explains
    // an outcome that arrived.
    if (got.end == End::Refused) {
        why = "the link engine is busy";
    } else if (got.end == End::Cancelled) {
        why = "interrupted during the kick-off";
    } else if (!got) {
        why = fmt::format("the kick-off did not end within {} s", timeout.count() / 1000);
    } else if (r == LINKPROG_SMSSENDERROR) {
        const std::string step = part.failure();
        why = step.empty() ? std::string("the GSM modem did not send the kick-off SMS")
                           : "the GSM modem did not send the kick-off SMS: " + step;
    } else if (r == LINKPROG_SMSSENDCOMPLETE) {
        why = "the kick-off SMS was sent, but the PC's server did not open";
    } else {
        why = "the GSM modem's port did not open";
    }
    return false;
}

}  // namespace kr::shell

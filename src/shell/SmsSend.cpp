#include "shell/SmsSend.h"

#include "link/KrLink.h"
#include "link/LinkModemSms.h"
#include "shell/LinkEngine.h"

namespace kr::shell {

namespace {

// Why the GSM modem did not send an SMS, from the step the engine stopped at.
std::string smsFailureText(const std::string& step) {
    return step.empty() ? std::string("the GSM modem did not send the SMS")
                        : "the GSM modem did not send the SMS: " + step;
}

}  // namespace

Job modemSmsJob(std::string text, bool alwaysConfig, SmsSendOutcome& out) {
    Job job;
    job.name = "SMS";
    job.needsLogin = false;
    job.work = [text = std::move(text), alwaysConfig, &out](JobContext& ctx) {
        TKrLink& link = ctx.link();
        if (!link.isIdle()) return JobOutcome::refused("disconnect from the controller first");
        LinkSmsPart& sms = linkSms(link);
        if (!sms.setText(text))
            return JobOutcome::refused("the SMS text is empty, longer than 160 characters or holds a control character");
        sms.alwaysConfig = alwaysConfig;
        const bool started = !link.running();
        if (started) link.start();
        sms.result = LINKPROG_SMSSENDPOSTED;
        const auto pace = ctx.pacer();
        const auto cancelled = ctx.canceller();
        // Ended without a result of its own (the port did not open), the send's outcome comes
        // when the engine is back at rest.
        const auto sent = awaitCommand(link, link.postCommand(LINKCMND_SENDSMS), {.pace = pace, .cancelled = cancelled});
        // The engine closes the modem's port on its way back to rest.
        awaitRest(link, {.pace = pace, .cancelled = cancelled});
        if (started) link.stop();
        out.ok = sent && sent->done() && sms.result.load() == LINKPROG_SMSSENDCOMPLETE;
        using End = AwaitedCommand::End;
        if (!out.ok)
            out.error = sent.end == End::Cancelled || cancelled()       ? "interrupted"
                        : sent.end == End::Refused                     ? "the engine's command queue is full"
                        : sms.result.load() == LINKPROG_SMSSENDPOSTED ? "the GSM modem's port did not open"
                                                                      : smsFailureText(sms.failure());
        return out.ok ? JobOutcome::done() : JobOutcome::failed(out.error);
    };
    return job;
}

}  // namespace kr::shell

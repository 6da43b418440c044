#include "link/LinkModemSms.h"

#include "link/KrLink.h"
#include "link/LinkModem.h"
#include "link/LinkResponse.h"

namespace kr {

namespace {

constexpr std::size_t kMaxSms = 160;

// The modem needs a pause after its AT&F (a second) and between the "> " prompt and the text
// (200 ms). They are waits of the state, counted in ticks, so the engine goes on ticking
// (its lamp, its timers, a window's progress) while they last.
constexpr int kAfterInitTicks = 100;
constexpr int kBeforeTextTicks = 20;

// The modem's step as a failure would name it: "no response to GSM SMS init" from the
// log's "ERR: no response to GSM SMS init".
std::string failureOf(const std::string& logText) {
    const std::string err = "ERR: ";
    return logText.rfind(err, 0) == 0 ? logText.substr(err.size()) : logText;
}

LinkExchange step(TKrLink& link, std::string request, std::string send, TLinkState next, std::string okMessage,
                  std::string timeoutMessage, TLinkState onTimeout = LSTATE_GSMSMSERROR) {
    linkSms(link).setStep(failureOf(timeoutMessage));
    return LinkExchange{.request = std::move(request),
                        .send = std::move(send),
                        .answers = {{"OK", std::move(okMessage), next}},
                        .timeoutTicks = 1000,
                        .timeoutState = onTimeout,
                        .timeoutMessage = std::move(timeoutMessage)};
}

void sendMessage(TKrLink& link) {
    LinkSmsPart& s = linkSms(link);
    if (s.alwaysConfig.load()) s.configured = false;
    link.notify().modemMessage("sending SMS");
    if (link.isSim800Link()) {
        link.FpostBeepNextState = LSTATE_BEGINGSMSMSMESSAGE;
        link.setState(LSTATE_SIM800PLAYLOCALSTARTBEEP);
        return;
    }
    link.setState(LSTATE_BEGINGSMSMSMESSAGE);
}

void beginMessage(TKrLink& link) {
    LinkSmsPart& s = linkSms(link);
    if (!s.configured) {
        link.setState(LSTATE_INITGSMSMS);
        return;
    }
    // A text that cannot go is an error, never an empty message reported as sent.
    if (s.text().empty()) {
        s.setStep("no SMS text to send");
        link.fail("ERR: no SMS text to send", "ERR: no SMS text to send");
        link.setState(LSTATE_GSMSMSERROR);
        return;
    }
    link.statusLine("GSM SMS sending...");
    link.setLampMode(LINKLAMPMODE_SMSSEND);
    link.setDataProgress(LINKPROG_SMSSENDING);
    const std::string phone = linkModem(link).PhoneNumber();
    const char* type = !phone.empty() && phone[0] == '+' ? "145" : "129";
    s.setStep("no response to prepare GSM SMS send");
    link.startExchange(LinkExchange{
        .request = "OK: prepare to send GSM SMS message",
        .send = "AT+CMGS=\"" + phone + "\"," + type + "\r",
        .answers = {{"> ", "OK: prepared to send GSM SMS to: " + phone, LSTATE_GSMSMSMESSAGETEXT}},
        .timeoutTicks = 1000,
        .timeoutState = LSTATE_GSMSMSERROR,
        .timeoutMessage = "ERR: no response to prepare GSM SMS send",
    });
}

void messageText(TKrLink& link) {
    if (awaitStep(link, kBeforeTextTicks) == Await::Waiting) return;
    // The text carries the login passcode: the log shows it masked. Only a whole "OK" or
    // "ERROR" line ends the wait, so an "OK" inside the echoed text does not.
    link.sKrLinkRxBuf.clear();
    linkSms(link).setStep("the modem answered ERROR, or nothing, to the message text");
    // The passcode heads the text, one separator before the PC-menu code: the modem may
    // echo the text in pieces, so the passcode is masked on its own as well.
    const std::string& text = linkSms(link).text();
    if (const auto menu = text.find(kSmsPcMenuCode); menu != std::string::npos && menu > 1)
        link.addSecret(std::string_view(text).substr(0, menu - 1));
    link.startExchange(LinkExchange{
        .request = "OK: sending GSM SMS text of message",
        .send = linkSms(link).text() + "\x1A",
        .answers = {{"\rOK\r", "OK: GSM SMS message sent", LSTATE_GSMSMSSENDOK},
                    {"\rERROR\r", "ERR: GSM SMS error sending message", LSTATE_GSMSMSERROR},
                    {"+CMS ERROR", "ERR: GSM SMS error sending message", LSTATE_GSMSMSERROR}},
        .timeoutTicks = 3000,
        .timeoutState = LSTATE_GSMSMSERROR,
        .timeoutMessage = "ERR: no response to send GSM SMS message",
        .maskSent = true,
    });
}

void initSms(TKrLink& link) {
    linkSms(link).configured = false;
    link.setDataProgress(LINKPROG_SMSSENDINIT);
    link.statusLine("GSM SMS init...");
    link.setLampMode(LINKLAMPMODE_SMSSEND);
    link.startExchange(step(link, "OK: initialising GSM SMS", "AT&F\r", LSTATE_SETGSMSMSTEXTFORMAT,
                            "OK: GSM SMS initialised", "ERR: no response to GSM SMS init"));
}

void configured(TKrLink& link) {
    link.statusLine("GSM SMS ready...");
    link.setLampMode(LINKLAMPMODE_OFF);
    linkSms(link).configured = true;
    link.setState(LSTATE_BEGINGSMSMSMESSAGE);
}

void sentOk(TKrLink& link) {
    link.setDataProgress(LINKPROG_SMSSENDCOMPLETE);
    linkSms(link).result = LINKPROG_SMSSENDCOMPLETE;
    link.setState(LSTATE_IDLE);
}

void smsError(TKrLink& link) {
    link.statusLine("GSM SMS error...");
    link.setLampMode(LINKLAMPMODE_ERR);
    link.setDataProgress(LINKPROG_SMSSENDERROR);
    LinkSmsPart& s = linkSms(link);
    s.configured = false;
    s.result = LINKPROG_SMSSENDERROR;
    // No follow-on: the PC does not listen for a controller that was never told to call.
    link.tKrLinkSMSnext = LSTATE_IDLE;
    link.setState(LSTATE_IDLE);
}

void post(TKrLink& link, TLinkState smsNext) {
    LinkSmsPart& s = linkSms(link);
    s.setStep("the GSM modem's port did not open");
    s.result = LINKPROG_SMSSENDPOSTED;
    if (!link.startOrHold(LSTATE_OPENPORTSMS, LSTATE_IDLE, smsNext)) s.result = LINKPROG_SMSSENDERROR;
}

}  // namespace

bool LinkSmsPart::setText(const std::string& text) {
    bool clean = !text.empty() && text.size() <= kMaxSms;
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) clean = false;
    std::lock_guard lock(m_);
    text_ = clean ? text : std::string();
    return clean;
}

std::string LinkSmsPart::text() const {
    std::lock_guard lock(m_);
    return text_;
}

void LinkSmsPart::setStep(std::string failure) {
    std::lock_guard lock(m_);
    failure_ = std::move(failure);
}

std::string LinkSmsPart::failure() const {
    std::lock_guard lock(m_);
    return failure_;
}

LinkSmsPart& linkSms(TKrLink& link) { return link.part<LinkSmsPart>(); }

void registerLinkModemSms(LinkRegistry& reg) {
    reg.addContext<LinkSmsPart>();
    reg.addState(LSTATE_SENDGSMSMSMESSAGE, sendMessage);
    reg.addState(LSTATE_BEGINGSMSMSMESSAGE, beginMessage);
    reg.addState(LSTATE_GSMSMSMESSAGETEXT, messageText);
    reg.addState(LSTATE_INITGSMSMS, initSms);
    reg.addState(LSTATE_SETGSMSMSTEXTFORMAT, [](TKrLink& link) {
        if (awaitStep(link, kAfterInitTicks) == Await::Waiting) return;
        link.startExchange(step(link, "OK: set GSM SMS format", "AT+CMGF=1\r", LSTATE_SETGSMSMSSTORAGE,
                                "OK: GSM SMS format set", "ERR: no response to set GSM SMS format"));
    });
    // A modem that keeps its own storage is no error: the set-up goes on.
    reg.addState(LSTATE_SETGSMSMSSTORAGE, [](TKrLink& link) {
        link.startExchange(LinkExchange{
            .request = "OK: set GSM SMS storage",
            .send = "AT+CPMS=\"SM\",\"SM\",\"SM\"\r",
            .answers = {{"ERROR", "OK: not setting GSM preferred SMS storage", LSTATE_SETGSMSMSMODEPARAMS},
                        {"OK", "OK: GSM preferred SMS storage set", LSTATE_SETGSMSMSMODEPARAMS}},
            .timeoutTicks = 1000,
            .timeoutState = LSTATE_SETGSMSMSMODEPARAMS,
            .timeoutMessage = "ERR: no response to set GSM preferred SMS storage",
        });
    });
    reg.addState(LSTATE_SETGSMSMSMODEPARAMS, [](TKrLink& link) {
        link.startExchange(step(link, "OK: set GSM SMS parameters", "AT+CSMP=17,167,0,0\r", LSTATE_GSMSMSCONFIGURED,
                                "OK: GSM SMS parameters set", "ERR: no response to set GSM SMS parameters"));
    });
    reg.addState(LSTATE_GSMSMSCONFIGURED, configured);
    reg.addState(LSTATE_GSMSMSSENDOK, sentOk);
    reg.addState(LSTATE_GSMSMSERROR, smsError);

    reg.addCommand(LINKCMND_SENDSMS, [](TKrLink& link, const std::string&) {
        if (link.LinkType() != 2) {
            linkSms(link).setStep("the link is not set up for the GSM modem");
            linkSms(link).result = LINKPROG_SMSSENDERROR;
            return;
        }
        post(link, LSTATE_IDLE);
    });
    reg.addCommand(LINKCMND_SENDSMSANDOPENTCPIP,
                   [](TKrLink& link, const std::string&) { post(link, LSTATE_OPENTCPIPSERVER); });
    // Posted with an outcome, an SMS kick-off is done when the SMS went and the PC's server
    // listens for the controller's call; the SMS's own events are steps on the way.
    reg.endAtRest(LINKCMND_SENDSMSANDOPENTCPIP);
    reg.addHook(LinkTickPoint::PostStep, [](TKrLink& link) {
        if (link.runningCommand() == LINKCMND_SENDSMSANDOPENTCPIP && link.state() == LSTATE_WAITTCPIPSERVERCONNECT)
            link.endCommand(linkSms(link).result.load() == LINKPROG_SMSSENDCOMPLETE, {});
    });
}

}  // namespace kr

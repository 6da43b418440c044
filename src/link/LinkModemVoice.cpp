// Voice calls on the PC's GSM module: answering an incoming call or dialling one, with the
// module's beeps and LED rhythm; while the call is up the voice ring is served one entry
// per pass (speaker level, microphone gain, a DTMF tone, the user's hang-up); the one-shot
// tone and level settings from idle.
//
// A SIM7600 serves the same ring as a SIM800, with its own commands (AT+CMICGAIN, AT+VTS,
// AT+CHUP): without it the user's hang-up would never reach the module. A call the far end
// ends ("NO CARRIER") or finds busy ("BUSY") ends the served loop at once.
#include <cmath>

#include <fmt/format.h>

#include "link/KrLink.h"
#include "link/LinkModem.h"
#include "link/LinkModemDtmf.h"

namespace kr {

namespace {

constexpr const char* kOk = "OK";
constexpr int kMicSteps = 16;

bool sim7500(const TKrLink& link) { return link.FmodemType.load() == COMMODEMTYPE_GSM_SIM7500; }
bool sim800(const TKrLink& link) { return link.FmodemType.load() == COMMODEMTYPE_GSM_SIM800; }
bool gsmLink(const TKrLink& link) { return link.LinkType() == 2 || link.LinkType() == 3; }

// An exchange whose answer and time-out both go on to next.
void either(TKrLink& link, const std::string& request, const std::string& send, TLinkState next,
            const std::string& timeout) {
    link.startExchange({.request = request,
                        .send = send,
                        .answers = {{kOk, "", next}},
                        .timeoutTicks = 1000,
                        .timeoutState = next,
                        .timeoutMessage = timeout});
}

std::string speakerCommand(TKrLink& link) {
    auto& v = linkVoice(link);
    return fmt::format("AT+CLVL={}\r", sim7500(link) ? v.FnSIM7500spkrLevel.load() : v.FnSIM800spkrLevel.load());
}

std::string micCommand(TKrLink& link) {
    auto& v = linkVoice(link);
    if (sim7500(link)) return fmt::format("AT+CMICGAIN={}\r", v.FnSIM7500micLevel.load());
    const int idx = v.FnSIM800micLevel.load();
    return fmt::format("AT+CMIC=0,{}\r", idx >= 0 && idx < kMicSteps ? idx : 6);
}

// ---- making or answering the call --------------------------------------------------------

void startBeepThen(TKrLink& link, TLinkState next) {
    link.notify().modemMessage("voice call active");
    link.FpostBeepNextState = next;
    link.setState(LSTATE_SIM800PLAYLOCALSTARTBEEP);
}

void beginVoiceCall(TKrLink& link) {
    if (!isDialString(linkModem(link).PhoneNumber())) {
        link.fail("ERR: the telephone number cannot be dialled: only digits, +, *, # and , are allowed",
                  "Cannot dial...");
        link.setState(LSTATE_IDLE);
        return;
    }
    linkVoice(link).FbGSMdmOutgoingCall = true;
    linkVoice(link).callStarting = true;  // also when it was held and has just been resumed
    startBeepThen(link, LSTATE_SIM800SETVOICECALLSTATUSLED);
}

void dialVoiceCall(TKrLink& link) {
    linkModem(link).FbMdmAutoHangup = true;
    if (!linkVoice(link).FbGSMdmOutgoingCall.load()) {
        link.setState(LSTATE_SIM800READYVOICECALL);
        return;
    }
    const std::string phone = linkModem(link).PhoneNumber();
    link.startExchange(
        {.request = "OK: SIM800 dialling voice number: " + phone,
         .send = "",
         .answers = {{kOk, "OK: SIM800 voice dial command complete",
                      sim7500(link) ? LSTATE_SIM7500READYVOICEANSWER : LSTATE_SIM800READYVOICECALL},
                     {"NO CARRIER", "ERR: SIM800 voice dial command failed", LSTATE_IDLE},
                     {"BUSY", "ERR: SIM800 voice dialled number busy", LSTATE_SIM800PLAYLOCALBUSYBEEP},
                     {"ERROR", "ERR: SIM800 voice dial error", LSTATE_IDLE}},
         .timeoutTicks = 1000,
         .timeoutState = LSTATE_IDLE,
         .timeoutMessage = "ERR: SIM800 no response to voice dial"},
        "ATD" + phone + ";\r");
    link.FpostBeepNextState = LSTATE_IDLE;
}

void readyVoiceCall(TKrLink& link) {
    for (TLinkVoice v; link.popVoiceCommand(v);) {
    }
    auto& voice = linkVoice(link);
    voice.clearTones();
    linkModem(link).FbGSMmdmInVoiceCall = true;
    voice.callStarting = false;
    voice.inCall = true;
    link.statusLine("Voice call in progress...");
    // A hang-up asked for while the call was being made ends it now that it is up.
    if (voice.hangUpPending) {
        voice.hangUpPending = false;
        voice.inCall = false;
        link.setState(LSTATE_HANGUPVOICECALL);
        return;
    }
    link.setState(LSTATE_SIM800INVOICECALL);
}

// One voice-ring entry per pass; each comes back here when the module has answered.
void inVoiceCall(TKrLink& link) {
    TLinkVoice entry;
    if (!link.popVoiceCommand(entry)) return;
    link.tCurrentLinkVoice = entry;
    switch (entry) {
        case LINKVOICE_SIM800SETSPEAKERLEVEL:
            either(link, "OK: setting SIM800 speaker level", speakerCommand(link), LSTATE_SIM800INVOICECALL,
                   "ERR: no response to set speaker level");
            break;
        case LINKVOICE_SIM800SETMICLEVEL:
            either(link, "OK: setting SIM800 microphone level", micCommand(link), LSTATE_SIM800INVOICECALL,
                   "ERR: no response to set microphone level");
            break;
        case LINKVOICE_PLAYSIM800DTMFTONE: {
            std::string digits;
            linkVoice(link).popTones(digits);
            const std::string arg = dtmfToneArg(digits);
            if (arg.empty()) break;
            either(link, "OK: SIM800 playing DTMF tone " + digits,
                   sim7500(link) ? "AT+VTS=" + arg + "\r" : "AT+CLDTMF=2," + arg + ",200\r", LSTATE_SIM800INVOICECALL,
                   "ERR: no response to play DTMF tone");
            break;
        }
        case LINKVOICE_TERMINATECALL:
            linkVoice(link).inCall = false;
            link.setState(LSTATE_HANGUPVOICECALL);
            break;
        default: break;
    }
}

// The far end hung up or was busy: the served loop ends at once.
bool callEndLine(TKrLink& link, const std::string& line) {
    auto& voice = linkVoice(link);
    if (!voice.inCall.load()) return false;
    const bool gone = line.find("NO CARRIER") != std::string::npos;
    const bool busy = line.find("BUSY") != std::string::npos;
    if (!gone && !busy) return false;
    voice.inCall = false;
    linkModem(link).FbMdmAutoHangup = false;
    link.log(gone ? "OK: the voice call was ended by the other end" : "ERR: the voice call found the line busy", 0);
    link.FpostBeepNextState = LSTATE_IDLE;
    link.setState(gone ? LSTATE_IDLE : LSTATE_SIM800PLAYLOCALBUSYBEEP);
    return false;
}

// ---- one-shots from idle -------------------------------------------------------------------

// A one-shot the engine cannot take now (the modem is busy with something that cannot
// hold it, or the held slot is taken) is said, never dropped in silence.
void notSent(TKrLink& link, const std::string& what, const std::string& why) {
    const std::string text = fmt::format("ERR: {} not sent: {}", what, why);
    link.log(text, 5);
    link.notify().modemMessage(text);
}

void playToneOneShot(TKrLink& link) {
    const std::string digits = linkVoice(link).takeOneShotTones();
    const std::string arg = dtmfToneArg(digits);
    if (!sim800(link) || arg.empty()) {
        notSent(link, "DTMF tone " + digits,
                arg.empty() ? "it has no tone digit" : "outside a call only a SIM800 module plays tones");
        link.setState(LSTATE_IDLE);
        return;
    }
    either(link, "OK: SIM800 playing DTMF tone " + digits, "AT+CLDTMF=2," + arg + ",100\r", LSTATE_IDLE,
           "ERR: no response to play DTMF tone");
}

// A modem operation from idle; a connection command posted meanwhile is held.
void heldStart(TKrLink& link, TLinkState open) {
    link.tKrLinkStateHeld = LSTATE_OKTOHOLDCOMMAND;
    link.setState(open);
}

std::string busyReason(TKrLink& link) {
    if (!gsmLink(link)) return "the connection method has no GSM modem";
    if (linkVoice(link).callStarting) return "the voice call is not up yet";
    if (link.tKrLinkStateHeld >= LSTATE_OPENPORT) return "the modem is busy and another command already waits for it";
    return "the modem is busy";
}

// From idle a one-shot starts now; while a modem query holds, it waits in the held slot
// and starts when the query has ended. False when it can do neither.
bool startOrHoldOneShot(TKrLink& link, TLinkState open) {
    // A tone or a level for the call being made belongs to that call, not after its end.
    if (!gsmLink(link) || linkVoice(link).callStarting) return false;
    if (link.isIdle()) {
        heldStart(link, open);
        return true;
    }
    return link.isHeld() && link.startOrHold(open);
}

}  // namespace

// ---- the part ----------------------------------------------------------------------------

double LinkVoicePart::micGainDb() const {
    const int idx = FnSIM800micLevel.load();
    return idx >= 0 && idx < kMicSteps ? idx * 1.5 : 9.0;
}

void LinkVoicePart::setMicGainDb(double db) {
    for (int i = 0; i < kMicSteps; ++i)
        if (std::fabs(db - i * 1.5) < 1e-9) {
            FnSIM800micLevel = i;
            return;
        }
}

void LinkVoicePart::pushTones(std::string digits) {
    std::lock_guard lk(m_);
    tones_.push_back(std::move(digits));
}
bool LinkVoicePart::popTones(std::string& digits) {
    std::lock_guard lk(m_);
    if (tones_.empty()) return false;
    digits = std::move(tones_.front());
    tones_.pop_front();
    return true;
}
void LinkVoicePart::clearTones() {
    std::lock_guard lk(m_);
    tones_.clear();
}
void LinkVoicePart::setOneShotTones(std::string digits) {
    std::lock_guard lk(m_);
    oneShot_ = std::move(digits);
}
void LinkVoicePart::holdOneShotTones(std::string digits) {
    std::lock_guard lk(m_);
    heldOneShot_ = std::move(digits);
}
std::string LinkVoicePart::takeOneShotTones() {
    std::lock_guard lk(m_);
    std::string& from = oneShot_.empty() ? heldOneShot_ : oneShot_;
    std::string digits = std::move(from);
    from.clear();
    return digits;
}
void LinkVoicePart::endOneShotTones() {
    std::lock_guard lk(m_);
    oneShot_.clear();
}

LinkVoicePart& linkVoice(TKrLink& link) { return link.part<LinkVoicePart>(); }

void registerLinkModemVoice(LinkRegistry& reg) {
    reg.addContext<LinkVoicePart>();

    reg.addState(LSTATE_SIM800ANSWERVOICECALL, [](TKrLink& link) {
        linkVoice(link).FbGSMdmOutgoingCall = false;
        linkVoice(link).callStarting = true;
        link.setState(LSTATE_SIM800ANSWERVOICECOMMAND);
    });
    reg.addExchangeState(LSTATE_SIM800ANSWERVOICECOMMAND,
                         {.request = "OK: answering incoming call",
                          .send = "ATA\r",
                          .answers = {{kOk, "OK: incoming call answered", LSTATE_SIM800ANSWERVOICEYES},
                                      {"ERROR", "OK: incoming call answered", LSTATE_SIM800ANSWERVOICENO}},
                          .timeoutTicks = 1000,
                          .timeoutState = LSTATE_SIM800ANSWERVOICENO,
                          .timeoutMessage = "ERR: voice answer error"});
    reg.addState(LSTATE_SIM800ANSWERVOICEYES,
                 [](TKrLink& link) { startBeepThen(link, LSTATE_SIM800SETVOICECALLSTATUSLED); });
    reg.addState(LSTATE_SIM800ANSWERVOICENO, [](TKrLink& link) {
        linkModem(link).FbMdmAutoHangup = true;
        link.setState(LSTATE_IDLE);
    });
    reg.addState(LSTATE_SIM800BEGINVOICECALL, beginVoiceCall);
    reg.addState(LSTATE_SIM800SETVOICECALLSTATUSLED, [](TKrLink& link) {
        if (!sim800(link)) {
            link.setState(LSTATE_SIM800SHOWORIGCALLSTATE);
            return;
        }
        linkModem(link).FbMdmStatusLEDinCall = true;
        either(link, "SIM800 set status LED network in call blink rate", "AT+SLEDS=2,2960,40\r",
               LSTATE_SIM800SHOWORIGCALLSTATE, "ERR: SIM800 no response to status LED in call blink rate");
    });
    reg.addState(LSTATE_SIM800SHOWORIGCALLSTATE, [](TKrLink& link) {
        if (link.isSim800Link())
            either(link, "OK: SIM800 setting show originated call state", "AT+MORING=1\r",
                   LSTATE_SIM800SETPLAYMODEINCALL, "ERR: SIM800 no response to show originated call state");
        else
            link.setState(LSTATE_SIM800DIALVOICECALL);
    });
    reg.addState(LSTATE_SIM800SETPLAYMODEINCALL, [](TKrLink& link) {
        if (sim800(link))
            either(link, "OK: SIM800 setting in call play mode", "AT+DTAM=2\r", LSTATE_SIM800DIALVOICECALL,
                   "ERR: SIM800 no response to in call play mode");
        else
            link.setState(LSTATE_SIM800DIALVOICECALL);
    });
    reg.addState(LSTATE_SIM800DIALVOICECALL, dialVoiceCall);
    reg.addState(LSTATE_SIM800READYVOICECALL, readyVoiceCall);
    reg.addState(LSTATE_SIM7500READYVOICEANSWER, readyVoiceCall);
    reg.addState(LSTATE_SIM800INVOICECALL, inVoiceCall);

    reg.addState(LSTATE_PLAYSIM800DTMFTONE, playToneOneShot);
    reg.addState(LSTATE_SIM800SETSPEAKERLEVEL, [](TKrLink& link) {
        either(link, "OK: setting SIM800 speaker level", speakerCommand(link), LSTATE_SIM800SETMICLEVEL,
               "ERR: no response to set speaker level");
    });
    reg.addState(LSTATE_SIM800SETMICLEVEL, [](TKrLink& link) {
        either(link, "OK: setting SIM800 microphone level", micCommand(link), LSTATE_IDLE,
               "ERR: no response to set microphone level");
    });

    reg.addLineHook(LinkLinePoint::AfterLog, callEndLine);
    reg.addHook(LinkTickPoint::IdleReset, [](TKrLink& link) {
        auto& v = linkVoice(link);
        v.inCall = false;
        v.hangUpPending = false;
        v.callStarting = false;
        v.clearTones();
        v.endOneShotTones();
        // Only a SIM800 link resumes what is held; elsewhere IDLE drops it, and says so.
        if (!link.isSim800Link()) {
            switch (link.tKrLinkStateHeld) {
                case LSTATE_OPENPORTSIM800PLAYDTMFTONE:
                    notSent(link, "DTMF tone " + v.takeOneShotTones(), "this modem does not take held commands");
                    break;
                case LSTATE_OPENPORTSIM800SETAUDIOLEVELS:
                    notSent(link, "audio levels", "this modem does not take held commands");
                    break;
                case LSTATE_OPENPORTSIM800OUTGOINGVOICECALL:
                    notSent(link, "voice call", "this modem does not take held commands");
                    break;
                default: break;
            }
        }
    });

    // Commands: during a call they go into the voice ring; from idle they are one-shots,
    // and while a modem query holds they wait in the held slot for its end (the tone's
    // digits beside it). One that can do neither is reported.
    reg.addCommand(LINKCMND_PLAYSIM800DTMFTONE, [](TKrLink& link, const std::string& digits) {
        auto& v = linkVoice(link);
        if (v.inCall.load()) {
            v.pushTones(digits);
            if (!link.AddVoiceCommand(LINKVOICE_PLAYSIM800DTMFTONE)) {
                v.clearTones();
                notSent(link, "DTMF tone " + digits, "the voice call's command ring is full");
            }
            return;
        }
        const bool idle = link.isIdle();
        if (!startOrHoldOneShot(link, LSTATE_OPENPORTSIM800PLAYDTMFTONE)) {
            notSent(link, "DTMF tone " + digits, busyReason(link));
            return;
        }
        if (idle)
            v.setOneShotTones(digits);
        else
            v.holdOneShotTones(digits);
    });
    reg.addCommand(LINKCMND_SIM800SETAUDIOLEVELS, [](TKrLink& link, const std::string&) {
        if (linkVoice(link).inCall.load()) {
            if (!link.AddVoiceCommand(LINKVOICE_SIM800SETSPEAKERLEVEL) ||
                !link.AddVoiceCommand(LINKVOICE_SIM800SETMICLEVEL))
                notSent(link, "audio levels", "the voice call's command ring is full");
            return;
        }
        if (!startOrHoldOneShot(link, LSTATE_OPENPORTSIM800SETAUDIOLEVELS))
            notSent(link, "audio levels", busyReason(link));
    });
    reg.addCommand(LINKCMND_SIM800INCOMINGVOICECALL, [](TKrLink& link, const std::string&) {
        if (!link.isIdle() || !gsmLink(link)) return;
        linkVoice(link).callStarting = true;
        heldStart(link, LSTATE_OPENPORTSIM800INCOMINGVOICECALL);
    });
    reg.addCommand(LINKCMND_SIM800OUTGOINGVOICECALL, [](TKrLink& link, const std::string&) {
        if (linkVoice(link).inCall.load() || linkVoice(link).callStarting) {
            notSent(link, "voice call", "a voice call is already up or being made");
            return;
        }
        const bool idle = link.isIdle();
        if (!startOrHoldOneShot(link, LSTATE_OPENPORTSIM800OUTGOINGVOICECALL))
            notSent(link, "voice call", busyReason(link));
        else if (idle)
            linkVoice(link).callStarting = true;
    });
    // The user's hang-up: through the ring while the call is served, else straight away.
    reg.addCommand(LINKCMND_HANGUPVOICECALL, [](TKrLink& link, const std::string&) {
        auto& v = linkVoice(link);
        if (v.inCall.load())
            link.AddVoiceCommand(LINKVOICE_TERMINATECALL);
        else if (link.isIdle() && gsmLink(link))
            link.setState(LSTATE_OPENPORTHANGUPVOICECALL);
        else
            v.hangUpPending = true;  // a call being made is hung up as soon as it is up (IDLE forgets it)
    });
}

}  // namespace kr

// The SIMCom GSM module on the PC: identification (SIM800, SIM7600 - called SIM7500 here -
// or a generic modem), the SIM800's status LED rhythms, network registration, signal
// quality shown as a level, bars and three signal LEDs, local beeps, hanging a call up by
// polling its state (AT+CPAS), and what IDLE does on a SIM800 link: hang up, end beep, LED
// rhythm back to normal, then a connection command held while a modem query ran.
//
// Numbers read from the module are taken only from complete answers (the final "OK" has
// arrived), so a reply split across ticks is never decoded half-way.
#include <utility>

#include <fmt/format.h>

#include "link/KrLink.h"
#include "link/LinkLogin.h"
#include "link/LinkModem.h"
#include "platform/PortName.h"

namespace kr {

namespace {

// The final answer of a complete reply; most exchanges here move on only when it arrives, so
// anything decoded afterwards sees the whole answer in sKrLinkRxBuf.
constexpr const char* kOk = "OK";
// AT is sent up to three times: PREQUERYGSMMODEMAT sets the count to 3 and each timeout decrements
// before testing, so 3→2 and 2→1 resend, and 1→0 gives up with NOATRESPONSE.
constexpr int kAtTries = 3;
// Each pass through HANGUPSTATUSRETRY spends one try, and the tenth pass goes to IDLE. So the call
// state is asked at most ten times: once at the start, then after each of nine delays.
constexpr int kHangupTries = 10;

// ---- identification -----------------------------------------------------------------

const LinkExchange kQuerySendAt{.request = "",
                                .send = "AT\r",
                                .answers = {{kOk, "", LSTATE_QUERYGSMMODEMATRESET}},
                                .timeoutTicks = 100,
                                .timeoutState = LSTATE_QUERYGSMMODEMPOSTATTIMEOUT,
                                .timeoutMessage = "ERR: no response to AT"};

// A mute reset goes on like an answered one: the identification that follows decides.
const LinkExchange kQueryReset{.request = "OK: sending command to reset modem",
                               .send = "AT&F\r",
                               .answers = {{kOk, "OK: response to modem reset command", LSTATE_QUERYGSMMODEMPOSTRESETDELAY}},
                               .timeoutTicks = 1000,
                               .timeoutState = LSTATE_QUERYGSMMODEMPOSTRESETDELAY,
                               .timeoutMessage = "ERR: no response to modem reset command"};

// A modem that is neither module still ends its answer with "OK": generic at once.
const LinkExchange kQueryIdent{.request = "",
                               .send = "ATI\r",
                               .answers = {{"SIM800", "SIM800 modem detected", LSTATE_QUERYGSMMODEMSIM800},
                                           {"SIMCOM_SIM7600G-H", "SIM7500 modem detected", LSTATE_QUERYGSMMODEMSIM7500},
                                           {kOk, "", LSTATE_QUERYGSMMODEMGENERIC}},
                               .timeoutTicks = 1000,
                               .timeoutState = LSTATE_QUERYGSMMODEMGENERIC,
                               .timeoutMessage = "ERR: no response to modem identification"};

// One SIM800 set-up step: the state it runs in, the state after it, and its log texts. The next
// state is taken both on OK and on timeout.
struct InitRow {
    TLinkState state, next;
    const char *request, *send, *done, *timeout;
};
// The first four rows chain through their next fields: LED on, then one rhythm per network status,
// then INITGSMMODEMDONE. The last row is entered only from IDLE after a call and ends in IDLE.
constexpr InitRow kSim800Init[] = {
    {LSTATE_SIM800SETSTATLEDON, LSTATE_SIM800STATLEDNONET, "SIM800 enable status LED", "AT+CNETLIGHT=1\r",
     "OK: SIM800 status LED enabled", "ERR: SIM800 no response to status LED enable"},
    {LSTATE_SIM800STATLEDNONET, LSTATE_SIM800STATLEDREGNET, "SIM800 set status LED no network blink rate",
     "AT+SLEDS=1,500,500\r", "OK: SIM800 status LED no network blink rate set",
     "ERR: SIM800 no response to status LED no network blink rate"},
    {LSTATE_SIM800STATLEDREGNET, LSTATE_SIM800STATLEDPPPNET, "SIM800 set status LED network registered blink rate",
     "AT+SLEDS=2,300,2700\r", "OK: SIM800 status LED network registered blink rate set",
     "ERR: SIM800 no response to status LED network registered blink rate"},
    {LSTATE_SIM800STATLEDPPPNET, LSTATE_SIM800INITGSMMODEMDONE, "SIM800 set status LED network PPP blink rate",
     "AT+SLEDS=3,40,4960\r", "OK: SIM800 status LED network PPP blink rate set",
     "ERR: SIM800 no response to status LED network PPP blink rate"},
    // After a call: back to the registered rhythm, and IDLE either way.
    {LSTATE_SIM800STATLEDNORMAL, LSTATE_IDLE, "SIM800 set status LED network registered blink rate",
     "AT+SLEDS=2,300,2700\r", "OK: SIM800 status LED network registered blink rate set",
     "ERR: SIM800 no response to status LED network registered blink rate"},
};

// Because the timeout state equals the OK state, a mute module slows the set-up by 1000 ticks per
// step but never stops it.
LinkExchange initRow(const InitRow& r) {
    return {.request = r.request,
            .send = r.send,
            .answers = {{kOk, r.done, r.next}},
            .timeoutTicks = 1000,
            .timeoutState = r.next,
            .timeoutMessage = r.timeout};
}

// True only for SIM800 and SIM7500. A generic, unknown or unanswering modem gives false.
bool simcom(const TKrLink& link) {
    const int t = link.FmodemType.load();
    return t == COMMODEMTYPE_GSM_SIM800 || t == COMMODEMTYPE_GSM_SIM7500;
}

// The type is reset to unknown before the query, so readers on other threads don't see the old
// type while identification runs.
void queryModemType(TKrLink& link) {
    link.FmodemType = COMMODEMTYPE_UNKNOWN;
    link.notify().modemMessage("Query GSM modem type...");
    link.log("Begin query GSM modem type...", 0);
    link.setState(LSTATE_PREQUERYGSMMODEMAT);
}

// Entered on each AT timeout; see kAtTries for the count trace.
void queryPostAtTimeout(TKrLink& link) {
    link.setState(--link.nKrLinkRetryCount > 0 ? LSTATE_QUERYGSMMODEMSENDAT : LSTATE_QUERYGSMMODEMNOATRESPONSE);
}

// NORESPONSE is kept apart from UNKNOWN, so a reader can tell a mute port from a query still
// running.
void queryNoAtResponse(TKrLink& link) {
    link.notify().modemMessage("IDLE: no modem detected");
    link.FmodemType = COMMODEMTYPE_NORESPONSE;
    link.setState(LSTATE_IDLE);
}

// Runs every tick until awaitStep stops returning Waiting, giving the module 100 ticks after the
// reset before ATI is sent.
void queryPostResetDelay(TKrLink& link) {
    if (awaitStep(link, 100) == Await::Waiting) return;
    link.log("OK: post modem init wait complete", 0);
    link.setState(LSTATE_QUERYGSMMODEMATOK);
}

// Records the port's serial settings as the last working interface and marks them valid. It then
// turns modem messages on and goes to the module's own set-up state.
void simcomFound(TKrLink& link, TCommModemType type, TLinkState next) {
    auto& m = linkModem(link);
    link.FmodemType = type;
    const char* model = type == COMMODEMTYPE_GSM_SIM7500 ? "GSM (SIM76xx)" : "GSM (SIM800)";
    link.notify().modemPortLabel(
        fmt::format("{} ({} {})", model, portDevicePath(link.PortName()), link.serialSettingsText()));
    link.notify().modemMessage("");
    m.setLastIFacePortName(link.PortName());
    m.FnMdmLastIFaceBaud = link.BaudRate();
    m.FnMdmLastIFaceParity = link.Parity();
    m.FnMdmLastIFaceData = link.DataBits();
    m.FnMdmLastIFaceStop = link.StopBits();
    m.FbMdmLastIFaceFlow = link.BvtMdmHwFlow();
    m.FbMdmLastIFaceValid = true;
    m.FbModemMsgs = true;
    link.setState(next);
}

// A generic modem gets no set-up and no registration query, and modem messages are switched off.
void queryGeneric(TKrLink& link) {
    link.notify().modemPortLabel("GSM (generic)");
    link.notify().modemMessage("");
    link.FmodemType = COMMODEMTYPE_GSM_GENERIC;
    linkModem(link).FbModemMsgs = false;
    link.setState(LSTATE_IDLE);
}

// ---- registration and signal --------------------------------------------------------

void showRegistration(TKrLink& link) { link.notify().modemMessage(registrationText(linkModem(link).FmodemGSMreg.load())); }

// Pushes the level text and bar count that signalShow derives from the stored CSQ value.
void showSignal(TKrLink& link) {
    const SignalShow s = signalShow(linkModem(link).FmodemGSMcsq.load());
    link.notify().modemSignal(s.level, s.bars);
}

// For a non-SIMCom modem nothing is asked: it is shown as not registered, the signal is set to
// unknown, and the LED steps run from that unknown value.
void getNetworkReg(TKrLink& link) {
    auto& m = linkModem(link);
    if (!simcom(link)) {
        m.FmodemGSMreg = COMMODEMGSMREG_NOTREGNOTSEARCHING;
        m.FmodemGSMcsq = kCsqUnknown;
        showRegistration(link);
        link.setState(LSTATE_SETSIM800SIGNALLED_0);
        return;
    }
    // Answers are matched on the "+CREG: 0,n" line, not on OK, so the state changes as soon as
    // that line appears. A reply whose first field is not 0 matches none of these rows.
    LinkExchange ex{.request = link.FmodemType.load() == COMMODEMTYPE_GSM_SIM7500
                                   ? "OK: requesting SIM7500 network registration state"
                                   : "OK: requesting SIM800 network registration state",
                    .send = "AT+CREG?\r",
                    .answers = {{"+CREG: 0,0", "OK: received not registered, not searching",
                                 LSTATE_SIM800GETNETWORKREG_NOTSEARCH},
                                {"+CREG: 0,1", "OK: received registered home", LSTATE_SIM800GETNETWORKREG_HOME},
                                {"+CREG: 0,2", "OK: received searching for network", LSTATE_SIM800GETNETWORKREG_SEARCHING},
                                {"+CREG: 0,3", "OK: received registration denied", LSTATE_SIM800GETNETWORKREG_DENIED},
                                {"+CREG: 0,4", "OK: received registration state unknown", LSTATE_SIM800GETNETWORKREG_UNKNOWN},
                                {"+CREG: 0,5", "OK: received registered roaming", LSTATE_SIM800GETNETWORKREG_ROAMING}},
                    .timeoutTicks = 1000,
                    .timeoutState = LSTATE_SIM800GETNETWORKREG_TOUT,
                    .timeoutMessage = "ERR: SIM800 no response to network registration state request"};
    link.startExchange(ex);
}

// Only home or roaming registration goes on to ask the signal. Any other result sets the signal to
// unknown, which lights only LED 1, before the LED steps.
void registrationResult(TKrLink& link, TCommModemGSMreg reg) {
    auto& m = linkModem(link);
    m.FmodemGSMreg = reg;
    showRegistration(link);
    if (reg == COMMODEMGSMREG_REGISTEREDHOME || reg == COMMODEMGSMREG_REGISTEREDROAMING) {
        link.setState(LSTATE_SIM800GETSIGNAL);
        return;
    }
    m.FmodemGSMcsq = kCsqUnknown;
    showSignal(link);
    link.setState(LSTATE_SETSIM800SIGNALLED_0);
}

// Waits for the final OK so decodeSignal sees the whole "+CSQ:" line. A timeout goes straight to
// IDLE, skipping the LEDs and leaving FbMdmLightsDone unset.
const LinkExchange kGetSignal{.request = "OK: requesting signal strength",
                              .send = "AT+CSQ\r",
                              .answers = {{kOk, "OK: signal strength received", LSTATE_DECODESIM800SIGNAL}},
                              .timeoutTicks = 1000,
                              .timeoutState = LSTATE_IDLE,
                              .timeoutMessage = "ERR: no response to signal strength request"};

// Without "CSQ: " in the buffer, the stored value and the LEDs are left untouched. A SIM7500
// stores the value but neither shows it nor sets LEDs; only a SIM800 shows it and runs the three
// LED steps.
void decodeSignal(TKrLink& link) {
    if (link.sKrLinkRxBuf.find("CSQ: ") == std::string::npos) {
        link.setState(LSTATE_SETSIM800SIGNALLED_DONE);
        return;
    }
    linkModem(link).FmodemGSMcsq = decodeCsq(link.sKrLinkRxBuf);
    if (link.FmodemType.load() == COMMODEMTYPE_GSM_SIM7500) {
        link.setState(LSTATE_SETSIM800SIGNALLED_DONE);
        return;
    }
    showSignal(link);
    link.setState(LSTATE_SETSIM800SIGNALLED_0);
}

// LED n (1, 3, 2 in this order) on or off as the signal table says.
void signalLed(TKrLink& link, int step) {
    const SignalShow s = signalShow(linkModem(link).FmodemGSMcsq.load());
    // Step 0 drives LED 1, step 1 LED 3 and step 2 LED 2, matching the led1, led3 and led2 flags
    // picked on the next line.
    static constexpr int kLed[] = {1, 3, 2};
    const bool on = step == 0 ? s.led1 : step == 1 ? s.led3 : s.led2;
    const bool last = step == 2;
    // Step 0 goes to step 1, step 1 to step 2, and step 2 to DONE.
    const TLinkState next = last ? LSTATE_SETSIM800SIGNALLED_DONE
                                 : (step == 0 ? LSTATE_SETSIM800SIGNALLED_1 : LSTATE_SETSIM800SIGNALLED_2);
    // A timeout on step 0 or 1 drops to IDLE, skipping the remaining LEDs and the DONE flag. Only
    // the last step still reaches DONE on timeout.
    LinkExchange ex{.request = "",
                    .send = "",
                    .answers = {{kOk, last ? "OK: SIM800 signal strength LEDs set" : "", next}},
                    .timeoutTicks = 1000,
                    .timeoutState = last ? LSTATE_SETSIM800SIGNALLED_DONE : LSTATE_IDLE,
                    .timeoutMessage = "ERR: SIM800 no response to signal strength LED command"};
    // The command is built per step and passed apart from the exchange. For q=12 (2 bars, LED 3
    // only) the steps send AT+SGPIO=0,1,1,0, then 0,3,1,1, then 0,2,1,0.
    link.startExchange(ex, fmt::format("AT+SGPIO=0,{},1,{}\r", kLed[step], on ? 1 : 0));
}

// ---- local beeps ---------------------------------------------------------------------

struct Beep {
    // Log texts and the AT+SIMTONE command for one beep; the three beeps below differ only in
    // these.
    const char *request, *send, *done, *timeout;
};
constexpr Beep kStartBeep{"OK: SIM800 playing start beep", "AT+SIMTONE=1,2300,200,0,300\r",
                          "OK: SIM800 start beep completed", "ERR: SIM800 no response to play start beep"};
constexpr Beep kEndBeep{"OK: SIM800 playing end beep", "AT+SIMTONE=1,400,200,0,700\r", "OK: SIM800 end beep completed",
                        "ERR: SIM800 no response to play end beep"};
constexpr Beep kBusyBeep{"OK: SIM800 playing busy beep", "AT+SIMTONE=1,500,500,500,5000\r",
                         "OK: SIM800 busy beep completed", "ERR: SIM800 no response to play busy beep"};

// The caller sets FpostBeepNextState before entering. Any module other than a SIM800, SIM7500
// included, goes there at once. On a SIM800 the exchange ends on the "+SIMTONE: 0" line rather
// than OK, and a timeout also goes there.
void playBeep(TKrLink& link, const Beep& b) {
    const TLinkState next = link.FpostBeepNextState;
    if (link.FmodemType.load() != COMMODEMTYPE_GSM_SIM800) {
        link.setState(next);
        return;
    }
    link.startExchange({.request = b.request,
                        .send = b.send,
                        .answers = {{"+SIMTONE: 0", b.done, next}},
                        .timeoutTicks = 1000,
                        .timeoutState = next,
                        .timeoutMessage = b.timeout});
}

// ---- hanging up by the call state -----------------------------------------------------

// The call state is decoded once the whole answer is in (its final "OK").
const LinkExchange kCallState{
    .request = "OK: requesting voice call state",
    .send = "AT+CPAS\r",
    .answers = {{kOk, "OK: voice call state response received", LSTATE_DECODEHANGUPSTATUS},
                {"ERROR", "ERR: error response from voice call state request", LSTATE_HANGUPSTATUSRETRY}},
    .timeoutTicks = 150,
    .timeoutState = LSTATE_HANGUPSTATUSESCAPE_1,
    .timeoutMessage = "ERR: no response to voice call state request"};

// Drains every queued voice command, so none is run after the hang-up, then starts the call-state
// loop with ten tries.
void hangupVoiceCall(TKrLink& link) {
    link.nKrLinkRetryCount = kHangupTries;
    link.setLampMode(LINKLAMPMODE_CONNECTING);
    for (TLinkVoice v; link.popVoiceCommand(v);) {
    }
    link.setState(LSTATE_PREHANGUPSTATUS);
}

// In the AT+CPAS answer, 0 means no call, so IDLE follows. 3 and 4 lead to an actual hang-up.
// Anything else, including -1 when no complete number was found, spends a retry.
void decodeHangupStatus(TKrLink& link) {
    const int n = decodeCpas(link.sKrLinkRxBuf);
    if (n == 0)
        link.setState(LSTATE_IDLE);
    else if (n == 3 || n == 4)
        link.setState(LSTATE_HANGUPVOICEBEGIN);
    else
        link.setState(LSTATE_HANGUPSTATUSRETRY);
}

// Entered when AT+CPAS went unanswered, possibly because the module is in data mode. The block
// runs only while awaitIn does not yet name this state, so it runs once before the wait. Clearing
// the transmit side keeps queued bytes from landing inside the silent pause.
void hangupEscape1(TKrLink& link) {
    if (link.state() != linkModem(link).awaitIn) {
        link.statusLine("Disconnecting...");
        link.setLampMode(LINKLAMPMODE_CONNECTING);
        if (IPort* port = link.carrier(LinkCarrier::Serial)) port->txClear();
    }
    if (awaitStep(link, 400) == Await::Waiting) return;
    link.log("SIM800 pre-escape pause completed", 0);
    link.setState(LSTATE_HANGUPSTATUSESCAPE_2);
}

// "+++" is sent once, as the wait begins, after the 400-tick silence of the previous state.
// Whether or not a line end arrives within 1000 ticks, the state moves to the retry, which spends
// one try.
void hangupEscape2(TKrLink& link) {
    if (link.state() != linkModem(link).awaitIn) link.putText("+++");
    const Await a = awaitStep(link, 1000, "\r");
    if (a == Await::Waiting) return;
    link.log(a == Await::Matched ? "OK: escape" : "SIM800 escape sequence and pause completed", 0);
    link.setState(LSTATE_HANGUPSTATUSRETRY);
}

// Pauses 150 ticks between attempts, then asks the call state again.
void hangupVoiceDelay(TKrLink& link) {
    if (awaitStep(link, 150) == Await::Waiting) return;
    link.log("OK: hangup command delay completed", 0);
    link.setState(LSTATE_PREHANGUPSTATUS);
}

// SIM7500 hangs up with AT+CHUP, others with ATH. OK ends in IDLE; a timeout spends one retry, and
// the loop asks the call state again.
void hangupVoiceBegin(TKrLink& link) {
    link.startExchange({.request = "OK: requesting call hangup",
                        .send = link.FmodemType.load() == COMMODEMTYPE_GSM_SIM7500 ? "AT+CHUP\r" : "ATH\r",
                        .answers = {{kOk, "OK: call hangup completed", LSTATE_IDLE}},
                        .timeoutTicks = 500,
                        .timeoutState = LSTATE_HANGUPSTATUSRETRY,
                        .timeoutMessage = "ERR: no response to call hangup"});
}

// ---- IDLE and the commands -----------------------------------------------------------

bool idleNext(TKrLink& link) {
    // IDLE's hook for this module. It returns false for any link that isn't a SIM800 link, after
    // clearing the call flags. Otherwise it picks one next state per pass, highest priority first,
    // and returns true.
    auto& m = linkModem(link);
    auto& login = linkLogin(link);
    if (!link.isSim800Link()) {
        m.FbMdmAutoHangup = false;
        m.FbGSMmdmInVoiceCall = false;
        login.FbGSMmdmInCSDCall = false;
        login.FbGSMmdmInCSDConnection = false;
        return false;  // the core clears the held slot and waits
    }
    // Set by the RSSI lights-out state, so that state is followed by a hang-up on the next IDLE.
    if (m.FbMdmAutoHangup) {
        m.FbMdmAutoHangup = false;
        link.setState(LSTATE_OPENPORTHANGUPVOICECALL);
    } else if (m.FbGSMmdmInVoiceCall.load() || login.FbGSMmdmInCSDCall.load()) {
        m.FbGSMmdmInVoiceCall = false;
        login.FbGSMmdmInCSDCall = false;
        login.FbGSMmdmInCSDConnection = false;
        link.setState(LSTATE_OPENPORTPLAYLOCALENDBEEP);
    } else if (m.FbMdmStatusLEDinCall) {
        m.FbMdmStatusLEDinCall = false;
        link.setState(LSTATE_OPENPORTSTATLEDNORMAL);
    } else {
        // With nothing left to do, a command held during a query is resumed; only when none is
        // held does the link wait.
        showRegistration(link);
        if (!link.resumeHeld()) link.setState(LSTATE_WAITIDLE);
    }
    return true;
}

// The GSM commands registered below act only when LinkType is 2 or 3.
bool gsmLink(const TKrLink& link) { return link.LinkType() == 2 || link.LinkType() == 3; }

// A modem query from idle: the held slot keeps one connection command posted meanwhile.
LinkCommandRow heldQuery(TLinkState open) {
    // Acts only when idle on such a link; a command arriving at any other time is dropped, not
    // queued. The held slot is armed before the port-opening state is entered.
    return [open](TKrLink& link, const std::string&) {
        if (!link.isIdle() || !gsmLink(link)) return;
        link.tKrLinkStateHeld = LSTATE_OKTOHOLDCOMMAND;
        link.setState(open);
    };
}

}  // namespace

// Any code not listed, COMMODEMGSMREG_UNKNOWN included, gets the default text.
const char* registrationText(int reg) {
    switch (reg) {
        case COMMODEMGSMREG_NOTREGNOTSEARCHING: return "not searching";
        case COMMODEMGSMREG_REGISTEREDHOME: return "on air (idle)";
        case COMMODEMGSMREG_SEARCHING: return "searching...";
        case COMMODEMGSMREG_REGISTRATIONDENIED: return "registration denied";
        case COMMODEMGSMREG_REGISTEREDROAMING: return "on air (roaming)";
        default: return "registration unknowm";
    }
}

// Lights-out gives the default SignalShow. Unknown or negative values give no level, 0 bars and
// LED 1 only. Otherwise q is capped at 31 and shown as -113+2q dBm: q=15 gives -83 dBm, 3 bars,
// LEDs 3 and 2. Bands: 0 is 0 bars; 1-9 is 1; 10-14 is 2; 15-20 is 3; 21-31 is 4.
SignalShow signalShow(int q) {
    if (q == kCsqLightsOut) return {};
    if (q == kCsqUnknown || q < 0) return {"", 0, true, false, false};
    if (q > 31) q = 31;
    SignalShow s;
    s.level = fmt::format("{} dBm", -113 + 2 * q);
    if (q == 0) {
        s.bars = 0, s.led1 = true;
    } else if (q <= 9) {
        s.bars = 1, s.led1 = true, s.led3 = true;
    } else if (q <= 14) {
        s.bars = 2, s.led3 = true;
    } else if (q <= 20) {
        s.bars = 3, s.led3 = true, s.led2 = true;
    } else {
        s.bars = 4, s.led2 = true;
    }
    return s;
}

namespace {
// The digits right after key, when a complete field follows (a ',' or a line end), at most
// maxDigits of them; -1 otherwise.
int digitsAfter(std::string_view rx, std::string_view key, std::string_view ends, std::size_t maxDigits) {
    // Only the first occurrence of key counts. "+CSQ: 17,0\r\n" gives 17, but "+CSQ: 17" at the
    // buffer's end gives -1, because the field may still be arriving.
    const std::size_t at = rx.find(key);
    if (at == std::string_view::npos) return -1;
    std::size_t i = at + key.size();
    int v = 0;
    std::size_t n = 0;
    for (; i < rx.size() && rx[i] >= '0' && rx[i] <= '9'; ++i, ++n) {
        // Tested before a digit is added, so exactly maxDigits digits are allowed and one more
        // rejects the field. Three digits cannot overflow int.
        if (n == maxDigits) return -1;
        v = v * 10 + (rx[i] - '0');
    }
    // No digits, the end of the buffer, or a character outside ends all give -1.
    if (n == 0 || i >= rx.size() || ends.find(rx[i]) == std::string_view::npos) return -1;
    return v;
}
}  // namespace

// Only the first CSQ field is read, ended by ',' or a line end. Any failure becomes kCsqUnknown.
int decodeCsq(std::string_view rx) {
    const int q = digitsAfter(rx, "CSQ: ", ",\r\n", 3);
    return q < 0 ? kCsqUnknown : q;
}

// Returns -1 when no complete number follows, and the hang-up decoding treats that as a retry.
int decodeCpas(std::string_view rx) { return digitsAfter(rx, "+CPAS: ", "\r\n", 3); }

// Binds each state and command to its handler. The order of states at run time follows the next
// and timeout fields, not the order of registration.
void registerLinkModemGsm(LinkRegistry& reg) {
    // Identification.
    reg.addState(LSTATE_QUERYGSMMODEMTYPE, queryModemType);
    // Resets the try count before the first AT, so each query starts with three tries.
    reg.addState(LSTATE_PREQUERYGSMMODEMAT, [](TKrLink& link) {
        link.nKrLinkRetryCount = kAtTries;
        link.setState(LSTATE_QUERYGSMMODEMSENDAT);
    });
    reg.addExchangeState(LSTATE_QUERYGSMMODEMSENDAT, kQuerySendAt);
    reg.addState(LSTATE_QUERYGSMMODEMPOSTATTIMEOUT, queryPostAtTimeout);
    reg.addState(LSTATE_QUERYGSMMODEMNOATRESPONSE, queryNoAtResponse);
    reg.addExchangeState(LSTATE_QUERYGSMMODEMATRESET, kQueryReset);
    reg.addState(LSTATE_QUERYGSMMODEMPOSTRESETDELAY, queryPostResetDelay);
    // The lamp goes off before identification. The ATI answer then selects SIM800, SIM7500 or
    // generic.
    reg.addState(LSTATE_QUERYGSMMODEMATOK, [](TKrLink& link) {
        link.setLampMode(LINKLAMPMODE_OFF);
        link.startExchange(kQueryIdent);
    });
    reg.addState(LSTATE_QUERYGSMMODEMSIM800,
                 [](TKrLink& link) { simcomFound(link, COMMODEMTYPE_GSM_SIM800, LSTATE_SIM800INITGSMMODEM); });
    reg.addState(LSTATE_QUERYGSMMODEMSIM7500,
                 [](TKrLink& link) { simcomFound(link, COMMODEMTYPE_GSM_SIM7500, LSTATE_SIM7500INITGSMMODEM); });
    reg.addState(LSTATE_QUERYGSMMODEMGENERIC, queryGeneric);

    // Module set-up.
    reg.addState(LSTATE_SIM800INITGSMMODEM, [](TKrLink& link) {
        link.notify().modemMessage("Initialise SIM800...");
        link.setState(LSTATE_SIM800SETSTATLEDON);
    });
    // Each set-up row becomes an exchange state; the chain order comes from each row's next field.
    for (const InitRow& r : kSim800Init) reg.addExchangeState(r.state, initRow(r));
    reg.addState(LSTATE_SIM800INITGSMMODEMDONE, [](TKrLink& link) {
        link.notify().modemMessage("");
        link.setState(LSTATE_SIM800GETNETWORKREG);
    });
    // A SIM76xx skips the LED set-up and goes straight to the registration query.
    reg.addState(LSTATE_SIM7500INITGSMMODEM, [](TKrLink& link) {
        link.notify().modemMessage("Initialise SIM76xx...");
        link.setState(LSTATE_SIM800GETNETWORKREG);
    });

    // Registration and signal.
    reg.addState(LSTATE_SIM800GETNETWORKREG, getNetworkReg);
    // One state per CREG answer; each lambda captures the value it stores.
    constexpr std::pair<TLinkState, TCommModemGSMreg> kResults[] = {
        {LSTATE_SIM800GETNETWORKREG_NOTSEARCH, COMMODEMGSMREG_NOTREGNOTSEARCHING},
        {LSTATE_SIM800GETNETWORKREG_HOME, COMMODEMGSMREG_REGISTEREDHOME},
        {LSTATE_SIM800GETNETWORKREG_SEARCHING, COMMODEMGSMREG_SEARCHING},
        {LSTATE_SIM800GETNETWORKREG_DENIED, COMMODEMGSMREG_REGISTRATIONDENIED},
        {LSTATE_SIM800GETNETWORKREG_UNKNOWN, COMMODEMGSMREG_UNKNOWN},
        {LSTATE_SIM800GETNETWORKREG_ROAMING, COMMODEMGSMREG_REGISTEREDROAMING}};
    for (const auto& result : kResults) {
        const TCommModemGSMreg value = result.second;
        reg.addState(result.first, [value](TKrLink& link) { registrationResult(link, value); });
    }
    // The stored value is set to not searching but is not shown. The CSQ value is left as it was,
    // and the LEDs are set from it.
    reg.addState(LSTATE_SIM800GETNETWORKREG_TOUT, [](TKrLink& link) {
        linkModem(link).FmodemGSMreg = COMMODEMGSMREG_NOTREGNOTSEARCHING;
        link.setState(LSTATE_SETSIM800SIGNALLED_0);
    });
    // Reached only from a registered result; a non-SIMCom modem goes to IDLE without asking.
    reg.addState(LSTATE_SIM800GETSIGNAL, [](TKrLink& link) {
        if (simcom(link))
            link.startExchange(kGetSignal);
        else
            link.setState(LSTATE_IDLE);
    });
    reg.addState(LSTATE_DECODESIM800SIGNAL, decodeSignal);
    reg.addState(LSTATE_SETSIM800SIGNALLED_0, [](TKrLink& link) { signalLed(link, 0); });
    reg.addState(LSTATE_SETSIM800SIGNALLED_1, [](TKrLink& link) { signalLed(link, 1); });
    reg.addState(LSTATE_SETSIM800SIGNALLED_2, [](TKrLink& link) { signalLed(link, 2); });
    // Reached after the last LED step, when CSQ was missing, or for a SIM7500.
    reg.addState(LSTATE_SETSIM800SIGNALLED_DONE, [](TKrLink& link) {
        linkModem(link).FbMdmLightsDone = true;
        link.setState(LSTATE_IDLE);
    });
    // kCsqLightsOut makes signalShow return the default, and the LED steps then run on it.
    // Auto-hangup is armed so the next IDLE on a SIM800 link hangs up.
    reg.addState(LSTATE_SIM800RSSILIGHTSOUT, [](TKrLink& link) {
        auto& m = linkModem(link);
        m.FmodemGSMcsq = kCsqLightsOut;
        m.FbMdmAutoHangup = true;
        link.setState(LSTATE_SETSIM800SIGNALLED_0);
    });

    // Local beeps.
    reg.addState(LSTATE_SIM800PLAYLOCALSTARTBEEP, [](TKrLink& link) { playBeep(link, kStartBeep); });
    reg.addState(LSTATE_SIM800PLAYLOCALENDBEEP, [](TKrLink& link) { playBeep(link, kEndBeep); });
    reg.addState(LSTATE_SIM800PLAYLOCALBUSYBEEP, [](TKrLink& link) { playBeep(link, kBusyBeep); });

    // Hanging up by the call state.
    reg.addState(LSTATE_HANGUPVOICECALL, hangupVoiceCall);
    reg.addExchangeState(LSTATE_PREHANGUPSTATUS, kCallState);
    reg.addState(LSTATE_DECODEHANGUPSTATUS, decodeHangupStatus);
    reg.addState(LSTATE_HANGUPSTATUSESCAPE_1, hangupEscape1);
    reg.addState(LSTATE_HANGUPSTATUSESCAPE_2, hangupEscape2);
    // Trace from 10: passes 1-9 go to the delay and ask again, and the tenth decrement reaches 0
    // and goes to IDLE.
    reg.addState(LSTATE_HANGUPSTATUSRETRY, [](TKrLink& link) {
        link.setState(--link.nKrLinkRetryCount > 0 ? LSTATE_HANGUPVOICEDELAY : LSTATE_IDLE);
    });
    reg.addState(LSTATE_HANGUPVOICEDELAY, hangupVoiceDelay);
    reg.addState(LSTATE_HANGUPVOICEBEGIN, hangupVoiceBegin);

    reg.setIdleNext(idleNext);

    // Both queries go through heldQuery, so they start only from idle and keep one connection
    // command held.
    reg.addCommand(LINKCMND_QUERYGSMMODEMTYPE, heldQuery(LSTATE_OPENPORTQUERYMODEMTYPE));
    reg.addCommand(LINKCMND_SIM800GETNETWORKREG, heldQuery(LSTATE_OPENPORTSIM800GETNETWORKREG));
    // Unlike the queries, this is not limited to idle: startOrHold decides whether to start it
    // now.
    reg.addCommand(LINKCMND_SIM800RSSILIGHTSOUT, [](TKrLink& link, const std::string&) {
        if (gsmLink(link)) link.startOrHold(LSTATE_OPENPORTSIM800RSSILIGHTSOUT);
    });
    // Ignored unless the link is a SIM800 link and idle; nothing is held for later.
    reg.addCommand(LINKCMND_HANGUPVOICECALLIFOFFHOOK, [](TKrLink& link, const std::string&) {
        if (link.isSim800Link() && link.isIdle()) link.setState(LSTATE_OPENPORTHANGUPVOICECALL);
    });
}

}  // namespace kr

// Dialling through a modem and ending the call: the landline modem's voice dial, panel
// selection and passcode dial (the modem goes on line with the last dial); the GSM modem's
// data call (bearer, dial, "CONNECT"); and the end of every data call: DTR dropped three
// times, the escape to command mode and "ATH".
//
// Numbers and passcodes are checked before the first AT command: a character a modem does
// not dial could end the command line early or turn a data call into a voice call.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "common/CodePage.h"
#include "link/KrLink.h"
#include "link/LinkLogin.h"
#include "link/LinkModem.h"

namespace kr {

namespace {

constexpr const char* kOk = "OK";
constexpr const char* kNoCarrier = "NO CARRIER";
constexpr const char* kBusy = "BUSY";
constexpr const char* kNoDialTone = "NO DIALTONE";

// ---- rows ---------------------------------------------------------------------------
// Next states that depend on the settings are patched in when the row is sent.

const LinkExchange kInitLandModem{.request = "OK: initialising modem",
                                  .send = "AT&F\r",
                                  .answers = {{kOk, "OK: modem initialised", LSTATE_SETDIALTONERATE}},
                                  .timeoutTicks = 500,
                                  .timeoutState = LSTATE_IDLE,
                                  .timeoutMessage = "ERR: no response to modem init"};

const LinkExchange kSetDialToneRate{.request = "OK: adjust DTMF tone dialling rate",
                                    .send = "",
    .answers = {{kOk, "OK: DTMF dialling rate adjusted", LSTATE_SETLINKLINKRATE}},
                                    .timeoutTicks = 200,
                                    .timeoutState = LSTATE_SETLINKLINKRATE,
                                    .timeoutMessage = "ERR: no response to DTMF dial rate adjust"};

const LinkExchange kSetLineRate{.request = "OK: cap line link rate to 2400",
                                .send = "AT&G4\r",
                                .answers = {{kOk, "OK: line link rate capped at 2400", LSTATE_SETERRORCORRECTDISABLE}},
                                .timeoutTicks = 200,
                                .timeoutState = LSTATE_SETERRORCORRECTDISABLE,
                                .timeoutMessage = "ERR: no response to line link rate cap"};

const LinkExchange kDisableErrorCorrect{
    .request = "OK: disable error correction",
    .send = "AT\\N0\r",
    .answers = {{kOk, "OK: error correction disabled", LSTATE_DIALLANDREMOTE}},
    .timeoutTicks = 200,
    .timeoutState = LSTATE_DIALLANDREMOTE,
    .timeoutMessage = "ERR: no response to disable error correct command"};

// BUSY and NO DIALTONE come back to the dialling state, which reports them.
const LinkExchange kDialLandRemote{.request = "OK: dialling number",
                                   .send = "",
    .answers = {{kOk, "OK: dialling completed", LSTATE_SETANSWERLANDTIME},
                                               {kBusy, "", LSTATE_DIALLANDREMOTE},
                                               {kNoDialTone, "", LSTATE_DIALLANDREMOTE}},
                                   .timeoutState = LSTATE_IDLE,
                                   .timeoutMessage = "ERR: no response to modem dial"};

const LinkExchange kSetLandToneRate{.request = "OK: adjusting DTMF tone rate",
                                    .send = "",
    .answers = {{kOk, "OK: DTMF rate adjusted", LSTATE_DIALLANDPANELNUM}},
                                    .timeoutTicks = 200,
                                    .timeoutState = LSTATE_DIALLANDPANELNUM,
                                    .timeoutMessage = "ERR: no response to DTMF rate adjust"};

const LinkExchange kDialLandPanel{.request = "",
                                  .send = "",
                                  .answers = {{kOk, "OK: panel select sent", LSTATE_SETPANSELLANDTIME}},
                                  .timeoutTicks = 1000,
                                  .timeoutState = LSTATE_IDLE,
                                  .timeoutMessage = "ERR: no response to modem dial"};

// The last dial has no ";": the modem goes on line and the controller's menu arrives over
// the data connection. "MAIN MENU" and "NO CARRIER" come back here first (see below).
const LinkExchange kDialLandPasscode{.request = "OK: sending passcode",
                                     .send = "",
    .answers = {{"MAIN MENU", "OK: logged in (main menu)", LSTATE_DIALLANDPASSCODE},
                                                 {kNoCarrier, "", LSTATE_DIALLANDPASSCODE}},
                                     .timeoutTicks = 4000,
                                     .timeoutState = LSTATE_LOGINPCMENU,
                                     .timeoutMessage = "ERR: no response to login",
                                     .waitState = LSTATE_WAITRESPONSE,
                                     .sendFn = nullptr,
                                     .requestFn = nullptr,
                                     .maskSent = true};

const LinkExchange kInitGsmModem{.request = "OK: initialising modem",
                                 .send = "AT&F\r",
                                 .answers = {{kOk, "OK: modem initialised", LSTATE_WAITPOSTINITGSMMODEM}},
                                 .timeoutTicks = 1000,
                                 .timeoutState = LSTATE_IDLE,
                                 .timeoutMessage = "ERR: no response to modem init"};

// 9600 bit/s V.110 asynchronous, non-transparent.
const LinkExchange kSetGsmBearer{.request = "OK: select GSM data bearer",
                                 .send = "AT+CBST=71,0,1\r",
                                 .answers = {{kOk, "OK: GSM data bearer selected", LSTATE_DIALGSMREMOTE}},
                                 .timeoutTicks = 1000,
                                 .timeoutState = LSTATE_SETGSMBEARERTIMEOUT,
                                 .timeoutMessage = "ERR: no response to GSM data bearer"};

const LinkExchange kCallStatusLed{.request = "SIM800 set status LED network in call blink rate",
                                  .send = "AT+SLEDS=2,2960,40\r",
                                  .answers = {{kOk, "", LSTATE_GODIALGSMMORING}},
                                  .timeoutTicks = 1000,
                                  .timeoutState = LSTATE_GODIALGSMMORING,
                                  .timeoutMessage = "ERR: SIM800 no response to status LED in call blink rate"};

const LinkExchange kShowOrigCallState{.request = "OK: SIM800 setting show originated call state",
                                      .send = "AT+MORING=1\r",
                                      .answers = {{kOk, "", LSTATE_GODIALGSMREMOTE}},
                                      .timeoutTicks = 1000,
                                      .timeoutState = LSTATE_GODIALGSMREMOTE,
                                      .timeoutMessage = "ERR: SIM800 no response to show originated call state"};

// BUSY and NO CARRIER come back to the dialling state, which reports them.
const LinkExchange kDialGsm{.request = "OK: dialling number",
                            .send = "",
    .answers = {{"CONNECT", "OK: data connection established", LSTATE_GSMCSDLOGINMAINMENU},
                                        {"Passcode:", "OK: passcode prompt received", LSTATE_LOGINMAINMENU},
                                        {kBusy, "", LSTATE_GODIALGSMREMOTE},
                                        {kNoCarrier, "", LSTATE_GODIALGSMREMOTE}},
                            .timeoutTicks = 2500,
                            .timeoutState = LSTATE_IDLE,
                            .timeoutMessage = "ERR: no response to modem dial"};

const LinkExchange kModemHangup{.request = "OK: requesting modem hangup",
                                .send = "ATH\r",
                                .answers = {{kNoCarrier, "OK: modem hangup completed (No carrier)", LSTATE_LOGOUT},
                                            {kOk, "OK: modem already hung up (Ok)", LSTATE_LOGOUT}},
                                .timeoutTicks = 800,
                                .timeoutState = LSTATE_LOGOUT,
                                .timeoutMessage = "ERR: no response to modem hangup"};

// At the 10 ms a tick that callBacklog assumes, these are 1 s after the GSM init, 2 s per DTR
// step, 4 s of silence before "+++" and up to 10 s for the modem's reply to it.
constexpr int kPostInitPause = 100;
constexpr int kDtrStepTicks = 200;
constexpr int kEscapeGuardTicks = 400;
constexpr int kEscapeWaitTicks = 1000;
// initGsmModem loads this into nKrLinkRetryCount and each bearer time-out takes one off. With 2,
// the bearer is tried at counts 2, 1 and 0, three tries in all, and only the try at 0 times out to
// IDLE (see setGsmBearer).
constexpr int kBearerRetries = 2;

// ---- helpers ------------------------------------------------------------------------

bool refuseDialString(TKrLink& link, const std::string& text, const char* what) {
    // Returns true when the text was refused, after reporting it and going to IDLE, so the caller
    // must return at once. isDialString refuses an empty string, so an empty telephone number or
    // passcode also stops the dial here.
    if (isDialString(text)) return false;
    link.fail(fmt::format("ERR: the {} cannot be dialled: only digits, +, *, # and , are allowed", what),
              "Cannot dial...");
    link.setState(LSTATE_IDLE);
    return true;
}

// With no serial carrier nothing happens. A failed DTR change is only logged when the port gave a
// warning text.
void setDtr(TKrLink& link, bool on) {
    IPort* port = link.carrier(LinkCarrier::Serial);
    std::string warning;
    if (port && !port->setDtr(on, warning) && !warning.empty()) link.log(warning, 0);
}

// Drops whatever is still queued for the serial carrier, so no stale text reaches the modem during
// the guard time before "+++".
void discardTx(TKrLink& link) {
    if (IPort* port = link.carrier(LinkCarrier::Serial)) port->txClear();
}

// ---- landline -----------------------------------------------------------------------

void initLandModem(TKrLink& link) {
    auto& m = linkModem(link);
    link.setLampMode(LINKLAMPMODE_DIALING);
    const std::string panel = m.PanelNum();
    // All dial strings are checked before the first AT command. The panel number is checked only
    // when one is set, because an empty panel skips the panel dial (see dialLandPanelNum).
    if (refuseDialString(link, m.PhoneNumber(), "telephone number") ||
        refuseDialString(link, linkLogin(link).Passcode(), "passcode") ||
        (!panel.empty() && refuseDialString(link, panel, "panel number")))
        return;
    LinkExchange ex = kInitLandModem;
    // Without FbDTMFtoneDurAll the tone rate is not set before the number is dialled. It is set
    // later at SETLANDTONERATE, after the answer, before the panel and passcode digits. With it,
    // the rate is set once here and SETLANDTONERATE is skipped.
    if (!m.FbDTMFtoneDurAll.load()) ex.answers[0].tNextState = LSTATE_SETLINKLINKRATE;
    link.startExchange(ex);
}

// For example, FnDTMFtoneDur 70 gives "ATS11=70\r". The command is passed as the send text of the
// two tone-rate rows, whose own send is empty.
std::string toneRateCommand(TKrLink& link) { return fmt::format("ATS11={}\r", linkModem(link).FnDTMFtoneDur.load()); }

// Entered twice. First it dials. If a BUSY or NO DIALTONE row routes back here, takeAnswered sees
// the armed state and the dial is reported and ended instead of repeated.
void dialLandRemote(TKrLink& link) {
    if (takeAnswered(link)) {
        // Only BUSY and NO DIALTONE lead back here, so any reply that is not BUSY is reported as
        // no dial tone.
        const bool busy = link.sKrLinkRxBuf.find(kBusy) != std::string::npos;
        link.fail(busy ? "ERR: busy line" : "ERR: no dial tone", busy ? "Line busy..." : "No dial tone...");
        link.setState(LSTATE_IDLE);
        return;
    }
    auto& m = linkModem(link);
    link.statusLine("Dialling...");
    LinkExchange ex = kDialLandRemote;
    // The row has no time-out of its own; the wait comes from the modem settings.
    ex.timeoutTicks = m.FnWaitDialCompleteTime.load();
    armAnswered(link);
    // The ";" keeps the modem in command mode after the voice dial, so the later panel and
    // passcode dials can follow on the same call.
    link.startExchange(ex, "ATDT" + m.PhoneNumber() + ";\r");
}

void setAnswerLandTime(TKrLink& link) {
    link.statusLine("Waiting for answer...");
    // From here exitNoLogin takes the modem path for a failed login: a hang-up instead of a plain
    // logout.
    link.FbModemActive = true;
    link.setState(LSTATE_WAITANSWERLANDPHONE);
}

void waitAnswerLandPhone(TKrLink& link) {
    // The first call arms the timer and returns Waiting. Later calls wait until the timer runs
    // out; with no text to wait for, only the time-out ends the wait.
    if (awaitStep(link, linkModem(link).FnWaitLandAnsTime.load()) == Await::Waiting) return;
    link.log("OK: finished waiting for answer", 0);
    // Mirrors initLandModem: when the tone rate was set before the dial, it is not sent again.
    link.setState(linkModem(link).FbDTMFtoneDurAll.load() ? LSTATE_DIALLANDPANELNUM : LSTATE_SETLANDTONERATE);
}

void dialLandPanelNum(TKrLink& link) {
    link.statusLine("Logging in...");
    const std::string panel = linkModem(link).PanelNum();
    // No panel number means no panel selection: go straight to the passcode dial.
    if (panel.empty()) {
        link.setState(LSTATE_DIALLANDPASSCODE);
        return;
    }
    LinkExchange ex = kDialLandPanel;
    ex.request = "OK: selecting panel " + panel;
    // Dialled with ";" like the number, so the modem stays in command mode until the passcode
    // dial.
    link.startExchange(ex, "ATDT" + panel + ";\r");
}

void setPanSelLandTime(TKrLink& link) {
    link.statusLine("Waiting for panel select...");
    link.setState(LSTATE_WAITPANSELLANDPHONE);
}

// The pause gives the controller time to act on the panel selection before the passcode digits
// follow.
void waitPanSelLandPhone(TKrLink& link) {
    if (awaitStep(link, linkModem(link).FnWaitPanSelTime.load()) == Await::Waiting) return;
    link.log("OK: finished waiting for panel select", 0);
    link.setState(LSTATE_DIALLANDPASSCODE);
}

// Same two-pass pattern as dialLandRemote: the first pass dials the passcode, and a MAIN MENU or
// NO CARRIER row routes back here to be judged.
void dialLandPasscode(TKrLink& link) {
    auto& login = linkLogin(link);
    if (takeAnswered(link)) {
        if (link.sKrLinkRxBuf.find("MAIN MENU") != std::string::npos) {
            // On line with the controller: from now on the call ends like a GSM data call.
            login.FbGSMmdmInCSDConnection = true;
            link.setState(LSTATE_LOGINPCMENU);
        } else {
            // The modem gave up waiting for the far modem; make sure it is on hook.
            link.fail("ERR: no carrier from the remote modem", "Cannot connect...");
            // CMDMODE_3 sends "ATH" directly. The DTR drops and the "+++" escape are skipped
            // because the modem never went on line.
            link.setState(LSTATE_CMDMODE_3);
        }
        return;
    }
    link.statusLine("Logging in...");
    link.setLampMode(LINKLAMPMODE_CONNECTING);
    // The call flag is raised before the dial, but the connection flag only after MAIN MENU. Until
    // then csdUp is false and carrierLostLine ignores "NO CARRIER", so a failed connect is handled
    // by this state's own row.
    login.FbGSMmdmInCSDCall = true;
    login.FbGSMmdmInCSDConnection = false;
    armAnswered(link);
    // No ";" here, so the modem goes on line. If the 4000-tick wait runs out, the row still moves
    // on to LOGINPCMENU.
    link.startExchange(kDialLandPasscode, "ATDT" + login.Passcode() + "\r");
}

// ---- GSM data call ------------------------------------------------------------------

void initGsmModem(TKrLink& link) {
    link.notify().modemMessage("CSD call active");
    link.statusLine("GSM modem init...");
    link.setLampMode(LINKLAMPMODE_DIALING);
    // Only the number is checked: no passcode or panel is dialled over the GSM data call.
    if (refuseDialString(link, linkModem(link).PhoneNumber(), "telephone number")) return;
    // Starts the bearer retry budget before the first AT command, so every init of a GSM call
    // retries afresh.
    link.nKrLinkRetryCount = kBearerRetries;
    link.startExchange(kInitGsmModem);
}

// A fixed pause after AT&F, also taken again before each bearer retry.
void waitPostInitGsmModem(TKrLink& link) {
    if (awaitStep(link, kPostInitPause) == Await::Waiting) return;
    link.log("OK: post modem init wait complete", 0);
    link.setState(LSTATE_SETGSMBEARER);
}

void setGsmBearer(TKrLink& link) {
    LinkExchange ex = kSetGsmBearer;
    // Once the budget is spent, a bearer time-out ends at IDLE instead of another pause and retry.
    if (link.nKrLinkRetryCount <= 0) ex.timeoutState = LSTATE_IDLE;
    link.startExchange(ex);
}

// First pass dials; a BUSY or NO CARRIER row routes back here. Busy goes to IDLE; anything else is
// handled as a lost carrier, which clears both call flags and logs out.
void goDialGsmRemote(TKrLink& link) {
    if (takeAnswered(link)) {
        if (link.sKrLinkRxBuf.find(kBusy) != std::string::npos) {
            link.fail("ERR: busy line", "Line busy...");
            link.setState(LSTATE_IDLE);
        } else {
            link.fail("ERR: unable to connect", "Cannot connect...");
            link.setState(LSTATE_LOSTCARRIER);
        }
        return;
    }
    auto& m = linkModem(link);
    auto& login = linkLogin(link);
    m.FbMdmAutoHangup = true;
    // As in the landline passcode dial, only the call flag is up during the dial, so csdUp and the
    // lost-carrier hook stay out of it until the connection is made.
    login.FbGSMmdmInCSDCall = true;
    login.FbGSMmdmInCSDConnection = false;
    link.FbModemActive = true;
    link.statusLine("Dialling...");
    armAnswered(link);
    // "ATD" with no ";" asks for a data call. The replies of kDialGsm judge the outcome.
    link.startExchange(kDialGsm, "ATD" + m.PhoneNumber() + "\r");
}

// ---- ending a data call -------------------------------------------------------------

// One DTR step: set the line on entry, then wait in the state after it.
void dtrStep(TKrLink& link, bool on, TLinkState wait) {
    // The timer holds the new DTR level for kDtrStepTicks before the following step. The six
    // CMDDTR states drop, raise and drop DTR again, then enter the escape.
    setDtr(link, on);
    link.nKrLinkRespTmr = kDtrStepTicks;
    link.setState(wait);
}

void dtrWait(TKrLink& link, TLinkState next) {
    // Leaves the state only after the engine's response timer has run down to zero or below.
    if (link.nKrLinkRespTmr > 0) return;
    link.setState(next);
}

// The data call's own line: the rate its "CONNECT <rate>" named, and the clock of the list
// lines sent over it. The PC's port to the modem may be faster than the call; a list must
// then wait on the call, or the controller's processing would be timed while the call is
// still carrying the list.
struct CallLine : LinkPartContext {
    // A "CONNECT 9600" gives 960: ten bits per character on the line.
    int cps = 0;             // characters a second (0: no rate known)
    // These count lines of the current list only. A list shorter than this count is taken as a new
    // list.
    int linesCounted = 0;    // list lines already on the clock
    // In microseconds on the tick clock, at 10 000 µs a tick.
    double freeAtUs = 0;     // when the call has carried them
};

// Reads up to 7 digits after "CONNECT ". A bare "CONNECT" or a rate under 300 leaves cps as it
// was. Returns false so the line still reaches the other hooks.
bool connectLine(TKrLink& link, const std::string& line) {
    const std::size_t at = line.find("CONNECT ");
    if (at == std::string::npos) return false;
    int rate = 0;
    std::size_t n = 0;
    for (std::size_t i = at + 8; i < line.size() && n < 7 && line[i] >= '0' && line[i] <= '9'; ++i, ++n)
        rate = rate * 10 + (line[i] - '0');
    if (rate >= 300) link.part<CallLine>().cps = rate / 10;
    return false;
}

std::size_t callBacklog(TKrLink& link) {
    auto& c = link.part<CallLine>();
    const auto* list = link.DataList();
    // Reports no backlog without a known rate, a list or an open port, so the sender is never held
    // back in those cases.
    if (c.cps <= 0 || !list || !link.FbPortOpen.load()) return 0;
    // Clamped to the list's size, so a line counter beyond the end of the list adds no lines.
    const int sent = std::min<int>(link.nKrLinkTxLine, static_cast<int>(list->size()));
    if (sent < c.linesCounted) c.linesCounted = 0, c.freeAtUs = 0;  // a new list
    // For example, at 960 characters a second one character takes about 1041.7 µs.
    const double perChar = 1e6 / c.cps;
    const double now = static_cast<double>(link.tickCount()) * 10000.0;
    for (; c.linesCounted < sent; ++c.linesCounted) {
        const double bytes = static_cast<double>(utf8ToCp1252((*list)[c.linesCounted]).size() + 1);
        // One more character per line for its end. A call idle since before the previous tick
        // starts no earlier than one tick ago. For example, a 47-character line at cps 960 takes
        // 48 × 1041.7 µs, about 50 000 µs or 5 ticks.
        c.freeAtUs = std::max(c.freeAtUs, now - 10000.0) + bytes * perChar;
    }
    // The time still to carry, turned back into characters. For example, 30 000 µs left at 1041.7
    // µs a character gives 28.8, rounded up to 29.
    return c.freeAtUs <= now ? 0 : static_cast<std::size_t>(std::ceil((c.freeAtUs - now) / perChar));
}

// A modem reports the end of the far carrier with "NO CARRIER" and stops passing data.
// Whatever the engine was doing over the call (a login, a query, sending a list) cannot
// go on: the call is over, so it ends as a lost carrier (never as a completed transfer).
bool carrierLostLine(TKrLink& link, const std::string& line) {
    if (line.find(kNoCarrier) == std::string::npos) return false;
    auto& login = linkLogin(link);
    const int type = link.LinkType();
    // Only for modem links (types 1 and 2) with a connection made, and not while the call is being
    // ended on purpose: cmdMode1 and CMDDTR_1 set endingCall.
    if ((type != 1 && type != 2) || !login.FbGSMmdmInCSDConnection.load() || linkModem(link).endingCall) return false;
    const int s = link.state();
    // The state ranges rely on the enum order. States that already exit, hang up or handle a lost
    // carrier, and idle, end the call their own way.
    if ((s >= LSTATE_EXITNOLOGIN && s <= LSTATE_HANGUPPOSTATDTMFMENU) ||
        (s >= LSTATE_LOSTCARRIER && s <= LSTATE_HANGUPVOICEBEGIN) || link.isIdle())
        return false;
    // Cleared at once so that a second "NO CARRIER" line fails the test above and is not reported
    // twice.
    login.FbGSMmdmInCSDConnection = false;
    // Also the reason a transfer under way reports for ending early.
    link.sKrLinkTimeoutMsg = "ERR: connection lost: the modem reported NO CARRIER";
    link.fail(link.sKrLinkTimeoutMsg, "Connection lost...");
    link.setState(LSTATE_LOSTCARRIER);
    return false;
}

// Entered either from the DTR steps or directly when exitNoLogin finds no data connection.
void cmdMode1(TKrLink& link) {
    linkModem(link).endingCall = true;
    // Runs only on the first entry into this state (awaitStep has not yet armed it). Later ticks
    // only wait.
    if (link.state() != linkModem(link).awaitIn) {
        link.statusLine("Disconnecting...");
        link.setLampMode(LINKLAMPMODE_CONNECTING);
        discardTx(link);
    }
    if (awaitStep(link, kEscapeGuardTicks) == Await::Waiting) return;
    link.log("Pre-escape pause completed", 0);
    link.setState(LSTATE_CMDMODE_2);
}

// "+++" is sent only on the first entry. The wait ends at the first CR received or after
// kEscapeWaitTicks; both lead to the hang-up.
void cmdMode2(TKrLink& link) {
    if (link.state() != linkModem(link).awaitIn) link.putText("+++");
    const Await a = awaitStep(link, kEscapeWaitTicks, "\r");
    if (a == Await::Waiting) return;
    link.log(a == Await::Matched ? "OK: escape" : "Escape sequence and pause completed", 0);
    link.setState(LSTATE_CMDMODE_3);
}

}  // namespace

// ---- helpers shared with the SIMCom file ------------------------------------------------

bool isDialString(std::string_view text) {
    // For example, "+4420,123#" passes, while "+44 20" is refused for its space and "" for being
    // empty.
    if (text.empty()) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || c == '+' || c == '*' || c == '#' || c == ',')) return false;
    return true;
}

// Each getter returns a copy taken under m_, so the user interface may change a setting while the
// link thread reads it.
std::string LinkModemPart::PhoneNumber() const {
    std::lock_guard lk(m_);
    return phone_;
}
void LinkModemPart::setPhoneNumber(const std::string& v) {
    std::lock_guard lk(m_);
    phone_ = v;
}
std::string LinkModemPart::PanelNum() const {
    std::lock_guard lk(m_);
    return panel_;
}
void LinkModemPart::setPanelNum(const std::string& v) {
    std::lock_guard lk(m_);
    panel_ = v;
}
std::string LinkModemPart::MdmLastIFacePortName() const {
    std::lock_guard lk(m_);
    return lastPort_;
}
void LinkModemPart::setLastIFacePortName(const std::string& v) {
    std::lock_guard lk(m_);
    lastPort_ = v;
}

// The modem part of the engine, shared by every state here and by the SIMCom states.
LinkModemPart& linkModem(TKrLink& link) { return link.part<LinkModemPart>(); }

// Arms on the first call in a state: it clears the receive buffer, starts the timer and reports
// Waiting, even if the text was already there. On later calls a match wins over a time-out. A
// finished wait resets awaitIn, so re-entering the same state arms a new wait.
Await awaitStep(TKrLink& link, int ticks, std::string_view waitFor) {
    auto& m = linkModem(link);
    const TLinkState s = link.state();
    if (m.awaitIn != s) {
        m.awaitIn = s;
        link.sKrLinkRxBuf.clear();
        link.nKrLinkRespTmr = ticks;
        return Await::Waiting;
    }
    Await result = Await::Waiting;
    if (!waitFor.empty() && link.sKrLinkRxBuf.find(waitFor) != std::string::npos)
        result = Await::Matched;
    else if (link.nKrLinkRespTmr <= 0)
        result = Await::TimedOut;
    if (result != Await::Waiting) {
        m.awaitIn = LSTATE_IDLE;
        link.nKrLinkRespTmr = -1;
    }
    return result;
}

// Records the state that sent a row, so that takeAnswered can tell an answer row that routed back
// to it from a first entry.
void armAnswered(TKrLink& link) { linkModem(link).answeredIn = link.state(); }

// True only when the engine is back in the armed state. The mark is always cleared, so a later
// entry without arming is a first entry again.
bool takeAnswered(TKrLink& link) {
    auto& m = linkModem(link);
    const bool back = m.answeredIn == link.state();
    m.answeredIn = LSTATE_IDLE;
    return back;
}

void registerLinkModem(LinkRegistry& reg) {
    reg.addContext<LinkModemPart>();
    // Also registered here because the dial states read the passcode and set the call flags of the
    // login part.
    reg.addContext<LinkLoginPart>();

    // Landline.
    reg.addState(LSTATE_INITLANDMODEM, initLandModem);
    // The tone-rate command replaces the row's empty send text; it is not held in the row itself.
    reg.addState(LSTATE_SETDIALTONERATE,
                 [](TKrLink& link) { link.startExchange(kSetDialToneRate, toneRateCommand(link)); });
    // The line rate cap and the error correction switch are optional. When one is off, the chain
    // moves on with no AT command.
    reg.addState(LSTATE_SETLINKLINKRATE, [](TKrLink& link) {
        if (linkModem(link).FbLLmdmLineSpeedCap.load())
            link.startExchange(kSetLineRate);
        else
            link.setState(LSTATE_SETERRORCORRECTDISABLE);
    });
    reg.addState(LSTATE_SETERRORCORRECTDISABLE, [](TKrLink& link) {
        if (linkModem(link).FbLLmdmDisableErrorCorrect.load())
            link.startExchange(kDisableErrorCorrect);
        else
            link.setState(LSTATE_DIALLANDREMOTE);
    });
    reg.addState(LSTATE_DIALLANDREMOTE, dialLandRemote);
    reg.addState(LSTATE_SETANSWERLANDTIME, setAnswerLandTime);
    reg.addState(LSTATE_WAITANSWERLANDPHONE, waitAnswerLandPhone);
    reg.addState(LSTATE_SETLANDTONERATE, [](TKrLink& link) {
        link.statusLine("Logging in...");
        link.startExchange(kSetLandToneRate, toneRateCommand(link));
    });
    reg.addState(LSTATE_DIALLANDPANELNUM, dialLandPanelNum);
    reg.addState(LSTATE_SETPANSELLANDTIME, setPanSelLandTime);
    reg.addState(LSTATE_WAITPANSELLANDPHONE, waitPanSelLandPhone);
    reg.addState(LSTATE_DIALLANDPASSCODE, dialLandPasscode);

    // GSM data call.
    reg.addState(LSTATE_INITGSMMODEM, initGsmModem);
    reg.addState(LSTATE_WAITPOSTINITGSMMODEM, waitPostInitGsmModem);
    reg.addState(LSTATE_SETGSMBEARER, setGsmBearer);
    // Counts a failed bearer try and goes back through the post-init pause for another try.
    reg.addState(LSTATE_SETGSMBEARERTIMEOUT, [](TKrLink& link) {
        --link.nKrLinkRetryCount;
        link.setState(LSTATE_WAITPOSTINITGSMMODEM);
    });
    // Modems that are not SIM800 skip both SIM800-only settings and go straight to the dial.
    reg.addState(LSTATE_DIALGSMREMOTE, [](TKrLink& link) {
        if (!link.isSim800Link()) {
            link.setState(LSTATE_GODIALGSMMORING);
            return;
        }
        // Remembered so that IDLE puts the LED back to its normal rhythm.
        linkModem(link).FbMdmStatusLEDinCall = true;
        link.startExchange(kCallStatusLed);
    });
    reg.addState(LSTATE_GODIALGSMMORING, [](TKrLink& link) {
        if (link.isSim800Link())
            link.startExchange(kShowOrigCallState);
        else
            link.setState(LSTATE_GODIALGSMREMOTE);
    });
    reg.addState(LSTATE_GODIALGSMREMOTE, goDialGsmRemote);

    // Ending a data call.
    reg.addState(LSTATE_CMDDROPDTR, [](TKrLink& link) { link.setState(LSTATE_CMDDTR_1); });
    reg.addState(LSTATE_CMDDTR_1, [](TKrLink& link) {
        linkModem(link).endingCall = true;
        link.statusLine("Dropping DTR...");
        link.log("OK: dropping modem DTR line", 0);
        dtrStep(link, false, LSTATE_CMDDTR_2);
    });
    reg.addState(LSTATE_CMDDTR_2, [](TKrLink& link) { dtrWait(link, LSTATE_CMDDTR_3); });
    reg.addState(LSTATE_CMDDTR_3, [](TKrLink& link) { dtrStep(link, true, LSTATE_CMDDTR_4); });
    reg.addState(LSTATE_CMDDTR_4, [](TKrLink& link) { dtrWait(link, LSTATE_CMDDTR_5); });
    reg.addState(LSTATE_CMDDTR_5, [](TKrLink& link) { dtrStep(link, false, LSTATE_CMDDTR_6); });
    reg.addState(LSTATE_CMDDTR_6, [](TKrLink& link) { dtrWait(link, LSTATE_CMDMODE_1); });
    reg.addState(LSTATE_CMDMODE_1, cmdMode1);
    reg.addState(LSTATE_CMDMODE_2, cmdMode2);
    // Entered with no DTR drop or escape when the modem is known to be in command mode, as after a
    // failed landline connect.
    reg.addExchangeState(LSTATE_CMDMODE_3, kModemHangup);

    // Clears the await and answer marks and endingCall, so the next call starts with no leftover
    // wait and the lost-carrier check working again.
    reg.addHook(LinkTickPoint::IdleReset, [](TKrLink& link) {
        auto& m = linkModem(link);
        m.awaitIn = LSTATE_IDLE;
        m.answeredIn = LSTATE_IDLE;
        m.endingCall = false;
    });
    // carrierLostLine is registered before connectLine. Both return false, so every line goes
    // through both.
    reg.addLineHook(LinkLinePoint::AfterLog, carrierLostLine);
    reg.addContext<CallLine>();
    reg.addLineHook(LinkLinePoint::AfterLog, connectLine);
    // The engine asks callBacklog how many characters the call still has to carry before more list
    // lines follow.
    reg.addTxBacklog(callBacklog);
    // Forgets the rate and clock when idle, so one call's rate is never applied to the next call.
    reg.addHook(LinkTickPoint::IdleReset, [](TKrLink& link) { link.part<CallLine>() = CallLine{}; });

    registerLinkModemGsm(reg);
}

}  // namespace kr

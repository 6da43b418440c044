// The GSM clock unit's dialogue: the data call, the unit's own prompts, and the hang-up.
//
// The data call is the controller's (modem init, bearer, dial) run under the clock unit's
// own state names: each of those states runs the controller's step and then re-points
// every state that step named at the clock unit's twin (a "CONNECT" leads to the unit's
// login instead of the controller's, a busy line or a lost call to the unit's end). So the
// modem texts exist once, in the modem files.
//
// The unit prompts with " >". Every step also listens for "NO CARRIER": the call is gone,
// and the dialogue ends at once. A step that gets no answer ends through the modem hang-up
// cycle (pause, "+++", ATH). That cycle listens only for the hang-up's own answers, so a
// late prompt from the unit can never restart the dialogue half-way through an escape; and
// it gives up after a few rounds, closing the port (which drops DTR), so one modem that
// ignores ATH does not hold up a whole list of units.
#include "link/LinkClockUnit.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "link/KrLink.h"
#include "link/LinkLogin.h"
#include "link/LinkModem.h"

namespace kr {

namespace {

constexpr const char* kNoCarrier = "NO CARRIER";
constexpr const char* kPrompt = " >";
constexpr const char* kClockPrompt = "enter time yyMMddhhmm  ";
constexpr const char* kClockKey = "enter time yyMMddhhmm";

// ---- the data call under the clock unit's names ---------------------------------------

// A state the controller's data-call steps may name, and the clock unit's state for it.
constexpr std::pair<TLinkState, TLinkState> kUnitStateFor[] = {
    {LSTATE_INITGSMMODEM, LSTATE_INITGSMMODEMVC},
    {LSTATE_WAITPOSTINITGSMMODEM, LSTATE_WAITPOSTINITGSMMODEMVC},
    {LSTATE_SETGSMBEARER, LSTATE_SETGSMBEARERVC},
    {LSTATE_SETGSMBEARERTIMEOUT, LSTATE_SETGSMBEARERTIMEOUTVC},
    {LSTATE_DIALGSMREMOTE, LSTATE_DIALGSMREMOTEVC},
    {LSTATE_GODIALGSMMORING, LSTATE_GODIALGSMMORINGVC},
    {LSTATE_GODIALGSMREMOTE, LSTATE_GODIALGSMREMOTEVC},
    {LSTATE_GSMCSDLOGINMAINMENU, LSTATE_VIMCORLOGIN},  // "CONNECT"
    {LSTATE_LOSTCARRIER, LSTATE_EXITVC_4},              // the dial ended in "NO CARRIER"
};

struct UnitCallStep {
    TLinkState unit, controller;
    // Where the controller's step goes to IDLE: by its own decision (a busy line), and on
    // a time-out. IDLE stays IDLE for a modem that could not be set up at all.
    TLinkState decidedIdle = LSTATE_IDLE;
    TLinkState timeoutIdle = LSTATE_IDLE;
};

constexpr UnitCallStep kUnitCall[] = {
    {LSTATE_INITGSMMODEMVC, LSTATE_INITGSMMODEM},
    {LSTATE_WAITPOSTINITGSMMODEMVC, LSTATE_WAITPOSTINITGSMMODEM},
    {LSTATE_SETGSMBEARERVC, LSTATE_SETGSMBEARER},
    {LSTATE_SETGSMBEARERTIMEOUTVC, LSTATE_SETGSMBEARERTIMEOUT},
    {LSTATE_DIALGSMREMOTEVC, LSTATE_DIALGSMREMOTE},
    {LSTATE_GODIALGSMMORINGVC, LSTATE_GODIALGSMMORING},
    {LSTATE_GODIALGSMREMOTEVC, LSTATE_GODIALGSMREMOTE, LSTATE_EXITVC_4, LSTATE_EXITVC_1},
};

TLinkState unitStateFor(TLinkState s, TLinkState idle) {
    if (s == LSTATE_IDLE) return idle;
    for (const auto& [controller, unit] : kUnitStateFor)
        if (s == controller) return unit;
    return s;
}

bool isWaitState(TLinkState s) { return s >= LSTATE_WAITLISTTRANSMIT && s <= LSTATE_WAITRESPONSEJOIPLOGIN; }

void runUnitCallStep(TKrLink& link, const UnitCallStep& step) {
    if (step.unit == LSTATE_GODIALGSMREMOTEVC) linkClockUnit(link).dialled = true;
    const TLinkState before = link.state();
    link.registry().state(step.controller)(link);
    const TLinkState after = link.state();
    auto& unit = linkClockUnit(link);
    if (isWaitState(after)) {
        for (int i = 0; i < link.nKrLinkNoOfResps; ++i)
            link.tKrLinkResp[i].tNextState = unitStateFor(link.tKrLinkResp[i].tNextState, step.decidedIdle);
        link.tKrLinkTimeoutNext = unitStateFor(link.tKrLinkTimeoutNext, step.timeoutIdle);
        unit.idleTimeoutMessage = link.tKrLinkTimeoutNext == LSTATE_IDLE ? link.sKrLinkTimeoutMsg : std::string();
    } else if (after != before) {
        unit.idleTimeoutMessage.clear();
        link.setState(unitStateFor(after, step.decidedIdle));
    }
}

// ---- the unit's dialogue --------------------------------------------------------------

LinkExchange unitStep(const char* request, const char* send, const char* expect, const char* expectedMessage,
                      TLinkState next, const char* timeoutMessage, int ticks = 1000) {
    return {.request = request,
            .send = send,
            .answers = {{kNoCarrier, "ERR: connection lost", LSTATE_EXITVC_4}, {expect, expectedMessage, next}},
            .timeoutTicks = ticks,
            .timeoutState = LSTATE_EXITVC_1,
            .timeoutMessage = timeoutMessage};
}

const LinkExchange kBeginLogin = unitStep("", "", kPrompt, "OK: login prompt received", LSTATE_VIMCORSENDLOGINCOMMAND,
                                          "ERR: no login prompt received", 3000);
const LinkExchange kLoginCommand = unitStep("OK: sending login command", "P\r", "\r", "OK: login prompt received",
                                            LSTATE_VIMCORSENDACCESSPIN, "ERR: no response to login prompt");
const LinkExchange kAccessPin = unitStep("OK: sending Access Pin", "", kPrompt, "OK: login prompt received",
                                         LSTATE_VIMCORSENDCLOCKCOMMAND, "ERR: no response to Access Pin");
const LinkExchange kClockCommand = unitStep("OK: sending clock command", "C\r", kClockPrompt,
                                            "OK: clock current time received", LSTATE_DECODEVCOLDTIMEDATE,
                                            "ERR: no response to clock command");
const LinkExchange kNewTime = unitStep("OK: sending date/time", "", kPrompt, "OK: clock new date/time sent",
                                       LSTATE_DECODEVCNEWTIMEDATE, "ERR: no response to new date/time");

// The unit's own hang-up: it ends the call after "end data call".
const LinkExchange kUnitHangup{.request = "OK: requesting vimcor hangup",
                               .send = "x\r",
                               .answers = {{"end data call", "OK: vimcor hanging up", LSTATE_EXITVC_5}},
                               .timeoutTicks = 1000,
                               .timeoutState = LSTATE_EXITVC_1,
                               .timeoutMessage = "ERR: no response to vimcor hangup"};

// The modem hang-up cycle hears only the call's end and the modem's own answers.
const LinkExchange kPreEscapePause{
    .request = "",
    .send = "",
    .answers = {{kNoCarrier, "OK: modem hangup completed (No carrier)", LSTATE_EXITVC_4}},
    .timeoutTicks = 400,
    .timeoutState = LSTATE_EXITVC_2,
    .timeoutMessage = "Pre-escape pause completed"};
const LinkExchange kEscape{.request = "",
                           .send = "",
                           .answers = {{kNoCarrier, "OK: modem hangup completed (No carrier)", LSTATE_EXITVC_4},
                                       {"\r", "OK: escape", LSTATE_EXITVC_3}},
                           .timeoutTicks = 1000,
                           .timeoutState = LSTATE_EXITVC_3,
                           .timeoutMessage = "Escape sequence and pause completed"};
const LinkExchange kModemHangup{.request = "OK: requesting modem hangup",
                                .send = "ATH\r",
                                .answers = {{kNoCarrier, "OK: modem hangup completed (No carrier)", LSTATE_EXITVC_4},
                                            {"OK", "OK: modem already hung up (Ok)", LSTATE_EXITVC_4}},
                                .timeoutTicks = 800,
                                .timeoutState = LSTATE_EXITVC_1,
                                .timeoutMessage = "ERR: no response to modem hangup"};

constexpr int kUnitHangupWait = 1200;

void beginLogin(TKrLink& link) {
    link.statusLine("Connected...");
    link.notify().modemMessage("VIMCOR data connected");
    link.startExchange(kBeginLogin);
}

// The pin is typed as one line: a control character in it (a CR from a pasted cell) would
// end the line early and send the rest as a command of its own.
std::string typedPin(std::string pin) {
    pin.erase(std::remove_if(pin.begin(), pin.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }),
              pin.end());
    return pin;
}

void sendAccessPin(TKrLink& link) {
    link.statusLine("Logging in...");
    LinkExchange ex = kAccessPin;
    ex.maskSent = true;  // the connection log never shows the pin
    link.startExchange(ex, typedPin(linkLogin(link).Passcode()) + "\r");
}

void decodeOld(TKrLink& link) {
    if (auto text = clockUnitTextBefore(link.sKrLinkRxBuf, kClockKey)) linkClockUnit(link).setBefore(*text);
    link.setState(LSTATE_VIMCORSENDNEWTIME);
}

void decodeNew(TKrLink& link) {
    auto& unit = linkClockUnit(link);
    if (auto text = clockUnitTextBefore(link.sKrLinkRxBuf, kPrompt)) unit.setAfter(*text);
    unit.markSet();
    link.setState(LSTATE_EXITVC_0);
}

void unitHangup(TKrLink& link) {
    link.statusLine("Disconnecting...");
    link.setLampMode(LINKLAMPMODE_CONNECTING);
    link.startExchange(kUnitHangup);
}

// Entered after a step got no answer (its time-out message is still the engine's), and
// again for each further round of the cycle.
void preEscapePause(TKrLink& link) {
    auto& unit = linkClockUnit(link);
    if (!unit.result().set) unit.failOnce(link.sKrLinkTimeoutMsg);
    if (++unit.hangupRounds > kClockUnitHangupRounds) {
        link.fail("ERR: the modem did not hang up; closing its port", "Disconnecting...");
        link.setState(LSTATE_EXITVC_4);
        return;
    }
    link.statusLine("Disconnecting...");
    link.setLampMode(LINKLAMPMODE_CONNECTING);
    if (IPort* port = link.carrier(LinkCarrier::Serial)) port->txClear();
    link.startExchange(kPreEscapePause);
}

void escape(TKrLink& link) {
    link.setLampMode(LINKLAMPMODE_CONNECTING);
    for (int i = 0; i < 3; ++i) link.KrIoPutc('+');
    link.startExchange(kEscape);
}

// The unit said it ends the call: wait for the modem to report it. A call still up after
// the wait is hung up by the modem, so no call is ever left open.
void waitUnitHangup(TKrLink& link) {
    const Await a = awaitStep(link, kUnitHangupWait, kNoCarrier);
    if (a == Await::Waiting) return;
    if (a == Await::Matched) {
        link.log("OK: vimcor hung up", 0);
        link.setState(LSTATE_EXITVC_4);
        return;
    }
    link.log("OK: finished waiting for hangup", 0);
    link.setState(LSTATE_EXITVC_1);
}

std::string endReason(TKrLink& link) {
    const auto& unit = linkClockUnit(link);
    if (!unit.dialled) return "ERR: the modem's port could not be opened";
    if (unit.connected) return "ERR: connection lost";
    if (link.sKrLinkRxBuf.find("BUSY") != std::string::npos) return "ERR: busy line";
    return "ERR: unable to connect";
}

void unitEnd(TKrLink& link) {
    auto& unit = linkClockUnit(link);
    if (!unit.result().set) unit.failOnce(endReason(link));
    unit.running = false;
    link.tKrLinkSMSnext = LSTATE_IDLE;
    link.setDataProgress(LINKPROG_SETVIMCORCLOCKCOMPLETED);
    link.setState(LSTATE_IDLE);
}

void setClockCommand(TKrLink& link, const std::string&) {
    auto& unit = linkClockUnit(link);
    if (link.LinkType() == 2 && link.isIdle()) {
        unit.begin();
        unit.running = true;
        link.setState(LSTATE_OPENPORTVC);
        return;
    }
    // Refused: the caller waits for the completion, so it gets one, with the reason.
    unit.begin();
    const std::string why = link.LinkType() == 2 ? "ERR: a clock unit is set only while the link is idle"
                                                 : "ERR: a clock unit is reached only through a GSM modem";
    unit.failOnce(why);
    link.log(why, 5);
    link.setDataProgress(LINKPROG_SETVIMCORCLOCKCOMPLETED);
}

std::string digits2(int v) { return fmt::format("{:02d}", ((v % 100) + 100) % 100); }

}  // namespace

// ---- the part's fields --------------------------------------------------------------------

void LinkClockUnitPart::setDateTime(int year, int month, int day, int hour, int minute) {
    const bool dateOk = year >= 2000 && year <= 2099 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
    const bool timeOk = hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59;
    std::lock_guard lk(m_);
    date_ = dateOk ? digits2(year) + digits2(month) + digits2(day) : "100101";
    time_ = timeOk ? digits2(hour) + digits2(minute) : "0000";
}
std::string LinkClockUnitPart::dateSet() const {
    std::lock_guard lk(m_);
    return date_;
}
std::string LinkClockUnitPart::timeSet() const {
    std::lock_guard lk(m_);
    return time_;
}
ClockUnitResult LinkClockUnitPart::result() const {
    std::lock_guard lk(m_);
    return result_;
}
void LinkClockUnitPart::begin() {
    {
        std::lock_guard lk(m_);
        result_ = ClockUnitResult{};
    }
    connected = dialled = running = false;
    hangupRounds = 0;
    idleTimeoutMessage.clear();
}
void LinkClockUnitPart::setBefore(const std::string& v) {
    std::lock_guard lk(m_);
    result_.before = v;
}
void LinkClockUnitPart::setAfter(const std::string& v) {
    std::lock_guard lk(m_);
    result_.after = v;
}
void LinkClockUnitPart::markSet() {
    std::lock_guard lk(m_);
    result_.set = true;
    result_.failure.clear();
}
void LinkClockUnitPart::failOnce(const std::string& why) {
    std::lock_guard lk(m_);
    if (result_.failure.empty() && !why.empty()) result_.failure = why;
}

LinkClockUnitPart& linkClockUnit(TKrLink& link) { return link.part<LinkClockUnitPart>(); }

std::optional<std::string> clockUnitTextBefore(std::string_view rx, std::string_view key) {
    const std::size_t at = rx.find(key);
    if (at == std::string_view::npos || at < 2) return std::nullopt;
    std::string text(rx.substr(0, at - 1));
    const std::size_t slash = text.find('/');
    if (slash != std::string::npos) text.erase(0, slash >= 2 ? slash - 2 : slash);
    // Line ends around the unit's text are not part of the reading.
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }), text.end());
    return text;
}

void registerLinkClockUnit(LinkRegistry& reg) {
    reg.addContext<LinkClockUnitPart>();
    reg.addContext<LinkModemPart>();
    reg.addContext<LinkLoginPart>();

    for (const UnitCallStep& step : kUnitCall)
        reg.addState(step.unit, [step](TKrLink& link) { runUnitCallStep(link, step); });

    reg.addState(LSTATE_VIMCORLOGIN, [](TKrLink& link) {
        linkClockUnit(link).connected = true;
        linkClockUnit(link).idleTimeoutMessage.clear();
        link.setState(LSTATE_VIMCORBEGINLOGIN);
    });
    reg.addState(LSTATE_VIMCORBEGINLOGIN, beginLogin);
    reg.addExchangeState(LSTATE_VIMCORSENDLOGINCOMMAND, kLoginCommand);
    reg.addState(LSTATE_VIMCORSENDACCESSPIN, sendAccessPin);
    reg.addState(LSTATE_VIMCORSENDCLOCKCOMMAND, [](TKrLink& link) {
        link.statusLine("Setting clock...");
        link.startExchange(kClockCommand);
    });
    reg.addState(LSTATE_DECODEVCOLDTIMEDATE, decodeOld);
    reg.addState(LSTATE_VIMCORSENDNEWTIME, [](TKrLink& link) {
        auto& unit = linkClockUnit(link);
        link.startExchange(kNewTime, unit.dateSet() + unit.timeSet() + "\r");
    });
    reg.addState(LSTATE_DECODEVCNEWTIMEDATE, decodeNew);

    reg.addState(LSTATE_EXITVC_0, unitHangup);
    reg.addState(LSTATE_EXITVC_1, preEscapePause);
    reg.addState(LSTATE_EXITVC_2, escape);
    reg.addExchangeState(LSTATE_EXITVC_3, kModemHangup);
    reg.addState(LSTATE_EXITVC_4, unitEnd);
    reg.addState(LSTATE_EXITVC_5, [](TKrLink& link) {
        link.statusLine("Waiting for hangup...");
        link.setState(LSTATE_EXITVC_6);
    });
    reg.addState(LSTATE_EXITVC_6, waitUnitHangup);

    reg.addCommand(LINKCMND_SETVIMCORCLOCK, setClockCommand);
    // Posted with an outcome, a setting ends when its call is over: the link gone, the port closed.
    reg.endUnlinked(LINKCMND_SETVIMCORCLOCK);

    // A dialogue that ended before its end state (the modem could not be set up, a
    // disconnect) still says why.
    reg.addHook(LinkTickPoint::IdleReset, [](TKrLink& link) {
        auto& unit = linkClockUnit(link);
        if (!unit.running) return;
        unit.running = false;
        unit.failOnce(unit.idleTimeoutMessage.empty() ? "ERR: the call ended before the clock was set"
                                                      : unit.idleTimeoutMessage);
    });
}

}  // namespace kr

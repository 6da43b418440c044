// Controller information queries and the clock: the machine queries served in PCMENUIDLE,
// their one-tick decode states, the states that type a new time or date, and the command
// rows that queue them.
//
// Every query sends a PC-menu number and waits for the "PC[" that closes the answer; only
// then does its decode state read the received text, so a decoder never sees a line that
// is still arriving. The module-type query waits for "PC[" too, not for "GMODEL:": on a
// slow link the name after "GMODEL:" is still on its way when that text arrives.
#include "link/LinkInfo.h"

#include <fmt/format.h>

#include "link/KrLink.h"

namespace kr {

// ---- the part's record -------------------------------------------------------------

LinkInfoValues LinkInfoPart::snapshot(const TKrLink& link) const {
    std::lock_guard lk(m_);
    LinkInfoValues v = v_;
    v.nFirmwareVer = link.FirmVer();
    v.nFirmwareRev = link.FirmRev();
    v.nProductModel = productModel_.load();
    return v;
}

std::uint32_t LinkInfoPart::served(TLinkMach m) const {
    std::lock_guard lk(m_);
    return v_.served[m];
}

std::string LinkInfoPart::validSerialNumber() const {
    std::lock_guard lk(m_);
    return v_.sValidSerNum;
}

void LinkInfoPart::setClockTime(const info::DateTime& t) {
    const info::TimeTexts texts = info::timeTexts(t);
    std::lock_guard lk(m_);
    timeSet_ = texts.hhmm;
    timeSet6_ = texts.hhmmss;
    timeSet6nd_ = texts.hhmmssBare;
}

void LinkInfoPart::setClockDate(const info::DateTime& d) {
    std::string text = info::dateText(d);
    std::lock_guard lk(m_);
    dateSet_ = std::move(text);
}

std::string LinkInfoPart::sTimeSet() const {
    std::lock_guard lk(m_);
    return timeSet_;
}

std::string LinkInfoPart::sTimeSetWithSeconds() const {
    std::lock_guard lk(m_);
    return timeSet6_;
}

std::string LinkInfoPart::sTimeSet6nd() const {
    std::lock_guard lk(m_);
    return timeSet6nd_;
}

std::string LinkInfoPart::sDateSet() const {
    std::lock_guard lk(m_);
    return dateSet_;
}

void LinkInfoPart::countServed(TLinkMach m) {
    std::lock_guard lk(m_);
    ++v_.served[m];
}

TTelephonyTypes LinkInfoPart::telephony() const {
    std::lock_guard lk(m_);
    return v_.telephony;
}

void LinkInfoPart::resetConnection() {
    std::lock_guard lk(m_);
    v_.telephony = TELEPHONY_UNKNOWN;
    v_.gsmModemType = COMMODEMTYPE_UNKNOWN;
}

LinkInfoPart& linkInfo(TKrLink& link) { return link.part<LinkInfoPart>(); }

bool gsmQueriesAllowed(TTelephonyTypes telephony, int firmVer, int firmRev) {
    return telephony == TELEPHONY_GSM && firmVer >= 3 && firmRev >= 82;
}

namespace {

// ---- helpers -----------------------------------------------------------------------

// The information notifier, when the engine's notifier also implements it.
ILinkInfoNotify* infoNotify(TKrLink& link) { return dynamic_cast<ILinkInfoNotify*>(&link.notify()); }

template <class F>
void tellInfo(TKrLink& link, F&& call) {
    if (ILinkInfoNotify* n = infoNotify(link)) call(*n);
}

bool tcpLinkOpen(const TKrLink& link) {
    for (LinkCarrier c : {LinkCarrier::TcpServer, LinkCarrier::TcpClient}) {
        const IPort* p = link.carrier(c);
        if (p && p->isOpen()) return true;
    }
    return false;
}

// "T": the TCP/IP links get half as long again as the others.
int linkTimeout(const TKrLink& link) { return tcpLinkOpen(link) ? 1500 : 1000; }

void raiseManfResult(TKrLink& link, int atLeast) {
    int cur = link.FnManfResult.load();
    while (cur < atLeast && !link.FnManfResult.compare_exchange_weak(cur, atLeast)) {
    }
}

// Ends a one-tick decode state.
void decoded(TKrLink& link, TLinkState next = LSTATE_PCMENUIDLE) {
    linkInfo(link).countServed(link.tCurrentLinkMach);
    link.setState(next);
}

// A query answered by "PC[" that hands over to `decode`.
LinkExchange query(const char* request, const char* send, TLinkState decode, const char* message,
                   TLinkState timeoutState, const char* timeoutMessage, int timer, TLinkState wait) {
    LinkExchange ex;
    ex.request = request;
    ex.send = send;
    ex.answers = {{"PC[", message, decode}};
    ex.timeoutTicks = timer;
    ex.timeoutState = timeoutState;
    ex.timeoutMessage = timeoutMessage;
    ex.waitState = wait;
    return ex;
}

constexpr int kLinkT = 0;  // marks the queries whose timer is "T" (linkTimeout)
constexpr TLinkState k407 = LSTATE_WAITRESPONSETIMEOUT;
constexpr TLinkState k405 = LSTATE_WAITRESPONSE;

void addQuery(LinkRegistry& reg, TLinkMach m, LinkExchange ex, void (*before)(TKrLink&) = nullptr) {
    reg.addMach(m, [ex = std::move(ex), before](TKrLink& link) {
        if (before) before(link);
        LinkExchange run = ex;
        if (run.timeoutTicks == kLinkT) run.timeoutTicks = linkTimeout(link);
        link.startExchange(run);
    });
}

// ---- decode states -----------------------------------------------------------------

// Stores a decoded value, when there is one, and shows it.
template <class T>
void storeAndTell(TKrLink& link, const std::optional<T>& value, T LinkInfoValues::*field,
                  void (ILinkInfoNotify::*tell)(const T&)) {
    if (!value) return;
    linkInfo(link).update([&](LinkInfoValues& r) { r.*field = *value; });
    tellInfo(link, [&](ILinkInfoNotify& n) { (n.*tell)(*value); });
}

void decodeVersionInfo(TKrLink& link) {
    const info::VersionInfo v = info::decodeVersionInfo(link.sKrLinkRxBuf);
    LinkInfoPart& part = linkInfo(link);
    part.update([&](LinkInfoValues& r) {
        if (v.serial) r.sSerialNumber = r.sValidSerNum = *v.serial;
        if (v.pcb) r.sPCB = *v.pcb;
        if (v.firmware) {
            r.sFirmware = *v.firmware;
            r.sFirmVer = v.firmVer;
            r.sFirmRev = v.firmRev;
            if (v.nFirmVer) link.FnFirmVer = *v.nFirmVer;
            if (v.nFirmRev) link.FnFirmRev = *v.nFirmRev;
        }
        if (v.tts) r.sTTS = *v.tts;
        if (v.modem) r.sModem = *v.modem;
        if (v.modemModel) {
            r.sModemModel = *v.modemModel;
            r.gsmModemType = v.modemIsSim800 ? COMMODEMTYPE_GSM_SIM800 : COMMODEMTYPE_GSM_GENERIC;
        }
        if (v.modemFirmware) r.sModemFirmware = *v.modemFirmware;
        if (v.modemImei) r.sModemIMEI = *v.modemImei;
        if (v.modemSim) r.sModemSIM = *v.modemSim;
    });
    if (v.serial) tellInfo(link, [&](ILinkInfoNotify& n) { n.serialNumber(*v.serial); });
    if (v.firmware) tellInfo(link, [&](ILinkInfoNotify& n) { n.firmware(*v.firmware); });
    if (!link.NoKrTransferOn()) link.notify().transferControlsOn();
    decoded(link);
}

void decodeBridgeType(TKrLink& link) {
    if (const auto b = info::decodeBridgeType(link.sKrLinkRxBuf)) {
        linkInfo(link).update([&](LinkInfoValues& r) {
            r.sBridgeType = b->type;
            r.telephony = static_cast<TTelephonyTypes>(b->telephony);
        });
        tellInfo(link, [&](ILinkInfoNotify& n) { n.bridgeType(b->type); });
    }
    decoded(link);
}

void decodeModuleType(TKrLink& link) {
    if (const auto name = info::decodeModuleType(link.sKrLinkRxBuf)) {
        linkInfo(link).update([&](LinkInfoValues& r) {
            r.sBridgeModelName = *name;
            r.bBridgeModelNameValid = true;
        });
        link.setDataProgress(LINKPROG_GETMODULETYPECOMPLETED);
        link.log("OK: module type name received", 0);
    } else {
        link.log("OK: module type name not available", 0);
    }
    decoded(link);
}

void decodeTimeDate(TKrLink& link) {
    if (const auto t = info::decodeTimeDate(link.sKrLinkRxBuf)) {
        linkInfo(link).update([&](LinkInfoValues& r) {
            r.sTimeDate = t->line;
            r.sTime = t->time;
            r.sDate = t->date;
        });
        tellInfo(link, [&](ILinkInfoNotify& n) { n.timeAndDate(t->line, t->time, t->date); });
    }
    decoded(link);
}

void decodeActiveTps(TKrLink& link) {
    if (const auto flags = info::decodePeriodFlags(link.sKrLinkRxBuf, "AP:")) {
        linkInfo(link).update([&](LinkInfoValues& r) {
            r.tpActives = *flags;
            r.activeTpsShown = true;
        });
        tellInfo(link, [&](ILinkInfoNotify& n) { n.activeTimePeriods(*flags); });
    } else {
        linkInfo(link).update([](LinkInfoValues& r) { r.activeTpsShown = false; });
        tellInfo(link, [](ILinkInfoNotify& n) { n.activeTimePeriodsHidden(); });
    }
    decoded(link);
}

void decodeInOutTps(TKrLink& link) {
    if (const auto flags = info::decodePeriodFlags(link.sKrLinkRxBuf, "TP:")) {
        linkInfo(link).update([&](LinkInfoValues& r) {
            r.tpIn = *flags;
            r.inTpsRead = true;
        });
        tellInfo(link, [&](ILinkInfoNotify& n) { n.inOutPeriodStates(*flags); });
    }
    decoded(link);
}

void decodeVoltages(TKrLink& link) {
    storeAndTell(link, info::decodeVoltages(link.sKrLinkRxBuf), &LinkInfoValues::sVoltages, &ILinkInfoNotify::voltages);
    decoded(link);
}

void decodeTemperature(TKrLink& link) {
    if (const auto t = info::decodeTemperature(link.sKrLinkRxBuf)) {
        linkInfo(link).update([&](LinkInfoValues& r) { r.sTemperature = *t; });
        const std::string shown = *t == "N/A" ? std::string(kTemperaturePlaceholder) : *t;
        tellInfo(link, [&](ILinkInfoNotify& n) { n.temperature(shown); });
    }
    raiseManfResult(link, 10);
    decoded(link);
}

void decodeHumidity(TKrLink& link) {
    const std::string h = info::decodeHumidity(link.sKrLinkRxBuf).value_or(std::string());
    linkInfo(link).update([&](LinkInfoValues& r) { r.sHummididity = h; });
    // Also without an answer, so that a display of the old value is hidden.
    tellInfo(link, [&](ILinkInfoNotify& n) { n.humidity(h.empty() ? std::string() : "Hum: " + h); });
    raiseManfResult(link, 10);
    decoded(link);
}

void decodeGsmOperator(TKrLink& link) {
    storeAndTell(link, info::decodeGsmOperator(link.sKrLinkRxBuf), &LinkInfoValues::sGSMoperator,
                 &ILinkInfoNotify::gsmOperator);
    decoded(link);
}

void decodeGsmSignal(TKrLink& link) {
    const info::GsmSignal g = info::decodeGsmSignal(link.sKrLinkRxBuf);
    int bars = 0;
    linkInfo(link).update([&](LinkInfoValues& r) {
        r.sGSMsignal = g.text;
        if (g.bars) r.nGSMbars = *g.bars;
        bars = r.nGSMbars;
    });
    tellInfo(link, [&](ILinkInfoNotify& n) {
        n.gsmSignal(g.text);
        n.gsmSignalBars(bars);
    });
    decoded(link);
}

// Memory use and display-message count: the progress maximum of the download that follows.
template <std::string LinkInfoValues::*Field>
void decodeCount(TKrLink& link, std::string_view key) {
    const info::Count c = info::decodeCount(link.sKrLinkRxBuf, key);
    if (c.line) linkInfo(link).update([&](LinkInfoValues& r) { r.*Field = *c.line; });
    link.setProgressRange(link.nKrProgMin, c.progressMax);
    decoded(link);
}

void decodeDfSec1(TKrLink& link) {
    if (const auto line = info::decodeDfSec1(link.sKrLinkRxBuf)) {
        linkInfo(link).update([&](LinkInfoValues& r) { r.sDfSec1 = *line; });
        link.FnManfResult = 14;
    }
    decoded(link);
}

void decodeModelNumber(TKrLink& link) {
    if (const auto model = info::decodeModelNumber(link.sKrLinkRxBuf)) {
        // The number first: a reader that sees the flag sees the number.
        linkInfo(link).setnProductModel(*model);
        linkInfo(link).update([](LinkInfoValues& r) { r.bProductModelRead = true; });
        link.FnManfResult = 16;
    }
    decoded(link);
}

// ---- typing a new time or date -----------------------------------------------------

LinkExchange typedValue(const char* request, const char* message, TLinkState next, const char* timeoutMessage) {
    LinkExchange ex;
    ex.request = request;
    ex.answers = {{"PC[", message, next}};
    ex.timeoutTicks = 1000;
    ex.timeoutState = LSTATE_EXITMAINMENU;
    ex.timeoutMessage = timeoutMessage;
    ex.waitState = k405;
    return ex;
}

// The entry shows the current value; backspaces as long as "hh:mm" or "dd/mm/yyyy" clear it.
void addTypedValueState(LinkRegistry& reg, TLinkState s, LinkExchange ex, std::size_t backspaces,
                        std::string (LinkInfoPart::*text)() const) {
    reg.addState(s, [ex = std::move(ex), backspaces, text](TKrLink& link) {
        link.startExchange(ex, std::string(backspaces, '\b') + (linkInfo(link).*text)() + "\r");
    });
}

// A query whose answer is an entry prompt, not "PC[".
LinkExchange entryPrompt(const char* request, const char* send, const char* prompt, const char* message,
                         TLinkState next, const char* timeoutMessage) {
    LinkExchange ex;
    ex.request = request;
    ex.send = send;
    ex.answers = {{prompt, message, next}};
    ex.timeoutTicks = kLinkT;
    ex.timeoutState = LSTATE_EXITMAINMENU;
    ex.timeoutMessage = timeoutMessage;
    ex.waitState = k405;
    return ex;
}

}  // namespace

void registerLinkInfo(LinkRegistry& reg) {
    reg.addContext<LinkInfoPart>();
    constexpr TLinkState kExit = LSTATE_EXITMAINMENU;

    // ---- queries ----
    addQuery(reg, LINKMACH_GETVERSIONINFO,
             query("OK: requesting information", "1\r", LSTATE_DECODEVERSIONINFO, "OK: version info received", kExit,
                   "ERR: no response to version info request", kLinkT, k407));
    addQuery(reg, LINKMACH_GETBRIDGETYPE,
             query("OK: requesting bridgeboard type", "2\r", LSTATE_DECODEBRIDGETYPE, "OK: bridgeboard type received",
                   kExit, "ERR: no response to bridgeboard type request", kLinkT, k407));
    addQuery(reg, LINKMACH_GETMODULETYPE,
             query("OK: requesting module type name", "16\r", LSTATE_DECODEMODULETYPE, "", kExit,
                   "ERR: no response to module type name request", kLinkT, k407),
             [](TKrLink& link) {
                 linkInfo(link).update([](LinkInfoValues& r) {
                     r.sBridgeModelName.clear();
                     r.bBridgeModelNameValid = false;
                 });
                 link.setDataProgress(LINKPROG_GETMODULETYPEBEGUN);
             });
    addQuery(reg, LINKMACH_GETTIMEDATE,
             query("OK: requesting date/time", "3\r", LSTATE_DECODETIMEDATE, "OK: date/time received", kExit,
                   "ERR: no response to date/time request", kLinkT, k407));
    addQuery(reg, LINKMACH_GETACTIVETP,
             query("OK: requesting active time periods", "90\r", LSTATE_DECODEACTIVETPS,
                   "OK: active time periods response", kExit, "ERR: no response to active time periods request",
                   kLinkT, k407));
    addQuery(reg, LINKMACH_GETINOUTTP,
             query("OK: requesting in/out period states", "91\r", LSTATE_DECODEINOUTTPS,
                   "OK: in/out period states response", kExit, "ERR: no response to in/out period states request",
                   kLinkT, k407));
    addQuery(reg, LINKMACH_GETPSUVOLTAGE,
             query("OK: requesting power supply voltages", "4\r", LSTATE_DECODEPSUVOLTAGE, "OK: voltages received",
                   kExit, "ERR: no response to voltage request", 1000, k407));
    addQuery(reg, LINKMACH_GETSYSTEMTEMP,
             query("OK: requesting system temperature", "5\r", LSTATE_DECODESYSTEMTEMP, "OK: temperature received",
                   kExit, "ERR: no response to temperature request", 1000, k407));
    addQuery(reg, LINKMACH_GETSYSTEMHUMIDITY,
             query("OK: requesting system humidity", "25\r", LSTATE_DECODESYSTEMHUMIDITY, "OK: humidity received",
                   kExit, "ERR: no response to humidity request", 1000, k407));

    // The GSM queries are asked only of controllers that can answer them; otherwise the
    // next query follows on the next tick. A controller that does not answer them stays
    // logged in.
    const LinkExchange gsmOperator =
        query("OK: requesting GSM operator", "10\r", LSTATE_DECODEGSMOPERATOR, "OK: GSM operator received",
              LSTATE_PCMENUIDLE, "ERR: no response to GSM operator request", 1000, k407);
    const LinkExchange gsmSignal =
        query("OK: requesting GSM signal info", "11\r", LSTATE_DECODEGSMSIGNAL, "OK: GSM signal received",
              LSTATE_PCMENUIDLE, "ERR: no response to GSM signal request", 1000, k407);
    for (const auto& [m, ex] : {std::pair{LINKMACH_GETGSMOPERATOR, gsmOperator}, std::pair{LINKMACH_GETGSMSIGNAL, gsmSignal}}) {
        reg.addMach(m, [m = m, ex = ex](TKrLink& link) {
            if (!gsmQueriesAllowed(linkInfo(link).telephony(), link.FirmVer(), link.FirmRev())) {
                linkInfo(link).countServed(m);
                return;
            }
            link.startExchange(ex);
        });
    }

    addQuery(reg, LINKMACH_GETCALLPOINTMEMORY,
             query("OK: requesting call point memory usage", "701\r", LSTATE_DECODECPMEMORY,
                   "OK: call point memory usage received", kExit, "ERR: no response to CP memory usage request", 1000,
                   k405));
    addQuery(reg, LINKMACH_GETINCOMINGNUMBERSMEMORY,
             query("OK: requesting incoming numbers memory usage", "704\r", LSTATE_DECODEICMEMORY,
                   "OK: incoming numbers memory usage received", kExit, "ERR: no response to IC memory usage request",
                   1000, k405));
    addQuery(reg, LINKMACH_GETENTRYCODEMEMORY,
             query("OK: requesting entry code memory usage", "702\r", LSTATE_DECODEECMEMORY,
                   "OK: entry code memory usage received", kExit, "ERR: no response to EC memory usage request", 1000,
                   k405));
    addQuery(reg, LINKMACH_GETNOOFDISPLAYMESSAGES,
             query("OK: requesting number of display messages", "1012\r", LSTATE_DECODENOOFDISPMSGS,
                   "OK: number of display messages received", kExit, "ERR: no response to display messages request",
                   1000, k405));

    addQuery(reg, LINKMACH_PCMENUSETTIME,
             entryPrompt("OK: setting time", "601\r", "Enter time (hh:mm) [", "OK: time set request accepted",
                         LSTATE_SETTIME, "ERR: no response to set time request"));
    addQuery(reg, LINKMACH_PCMENUSETTIME6,
             entryPrompt("OK: setting time (with seconds)", "601\r", "Enter time (hh:mm) [",
                         "OK: time set request accepted", LSTATE_SETTIME6, "ERR: no response to set time request"));
    addQuery(reg, LINKMACH_PCMENUSETDATE,
             entryPrompt("OK: setting date", "602\r", "Enter date (dd/mm/yyyy) [", "OK: date set request accepted",
                         LSTATE_SETDATE, "ERR: no response to set date request"));

    addQuery(reg, LINKMACH_GETDFSEC1,
             query("OK: requesting DFSEC1", "8\r", LSTATE_DECODEDFSEC1, "OK: DFSEC1 received", kExit,
                   "ERR: no response to DFSEC1 request", 1000, k407),
             [](TKrLink& link) { linkInfo(link).update([](LinkInfoValues& r) { r.sDfSec1.clear(); }); });
    reg.addMach(LINKMACH_SETMODELNUM, [ex = query("OK: setting product model number", "", LSTATE_MODELNUMWASSET,
                                                  "OK: product model number set", kExit,
                                                  "ERR: no response to set product model number", 1000, k405)](
                                          TKrLink& link) {
        link.startExchange(ex, fmt::format("23\r{}\r", linkInfo(link).nProductModel()));
    });
    addQuery(reg, LINKMACH_GETMODELNUM,
             query("OK: requesting product model number", "24\r", LSTATE_DECODEMODELNUM,
                   "OK: product model number received", kExit, "ERR: no response to product model number request",
                   1000, k407));

    // ---- decode states ----
    reg.addState(LSTATE_DECODEVERSIONINFO, decodeVersionInfo);
    reg.addState(LSTATE_DECODEBRIDGETYPE, decodeBridgeType);
    reg.addState(LSTATE_DECODEMODULETYPE, decodeModuleType);
    reg.addState(LSTATE_DECODETIMEDATE, decodeTimeDate);
    reg.addState(LSTATE_DECODEACTIVETPS, decodeActiveTps);
    reg.addState(LSTATE_DECODEINOUTTPS, decodeInOutTps);
    reg.addState(LSTATE_DECODEPSUVOLTAGE, decodeVoltages);
    reg.addState(LSTATE_DECODESYSTEMTEMP, decodeTemperature);
    reg.addState(LSTATE_DECODESYSTEMHUMIDITY, decodeHumidity);
    reg.addState(LSTATE_DECODEGSMOPERATOR, decodeGsmOperator);
    reg.addState(LSTATE_DECODEGSMSIGNAL, decodeGsmSignal);
    reg.addState(LSTATE_DECODECPMEMORY, [](TKrLink& l) { decodeCount<&LinkInfoValues::sCpMemory>(l, "In use"); });
    reg.addState(LSTATE_DECODEICMEMORY, [](TKrLink& l) { decodeCount<&LinkInfoValues::sIcMemory>(l, "In use"); });
    reg.addState(LSTATE_DECODEECMEMORY, [](TKrLink& l) { decodeCount<&LinkInfoValues::sEcMemory>(l, "In use"); });
    reg.addState(LSTATE_DECODENOOFDISPMSGS,
                 [](TKrLink& l) { decodeCount<&LinkInfoValues::sDispMsgs>(l, "Disp msgs:"); });
    reg.addState(LSTATE_DECODEDFSEC1, decodeDfSec1);
    reg.addState(LSTATE_DECODEMODELNUM, decodeModelNumber);
    reg.addState(LSTATE_MODELNUMWASSET, [](TKrLink& link) {
        link.FnManfResult = 15;
        decoded(link);
    });
    reg.addState(LSTATE_DATEWASSET, [](TKrLink& link) {
        link.FnManfResult = 11;
        decoded(link, LSTATE_PCMENUGETINFO);
    });

    // ---- typing the new time or date; the information is then read again ----
    addTypedValueState(reg, LSTATE_SETTIME,
                       typedValue("OK: setting time", "OK: time set", LSTATE_PCMENUGETINFO,
                                  "ERR: no response to new time setting"),
                       5, &LinkInfoPart::sTimeSet);
    // Six digits without separators, typed into the same "hh:mm" entry.
    addTypedValueState(reg, LSTATE_SETTIME6,
                       typedValue("OK: setting time (with seconds)", "OK: time set (with seconds)",
                                  LSTATE_PCMENUGETINFO, "ERR: no response to new time setting"),
                       5, &LinkInfoPart::sTimeSet6nd);
    addTypedValueState(reg, LSTATE_SETDATE,
                       typedValue("OK: setting date", "OK: date set", LSTATE_DATEWASSET,
                                  "ERR: no response to new date setting"),
                       10, &LinkInfoPart::sDateSet);

    // ---- commands ----
    reg.addQueueCommand(LINKCMND_SETTIME, {LINKMACH_PCMENUSETTIME}, false);
    reg.addQueueCommand(LINKCMND_SETTIME6, {LINKMACH_PCMENUSETTIME6}, false);
    reg.addQueueCommand(LINKCMND_SETDATE, {LINKMACH_PCMENUSETDATE}, false);
    reg.addQueueCommand(LINKCMND_GETDFSEC1, {LINKMACH_GETDFSEC1}, true);
    reg.addQueueCommand(LINKCMND_SETMODELNUM, {LINKMACH_SETMODELNUM}, true);
    reg.addQueueCommand(LINKCMND_GETMODELNUM, {LINKMACH_GETMODELNUM}, true);
    reg.addCommand(LINKCMND_GETMODULETYPE, [](TKrLink& link, const std::string&) {
        if (!link.isLoggedIn()) return;
        linkInfo(link).update([](LinkInfoValues& r) {
            r.sBridgeModelName.clear();
            r.bBridgeModelNameValid = false;
        });
        link.setDataProgress(LINKPROG_GETMODULETYPEPOSTED);
        link.AddMachineCommand(LINKMACH_GETMODULETYPE);
    });

    // Between connections the telephony and the controller's modem are unknown again.
    reg.addHook(LinkTickPoint::IdleReset, [](TKrLink& link) { linkInfo(link).resetConnection(); });
}

}  // namespace kr

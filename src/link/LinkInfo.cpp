// Controller information queries and the clock: the machine queries served in PCMENUIDLE,
// their one-tick decode states, the states that type a new time or date, and the command
// rows that queue them.
//
// Every query sends a PC-menu number and waits for the "PC[" that closes the answer; only
// then does its decode state read the received text, so a decoder never sees a line that
// is still arriving. The module-type query waits for "PC[" too, not for "GMODEL:": on a
// slow link the name after "GMODEL:" is still on its way when that text arrives.
#include "link/LinkInfo.h"

#include <charconv>

#include <fmt/format.h>

#include "link/FirmwareFeatures.h"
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
    return telephony == TELEPHONY_GSM && firmwareHas(FirmwareFeature::GsmQueries, firmVer, firmRev);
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

void raiseManfResult(TKrLink& link, TManfResult atLeast) {
    int cur = link.FnManfResult.load();
    while (cur < atLeast && !link.FnManfResult.compare_exchange_weak(cur, atLeast)) {
    }
}

// Ends a one-tick decode state.
void decoded(TKrLink& link, TLinkState next = LSTATE_PCMENUIDLE) {
    linkInfo(link).countServed(link.tCurrentLinkMach);
    link.setState(next);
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
    raiseManfResult(link, MANFRESULT_INFODECODED);
    decoded(link);
}

void decodeHumidity(TKrLink& link) {
    const std::string h = info::decodeHumidity(link.sKrLinkRxBuf).value_or(std::string());
    linkInfo(link).update([&](LinkInfoValues& r) { r.sHummididity = h; });
    // Also without an answer, so that a display of the old value is hidden.
    tellInfo(link, [&](ILinkInfoNotify& n) { n.humidity(h.empty() ? std::string() : "Hum: " + h); });
    raiseManfResult(link, MANFRESULT_INFODECODED);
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

// Ends the posted command that asked this question (when one did and is still waiting):
// done with the value read as its data, or failed with why.
void endQuery(TKrLink& link, TLinkCmnd asked, const std::optional<std::string>& value, const char* missing) {
    if (link.runningCommand() != asked) return;
    if (!value) return link.endCommand(false, missing);
    if (auto* list = link.DataList()) list->push_back(*value);
    link.endCommand(true, {});
}

void decodeDfSec1(TKrLink& link) {
    const auto line = info::decodeDfSec1(link.sKrLinkRxBuf);
    if (line) {
        linkInfo(link).update([&](LinkInfoValues& r) { r.sDfSec1 = *line; });
        link.FnManfResult = MANFRESULT_DFSEC1RECEIVED;
    }
    endQuery(link, LINKCMND_GETDFSEC1, line, "the controller's answer held no DFSEC1 line");
    decoded(link);
}

void decodeModelNumber(TKrLink& link) {
    const auto model = info::decodeModelNumber(link.sKrLinkRxBuf);
    if (model) {
        // The number first: a reader that sees the flag sees the number.
        linkInfo(link).setnProductModel(*model);
        linkInfo(link).update([](LinkInfoValues& r) { r.bProductModelRead = true; });
        link.FnManfResult = MANFRESULT_MODELNUMRECEIVED;
    }
    endQuery(link, LINKCMND_GETMODELNUM, model ? std::optional<std::string>(std::to_string(*model)) : std::nullopt,
             "the controller's answer held no model number");
    decoded(link);
}

// ---- the rows ------------------------------------------------------------------------
//
// Each query is one row: what is logged and typed, the answer that ends the wait and the
// state that reads it, and the time-out. A field left out takes the default written
// beside it.

constexpr int kLinkT = 0;  // timeoutTicks: "T", the link's own time (linkTimeout)

struct InfoQuery {
    TLinkMach mach;
    const char* request;            // logged when the wait begins
    const char* send = "";          // the menu entry typed
    const char* answer = "PC[";     // the text that ends the wait
    const char* received;           // logged when it is found
    TLinkState next;                // the state entered then
    const char* noResponse;         // the time-out message
    TLinkState timeoutState = LSTATE_EXITMAINMENU;
    int timeoutTicks = kLinkT;
    TLinkState waitState = LSTATE_WAITRESPONSETIMEOUT;
    void (*before)(TKrLink&) = nullptr;        // clears what the answer will replace
    bool (*askIf)(TKrLink&) = nullptr;         // false: skipped, the next query follows next tick
    std::string (*sendText)(TKrLink&) = nullptr;  // typed instead of `send`
};

void forgetModuleType(TKrLink& link) {
    linkInfo(link).update([](LinkInfoValues& r) {
        r.sBridgeModelName.clear();
        r.bBridgeModelNameValid = false;
    });
}

// The GSM queries are asked only of controllers that can answer them. A controller that
// does not answer them stays logged in (their time-out returns to PCMENUIDLE).
bool gsmQueriesFit(TKrLink& link) {
    return gsmQueriesAllowed(linkInfo(link).telephony(), link.FirmVer(), link.FirmRev());
}

// The entry answers with its current value; the new one is typed in the state it leads to.
constexpr const char* kTimePrompt = "Enter time (hh:mm) [";
constexpr const char* kDatePrompt = "Enter date (dd/mm/yyyy) [";

const InfoQuery kInfoQueries[] = {
    {.mach = LINKMACH_GETVERSIONINFO, .request = "OK: requesting information", .send = "1\r",
     .received = "OK: version info received", .next = LSTATE_DECODEVERSIONINFO,
     .noResponse = "ERR: no response to version info request"},
    {.mach = LINKMACH_GETBRIDGETYPE, .request = "OK: requesting bridgeboard type", .send = "2\r",
     .received = "OK: bridgeboard type received", .next = LSTATE_DECODEBRIDGETYPE,
     .noResponse = "ERR: no response to bridgeboard type request"},
    {.mach = LINKMACH_GETMODULETYPE, .request = "OK: requesting module type name", .send = "16\r", .received = "",
     .next = LSTATE_DECODEMODULETYPE, .noResponse = "ERR: no response to module type name request",
     .before = [](TKrLink& link) {
         forgetModuleType(link);
         link.setDataProgress(LINKPROG_GETMODULETYPEBEGUN);
     }},
    {.mach = LINKMACH_GETTIMEDATE, .request = "OK: requesting date/time", .send = "3\r",
     .received = "OK: date/time received", .next = LSTATE_DECODETIMEDATE,
     .noResponse = "ERR: no response to date/time request"},
    {.mach = LINKMACH_GETACTIVETP, .request = "OK: requesting active time periods", .send = "90\r",
     .received = "OK: active time periods response", .next = LSTATE_DECODEACTIVETPS,
     .noResponse = "ERR: no response to active time periods request"},
    {.mach = LINKMACH_GETINOUTTP, .request = "OK: requesting in/out period states", .send = "91\r",
     .received = "OK: in/out period states response", .next = LSTATE_DECODEINOUTTPS,
     .noResponse = "ERR: no response to in/out period states request"},
    {.mach = LINKMACH_GETPSUVOLTAGE, .request = "OK: requesting power supply voltages", .send = "4\r",
     .received = "OK: voltages received", .next = LSTATE_DECODEPSUVOLTAGE,
     .noResponse = "ERR: no response to voltage request", .timeoutTicks = 1000},
    {.mach = LINKMACH_GETSYSTEMTEMP, .request = "OK: requesting system temperature", .send = "5\r",
     .received = "OK: temperature received", .next = LSTATE_DECODESYSTEMTEMP,
     .noResponse = "ERR: no response to temperature request", .timeoutTicks = 1000},
    {.mach = LINKMACH_GETSYSTEMHUMIDITY, .request = "OK: requesting system humidity", .send = "25\r",
     .received = "OK: humidity received", .next = LSTATE_DECODESYSTEMHUMIDITY,
     .noResponse = "ERR: no response to humidity request", .timeoutTicks = 1000},
    {.mach = LINKMACH_GETGSMOPERATOR, .request = "OK: requesting GSM operator", .send = "10\r",
     .received = "OK: GSM operator received", .next = LSTATE_DECODEGSMOPERATOR,
     .noResponse = "ERR: no response to GSM operator request", .timeoutState = LSTATE_PCMENUIDLE,
     .timeoutTicks = 1000, .askIf = gsmQueriesFit},
    {.mach = LINKMACH_GETGSMSIGNAL, .request = "OK: requesting GSM signal info", .send = "11\r",
     .received = "OK: GSM signal received", .next = LSTATE_DECODEGSMSIGNAL,
     .noResponse = "ERR: no response to GSM signal request", .timeoutState = LSTATE_PCMENUIDLE,
     .timeoutTicks = 1000, .askIf = gsmQueriesFit},
    {.mach = LINKMACH_GETCALLPOINTMEMORY, .request = "OK: requesting call point memory usage", .send = "701\r",
     .received = "OK: call point memory usage received", .next = LSTATE_DECODECPMEMORY,
     .noResponse = "ERR: no response to CP memory usage request", .timeoutTicks = 1000,
     .waitState = LSTATE_WAITRESPONSE},
    {.mach = LINKMACH_GETINCOMINGNUMBERSMEMORY, .request = "OK: requesting incoming numbers memory usage",
     .send = "704\r", .received = "OK: incoming numbers memory usage received", .next = LSTATE_DECODEICMEMORY,
     .noResponse = "ERR: no response to IC memory usage request", .timeoutTicks = 1000,
     .waitState = LSTATE_WAITRESPONSE},
    {.mach = LINKMACH_GETENTRYCODEMEMORY, .request = "OK: requesting entry code memory usage", .send = "702\r",
     .received = "OK: entry code memory usage received", .next = LSTATE_DECODEECMEMORY,
     .noResponse = "ERR: no response to EC memory usage request", .timeoutTicks = 1000,
     .waitState = LSTATE_WAITRESPONSE},
    {.mach = LINKMACH_GETNOOFDISPLAYMESSAGES, .request = "OK: requesting number of display messages",
     .send = "1012\r", .received = "OK: number of display messages received", .next = LSTATE_DECODENOOFDISPMSGS,
     .noResponse = "ERR: no response to display messages request", .timeoutTicks = 1000,
     .waitState = LSTATE_WAITRESPONSE},
    {.mach = LINKMACH_PCMENUSETTIME, .request = "OK: setting time", .send = "601\r", .answer = kTimePrompt,
     .received = "OK: time set request accepted", .next = LSTATE_SETTIME,
     .noResponse = "ERR: no response to set time request", .waitState = LSTATE_WAITRESPONSE},
    {.mach = LINKMACH_PCMENUSETTIME6, .request = "OK: setting time (with seconds)", .send = "601\r",
     .answer = kTimePrompt, .received = "OK: time set request accepted", .next = LSTATE_SETTIME6,
     .noResponse = "ERR: no response to set time request", .waitState = LSTATE_WAITRESPONSE},
    {.mach = LINKMACH_PCMENUSETDATE, .request = "OK: setting date", .send = "602\r", .answer = kDatePrompt,
     .received = "OK: date set request accepted", .next = LSTATE_SETDATE,
     .noResponse = "ERR: no response to set date request", .waitState = LSTATE_WAITRESPONSE},
    {.mach = LINKMACH_GETDFSEC1, .request = "OK: requesting DFSEC1", .send = "8\r", .received = "OK: DFSEC1 received",
     .next = LSTATE_DECODEDFSEC1, .noResponse = "ERR: no response to DFSEC1 request", .timeoutTicks = 1000,
     .before = [](TKrLink& link) { linkInfo(link).update([](LinkInfoValues& r) { r.sDfSec1.clear(); }); }},
    {.mach = LINKMACH_SETMODELNUM, .request = "OK: setting product model number",
     .received = "OK: product model number set", .next = LSTATE_MODELNUMWASSET,
     .noResponse = "ERR: no response to set product model number", .timeoutTicks = 1000,
     .waitState = LSTATE_WAITRESPONSE,
     .sendText = [](TKrLink& link) { return fmt::format("23\r{}\r", linkInfo(link).nProductModel()); }},
    {.mach = LINKMACH_GETMODELNUM, .request = "OK: requesting product model number", .send = "24\r",
     .received = "OK: product model number received", .next = LSTATE_DECODEMODELNUM,
     .noResponse = "ERR: no response to product model number request", .timeoutTicks = 1000},
};

void addInfoQuery(LinkRegistry& reg, const InfoQuery& q) {
    LinkExchange ex;
    ex.request = q.request;
    ex.send = q.send;
    ex.answers = {{q.answer, q.received, q.next}};
    ex.timeoutTicks = q.timeoutTicks;
    ex.timeoutState = q.timeoutState;
    ex.timeoutMessage = q.noResponse;
    ex.waitState = q.waitState;
    reg.addMach(q.mach, [ex = std::move(ex), &q](TKrLink& link) {
        if (q.askIf && !q.askIf(link)) {
            linkInfo(link).countServed(q.mach);
            return;
        }
        if (q.before) q.before(link);
        LinkExchange run = ex;
        if (run.timeoutTicks == kLinkT) run.timeoutTicks = linkTimeout(link);
        if (q.sendText)
            link.startExchange(run, q.sendText(link));
        else
            link.startExchange(run);
    });
}

// The states that read an answer, and the two that only record that a value was set.
struct InfoDecode {
    TLinkState state;
    void (*step)(TKrLink&);
};

const InfoDecode kInfoDecodes[] = {
    {LSTATE_DECODEVERSIONINFO, decodeVersionInfo},
    {LSTATE_DECODEBRIDGETYPE, decodeBridgeType},
    {LSTATE_DECODEMODULETYPE, decodeModuleType},
    {LSTATE_DECODETIMEDATE, decodeTimeDate},
    {LSTATE_DECODEACTIVETPS, decodeActiveTps},
    {LSTATE_DECODEINOUTTPS, decodeInOutTps},
    {LSTATE_DECODEPSUVOLTAGE, decodeVoltages},
    {LSTATE_DECODESYSTEMTEMP, decodeTemperature},
    {LSTATE_DECODESYSTEMHUMIDITY, decodeHumidity},
    {LSTATE_DECODEGSMOPERATOR, decodeGsmOperator},
    {LSTATE_DECODEGSMSIGNAL, decodeGsmSignal},
    {LSTATE_DECODECPMEMORY, [](TKrLink& l) { decodeCount<&LinkInfoValues::sCpMemory>(l, "In use"); }},
    {LSTATE_DECODEICMEMORY, [](TKrLink& l) { decodeCount<&LinkInfoValues::sIcMemory>(l, "In use"); }},
    {LSTATE_DECODEECMEMORY, [](TKrLink& l) { decodeCount<&LinkInfoValues::sEcMemory>(l, "In use"); }},
    {LSTATE_DECODENOOFDISPMSGS, [](TKrLink& l) { decodeCount<&LinkInfoValues::sDispMsgs>(l, "Disp msgs:"); }},
    {LSTATE_DECODEDFSEC1, decodeDfSec1},
    {LSTATE_DECODEMODELNUM, decodeModelNumber},
    {LSTATE_MODELNUMWASSET,
     [](TKrLink& link) {
         link.FnManfResult = MANFRESULT_MODELNUMSET;
         endQuery(link, LINKCMND_SETMODELNUM, std::string(), "");
         decoded(link);
     }},
    {LSTATE_DATEWASSET,
     [](TKrLink& link) {
         link.FnManfResult = MANFRESULT_DATESET;
         decoded(link, LSTATE_PCMENUGETINFO);
     }},
};

// Typing the new time or date into the entry the query opened: backspaces enough to clear
// the value it shows ("hh:mm" or "dd/mm/yyyy"), the new value and CR; "PC[" ends it, and
// the information is then read again.
struct TypedValue {
    TLinkState state;
    const char* request;
    const char* accepted;  // logged on "PC["
    TLinkState next;
    const char* noResponse;
    std::size_t backspaces;
    std::string (LinkInfoPart::*text)() const;
};

const TypedValue kTypedValues[] = {
    {.state = LSTATE_SETTIME, .request = "OK: setting time", .accepted = "OK: time set",
     .next = LSTATE_PCMENUGETINFO, .noResponse = "ERR: no response to new time setting", .backspaces = 5,
     .text = &LinkInfoPart::sTimeSet},
    // Six digits without separators, typed into the same "hh:mm" entry.
    {.state = LSTATE_SETTIME6, .request = "OK: setting time (with seconds)", .accepted = "OK: time set (with seconds)",
     .next = LSTATE_PCMENUGETINFO, .noResponse = "ERR: no response to new time setting", .backspaces = 5,
     .text = &LinkInfoPart::sTimeSet6nd},
    {.state = LSTATE_SETDATE, .request = "OK: setting date", .accepted = "OK: date set", .next = LSTATE_DATEWASSET,
     .noResponse = "ERR: no response to new date setting", .backspaces = 10, .text = &LinkInfoPart::sDateSet},
};

void addTypedValue(LinkRegistry& reg, const TypedValue& t) {
    LinkExchange ex;
    ex.request = t.request;
    ex.answers = {{"PC[", t.accepted, t.next}};
    ex.timeoutTicks = 1000;
    ex.timeoutState = LSTATE_EXITMAINMENU;
    ex.timeoutMessage = t.noResponse;
    ex.waitState = LSTATE_WAITRESPONSE;
    reg.addState(t.state, [ex = std::move(ex), &t](TKrLink& link) {
        link.startExchange(ex, std::string(t.backspaces, '\b') + (linkInfo(link).*t.text)() + "\r");
    });
}

}  // namespace

void registerLinkInfo(LinkRegistry& reg) {
    reg.addContext<LinkInfoPart>();
    for (const InfoQuery& q : kInfoQueries) addInfoQuery(reg, q);
    for (const InfoDecode& d : kInfoDecodes) reg.addState(d.state, d.step);
    for (const TypedValue& t : kTypedValues) addTypedValue(reg, t);

    // ---- commands ----
    // The date and time to set come with the command ("yyyy-mm-dd hh:mm:ss"), so that the
    // poster never writes the engine's state; without one the last value set is sent.
    const struct {
        TLinkCmnd cmnd;
        TLinkMach entry;
        void (LinkInfoPart::*set)(const info::DateTime&);
    } clockEntries[] = {{LINKCMND_SETTIME, LINKMACH_PCMENUSETTIME, &LinkInfoPart::setClockTime},
                        {LINKCMND_SETTIME6, LINKMACH_PCMENUSETTIME6, &LinkInfoPart::setClockTime},
                        {LINKCMND_SETDATE, LINKMACH_PCMENUSETDATE, &LinkInfoPart::setClockDate}};
    for (const auto& e : clockEntries) {
        reg.waitForPcMenu(e.cmnd);
        reg.addCommand(e.cmnd, [e](TKrLink& link, const std::string& when) {
            if (!link.isLoggedIn()) return link.refuseCommand("not logged in");
            info::DateTime t;
            if (!when.empty() && !info::readClockParam(when, t))
                return link.refuseCommand(fmt::format("\"{}\" is no date and time", when));
            if (!when.empty()) (linkInfo(link).*e.set)(t);
            link.AddMachineCommand(e.entry);
        });
    }
    // Every value of the information pages read again, whatever the login asked.
    reg.addQueueCommand(LINKCMND_REFRESHINFO,
                        {LINKMACH_GETVERSIONINFO, LINKMACH_GETBRIDGETYPE, LINKMACH_GETMODULETYPE,
                         LINKMACH_GETTIMEDATE, LINKMACH_GETACTIVETP, LINKMACH_GETINOUTTP, LINKMACH_GETPSUVOLTAGE,
                         LINKMACH_GETSYSTEMTEMP, LINKMACH_GETSYSTEMHUMIDITY, LINKMACH_GETGSMOPERATOR,
                         LINKMACH_GETGSMSIGNAL, LINKMACH_GETCALLPOINTMEMORY, LINKMACH_GETINCOMINGNUMBERSMEMORY,
                         LINKMACH_GETENTRYCODEMEMORY, LINKMACH_GETNOOFDISPLAYMESSAGES, LINKMACH_GETMODELNUM,
                         LINKMACH_GETDFSEC1},
                        false);
    // These are over once their entries and the values read after them have been served.
    for (TLinkCmnd c : {LINKCMND_SETTIME, LINKCMND_SETTIME6, LINKCMND_SETDATE, LINKCMND_REFRESHINFO})
        reg.endAtRest(c);
    reg.addQueueCommand(LINKCMND_GETDFSEC1, {LINKMACH_GETDFSEC1}, true);
    // The number to set comes with the command (its parameter), so that the poster never
    // writes the engine's state; without one the last number set or read is sent.
    reg.waitForPcMenu(LINKCMND_SETMODELNUM);
    reg.addCommand(LINKCMND_SETMODELNUM, [](TKrLink& link, const std::string& param) {
        if (!link.isLoggedIn()) return;
        if (!param.empty()) {
            int model = -1;
            const auto [end, ec] = std::from_chars(param.data(), param.data() + param.size(), model);
            if (ec != std::errc() || end != param.data() + param.size() || model < 0)
                return link.refuseCommand(fmt::format("\"{}\" is no model number", param));
            linkInfo(link).setnProductModel(model);
        }
        link.clearMachineQueue();
        link.AddMachineCommand(LINKMACH_SETMODELNUM);
    });
    reg.addQueueCommand(LINKCMND_GETMODELNUM, {LINKMACH_GETMODELNUM}, true);
    reg.waitForPcMenu(LINKCMND_GETMODULETYPE);
    reg.addCommand(LINKCMND_GETMODULETYPE, [](TKrLink& link, const std::string&) {
        if (!link.isLoggedIn()) return;
        forgetModuleType(link);
        link.setDataProgress(LINKPROG_GETMODULETYPEPOSTED);
        link.AddMachineCommand(LINKMACH_GETMODULETYPE);
    });

    // Between connections the telephony and the controller's modem are unknown again.
    reg.addHook(LinkTickPoint::IdleReset, [](TKrLink& link) { linkInfo(link).resetConnection(); });
}

}  // namespace kr

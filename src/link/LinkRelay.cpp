// The relay module, EE label and gate interrogator queries as rows, their decoding states
// and the command rows that queue them.
//
// Module queries are rows of one shape: "<code>\r", with "<value>\r" for the selecting and
// setting ones, then "PC["; a reading query then decodes its answer. Completion is counted
// when the engine is back in PC menu idle after one of this part's queries, so a caller can
// tell a served query from one that never ran (the link dropped) without watching states.
#include "link/LinkRelay.h"

#include <fmt/format.h>

#include <algorithm>

#include "link/KrLink.h"

namespace kr {

// ---- properties -------------------------------------------------------------------

void LinkRelayPart::setPanel(int panel) {
    // The selection is also read on the link thread through selection() when a module row builds
    // its value, so every write takes m_. Setting the panel alone leaves relay and channel as they
    // were; only setRelayAB derives them, from the panel and slot stored at that moment, so panel
    // and slot must be set before it.
    std::lock_guard lk(m_);
    sel_.panel = panel;
}
void LinkRelayPart::setSlot(int slot) {
    std::lock_guard lk(m_);
    sel_.slot = slot;
}
void LinkRelayPart::setRelayAB(TRelayAB ab, int firmVer) {
    std::lock_guard lk(m_);
    sel_.ab = ab;
    // Relay and channel are derived from panel, slot, side and firmware version together. When the
    // result carries no channel, the previous channel stays in the selection unchanged.
    const RelaySelect s = relaySelectOf(sel_.panel, sel_.slot, ab, firmVer);
    sel_.relay = s.relay;
    if (s.channel) sel_.channel = *s.channel;
}
LinkRelaySelection LinkRelayPart::selection() const {
    std::lock_guard lk(m_);
    return sel_;
}
void LinkRelayPart::setPulseTime(int seconds) {
    std::lock_guard lk(m_);
    // Out-of-range requests are not refused but stored as the nearer bound. A value below
    // kPulseTimeMin becomes kPulseTimeMin, and one above kPulseTimeMax becomes kPulseTimeMax.
    pulseTime_ = std::clamp(seconds, kPulseTimeMin, kPulseTimeMax);
}
int LinkRelayPart::pulseTime() const {
    std::lock_guard lk(m_);
    return pulseTime_;
}
void LinkRelayPart::setOverride(bool on) {
    std::lock_guard lk(m_);
    override_ = on;
}
bool LinkRelayPart::override() const {
    std::lock_guard lk(m_);
    return override_;
}
void LinkRelayPart::setNormal(TRelayNState n) {
    std::lock_guard lk(m_);
    normal_ = n;
}
TRelayNState LinkRelayPart::normal() const {
    std::lock_guard lk(m_);
    return normal_;
}
void LinkRelayPart::setRelayOp(TRelayOp op) {
    std::lock_guard lk(m_);
    op_ = op;
}
TRelayOp LinkRelayPart::relayOp() const {
    std::lock_guard lk(m_);
    return op_;
}
bool LinkRelayPart::setEELabel(const std::string& label) {
    // Checked before locking. startEE sends the label followed by "\r", so a label holding CR or
    // LF would split into extra lines of the exchange. Such a label is refused with false, and the
    // previous label is kept.
    if (!lineSafe(label)) return false;
    std::lock_guard lk(m_);
    eeLabel_ = label;
    return true;
}
std::string LinkRelayPart::eeLabel() const {
    std::lock_guard lk(m_);
    return eeLabel_;
}

// ---- results -------------------------------------------------------------------------

TKrRelay LinkRelayPart::relay() const {
    std::lock_guard lk(m_);
    // Returns a copy taken under the lock, so the caller never sees a half-written record while
    // decodeModule is filling it.
    return relay_;
}
void LinkRelayPart::clearGrelay(int internalNumber) {
    std::lock_guard lk(m_);
    // All fields are reset first. The panel, slot, identity, pulse time and row fields are then
    // set to -1, meaning no answer yet, and only the internal number the caller passed is kept.
    relay_ = TKrRelay{};
    relay_.nAsgRow = relay_.nRlPanel = relay_.nRlSlot = relay_.nRlModIdent = relay_.nRlPulseTime = -1;
    relay_.nInternalNumber = internalNumber;
}
bool LinkRelayPart::panelPresent(int i) const {
    std::lock_guard lk(m_);
    // Accepts indices 0 to 8 only. Any other index reads as absent rather than indexing outside
    // the array.
    return i >= 0 && i <= 8 && panels_[static_cast<std::size_t>(i)];
}
int LinkRelayPart::slotCount(int i) const {
    std::lock_guard lk(m_);
    // An index outside 0 to 8 reads as zero slots.
    return i >= 0 && i <= 8 ? slotCounts_[static_cast<std::size_t>(i)] : 0;
}
void LinkRelayPart::clearSlotCountList() {
    std::lock_guard lk(m_);
    slotCounts_.fill(0);
}
std::string LinkRelayPart::giMonitorRx() const {
    std::lock_guard lk(m_);
    return giRx_;
}
void LinkRelayPart::setGiMonitorRx(const std::string& line) {
    {
        std::lock_guard lk(m_);
        // The text is replaced under the lock, and the counter is raised only after the lock is
        // released. A caller polling giLines can therefore see a new line even when its text
        // equals the previous one.
        giRx_ = line;
    }
    giLines.fetch_add(1, std::memory_order_release);
}

void LinkRelayPart::clearPanels() {
    std::lock_guard lk(m_);
    panels_.fill(false);
}

void LinkRelayPart::decodeList(std::string_view rx) {
    {
        std::lock_guard lk(m_);
        // decodeRelayList writes into panels_ while the lock is held. The GETRELAYLIST set-up
        // clears panels_ first, so panels missing from the answer read as absent. relayLists
        // counts the decodes.
        decodeRelayList(rx, panels_);
    }
    relayLists.fetch_add(1, std::memory_order_release);
}

void LinkRelayPart::decodeModule(TKrLink& link, std::string_view rx) {
    // Decoding fills relay_ under the lock using the code of the last query sent. For "2412" the
    // decoded value becomes the slot count of the panel in relay_.nRlPanel, if that panel is in
    // [0, kRelayPanels), even when the answer was malformed. A copy r is taken so listeners run
    // outside the lock.
    TKrRelay r;
    ModDecode d;
    {
        std::lock_guard lk(m_);
        d = decodeModuleAnswer(rx, code, relay_);
        if (d.result != ModAnswer::Missing && code == "2412" && relay_.nRlPanel >= 0 && relay_.nRlPanel < kRelayPanels)
            slotCounts_[static_cast<std::size_t>(relay_.nRlPanel)] = d.value;
        r = relay_;
    }
    // A missing answer is counted as bad, logged, and ends here with no listener told. A malformed
    // answer is counted and logged the same way but still reaches the listeners below. Only an Ok
    // answer is counted in answers.
    if (d.result != ModAnswer::Ok) {
        badAnswers.fetch_add(1, std::memory_order_release);
        link.log(fmt::format("ERR: {} module answer {}", d.result == ModAnswer::Missing ? "no" : "malformed", code), 5);
        if (d.result == ModAnswer::Missing) return;  // nothing changed: nothing to tell
    } else {
        answers.fetch_add(1, std::memory_order_release);
    }
    // The monitor flag and module index are read once, before the listeners run. "2414" always
    // reaches giRelay. Every other listener call requires relayMon to be set.
    const bool mon = relayMon.load();
    const int idx = modIdx();
    tell([&](LinkRelayListener& l) {
        if (code == "2412" && mon) l.slotCount();
        if (code == "2414") {
            if (mon) l.slotType(r);
            l.giRelay(r);
        }
        if (code == "2415" && mon) l.pulseTime(idx, r);
        if (code == "2416" && mon) l.normalState(idx, r);
        if (code == "2417" && mon) l.contactState(idx, r);
    });
}

// The part's record is the one registered with addContext in registerLinkRelay; the engine owns
// one per engine.
LinkRelayPart& linkRelay(TKrLink& link) { return link.part<LinkRelayPart>(); }

// Empty text counts as line-safe. Only a CR or LF anywhere in the text makes it unsafe.
bool lineSafe(std::string_view text) { return text.find_first_of("\r\n") == std::string_view::npos; }

// Only the two input commands are accepted, and each of the four texts must be free of CR and LF.
// Otherwise nothing is posted and the result is false.
bool postGiInput(TKrLink& link, TLinkCmnd cmnd, const GiInputTexts& gi) {
    if (cmnd != LINKCMND_GIINPUTCOMMAND && cmnd != LINKCMND_GIINPUTREAD) return false;
    for (const std::string* t : {&gi.command, &gi.panel, &gi.num, &gi.val})
        if (!lineSafe(*t)) return false;
    // The posted progress is set before the command is added, and the result of the add is
    // returned. For example, texts A, 1, 2, 3 become the single parameter "A\r1\r2\r3", which
    // giCommand splits again.
    link.setDataProgress(cmnd == LINKCMND_GIINPUTCOMMAND ? LINKPROG_GIINPUTCOMMANDPOSTED : LINKPROG_GIINPUTREADPOSTED);
    // CR cannot occur in the texts, so it separates them inside the command's own entry.
    return link.AddLinkCommandParamStr(cmnd, fmt::format("{}\r{}\r{}\r{}", gi.command, gi.panel, gi.num, gi.val));
}

namespace {

// ---- module queries -------------------------------------------------------------------

struct ModRow {
    // mach is the registry slot the row fills. code is both the first line sent and the key
    // decodeModule uses to pick listeners.
    TLinkMach mach;
    const char* code;
    const char* request;
    const char* message;
    const char* timeout;
    bool decode;  // a reading query: its answer is decoded
    // The value sent after the code (nullptr: the code alone).
    std::string (*value)(const LinkRelayPart&);
};

// Maps the operation to the text sent after 2407. For example, RLOP_PULSE sends "2407\r3\r". Any
// other operation gives an empty text, which startModule treats as nothing to send.
std::string opCode(TRelayOp op) {
    switch (op) {
        case RLOP_PULSE: return "3";
        case RLOP_LATCH: return "1";
        case RLOP_UNLATCH: return "2";
        case RLOP_TOGGLE: return "4";
        default: return "";
    }
}

// The registration lambdas capture rows by reference, which holds because the table has static
// storage. Row 2405 sends the pulse time when override is on and "0" when it is off.
const ModRow kModRows[] = {
    {.mach = LINKMACH_SELECTMODPANEL, .code = "2401", .request = "OK: select module panel",
     .message = "OK: module panel selected", .timeout = "ERR: no response to select module panel", .decode = false,
     .value = [](const LinkRelayPart& p) { return std::to_string(p.selection().panel); }},
    {.mach = LINKMACH_GETMODSLOTCOUNT, .code = "2412", .request = "OK: get module slot count",
     .message = "OK: module slot count request received", .timeout = "ERR: no response to get module slot count",
     .decode = true, .value = nullptr},
    {.mach = LINKMACH_SELECTMODSLOT, .code = "2402", .request = "OK: select module slot",
     .message = "OK: module slot selected", .timeout = "ERR: no response to select module slot", .decode = false,
     .value = [](const LinkRelayPart& p) { return std::to_string(p.selection().slot); }},
    {.mach = LINKMACH_SELECTMODCHANNEL, .code = "2403", .request = "OK: select module channel",
     .message = "OK: module channel selected", .timeout = "ERR: no response to select module channel",
     .decode = false, .value = [](const LinkRelayPart& p) { return std::to_string(p.selection().channel); }},
    {.mach = LINKMACH_GETMODSLOTTYPE, .code = "2414", .request = "OK: get module slot type",
     .message = "OK: module slot type request received", .timeout = "ERR: no response to get module slot type",
     .decode = true, .value = nullptr},
    {.mach = LINKMACH_SELECTMODRELAY, .code = "2404", .request = "OK: select module relay",
     .message = "OK: module relay selected", .timeout = "ERR: no response to select module relay", .decode = false,
     .value = [](const LinkRelayPart& p) { return std::to_string(p.selection().relay); }},
    {.mach = LINKMACH_GETMODPULSETIME, .code = "2415", .request = "OK: get module pulse time",
     .message = "OK: module pulse time request received", .timeout = "ERR: no response to get module pulse time",
     .decode = true, .value = nullptr},
    {.mach = LINKMACH_SETMODOVERRIDE, .code = "2405", .request = "OK: set module pulse time override",
     .message = "OK: pulse time override set", .timeout = "ERR: no response to set pulse time override",
     .decode = false,
     .value = [](const LinkRelayPart& p) { return p.override() ? std::to_string(p.pulseTime()) : std::string("0"); }},
    {.mach = LINKMACH_GETMODNORMALSTATE, .code = "2416", .request = "OK: get module normal state",
     .message = "OK: module normal state request received", .timeout = "ERR: no response to get module normal state",
     .decode = true, .value = nullptr},
    {.mach = LINKMACH_SETMODNORMALSTATE, .code = "2406", .request = "OK: set module normal state",
     .message = "OK: module normal state set", .timeout = "ERR: no response to set module normal state",
     .decode = false,
     .value = [](const LinkRelayPart& p) { return std::string(p.normal() == NSTATE_ENERGISED ? "1" : "0"); }},
    {.mach = LINKMACH_GETMODRELAYSTATE, .code = "2417", .request = "OK: get module relay contact state",
     .message = "OK: module relay contact state request received",
     .timeout = "ERR: no response to get relay contact state", .decode = true, .value = nullptr},
    {.mach = LINKMACH_SETMODRELAYSTATE, .code = "2407", .request = "OK: set module relay operation",
     .message = "OK: module relay operation set", .timeout = "ERR: no response to set module relay operation",
     .decode = false, .value = [](const LinkRelayPart& p) { return opCode(p.relayOp()); }},
};

// Every exchange of this part takes the same shape. The answer "PC[" logs the message and moves to
// next. With no answer after ticks (1000 by default), the timeout message is logged and the state
// becomes LSTATE_EXITMAINMENU.
LinkExchange exchange(const char* request, const char* message, const char* timeout, TLinkState next,
                      int ticks = 1000) {
    return LinkExchange{
        .request = request,
        .send = "",
        .answers = {{"PC[", message, next}},
        .timeoutTicks = ticks,
        .timeoutState = LSTATE_EXITMAINMENU,
        .timeoutMessage = timeout,
        .waitState = LSTATE_WAITRESPONSE,
    };
}

// Builds "<code>\r" plus "<value>\r" when the row has a value. For example, slot 4 gives
// "2402\r4\r", and the slot count query gives "2412\r".
void startModule(TKrLink& link, const ModRow& row) {
    LinkRelayPart& p = linkRelay(link);
    std::string send = std::string(row.code) + "\r";
    if (row.value) {
        const std::string v = row.value(p);
        // Leaving here before active is set means the PostStep hook counts no served query for an
        // operation that sent nothing.
        if (v.empty()) {  // an operation of RLOP_NONE: nothing to send
            link.setState(LSTATE_PCMENUIDLE);
            return;
        }
        send += v + "\r";
    }
    // active and code are set before the exchange starts. The PostStep hook needs active to count
    // the query as served, and decodeModule needs code to pick the listeners.
    p.active = row.mach;
    p.code = row.code;
    link.startExchange(exchange(row.request, row.message, row.timeout,
                                row.decode ? LSTATE_PCMENUDECODEMOD : LSTATE_PCMENUIDLE),
                       send);
}

// ---- EE queries -----------------------------------------------------------------------

struct EERow {
    // entry is the first line sent. next is the state reached on the "PC[" answer.
    TLinkMach mach;
    const char* entry;
    const char* request;
    const char* message;
    const char* timeout;
    TLinkState next;
    bool byLabel;      // needs a label; none: straight back to idle
    bool sendsValue;   // the integer follows
};

// Label rows send the entry and then the label. Entry 72 sends an address instead. For example,
// address 100 with integer 5 sends "72\r100\r5\r".
const EERow kEERows[] = {
    {.mach = LINKMACH_EELABELTOADDR, .entry = "80", .request = "OK: requesting address of EE label",
     .message = "OK: request address of EE label sent", .timeout = "ERR: no response to address of EE label request",
     .next = LSTATE_GETADDRESSOFEELABEL, .byLabel = true, .sendsValue = false},
    {.mach = LINKMACH_READINTEEBYLABELADDR, .entry = "81", .request = "OK: request read EE integer value by label",
     .message = "OK: read EE integer value by label requested",
     .timeout = "ERR: no response to read EE integer value by label", .next = LSTATE_GETREADINTEE, .byLabel = true,
     .sendsValue = false},
    {.mach = LINKMACH_WRITEINTEEBYLABELADDR, .entry = "82", .request = "OK: request write EE integer value by label",
     .message = "OK: write EE integer value by label done",
     .timeout = "ERR: no response to write EE integer value by label", .next = LSTATE_PCMENUIDLE, .byLabel = true,
     .sendsValue = true},
    {.mach = LINKMACH_WRITEEEINTBYADDRESS, .entry = "72", .request = "OK: requesting write EE integer value by address",
     .message = "OK: request write EE integer value by address sent",
     .timeout = "ERR: no response to write EE integer value by address", .next = LSTATE_WRITEINTEEDONE,
     .byLabel = false, .sendsValue = true},
};

// An empty label sends nothing and returns straight to PC menu idle, without setting active.
// p.code is left untouched, so EE answers never go through decodeModule.
void startEE(TKrLink& link, const EERow& row) {
    LinkRelayPart& p = linkRelay(link);
    std::string send = std::string(row.entry) + "\r";
    if (row.byLabel) {
        const std::string label = p.eeLabel();
        if (label.empty()) {
            link.setState(LSTATE_PCMENUIDLE);
            return;
        }
        send += label + "\r";
    } else {
        send += std::to_string(p.nEEaddress.load()) + "\r";
    }
    if (row.sendsValue) send += std::to_string(p.nEEinteger.load()) + "\r";
    p.active = row.mach;
    link.startExchange(exchange(row.request, row.message, row.timeout, row.next), send);
}

// The received buffer is decoded into the given field, which is the address or the integer. A
// value raises eeValues; no value raises eeBadValues and is logged. Either way the state returns
// to PC menu idle.
void decodeEE(TKrLink& link, std::atomic<std::int32_t>& field) {
    LinkRelayPart& p = linkRelay(link);
    if (const auto v = decodeEEValue(link.sKrLinkRxBuf)) {
        field.store(*v);
        p.eeValues.fetch_add(1, std::memory_order_release);
    } else {
        p.eeBadValues.fetch_add(1, std::memory_order_release);
        link.log("ERR: EE answer without a value", 5);
    }
    link.setState(LSTATE_PCMENUIDLE);
}

// ---- gate interrogator -----------------------------------------------------------------

struct GiRow {
    TLinkMach mach;
    const char* request;
    const char* message;
    const char* timeout;
};

const GiRow kGiRows[] = {
    {.mach = LINKMACH_GISTARTMONITOR, .request = "OK: send begin monitoring Gate Interrogator",
     .message = "OK: begin monitoring Gate Interrogator command sent",
     .timeout = "Err: no response to start monitoring Gate Interrogator command"},
    {.mach = LINKMACH_GISTOPMONITOR, .request = "OK: send end monitoring Gate Interrogator",
     .message = "OK: end monitoring Gate Interrogator command sent",
     .timeout = "Err: no response to end monitoring Gate Interrogator command"},
    {.mach = LINKMACH_GIINPUTCOMMAND, .request = "OK: send Gate Interrogator input command",
     .message = "OK: Gate Interrogator input command sent",
     .timeout = "Err: no response to Gate Interrogator input command"},
    {.mach = LINKMACH_GIINPUTREAD, .request = "OK: send Gate Interrogator input read",
     .message = "OK: Gate Interrogator input read sent", .timeout = "Err: no response to Gate Interrogator input read"},
};

// giMonitoring changes when the start or stop is sent, not when it is answered. Input commands
// send all four texts. The read row, reached through default, sends command, panel and number
// only.
void startGi(TKrLink& link, const GiRow& row) {
    LinkRelayPart& p = linkRelay(link);
    const LinkGiInput& gi = link.tCurrentGiInput;
    std::string send;
    switch (row.mach) {
        case LINKMACH_GISTARTMONITOR:
            send = "3002\r19\r";
            p.giMonitoring = true;
            break;
        case LINKMACH_GISTOPMONITOR:
            send = "3002\r0\r";
            p.giMonitoring = false;
            break;
        case LINKMACH_GIINPUTCOMMAND: send = fmt::format("{}\r{}\r{}\r{}\r", gi.command, gi.panel, gi.num, gi.val); break;
        default: send = fmt::format("{}\r{}\r{}\r", gi.command, gi.panel, gi.num); break;
    }
    p.active = row.mach;
    link.startExchange(exchange(row.request, row.message, row.timeout, LSTATE_PCMENUIDLE), send);
}

// A gate interrogator command: with texts in its own entry they are used; without, the
// texts last set on the engine.
LinkCommandRow giCommand(TLinkMach mach) {
    // Not logged in means the command is taken with no effect. A non-empty parameter is split at
    // CR into up to four texts, and missing ones stay empty. For example, "A\r1\r2" gives command
    // A, panel 1, number 2 and an empty value. In "A\r1\r2\r3\r9", the "9" is dropped.
    return [mach](TKrLink& link, const std::string& param) {
        if (!link.isLoggedIn()) return;
        if (!param.empty()) {
            LinkGiInput gi;
            std::string* parts[] = {&gi.command, &gi.panel, &gi.num, &gi.val};
            std::size_t from = 0;
            for (std::string* t : parts) {
                const std::size_t to = param.find('\r', from);
                *t = param.substr(from, to == std::string::npos ? std::string::npos : to - from);
                if (to == std::string::npos) break;
                from = to + 1;
            }
            link.setGiInput(std::move(gi));
        }
        link.AddMachineCommand(mach);
    };
}

// A relay command: logged in and with firmware that reads relay modules; otherwise it is
// taken without effect.
LinkCommandRow relayCommand(std::vector<TLinkMach> queries, bool clear) {
    // Needs both a login and firmware that passes relayFirmware; otherwise nothing is queued. With
    // clear set, the machine queue is emptied first. The queries are then queued in the order
    // given.
    return [queries = std::move(queries), clear](TKrLink& link, const std::string&) {
        if (!link.isLoggedIn() || !relayFirmware(link.FirmVer(), link.FirmRev())) return;
        if (clear) link.clearMachineQueue();
        for (TLinkMach m : queries) link.AddMachineCommand(m);
    };
}

}  // namespace

void registerLinkRelay(LinkRegistry& reg) {
    // The context is added first, so the engine creates the record that linkRelay looks up before
    // any row can run.
    reg.addContext<LinkRelayPart>();
    for (const ModRow& row : kModRows) reg.addMach(row.mach, [&row](TKrLink& link) { startModule(link, row); });
    // Reading rows end here after "PC[". The answer is decoded and the state returns to PC menu
    // idle in the same step.
    reg.addState(LSTATE_PCMENUDECODEMOD, [](TKrLink& link) {
        linkRelay(link).decodeModule(link, link.sKrLinkRxBuf);
        link.setState(LSTATE_PCMENUIDLE);
    });

    // Without suitable firmware the query returns straight to idle without setting active, so it
    // is not counted as served. Panels are cleared before "7\r" is sent. Link types 3 and 4 wait
    // 1500 ticks instead of 1000.
    reg.addMach(LINKMACH_GETRELAYLIST, [](TKrLink& link) {
        if (!relayFirmware(link.FirmVer(), link.FirmRev())) {
            link.setState(LSTATE_PCMENUIDLE);
            return;
        }
        LinkRelayPart& p = linkRelay(link);
        p.active = LINKMACH_GETRELAYLIST;
        p.clearPanels();
        const bool tcp = link.LinkType() == 3 || link.LinkType() == 4;
        link.startExchange(exchange("OK: list relays", "OK: relays listed", "ERR: no response to list relays",
                                    LSTATE_DECODERELAYLIST, tcp ? 1500 : 1000),
                           "7\r");
    });
    reg.addState(LSTATE_DECODERELAYLIST, [](TKrLink& link) {
        linkRelay(link).decodeList(link.sKrLinkRxBuf);
        link.setState(LSTATE_PCMENUIDLE);
    });

    // The two string operations registered next have slots but do nothing beyond returning to
    // idle.
    for (const EERow& row : kEERows) reg.addMach(row.mach, [&row](TKrLink& link) { startEE(link, row); });
    // String operations have no exchange.
    for (TLinkMach m : {LINKMACH_READEESTRINGBYLABELADDR, LINKMACH_WRITEEESTRINGBYLABELADDR})
        reg.addMach(m, [](TKrLink& link) { link.setState(LSTATE_PCMENUIDLE); });
    reg.addState(LSTATE_GETADDRESSOFEELABEL, [](TKrLink& link) { decodeEE(link, linkRelay(link).nEEaddress); });
    reg.addState(LSTATE_GETREADINTEE, [](TKrLink& link) { decodeEE(link, linkRelay(link).nEEinteger); });
    // The integer is reset to -1 once the write is answered. eeWrites is what tells the caller the
    // write completed.
    reg.addState(LSTATE_WRITEINTEEDONE, [](TKrLink& link) {
        LinkRelayPart& p = linkRelay(link);
        p.nEEinteger = -1;
        // Its own signal: a written -1 cannot be told from "done" by the value.
        p.eeWrites.fetch_add(1, std::memory_order_release);
        link.setState(LSTATE_PCMENUIDLE);
    });

    for (const GiRow& row : kGiRows) reg.addMach(row.mach, [&row](TKrLink& link) { startGi(link, row); });
    reg.addCommand(LINKCMND_GISTARTMONITOR, giCommand(LINKMACH_GISTARTMONITOR));
    reg.addCommand(LINKCMND_GISTOPMONITOR, giCommand(LINKMACH_GISTOPMONITOR));
    reg.addCommand(LINKCMND_GIINPUTCOMMAND, giCommand(LINKMACH_GIINPUTCOMMAND));
    reg.addCommand(LINKCMND_GIINPUTREAD, giCommand(LINKMACH_GIINPUTREAD));
    // Lines are taken only while monitoring is on and only when they contain "#~". Returning false
    // leaves the rest of the tick's input to be processed as usual.
    reg.addLineHook(LinkLinePoint::AfterStore, [](TKrLink& link, const std::string& line) {
        LinkRelayPart& p = linkRelay(link);
        if (p.giMonitoring.load() && line.find("#~") != std::string::npos) {
            p.setGiMonitorRx(line);
            p.tell([&line](LinkRelayListener& l) { l.giLine(line); });
        }
        return false;
    });

    const TLinkMach sel[] = {LINKMACH_SELECTMODPANEL, LINKMACH_SELECTMODSLOT, LINKMACH_SELECTMODCHANNEL,
                             LINKMACH_SELECTMODRELAY};
    // Appends one query to the four selections. For example, withSel(LINKMACH_SETMODNORMALSTATE)
    // queues panel, slot, channel, relay and then normal state.
    auto withSel = [&sel](TLinkMach last) {
        std::vector<TLinkMach> v(std::begin(sel), std::end(sel));
        v.push_back(last);
        return v;
    };
    // Commands built with clear set rebuild the whole selection on an emptied queue.
    reg.addCommand(LINKCMND_SELMODPANELSLOTCHANRELAY, relayCommand({std::begin(sel), std::end(sel)}, true));
    reg.addCommand(LINKCMND_GETMODSLOTCOUNT, relayCommand({LINKMACH_SELECTMODPANEL, LINKMACH_GETMODSLOTCOUNT}, true));
    reg.addCommand(LINKCMND_GETMODSLOTTYPE, relayCommand({LINKMACH_SELECTMODPANEL, LINKMACH_SELECTMODSLOT,
                                                          LINKMACH_GETMODSLOTTYPE},
                                                         true));
    // The three reading commands with clear unset queue only their query. They send no selection
    // and leave the queue as it was.
    reg.addCommand(LINKCMND_GETMODPULSETIME, relayCommand({LINKMACH_GETMODPULSETIME}, false));
    reg.addCommand(LINKCMND_GETMODNORMALSTATE, relayCommand({LINKMACH_GETMODNORMALSTATE}, false));
    reg.addCommand(LINKCMND_SETNORMALSTATE, relayCommand(withSel(LINKMACH_SETMODNORMALSTATE), true));
    reg.addCommand(LINKCMND_GETMODRELAYSTATE, relayCommand({LINKMACH_GETMODRELAYSTATE}, false));
    reg.addCommand(LINKCMND_SETMODOVERRIDE, relayCommand(withSel(LINKMACH_SETMODOVERRIDE), true));
    reg.addCommand(LINKCMND_OPERATERELAY, relayCommand(withSel(LINKMACH_SETMODRELAYSTATE), true));

    // Served: back in PC menu idle after one of this part's queries. Going idle (the
    // connection ended) asks for a new module list and ends the monitoring.
    reg.addHook(LinkTickPoint::PostStep, [](TKrLink& link) {
        // A query counts as served once, on the first PostStep at which the state is PC menu idle
        // while active is set. Clearing active prevents a second count.
        LinkRelayPart& p = linkRelay(link);
        if (p.active != LINKMACH_NONE && link.state() == LSTATE_PCMENUIDLE) {
            p.active = LINKMACH_NONE;
            p.served.fetch_add(1, std::memory_order_release);
        }
    });
    // Going idle clears active, so a query cut short by the lost connection is never counted as
    // served. It also asks for a fresh relay list and ends gate interrogator monitoring.
    reg.addHook(LinkTickPoint::IdleReset, [](TKrLink& link) {
        LinkRelayPart& p = linkRelay(link);
        p.active = LINKMACH_NONE;
        p.refreshRLlist = true;
        p.giMonitoring = false;
    });
}

}  // namespace kr

// The engine's tick: timers, idle timeout, lamp, one posted command, the receive step,
// one state step, and the generic send/expect/time-out and list handling after it.
#include <cstring>
#include <algorithm>

#include <fmt/format.h>

#include "common/CodePage.h"
#include "link/KrLink.h"

namespace kr {

namespace {
constexpr std::uint8_t kXon = 0x11, kXoff = 0x13, kCtrlZ = 0x1A;

bool isLoggedInIdle(TLinkState s) { return linkStateIn(s, LSTATE_PCMENUIDLE, LSTATE_PCMENUDECODEMOD); }
}  // namespace

void TKrLink::tick() {
    ticks_.fetch_add(1, std::memory_order_relaxed);
    if (const int refused = refusedPosts_.exchange(0))
        log(fmt::format("ERR: command queue full, {} posted commands refused", refused), 5);

    countTimers();
    for (const auto& hook : reg_.hooks(LinkTickPoint::AfterTimers)) hook(*this);
    idleTimeoutStep();
    lampStep();
    notify().lamp(lampMode(), bKrLinkLampState);

    for (const auto& hook : reg_.hooks(LinkTickPoint::Pump)) hook(*this);
    flushTyped();

    LinkCommandSlot slot;
    bool posted = false;
    {
        std::lock_guard lk(CS);
        const LinkCommandSlot* next = cmndRing_.peek();
        const bool hold = next && reg_.heldBack(next->cmnd, *this) && heldTicks_ < LinkRegistry::kHoldTicks;
        heldTicks_ = hold ? heldTicks_ + 1 : 0;
        if (next && !hold) posted = cmndRing_.pop(slot);
    }
    if (posted) dispatch(slot);

    portHealthStep();
    receiveStep();

    const TLinkState s = state();
    if (const auto& step = reg_.state(s)) {
        step(*this);
    } else {
        log(fmt::format("ERR: internal error, state {} is not available", linkStateName(s)), 5);
        setState(LSTATE_IDLE);
    }
    postStep();
}

void TKrLink::countTimers() {
    if (nKrLinkRespTmr > 0) --nKrLinkRespTmr;
    if (nKrLinkRefreshTmr > 0) --nKrLinkRefreshTmr;
    if (nKrLinkCheckTmr > 0) --nKrLinkCheckTmr;
    if (nKrTCPtmrMs > 0 && nKrTCPtmrSec > 0) --nKrTCPtmrMs;
    if (nKrTCPtmrMs < 1) {
        if (nKrTCPtmrSec > 0) --nKrTCPtmrSec;
        nKrTCPtmrMs = 100;
    }
}

void TKrLink::idleTimeoutStep() {
    if (gnIdleTimeout <= 0) return;
    --gnIdleTimeout;
    const TLinkState s = state();
    if (gnIdleTimeout != 0 || s == LSTATE_DEBUG || FnIdleTimeout.load() <= 0 || s < LSTATE_OKTOHOLDCOMMAND) return;
    if (s == LSTATE_ENTERCANPASSTHROUGH || s == LSTATE_CANPASSTHROUGH) {
        notify().stopRfidReadPhaseTimer();
        AddLinkCommand(LINKCMND_CANPASSOFF);
    }
    AddLinkCommand(LINKCMND_DISCONNECT);
}

// nKrLinkLampOff counts the period and nKrLinkLampOn its lit part, both in ticks. The two
// counters run down together, so the lamp is lit for the first "lit" ticks of each period.
void TKrLink::lampStep() {
    if (nKrLinkLampOff > 0) {
        --nKrLinkLampOff;
        bKrLinkLampState = false;
    }
    if (nKrLinkLampOn > 0) {
        --nKrLinkLampOn;
        bKrLinkLampState = true;
    }
    if (nKrLinkLampOff == 0 && nKrLinkLampOn == 0) {
        nKrLinkLampOff = nKrLinkLampOffmS;
        nKrLinkLampOn = nKrLinkLampOnmS;
        bKrLinkLampState = false;
    }
    switch (lampMode()) {
        case LINKLAMPMODE_OFF: nKrLinkLampOffmS = 0, nKrLinkLampOnmS = 0; break;
        case LINKLAMPMODE_ERR: nKrLinkLampOffmS = 50, nKrLinkLampOnmS = 25; break;
        case LINKLAMPMODE_DIALING: nKrLinkLampOffmS = 100, nKrLinkLampOnmS = 25; break;
        case LINKLAMPMODE_CONNECTING:
        case LINKLAMPMODE_SMSSEND:
        // The DTMF kick-off has its own lamp colour and blinks like an SMS being sent.
        case LINKLAMPMODE_DTMFSEND: nKrLinkLampOffmS = 100, nKrLinkLampOnmS = 50; break;
        case LINKLAMPMODE_LOGGEDIN:
        case LINKLAMPMODE_TRANSFERRING:
        case LINKLAMPMODE_CANNPASSON:
        case LINKLAMPMODE_TERMINAL: nKrLinkLampOffmS = 80, nKrLinkLampOnmS = 70; break;
        default:
            bKrLinkLampState = false;
            setLampMode(LINKLAMPMODE_OFF);
            break;
    }
}

void TKrLink::dispatch(LinkCommandSlot& slot) {
    if (slot.id == 0) {
        // A command without an outcome is no part of the running one: what its row refuses
        // or raises stays its own (the running command sees the states that follow).
        std::optional<RunningCommand> running = std::move(running_);
        running_.reset();
        run(slot);
        running_ = std::move(running);
        return;
    }
    if (slot.id > lastDispatched_.load()) lastDispatched_.store(slot.id);
    if (cancelRequested(slot.id)) {
        LinkOutcome o;
        o.kind = LinkOutcome::Kind::Cancelled;
        o.words = "cancelled";
        o.lines = std::move(slot.list);
        publishOutcome(slot.id, std::move(o));
        return;
    }
    // A command already running keeps its record aside while the newcomer is tried: a part
    // that refuses the newcomer (refuseCommand) or ends it at once leaves the running one
    // as it was.
    std::optional<RunningCommand> previous = std::move(running_);
    running_ = RunningCommand{};
    running_->id = slot.id;
    running_->cmnd = slot.cmnd;
    running_->hasList = true;
    running_->list = std::move(slot.list);
    run(slot);
    if (running_ && running_->ended) {
        endRunning(*running_->ended, false, running_->endWords);
        running_ = std::move(previous);
    } else if (previous) {
        // The newcomer took the engine over: the older command will not see its end.
        std::swap(running_, previous);
        endRunning(LinkOutcome::Kind::Failed, true, "another command took its place");
        running_ = std::move(previous);
    }
}

void TKrLink::run(const LinkCommandSlot& slot) {
    if (const auto& row = reg_.command(slot.cmnd)) {
        row(*this, slot.param);
        return;
    }
    // A command whose work this engine does not carry is refused, not acted on: the link
    // stays as it was (a controller left logged in would otherwise be dropped without its
    // logout) and the pending progress goes back to IDLE, which a caller waiting on the
    // command's progress reads as refused.
    log(fmt::format("ERR: unsupported command {}", linkCmndName(slot.cmnd)), 5);
    setDataProgress(LINKPROG_IDLE);
}

// ---- receiving ---------------------------------------------------------------------

void TKrLink::receiveStep() {
    if (!bKrLinkPortActive.load()) return;
    if (const auto& receiver = reg_.receiver(state())) {
        receiver(*this);
        return;
    }
    receiveText();
}

void TKrLink::receiveText() {
    nKrLinkRxCount = KrIoRxQue();
    for (;;) {
        // Software flow control on the serial port: hold the controller back while 513 or
        // more characters wait. XON is also sent when the queue has run dry, otherwise a
        // controller held back by the last XOFF would wait for ever.
        if (FbPortOpen.load()) {
            if (nKrLinkRxCount < kXoffLevel && bKrLinkRxOFF) {
                sendText(std::string(1, static_cast<char>(kXon)), 3);
                bKrLinkRxOFF = false;
            } else if (nKrLinkRxCount >= kXoffLevel) {
                nKrLinkRxCount = kXoffLevel - 1;
                if (!bKrLinkRxOFF) {
                    sendText(std::string(1, static_cast<char>(kXoff)), 3);
                    bKrLinkRxOFF = true;
                }
            }
        }
        if (nKrLinkRxCount <= 0) return;
        for (int i = 0; i <= nKrLinkRxCount; ++i) {
            const int c = KrIoGetc();
            if (c <= 0) continue;
            // Line feeds are no part of the received text, but the terminal shows them.
            if (c == '\n') {
                offerReceived('\n');
                continue;
            }
            const auto byte = static_cast<std::uint8_t>(c);
            offerReceived(byte);
            bool consumed = false;
            for (const auto& filter : reg_.charFilters())
                if (filter(*this, byte)) {
                    consumed = true;
                    break;
                }
            if (consumed) continue;
            appendRx(byte);
            if (byte == '.' && reg_.isDotProgressMach(tCurrentLinkMach)) {
                advanceProgress();
                nKrLinkRespTmr = 3000;
            }
            if (byte == '\r') {
                const bool leaveRest = receiveLine();
                sKrLinkLine.clear();
                if (leaveRest) return;
            } else if (sKrLinkLine.size() < kRxLineMax) {
                sKrLinkLine += cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(&byte), 1));
            }
        }
        nKrLinkRxCount = KrIoRxQue();
    }
}

// Keeps the receive text bounded: beyond kRxBufMax only the newest half is kept, cut at a
// character boundary. Matching looks for the latest prompt, which stays in the tail.
void TKrLink::appendRx(std::uint8_t c) {
    if (c < 0x80)
        sKrLinkRxBuf.push_back(static_cast<char>(c));
    else
        sKrLinkRxBuf += cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(&c), 1));
    if (sKrLinkRxBuf.size() > kRxBufMax) {
        std::size_t cut = sKrLinkRxBuf.size() - kRxBufMax / 2;
        while (cut < sKrLinkRxBuf.size() && (static_cast<unsigned char>(sKrLinkRxBuf[cut]) & 0xC0) == 0x80) ++cut;
        sKrLinkRxBuf.erase(0, cut);
    }
}

bool TKrLink::receiveLine() {
    bool leaveRest = false;
    for (const auto& hook : reg_.lineHooks(LinkLinePoint::Track)) leaveRest = hook(*this, sKrLinkLine) || leaveRest;
    const bool logDownload = DataProgress() == LINKPROG_GETLOGBEGUN;
    if (state() == LSTATE_GETLISTRESP) {
        if (auto* list = DataList()) {
            list->push_back(sKrLinkLine);
            if (!logDownload) advanceProgress();
            nKrLinkRespTmr = FnUpDnRespTime.load();
            // A long download is activity: the idle timeout must not cut it.
            reloadIdleTimeout();
        }
    }
    for (const auto& hook : reg_.lineHooks(LinkLinePoint::AfterStore)) leaveRest = hook(*this, sKrLinkLine) || leaveRest;
    if (!logDownload) {
        std::string shown = sKrLinkLine;
        if (!sKrLinkMaskedEcho.empty())
            for (std::size_t at = shown.find(sKrLinkMaskedEcho); at != std::string::npos;
                 at = shown.find(sKrLinkMaskedEcho, at + std::strlen(kSentTextMask)))
                shown.replace(at, sKrLinkMaskedEcho.size(), kSentTextMask);
        log(shown, 1);
    }
    for (const auto& hook : reg_.lineHooks(LinkLinePoint::AfterLog)) leaveRest = hook(*this, sKrLinkLine) || leaveRest;
    return leaveRest;
}

// ---- after the state step ----------------------------------------------------------

void TKrLink::postStep() {
    waitStep();
    for (const auto& hook : reg_.hooks(LinkTickPoint::PostStep)) hook(*this);
    outcomeStep();
    const bool idle = isLoggedInIdle(state());
    FbIdleState.store(idle, std::memory_order_release);
    if (idle != bLastIdleState) {
        bLastIdleState = idle;
        notify().idleStateChanged(idle);
    }
}

void TKrLink::waitStep() {
    TLinkState s = state();
    switch (s) {
        case LSTATE_WAITREMOTEPROC:
            s = LSTATE_GETRESPONSE;
            setState(s);
            break;
        case LSTATE_WAITRESPONSE:
        case LSTATE_WAITRESPONSENORXCLEAR:
        case LSTATE_WAITRESPONSETIMEOUT:
        case LSTATE_WAITRESPONSEJOIPLOGIN:
            // Only waits the user asked for count as activity; the engine's own periodic
            // queries use WAITRESPONSETIMEOUT.
            if (s == LSTATE_WAITRESPONSE) reloadIdleTimeout();
            // The J1-over-IP drop rule belongs to the login wait that set it; it is kept
            // through GETRESPONSE (below) and dropped by any other wait.
            if (s != LSTATE_WAITRESPONSEJOIPLOGIN) nKrLinkJoIPdisconnResp = -1;
            if (!sKrLinkRequest.empty()) log(sKrLinkRequest, 0);
            if (s != LSTATE_WAITRESPONSENORXCLEAR) sKrLinkRxBuf.clear();
            if (sKrLinkTxBuf.empty()) {
            } else if (bKrLinkTxMasked) {
                // The wire gets the text, the connection log only the mask: from now on
                // every line logged has this text masked wherever it is quoted.
                addSecret(sKrLinkTxBuf);
                if (bKrLinkPortActive.load()) {
                    putText(sKrLinkTxBuf);
                    log(kSentTextMask, 1);
                }
                sKrLinkMaskedEcho = sKrLinkTxBuf;
                // The line ends (and the CTRL-Z that ends an SMS text) are no part of the echo.
                while (!sKrLinkMaskedEcho.empty() && (sKrLinkMaskedEcho.back() == '\r' || sKrLinkMaskedEcho.back() == '\n' ||
                                                      sKrLinkMaskedEcho.back() == '\x1A'))
                    sKrLinkMaskedEcho.pop_back();
            } else {
                sendText(sKrLinkTxBuf, 1);
            }
            bKrLinkTxMasked = false;
            s = LSTATE_GETRESPONSE;
            setState(s);
            break;
        case LSTATE_LISTRESPONSE:
            listResponseStep();
            return;
        case LSTATE_WAITLISTTRANSMIT:
            listTransmitStep();
            return;
        default: break;
    }
    if (s == LSTATE_GETRESPONSE || s == LSTATE_WAITRESPONSEJOIPLOGIN || s == LSTATE_GETLISTRESP ||
        s == LSTATE_GETJ1MODEMLISTRESP)
        matchAndTimeout();
}

void TKrLink::takeResponse(int i) {
    nKrLinkRespTmr = -1;
    nKrLinkJoIPdisconnResp = -1;
    const TLinkResponse& r = tKrLinkResp[i];
    if (!r.sMessage.empty()) log(r.sMessage, 0);
    setState(r.tNextState);
}

bool TKrLink::takeMatchedResponse() {
    const int n = std::min(nKrLinkNoOfResps, kLinkResponseSlots);
    // Lowest index wins, wherever in the received text the answers stand.
    for (int i = 0; i < n; ++i) {
        const std::string& w = tKrLinkResp[i].sWaitFor;
        if (!w.empty() && sKrLinkRxBuf.find(w) != std::string::npos) {
            takeResponse(i);
            return true;
        }
    }
    if (nKrLinkJoIPdisconnResp >= 0 && nKrLinkJoIPdisconnResp < kLinkResponseSlots) {
        IPort* joip = carrier(LinkCarrier::JoIP);
        if (joip && !joip->isOpen()) {
            takeResponse(nKrLinkJoIPdisconnResp);
            return true;
        }
    }
    return false;
}

void TKrLink::matchAndTimeout() {
    const bool taken = takeMatchedResponse();
    if (runAbandoned()) {
        tCurrentLinkMach = LINKMACH_NONE;
        setState(LSTATE_LOGOUT);
        return;
    }
    if (!taken && nKrLinkRespTmr == 0) {
        nKrLinkRespTmr = -1;
        nKrLinkJoIPdisconnResp = -1;
        fail(sKrLinkTimeoutMsg, sKrLinkTimeoutMsg);
        setState(tKrLinkTimeoutNext);
    }
}

void TKrLink::listResponseStep() {
    if (!sKrLinkRequest.empty()) log(sKrLinkRequest, 0);
    sKrLinkRxBuf.clear();
    auto* list = DataList();
    if (!list) {
        fail("ERR: internal error, no receive buffer", "ERR: no Rx buffer");
        setState(LSTATE_PCMENUIDLE);
        return;
    }
    list->clear();
    sKrLinkLine.clear();
    if (!sKrLinkTxBuf.empty()) sendText(sKrLinkTxBuf, 1);
    setState(LSTATE_GETLISTRESP);
    matchAndTimeout();
}

// While more than `limit` characters are queued on the line, the list waits instead of
// piling up text the line cannot carry yet. The response timer is held up only while the
// queue drains; a line that does not move at all still times out.
bool TKrLink::waitOnTransmitQueue(std::size_t limit) {
    std::size_t pending = txPending();
    for (const auto& backlog : reg_.txBacklogs()) pending = std::max(pending, backlog(*this));
    if (pending <= limit) {
        lastTxPending_ = pending;
        return false;
    }
    if (pending < lastTxPending_) nKrLinkRespTmr = 1000;
    lastTxPending_ = pending;
    reloadIdleTimeout();
    matchAndTimeout();
    return true;
}

void TKrLink::listTransmitStep() {
    auto* list = DataList();
    if (!list) {
        fail("ERR: internal error, no transmit buffer", "ERR: no Tx buffer");
        setState(LSTATE_PCMENUIDLE);
        return;
    }
    // What the controller said since the last line comes first: a "PC[" that arrived while
    // the lines were going out ends the transmission before another line leaves.
    if (takeMatchedResponse()) return;
    if (nKrLinkTxLine >= 0 && static_cast<std::size_t>(nKrLinkTxLine) < list->size()) {
        if (waitOnTransmitQueue(kListTxHighWater)) return;
        const std::string& line = (*list)[nKrLinkTxLine];
        putText(line + "\r");
        log(line, 1);
        ++nKrLinkTxLine;
        advanceProgress();
        nKrLinkRespTmr = 1000;
        lastTxPending_ = txPending();
        reloadIdleTimeout();
        matchAndTimeout();
        return;
    }
    // CTRL-Z goes out once the lines are on the wire, so the controller's processing time
    // is counted from when it really has the whole list.
    if (waitOnTransmitQueue(0)) return;
    KrIoPutc(kCtrlZ);
    IPort* server = carrier(LinkCarrier::TcpServer);
    IPort* client = carrier(LinkCarrier::TcpClient);
    const bool tcp = (server && server->isOpen()) || (client && client->isOpen());
    statusLine(tcp ? "Remote receiving..." : "Processing...");
    const LinkListTransmitEnd end = reg_.listTransmitEnd(tCurrentLinkMach);
    if (end.clearRx) sKrLinkRxBuf.clear();
    setState(end.next);
}

}  // namespace kr

// CAN pass-through channel: entering and leaving, the two frame rings, the paced
// transmitter and the receiver that assembles frames. See LinkCanPass.h.
#include "link/LinkCanPass.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

#include "link/KrLink.h"

namespace kr {

namespace {

// A ring of 1023 slots numbered 1..1023; empty when in == out. Used only under the
// part's lock.
class CanRing {
public:
    static constexpr int kLast = kCanRingFrames + 1;  // 1023

    static int next(int i) { return i == kLast ? 1 : i + 1; }
    bool full() const { return next(in_) == out_; }
    bool empty() const { return in_ == out_; }
    int size() const { return in_ >= out_ ? in_ - out_ : in_ + kLast - out_; }
    bool push(const KYRENpassMsg& m) {
        if (full()) return false;
        slots_[in_] = m;
        in_ = next(in_);
        return true;
    }
    bool pop(KYRENpassMsg& m) {
        if (empty()) return false;
        m = slots_[out_];
        out_ = next(out_);
        return true;
    }
    void reset() { in_ = out_ = 1; }

private:
    std::array<KYRENpassMsg, kLast + 1> slots_{};  // slot 0 unused
    int in_ = 1, out_ = 1;
};

struct CanPassPart : LinkPartContext {
    std::mutex lock;  // both rings, their indices and the reset
    CanRing rx, tx;
    CanFrameAssembler assembler;  // link thread only
    std::uint64_t lastTxTick = 0;
    bool txSentOnce = false;
    std::uint64_t awaitingDrain = 0;  // frames written but maybe still in the port's queue
    bool overrunLogged = false;
    bool leaveOnArrival = false;  // link thread: a leave was asked while the entry was under way
    std::atomic<std::uint64_t> queued{0}, onWire{0}, received{0}, badCrc{0}, overruns{0};

    // Link thread only.
    void reset() {
        std::lock_guard lk(lock);
        rx.reset();
        tx.reset();
        assembler.reset();
        txSentOnce = false;
        overrunLogged = false;
    }
};

CanPassPart& canPart(TKrLink& link) { return link.part<CanPassPart>(); }

bool passActiveForSending(TLinkState s) { return s == LSTATE_CANPASSTHROUGH || s == LSTATE_CANPASSOFF; }

// Writes one frame to the port and logs it; true when the port took every byte.
bool writeFrame(TKrLink& link, KYRENpassMsg m) {
    const std::string wire = encodeCanFrame(m);
    bool ok = true;
    for (char c : wire) ok = link.KrIoPutc(static_cast<std::uint8_t>(c)) == 1 && ok;
    link.flushBinary();  // a TCP/IP link sends the frame now, as one line
    link.log(canFrameLogText(m, false), 4);
    if (!ok) link.log("ERR: CAN frame not fully sent (transmit queue full or port closed)", 5);
    link.reloadIdleTimeout();
    return ok;
}

void noteDrained(TKrLink& link, CanPassPart& p) {
    if (p.awaitingDrain > 0 && link.txPending() == 0) {
        p.onWire.fetch_add(p.awaitingDrain, std::memory_order_release);
        p.awaitingDrain = 0;
    }
}

// ---- receiving ----------------------------------------------------------------------

void receiveFrames(TKrLink& link) {
    CanPassPart& p = canPart(link);
    for (int n = link.KrIoRxQue(); n > 0; n = link.KrIoRxQue()) {
        for (int i = 0; i < n; ++i) {
            const int c = link.KrIoGetc();
            if (c < 0) break;
            KYRENpassMsg m;
            switch (p.assembler.feed(static_cast<std::uint8_t>(c), m)) {
                case CanFrameAssembler::Result::None: break;
                case CanFrameAssembler::Result::BadCrc: p.badCrc.fetch_add(1); break;
                case CanFrameAssembler::Result::Frame: {
                    link.log(canFrameLogText(m, true), 4);
                    bool taken = false;
                    {
                        std::lock_guard lk(p.lock);
                        taken = p.rx.push(m);
                    }
                    if (taken) {
                        p.overrunLogged = false;
                        p.received.fetch_add(1);
                    } else {
                        p.overruns.fetch_add(1);
                        if (!p.overrunLogged)
                            link.log("ERR: CAN receive queue full, received frames are being dropped", 5);
                        p.overrunLogged = true;
                    }
                    link.reloadIdleTimeout();
                    break;
                }
            }
        }
    }
}

// ---- states -------------------------------------------------------------------------

const LinkExchange kMainMenuForCan{
    .request = "OK: requesting logout to main menu",
    .send = "\r990\r",
    .answers = {{"MAIN MENU", "OK: logged out to main menu", LSTATE_ENTERCANPASSTHROUGH}},
    .timeoutTicks = 1000,
    .timeoutState = LSTATE_IDLE,
    .timeoutMessage = "ERR: no response to logout to main menu",
    .waitState = LSTATE_WAITRESPONSE,
};

// Nothing is sent: the exit frame went out when the state was entered.
const LinkExchange kLeaveCan{
    .request = "OK: requesting exit from CAN pass-through",
    .send = "",
    .answers = {{"MAIN MENU", "OK: returned to (main menu)", LSTATE_LOGINPCMENU}},
    .timeoutTicks = 1000,
    .timeoutState = LSTATE_IDLE,
    .timeoutMessage = "ERR: no response to CAN pass-through exit",
    .waitState = LSTATE_WAITRESPONSETIMEOUT,
};

constexpr const char* kCanPassCode = "14784\r";

void enterCanPassThrough(TKrLink& link) {
    link.notify().transferControlsOff();
    link.setLampMode(LINKLAMPMODE_CANNPASSON);
    link.statusLine("Connected to CAN bus");
    canPart(link).reset();
    link.sKrLinkRxBuf.clear();
    link.sendText(kCanPassCode, 1);
    // From here on frames travel: the TCP/IP links' translator stops cutting lines at CR
    // or ESC and escapes every byte.
    link.setBinaryUse(true);
    link.reloadIdleTimeout();
    if (link.runningCommand() == LINKCMND_CANPASSON) link.endCommand(true, {});
    link.setState(LSTATE_CANPASSTHROUGH);
    if (std::exchange(canPart(link).leaveOnArrival, false)) link.setState(LSTATE_CANPASSOFF);
}

void canPassThroughStep(TKrLink& link) {
    CanPassPart& p = canPart(link);
    noteDrained(link, p);
    const std::uint64_t now = link.tickCount();
    if (p.txSentOnce && now - p.lastTxTick < static_cast<std::uint64_t>(kCanTxPaceTicks)) return;
    KYRENpassMsg m;
    {
        std::lock_guard lk(p.lock);
        if (!p.tx.pop(m)) return;
    }
    p.lastTxTick = now;
    p.txSentOnce = true;
    writeFrame(link, m);
    ++p.awaitingDrain;
    noteDrained(link, p);
}

void canPassOffStep(TKrLink& link) {
    canPart(link).reset();
    KYRENpassMsg exitMsg;
    exitMsg.ID = 0;
    exitMsg.LEN = 1;
    exitMsg.DATA[0] = 0x7F;
    writeFrame(link, exitMsg);
    link.setBinaryUse(false);  // the controller answers with its main menu: text again
    link.setLampMode(LINKLAMPMODE_CONNECTING);
    link.startExchange(kLeaveCan);
}

}  // namespace

// ---- the calls ------------------------------------------------------------------------

bool SendCANmessage(TKrLink& link, std::uint32_t lwID, std::uint8_t ucLen, const std::array<std::uint8_t, 8>& data) {
    if (!passActiveForSending(link.state()) || ucLen > kCanMaxLen) return false;
    CanPassPart& p = canPart(link);
    KYRENpassMsg m;
    m.ID = lwID;
    m.LEN = ucLen;
    for (std::size_t i = 0; i < data.size(); ++i) m.DATA[i] = data[i];
    std::lock_guard lk(p.lock);
    if (!p.tx.push(m)) return false;
    p.queued.fetch_add(1, std::memory_order_release);
    return true;
}

bool GetCANmessage(TKrLink& link, KYRENpassMsg& hcpm) {
    if (link.state() != LSTATE_CANPASSTHROUGH) return false;
    CanPassPart& p = canPart(link);
    std::lock_guard lk(p.lock);
    return p.rx.pop(hcpm);
}

CanPassCounters canPassCounters(TKrLink& link) {
    CanPassPart& p = canPart(link);
    CanPassCounters c;
    c.queued = p.queued.load(std::memory_order_acquire);
    c.onWire = p.onWire.load(std::memory_order_acquire);
    c.received = p.received.load();
    c.badCrc = p.badCrc.load();
    c.overruns = p.overruns.load();
    return c;
}

void registerLinkCanPass(LinkRegistry& reg) {
    reg.addContext<CanPassPart>();
    // Posted with an outcome, an entry is done once the pass-through is entered; a leave once
    // the engine is back at rest in its PC menu, the login's own queries answered.
    reg.addCommand(LINKCMND_CANPASSON, [](TKrLink& link, const std::string&) {
        const TLinkState s = link.state();
        if (s == LSTATE_CANPASSTHROUGH) return link.endCommand(true, {});
        if (!link.isLoggedIn()) return link.refuseCommand("not logged in");
        if (s >= LSTATE_ENTERCANPASSTHROUGH && s <= LSTATE_CANPASSOFF) return;
        canPart(link).leaveOnArrival = false;
        link.clearMachineQueue();
        link.AddMachineCommand(LINKMACH_PCMENUMAINTOCAN);
    });
    reg.endAtRest(LINKCMND_CANPASSOFF);
    reg.addCommand(LINKCMND_CANPASSOFF, [](TKrLink& link, const std::string&) {
        const TLinkState s = link.state();
        if (s == LSTATE_CANPASSTHROUGH) return link.setState(LSTATE_CANPASSOFF);
        // An entry under way (one given up half-way, say) is left as soon as it arrives.
        const auto pending = link.pendingMachineCommands();
        if (s == LSTATE_ENTERCANPASSTHROUGH || link.tCurrentLinkMach == LINKMACH_PCMENUMAINTOCAN ||
            std::find(pending.begin(), pending.end(), LINKMACH_PCMENUMAINTOCAN) != pending.end())
            canPart(link).leaveOnArrival = true;
    });
    reg.addMach(LINKMACH_PCMENUMAINTOCAN, [](TKrLink& link) {
        link.setLampMode(LINKLAMPMODE_CONNECTING);
        link.startExchange(kMainMenuForCan);
    });
    reg.addState(LSTATE_ENTERCANPASSTHROUGH, enterCanPassThrough);
    reg.addState(LSTATE_CANPASSTHROUGH, canPassThroughStep);
    reg.addState(LSTATE_CANPASSOFF, canPassOffStep);
    reg.addReceiver(LSTATE_CANPASSTHROUGH, LSTATE_CANPASSTHROUGH, receiveFrames);
    // Whatever ended the link, nothing queued for the bus survives it.
    reg.addHook(LinkTickPoint::IdleReset, [](TKrLink& link) {
        canPart(link).reset();
        canPart(link).leaveOnArrival = false;
        link.setBinaryUse(false);
    });
}

}  // namespace kr

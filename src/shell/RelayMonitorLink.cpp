/*
 * Adapts the link engine to the relay monitor in both directions. The RelayMonitorEngine calls
 * read or set the link's relay part directly, or post link commands. The listener calls come in on
 * the link thread, and each packs its values into a closure for dispatch. That closure runs later
 * on the monitor's thread and calls the attached monitor, if there is one by then.
 */
#include "shell/RelayMonitorLink.h"

#include "link/RelayDecode.h"
#include "shell/Session.h"

namespace kr::shell {

RelayMonitorLink::RelayMonitorLink(TKrLink& link, Dispatch dispatch, std::function<std::int64_t()> nowMs,
                                   std::function<bool()> transferRunning)
    : link_(link), dispatch_(std::move(dispatch)), nowMs_(std::move(nowMs)), transferRunning_(std::move(transferRunning)) {
    // Registration happens in the constructor, so answers can arrive before any monitor is
    // attached; hand drops those.
    linkRelay(link_).setListener(this);
}

RelayMonitorLink::RelayMonitorLink(Session& session, Dispatch dispatch, std::function<std::int64_t()> nowMs,
                                   std::function<bool()> transferRunning)
    : RelayMonitorLink(session.link(), std::move(dispatch), std::move(nowMs), std::move(transferRunning)) {}

RelayMonitorLink::~RelayMonitorLink() {
    // Clearing the listener comes first, then relay monitoring is switched off in the relay part,
    // so the engine stops monitoring once this object goes.
    linkRelay(link_).setListener(nullptr);
    linkRelay(link_).relayMon = false;
}

bool RelayMonitorLink::relayFirmware() const { return kr::relayFirmware(link_.FirmVer(), link_.FirmRev()); }

void RelayMonitorLink::select(int panel, int slot, TRelayAB ab, int modIdx) {
    LinkRelayPart& p = linkRelay(link_);
    p.setPanel(panel);
    p.setSlot(slot);
    // The side is set together with the firmware version, and the module index is passed on so
    // that poll answers carry it back.
    p.setRelayAB(ab, link_.FirmVer());
    p.setModIdx(modIdx);
}

// The monitor pointer and the time are read when the closure runs on the monitor's thread, not
// when the link thread received the answer.
void RelayMonitorLink::hand(std::function<void(RelayMonitor&, std::int64_t)> f) {
    dispatch_([this, f = std::move(f)] {
        if (monitor_) f(*monitor_, nowMs_());
    });
}

void RelayMonitorLink::slotCount() {
    hand([](RelayMonitor& m, std::int64_t now) { m.slotCountReceived(now); });
}

void RelayMonitorLink::slotType(const TKrRelay& r) {
    // The relay is captured by value, so the closure keeps the answer's values even if the relay
    // part changes before it runs.
    hand([r](RelayMonitor& m, std::int64_t now) { m.slotTypeReceived(r.nRlPanel, r.nRlSlot, r.nRlModIdent, now); });
}

void RelayMonitorLink::pulseTime(int idx, const TKrRelay& r) {
    hand([idx, r](RelayMonitor& m, std::int64_t now) { m.pulseTimeReceived(idx, r.nRlPulseTime, r.bRlOverride, now); });
}

void RelayMonitorLink::normalState(int idx, const TKrRelay& r) {
    hand([idx, r](RelayMonitor& m, std::int64_t now) { m.normalStateReceived(idx, r.RlNState, now); });
}

void RelayMonitorLink::contactState(int idx, const TKrRelay& r) {
    hand([idx, r](RelayMonitor& m, std::int64_t now) { m.contactStateReceived(idx, r.RlOperation, r.RlIOstate, now); });
}

}  // namespace kr::shell

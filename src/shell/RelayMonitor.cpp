/*
 * Drives relay monitoring as a chain of asks and answers: step checks the link, the firmware, the
 * page and any transfer, then either rebuilds the module list or starts polling. Each ask posts
 * engine commands and marks the monitor waiting with a time stamp. Each *Received call takes the
 * matching answer and makes the next ask. Slot counts come first, then slot types, then the poll,
 * which runs relay by relay and restarts the timer after the last one. The watchdog reads the
 * waiting flag and time stamp that waitAnswer sets, and the answers refresh.
 */
#include "shell/RelayMonitor.h"

namespace kr::shell {

// NotDisplayed and Monitoring give an empty text, so the view shows the grid rather than a
// message.
std::string_view rlMonText(RlMonMessage m) {
    switch (m) {
        case RlMonMessage::NotConnected: return "Not connected to a Device";
        case RlMonMessage::LinkBusy: return "Cannot monitor relays during data transfer";
        case RlMonMessage::Firmware: return "Connected Device does not contain relay monitoring firmware";
        default: return "";
    }
}

// The time stamp is what watchdog measures the stall from.
void RelayMonitor::waitAnswer(std::int64_t nowMs) {
    waiting_ = true;
    askedAt_ = nowMs;
}

// The timer is stopped first so that no tick comes while a rebuild or poll is under way; in every
// case but Monitoring it is left stopped here. The checks run in a fixed order, so a controller
// that is not linked reports NotConnected whether or not the page is shown.
void RelayMonitor::step(bool shown, std::int64_t nowMs) {
    timer_.stop();
    waiting_ = false;
    RlMonMessage m = RlMonMessage::NotConnected;
    if (engine_.linked()) {
        m = RlMonMessage::Firmware;
        if (engine_.relayFirmware()) {
            if (!shown) {
                m = RlMonMessage::NotDisplayed;
            } else if (engine_.transferRunning()) {
                m = RlMonMessage::LinkBusy;
            } else {
                m = RlMonMessage::Monitoring;
                engine_.setRelayMon(true);
                // A refresh requested by the engine rebuilds the whole list; otherwise the known
                // list is polled again from its first relay.
                if (engine_.refreshList()) {
                    rebuild(nowMs);
                } else {
                    pollIdx_ = 0;
                    pollNext(nowMs);
                }
            }
        }
    }
    view_.showMessage(m);
}

void RelayMonitor::rebuild(std::int64_t nowMs) {
    // Setting panel_ to -1 makes askNextSlotCount start its search at panel 0.
    panel_ = -1;
    engine_.clearSlotCounts();
    list_.ClearRlDataArray(0, kRelayModuleListMax - 1);
    view_.showRows(list_);
    askNextSlotCount(nowMs);
}

bool RelayMonitor::askNextSlotCount(std::int64_t nowMs) {
    // Only panels the engine reports as present are asked, in panel order up to 7; the slot is 0
    // and the module index -1, because only the panel matters for a slot count.
    for (int p = panel_ + 1; p < 8; ++p)
        if (engine_.panelPresent(p)) {
            panel_ = p;
            engine_.select(p, 0, RELAY_A, -1);
            engine_.post(LINKCMND_GETMODSLOTCOUNT);
            waitAnswer(nowMs);
            return true;
        }
    return false;
}

int RelayMonitor::nextPanelWithSlots(int after) const {
    for (int p = after + 1; p < 8; ++p)
        if (engine_.slotCount(p) > 0) return p;
    return -1;
}

void RelayMonitor::askSlotType(std::int64_t nowMs) {
    engine_.select(panel_, slot_, side_, -1);
    engine_.post(LINKCMND_GETMODSLOTTYPE);
    waitAnswer(nowMs);
}

// Slot counts are asked one panel at a time. When none is left, type discovery starts at slot 0,
// side A of the first panel with slots. When no panel has any slots it stops here, with nothing
// waiting.
void RelayMonitor::slotCountReceived(std::int64_t nowMs) {
    waiting_ = false;
    if (askNextSlotCount(nowMs)) return;
    panel_ = nextPanelWithSlots(-1);
    if (panel_ < 0) return;
    slot_ = 0;
    side_ = RELAY_A;
    askSlotType(nowMs);
}

void RelayMonitor::slotTypeReceived(int panel, int slot, int type, std::int64_t nowMs) {
    waiting_ = false;
    // Only types 1 to 14 go into the list, and they are stored under the panel and slot the answer
    // carried.
    if (panel_ >= 0 && panel_ <= 7 && type >= 1 && type <= 14) list_.AddRLtoMainArray(panel, slot, type, side_);
    // Types 3, 4 and 13 are asked a second time for side B before the slot advances. For example,
    // with 2 slots where slot 0 is type 3, the asks go slot 0 A, slot 0 B, slot 1 A.
    if ((type == 3 || type == 4 || type == 13) && side_ == RELAY_A) {
        side_ = RELAY_B;
        askSlotType(nowMs);
        return;
    }
    side_ = RELAY_A;
    if (++slot_ >= engine_.slotCount(panel_)) {
        slot_ = 0;
        panel_ = nextPanelWithSlots(panel_);
    }
    if (panel_ >= 0) {
        askSlotType(nowMs);
        return;
    }
    // Discovery is over: the engine's refresh flag is cleared so that the next step polls the list
    // instead of rebuilding it.
    engine_.setRefreshList(false);
    view_.showRows(list_);
    pollIdx_ = 0;
    pollNext(nowMs);
}

void RelayMonitor::pollNext(std::int64_t nowMs) {
    timer_.stop();
    const TKrRelay r = list_.GetRelayFromMainArrayIndex(pollIdx_);
    // An entry that is not local marks the end of the list. The pass ends there, and restarting
    // the timer gives the next step.
    if (!r.bRlLocal) {  // past the last entry
        view_.showRows(list_);
        waiting_ = false;
        timer_.start();
        return;
    }
    engine_.select(r.nRlPanel, r.nRlSlot, r.RlAB, pollIdx_);
    // The four commands are posted in this order, and the last one's answer (contact state) is
    // what moves the poll on.
    for (TLinkCmnd c : {LINKCMND_SELMODPANELSLOTCHANRELAY, LINKCMND_GETMODPULSETIME, LINKCMND_GETMODNORMALSTATE,
                        LINKCMND_GETMODRELAYSTATE})
        engine_.post(c);
    waitAnswer(nowMs);
}

void RelayMonitor::pulseTimeReceived(int idx, int seconds, bool override, std::int64_t nowMs) {
    list_.SetRLTimeInMainArray(idx, seconds);
    list_.SetRLOverrideInMainArray(idx, override);
    // Each partial answer refreshes the time stamp, so the watchdog counts from the latest answer
    // rather than from the ask.
    askedAt_ = nowMs;
}

void RelayMonitor::normalStateReceived(int idx, TRelayNState n, std::int64_t nowMs) {
    list_.SetRLNStateInMainArray(idx, n);
    askedAt_ = nowMs;
}

void RelayMonitor::contactStateReceived(int idx, TRelayOp op, int ioState, std::int64_t nowMs) {
    list_.SetRLOpInMainArray(idx, op);
    list_.SetRLIOStateInMainArray(idx, ioState);
    view_.showRows(list_);
    // The answer is still stored and shown, but only the one for the relay being polled advances
    // pollIdx_.
    if (idx != pollIdx_) return;  // an answer for an earlier pass
    ++pollIdx_;
    pollNext(nowMs);
}

void RelayMonitor::watchdog(std::int64_t nowMs) {
    // Nothing happens unless an ask is outstanding and at least kRelayMonitorStallMs have passed
    // since the last ask or answer. Stopping and then starting the timer makes the next tick run
    // step again.
    if (!waiting_ || nowMs - askedAt_ < kRelayMonitorStallMs) return;
    waiting_ = false;
    timer_.stop();
    timer_.start();
}

}  // namespace kr::shell

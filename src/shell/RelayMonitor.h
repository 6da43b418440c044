#pragma once
// RelayMonitor: the relay monitoring page's logic without a toolkit. A 700 ms timer runs
// its step: while the page is shown on a linked controller with relay firmware, it builds
// the relay module list (the slot count of every present panel, then the module type of
// every slot, side B asked again for dual modules) and then polls every relay in turn
// (select, pulse time, normal state, contact state), handing the list to the view after
// each relay. After a pass the timer starts again.
//
// Answers reach the monitor through the *Received calls, on the monitor's thread (the
// window forwards the engine's notifications). An answer that never comes (a malformed
// one changes nothing and tells nobody) would leave the monitor waiting for ever; the
// watchdog starts the step again after kRelayMonitorStallMs without an answer.
#include <cstdint>
#include <string_view>

#include "data/RelayModuleList.h"
#include "link/LinkEnums.h"

namespace kr::shell {

inline constexpr int kRelayMonitorPeriodMs = 700;
inline constexpr std::int64_t kRelayMonitorStallMs = 12000;

enum class RlMonMessage : std::uint8_t { NotConnected, LinkBusy, NotDisplayed, Firmware, Monitoring };
// The text shown instead of the grid ("" for NotDisplayed and Monitoring).
std::string_view rlMonText(RlMonMessage m);

// What the monitor needs of the engine (the link engine in the window; a fake in tests).
class RelayMonitorEngine {
public:
    virtual ~RelayMonitorEngine() = default;
    virtual bool linked() const = 0;
    virtual bool relayFirmware() const = 0;
    virtual bool transferRunning() const = 0;
    virtual bool refreshList() const = 0;
    virtual void setRefreshList(bool v) = 0;
    virtual bool panelPresent(int panel) const = 0;
    virtual int slotCount(int panel) const = 0;
    virtual void clearSlotCounts() = 0;
    virtual void setRelayMon(bool on) = 0;
    virtual void select(int panel, int slot, TRelayAB ab, int modIdx) = 0;
    virtual void post(TLinkCmnd cmnd) = 0;
};

class RelayMonitorView {
public:
    virtual ~RelayMonitorView() = default;
    virtual void showMessage(RlMonMessage m) = 0;
    virtual void showRows(const RelayModuleList& list) = 0;
};

class RelayMonitorTimer {
public:
    virtual ~RelayMonitorTimer() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
};

class RelayMonitor {
public:
    RelayMonitor(RelayMonitorEngine& engine, RelayMonitorView& view, RelayMonitorTimer& timer)
        : engine_(engine), view_(view), timer_(timer) {}

    // The timer fired or the page was shown; `shown`: the page is on screen.
    void step(bool shown, std::int64_t nowMs);
    void slotCountReceived(std::int64_t nowMs);
    void slotTypeReceived(int panel, int slot, int type, std::int64_t nowMs);
    void pulseTimeReceived(int idx, int seconds, bool override, std::int64_t nowMs);
    void normalStateReceived(int idx, TRelayNState n, std::int64_t nowMs);
    void contactStateReceived(int idx, TRelayOp op, int ioState, std::int64_t nowMs);
    // Called now and then: a step whose answer never came is started again.
    void watchdog(std::int64_t nowMs);

    const RelayModuleList& list() const { return list_; }

private:
    void rebuild(std::int64_t nowMs);
    // Asks the slot count of the next present panel after the current one; false when none.
    bool askNextSlotCount(std::int64_t nowMs);
    void pollNext(std::int64_t nowMs);
    void askSlotType(std::int64_t nowMs);
    void waitAnswer(std::int64_t nowMs);
    int nextPanelWithSlots(int after) const;

    RelayMonitorEngine& engine_;
    RelayMonitorView& view_;
    RelayMonitorTimer& timer_;
    RelayModuleList list_;
    int panel_ = -1, slot_ = 0;
    TRelayAB side_ = RELAY_A;
    int pollIdx_ = 0;
    bool waiting_ = false;
    std::int64_t askedAt_ = 0;
};

}  // namespace kr::shell

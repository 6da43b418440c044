#pragma once
// RelayMonitorLink: the relay monitor wired to the link engine. It is the monitor's engine
// (over the engine's relay part) and the engine's relay listener. The listener's calls
// arrive on the link thread; each is handed, with what it carries, to `dispatch`, which
// must run it on the monitor's thread (a window's event loop, a test's queue), where the
// monitor is told with the time of that moment.
//
// The listener is attached for the object's life; once the destructor returns the engine
// no longer calls it (the relay part's listener lock guarantees it). A dispatched call
// that runs after detach() finds no monitor and does nothing.
#include <cstdint>
#include <functional>

#include "link/KrLink.h"
#include "link/LinkRelay.h"
#include "shell/RelayMonitor.h"

namespace kr::shell {

class Session;

class RelayMonitorLink final : public RelayMonitorEngine, public LinkRelayListener {
public:
    using Dispatch = std::function<void(std::function<void()>)>;
    RelayMonitorLink(TKrLink& link, Dispatch dispatch, std::function<std::int64_t()> nowMs,
                     std::function<bool()> transferRunning);
    // Over a connection's engine.
    RelayMonitorLink(Session& session, Dispatch dispatch, std::function<std::int64_t()> nowMs,
                     std::function<bool()> transferRunning);
    ~RelayMonitorLink() override;
    RelayMonitorLink(const RelayMonitorLink&) = delete;
    RelayMonitorLink& operator=(const RelayMonitorLink&) = delete;

    // The monitor told of answers (monitor's thread); nullptr stops telling.
    void attach(RelayMonitor* monitor) { monitor_ = monitor; }

    // The login's question for the panels with relay modules has been answered (discovery
    // waits for it, or it would find no panel).
    bool relayListsKnown() const { return linkRelay(link_).relayLists.load() != 0; }

    // ---- RelayMonitorEngine ----
    bool linked() const override { return link_.FbKyRenLoggedIn.load(); }
    bool relayFirmware() const override;
    bool transferRunning() const override { return transferRunning_ && transferRunning_(); }
    bool refreshList() const override { return linkRelay(link_).refreshRLlist.load(); }
    void setRefreshList(bool v) override { linkRelay(link_).refreshRLlist = v; }
    bool panelPresent(int panel) const override { return linkRelay(link_).panelPresent(panel); }
    int slotCount(int panel) const override { return linkRelay(link_).slotCount(panel); }
    void clearSlotCounts() override { linkRelay(link_).clearSlotCountList(); }
    void setRelayMon(bool on) override { linkRelay(link_).relayMon = on; }
    void select(int panel, int slot, TRelayAB ab, int modIdx) override;
    void post(TLinkCmnd cmnd) override { link_.AddLinkCommand(cmnd); }

    // ---- LinkRelayListener (link thread) ----
    void slotCount() override;
    void slotType(const TKrRelay& r) override;
    void pulseTime(int modIdx, const TKrRelay& r) override;
    void normalState(int modIdx, const TKrRelay& r) override;
    void contactState(int modIdx, const TKrRelay& r) override;

private:
    // Runs f(monitor, now) on the monitor's thread, when a monitor is attached then.
    void hand(std::function<void(RelayMonitor&, std::int64_t)> f);

    TKrLink& link_;
    Dispatch dispatch_;
    std::function<std::int64_t()> nowMs_;
    std::function<bool()> transferRunning_;
    RelayMonitor* monitor_ = nullptr;  // monitor's thread only
};

}  // namespace kr::shell

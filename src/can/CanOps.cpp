/*
 * Runs the bus operations that front ends share. Pass-through is entered and left by posting a
 * link command and awaiting it. A scan goes through TKrCAN until its module list settles, and a
 * panel or index move is planned with clash verdicts and then carried out one change at a time.
 * Each polling loop paces itself with the CanWait step, has TKrCAN process received frames, then
 * checks pass-through and cancellation. Time is measured in engine ticks, and the queued and
 * on-wire counters tell when a frame has left the PC. carryOutCanMove calls scanCanBus between
 * steps, so both work on the same TKrCAN list.
 */
#include "can/CanOps.h"

#include <fmt/format.h>

#include <thread>

#include "can/CanCatalogue.h"
#include "link/KrLink.h"
#include "link/LinkAwait.h"
#include "link/LinkCanPass.h"

namespace kr::can {

namespace {

// These two are wall-clock limits handed to awaitCommand, unlike the tick counts used by the
// polling loops.
constexpr std::chrono::seconds kEnterWait{20};  // two menu exchanges at most
constexpr std::chrono::seconds kLeaveWait{40};  // the exit, the login and its queries
// 3000 ticks of 10 ms. This limit applies while the scan, or a change's set message, is not yet
// seen on the wire.
constexpr std::uint64_t kLeavePcTicks = 3000;    // 30 s for a queued frame to leave the PC

// Without a waitStep the calling thread sleeps one engine tick; with one, the caller decides the
// pace.
void step(const CanWait& w) {
    if (w.waitStep)
        w.waitStep();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// A missing cancel function means the wait cannot be cancelled.
bool cancelled(const CanWait& w) { return w.cancelled && w.cancelled(); }

bool inPass(TKrLink& link) { return link.state() == LSTATE_CANPASSTHROUGH; }

const char* changeWord(CanChangeKind k) {
    switch (k) {
        case CanChangeKind::Panel: return "panel";
        case CanChangeKind::Index: return "index";
        case CanChangeKind::SubType: return "sub-type";
    }
    return "";
}

}  // namespace

std::string canModuleName(const TDeviceInfo& dv) {
    // The description is looked up by type, hardware and firmware, and its trailing spaces are
    // trimmed. Example: sender 0x348 ends the name with "(ID 0348)".
    CanModuleIdentity id{dv.cDVtype, dv.cDVhwVer, dv.cDVhwPCB, dv.cDVfwVer, dv.cDVfwRev};
    std::string d = describeModule(id).description;
    while (!d.empty() && d.back() == ' ') d.pop_back();
    return fmt::format("{} (ID {:04x})", d, dv.lwDVsenderID);
}

CanOutcome enterCanPass(TKrLink& link, const CanWait& wait) {
    CanOutcome out;
    // Being in pass-through already counts as success, and nothing is posted.
    if (inPass(link)) {
        out.ok = true;
        return out;
    }
    if (!link.isLoggedIn()) {
        out.error = "not logged in to the controller";
        return out;
    }
    const AwaitedCommand got =
        awaitCommand(link, link.postCommand(LINKCMND_CANPASSON),
                            {.pace = wait.waitStep, .cancelled = wait.cancelled, .most = kEnterWait});
    // The command's own outcome decides first. Only when it did not finish does the link's idle
    // state choose between a link that ended and a time-out.
    if (got && got->done()) {
        out.ok = true;
    } else if (got.end == AwaitedCommand::End::Cancelled) {
        out.error = "cancelled";
    } else if (link.isIdle()) {
        out.error = "the controller did not enter CAN pass-through; the link ended";
    } else {
        out.error = "the controller did not enter CAN pass-through in time";
    }
    return out;
}

CanOutcome leaveCanPass(TKrLink& link, const CanWait& wait) {
    CanOutcome out;
    // Done back at the PC menu with the login's queries answered. An entry given up half-way
    // (cancelled) may still arrive in pass-through meanwhile: the engine leaves it once it does.
    const AwaitedCommand got =
        awaitCommand(link, link.postCommand(LINKCMND_CANPASSOFF), {.pace = wait.waitStep, .most = kLeaveWait});
    // A query of the login's round that failed is logged; the menu is back all the same.
    if (got && (got->done() || (link.state() == LSTATE_PCMENUIDLE && link.FbKyRenLoggedIn.load()))) {
        out.ok = true;
    } else if (link.isIdle()) {
        out.error = "the controller did not return from CAN pass-through; the link ended";
    } else {
        out.error = "the controller did not return from CAN pass-through in time";
    }
    return out;
}

CanScanResult scanCanBus(TKrCAN& can, TKrLink& link, const CanWait& wait) {
    CanScanResult out;
    if (!inPass(link)) {
        out.error = "the controller is not in CAN pass-through";
        return out;
    }
    // The list object is bound to this link before each scan, so the frames it queues go through
    // this engine.
    can.setKyRenLink(&link);
    // These counters are taken before the scan, so that damaged and overrun frames are counted for
    // this scan only.
    const CanPassCounters before = canPassCounters(link);
    if (!can.ScanForDevices()) {
        out.error = "the scan could not be queued (CAN pass-through is not active)";
        return out;
    }
    // The queued counter just after ScanForDevices marks the scan's frame; scanLeft turns true
    // once onWire reaches it.
    const std::uint64_t scanSeq = canPassCounters(link).queued;
    const std::uint64_t start = link.tickCount();
    std::uint64_t quietFrom = 0;
    // -1 matches no change count, so the first pass after the scan leaves restarts the quiet
    // clock.
    int lastChanges = -1;
    std::uint64_t lastOnWire = 0;
    bool scanLeft = false;
    for (;;) {
        step(wait);
        can.ProcessCANmessages();
        if (!inPass(link)) {
            out.error = "CAN pass-through ended during the scan";
            return out;
        }
        if (cancelled(wait)) {
            out.error = "cancelled";
            return out;
        }
        if (wait.onProgress) wait.onProgress(can.nProcessedDVitems(), can.nNumberOfDVitems());
        const CanPassCounters c = canPassCounters(link);
        const std::uint64_t now = link.tickCount();
        if (!scanLeft) {
            if (c.onWire < scanSeq) {
                if (now - start > kLeavePcTicks) {
                    out.error = "the scan did not leave the PC (the line does not move)";
                    return out;
                }
                // Until the scan has left the PC no quiet is counted; continue goes straight to
                // the next step.
                continue;
            }
            scanLeft = true;
            quietFrom = now;
        }
        // Quiet means: no change to the list, and nothing of ours still on its way out.
        if (can.DVitemChangeCount() != lastChanges || c.onWire != lastOnWire || c.queued != c.onWire) {
            lastChanges = can.DVitemChangeCount();
            lastOnWire = c.onWire;
            quietFrom = now;
        }
        // Example: if the last change is seen at tick 5000 and nothing is left to send, the scan
        // ends at tick 5100.
        if (now - quietFrom >= static_cast<std::uint64_t>(kCanSettleTicks)) break;
    }

    const CanPassCounters after = canPassCounters(link);
    std::vector<std::string> errors;
    for (int i = 0; i < can.nNumberOfDVitems(); ++i) {
        const TDeviceInfo& dv = can.DVitem(i);
        // A module whose nDVitemFiltReq still lies in 2..5 once the list has settled left a filter
        // request unanswered; each such module adds its own error.
        if (dv.nDVitemFiltReq >= 2 && dv.nDVitemFiltReq <= 5)
            errors.push_back(fmt::format("no reply to filter request {} from module {}", dv.nDVitemFiltReq,
                                         canModuleName(dv)));
    }
    // Taken as differences from the counters read before the scan, so earlier drops are not
    // counted.
    if (const auto bad = after.badCrc - before.badCrc; bad > 0)
        errors.push_back(fmt::format("{} damaged frame{} dropped (wrong check code): the list may be incomplete", bad,
                                     bad == 1 ? " was" : "s were"));
    if (const auto lost = after.overruns - before.overruns; lost > 0)
        errors.push_back(fmt::format("{} received frame{} lost (receive queue full): the list may be incomplete", lost,
                                     lost == 1 ? " was" : "s were"));
    // Answers beyond the list's room only add a warning; the scan can still succeed.
    if (can.nUnlistedReplies() > 0)
        out.warnings.push_back(fmt::format("{} more module{} answered than the 40 that can be listed",
                                           can.nUnlistedReplies(), can.nUnlistedReplies() == 1 ? "" : "s"));
    // The flag is cleared whether or not errors follow.
    can.setbNewDVfilterList(false);
    // empty is set even when the scan fails, so callers still learn that no module was listed.
    out.empty = can.nNumberOfDVitems() == 0;
    if (!errors.empty()) {
        for (const auto& e : errors) out.error += (out.error.empty() ? "" : "; ") + e;
        return out;
    }
    out.ok = true;
    return out;
}

CanMovePlan planCanMove(const TKrCAN& can, int fromPanel, int fromIndex, int toPanel, int toIndex,
                        std::optional<int> type) {
    CanMovePlan plan;
    auto inRange = [](int v) { return v >= 0 && v <= 7; };
    if (!inRange(fromPanel) || !inRange(fromIndex) || !inRange(toPanel) || !inRange(toIndex)) {
        plan.refusal = "panel and index numbers are 0 to 7";
        return plan;
    }
    // A candidate must sit at the from panel and index, come from the bus rather than a file, and
    // match the type when one is given.
    std::vector<int> found;
    for (int i = 0; i < can.nNumberOfDVitems(); ++i) {
        const TDeviceInfo& dv = can.DVitem(i);
        if (dv.bDVfromFile || static_cast<int>(PanelFromID(dv.lwDVsenderID)) != fromPanel ||
            static_cast<int>(IndexFromID(dv.lwDVsenderID)) != fromIndex)
            continue;
        if (type && dv.cDVtype != *type) continue;
        found.push_back(i);
    }
    if (found.empty()) {
        plan.refusal = fmt::format("no module at panel {} index {}", fromPanel, fromIndex);
        return plan;
    }
    // Several candidates are refused with their names; the hint to name a type is added only when
    // no type was given.
    if (found.size() > 1) {
        std::string names;
        for (int i : found) names += (names.empty() ? "" : ", ") + canModuleName(can.DVitem(i));
        plan.refusal = fmt::format("{} modules sit at panel {} index {} ({}){}", found.size(), fromPanel, fromIndex,
                                   names, type ? "" : "; name one with its type");
        return plan;
    }
    plan.item = found.front();
    const TDeviceInfo& dv = can.DVitem(plan.item);
    plan.fromID = dv.lwDVsenderID & 0xFFF;
    if (dv.bDVconflictItems[plan.item]) {
        plan.refusal = "the module shares its identifier with another one: unplug all but one of them first";
        return plan;
    }
    const CanModuleIdentity id{dv.cDVtype, dv.cDVhwVer, dv.cDVhwPCB, dv.cDVfwVer, dv.cDVfwRev};
    const int filt = commandFilterNumber(dv.cDVtype);
    // Besides the catalogue's permission, the module needs an identifier on the filter that
    // commandFilterNumber picks for its type.
    if (!describeModule(id).panelIndex || filt < 2 || dv.lwDVfilterID[filt] == 0) {
        plan.refusal = "this module's panel and index numbers cannot be changed";
        return plan;
    }
    // The panel step is judged at the current identifier, and the index step at the identifier the
    // panel step will produce. Example: for 2:3 to 4:5, the index clash is judged at
    // PanelToID(old, 4).
    std::uint32_t idNow = plan.fromID;
    if (toPanel != fromPanel) {
        plan.steps.push_back({CanChangeKind::Panel, fromPanel, toPanel, can.judgeIDclash(plan.item, idNow, true, toPanel)});
        idNow = PanelToID(idNow, toPanel);
    }
    if (toIndex != fromIndex)
        plan.steps.push_back({CanChangeKind::Index, fromIndex, toIndex, can.judgeIDclash(plan.item, idNow, false, toIndex)});
    // When nothing changes, one index step with equal from and to and the ORIGINAL verdict is
    // planned, so steps is never empty.
    if (plan.steps.empty()) {
        plan.steps.push_back({CanChangeKind::Index, fromIndex, toIndex, CANIDCLASH_ORIGINAL});
    }
    plan.allowed = true;
    // allowed holds only when every step's verdict message has bOk set.
    for (const CanMoveStep& s : plan.steps) plan.allowed = plan.allowed && canIDclashMsg(s.verdict).bOk;
    return plan;
}

namespace {

// One change: unlock and set, then its reply within 5 s of the set message leaving the PC.
bool changeOne(TKrCAN& can, TKrLink& link, int item, const CanMoveStep& s, const CanWait& wait, CanMoveResult& out) {
    // SendChange takes only the kind and the new number, so the module is chosen beforehand
    // through SelectDVitem.
    can.SelectDVitem(item);
    if (!can.SendChange(s.kind, static_cast<std::uint8_t>(s.to))) {
        out.error = fmt::format("the {} change could not be sent", changeWord(s.kind));
        return false;
    }
    // As in the scan, the reply clock starts only when onWire reaches the counter read just after
    // the send.
    const std::uint64_t seq = canPassCounters(link).queued;
    std::uint64_t sentAt = 0;
    const std::uint64_t start = link.tickCount();
    for (;;) {
        step(wait);
        can.ProcessCANmessages();
        // The reply is checked before pass-through and cancellation, so a reply taken in this poll
        // still counts.
        if (auto reply = can.takeChangeReply()) {
            if (!reply->ok) {
                out.error = fmt::format("Error occurred while changing device {} number.", changeWord(s.kind));
                return false;
            }
            out.done.push_back(fmt::format("Device {} number changed.", changeWord(s.kind)));
            return true;
        }
        if (!inPass(link)) {
            can.cancelChange();
            out.error = "CAN pass-through ended before the module answered";
            return false;
        }
        if (cancelled(wait)) {
            can.cancelChange();
            out.error = "cancelled";
            return false;
        }
        const std::uint64_t now = link.tickCount();
        if (sentAt == 0 && canPassCounters(link).onWire >= seq) sentAt = now;
        // Example: if the set message reaches the wire at tick 2000, having no reply by tick 2501
        // fails the step.
        if ((sentAt != 0 && now - sentAt > static_cast<std::uint64_t>(kCanChangeReplyTicks)) ||
            (sentAt == 0 && now - start > kLeavePcTicks)) {
            can.cancelChange();
            out.error = s.kind == CanChangeKind::SubType
                            ? "No response to the sub-type change.\r\nCheck the module's sub-type again."
                            : "No response to device number change.\r\nCheck the device numbers again.";
            return false;
        }
    }
}

}  // namespace

CanMoveResult carryOutCanMove(TKrCAN& can, TKrLink& link, const CanMovePlan& plan, const CanWait& wait) {
    CanMoveResult out;
    // A refused plan passes its own refusal through; the general message is used when the refusal
    // is empty.
    if (!plan.allowed || plan.item < 0) {
        out.error = plan.refusal.empty() ? "the move is not allowed" : plan.refusal;
        return out;
    }
    if (!inPass(link)) {
        out.error = "the controller is not in CAN pass-through";
        return out;
    }
    int item = plan.item;
    // Copied before any change, because later scans rebuild the list and the module's entry may
    // move.
    const TDeviceInfo moved = can.DVitem(item);
    std::uint32_t id = plan.fromID;
    for (std::size_t i = 0; i < plan.steps.size(); ++i) {
        CanMoveStep s = plan.steps[i];
        if (i > 0) {
            // The module now answers from its new identifier: list the bus again, find it
            // there and judge the next step on what the bus holds now.
            const CanScanResult scan = scanCanBus(can, link, wait);
            if (!scan.ok) {
                // The message starts with the last step that did succeed, so the user knows how
                // far the move got.
                out.error = fmt::format("{} the list after it could not be read: {}", out.done.back(), scan.error);
                return out;
            }
            item = -1;
            for (int j = 0; j < can.nNumberOfDVitems(); ++j) {
                const TDeviceInfo& dv = can.DVitem(j);
                // The module is recognised by the identifier it should now have, plus its type and
                // hardware version.
                if ((dv.lwDVsenderID & 0xFFF) == id && dv.cDVtype == moved.cDVtype && dv.cDVhwVer == moved.cDVhwVer) {
                    item = j;
                    break;
                }
            }
            if (item < 0) {
                out.error = fmt::format("{} the module was not found at its new identifier {:04x}", out.done.back(), id);
                return out;
            }
            // The verdict from planning time is replaced by one judged against the fresh list.
            s.verdict = can.judgeIDclash(item, id, s.kind == CanChangeKind::Panel, s.to);
            if (!canIDclashMsg(s.verdict).bOk) {
                out.error = canIDclashMsg(s.verdict).sMessage;
                return out;
            }
        }
        if (!changeOne(can, link, item, s, wait, out)) return out;
        // The identifier is advanced after each step, so the next scan looks for the module where
        // this step put it.
        id = s.kind == CanChangeKind::Panel ? PanelToID(id, s.to) : IndexToID(id, s.to);
    }
    out.ok = true;
    return out;
}

}  // namespace kr::can

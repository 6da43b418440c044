#pragma once
// CanBus: the CAN bus list of one controller and the jobs that work on it, for every front
// end (the window's CANbus List page, `kyrenctl can`). Each job runs inside the CAN
// pass-through, which the job runner enters before and leaves after it.
//
// The list is touched by a job's work while the job runs and by the front end only after
// the job ended (or before it starts).
//
// The engine's CAN value types a front end shows (a module's entry, the table rows, the
// verdicts of a move) are named here too, so a front end needs nothing from the engine.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "can/CanCatalogue.h"
#include "can/CanDeviceTable.h"
#include "can/CanOps.h"
#include "can/KrCAN.h"
#include "shell/Job.h"

namespace kr::shell {

using can::CanChangeKind;
using can::CanDeviceTable;
using can::CanModuleDescription;
using can::canModuleName;
using can::CanMovePlan;
using can::CanMoveResult;
using can::CanMoveStep;
using can::CanScanResult;
using can::CanTableRow;
using can::canIDclashMsg;
using can::CANIDCLASH_ORIGINAL;
using can::IndexFromID;
using can::kConflictAdviceText;
using can::kConflictWarningText;
using can::kDeviceTableColumns;
using can::kDeviceTableHeaders;
using can::kGoToPageHeader;
using can::PanelFromID;
using can::TcanColour;
using can::TcanIDclashMsg;
using can::TDeviceInfo;

// The progress message of a scan: "Scanning: 3 of 5 modules read".
std::string canScanMessage(int processed, int total);

struct CanMoveRequest {
    int fromPanel = 0, fromIndex = 0, toPanel = 0, toIndex = 0;
    std::optional<int> type;  // when several module types share fromPanel:fromIndex
    bool dryRun = false;      // plan only
    bool rescanAfter = false; // scan once more afterwards, so the list shows the result
    // Called once the verdicts are known (the job's thread), before anything is changed.
    std::function<void(const CanMovePlan&, const TDeviceInfo&)> onPlan;
};

struct CanMoveOutcome {
    bool planned = false;     // the bus was scanned and the move judged
    CanMovePlan plan;
    bool carriedOut = false;  // the module was told to change
    CanMoveResult move;       // what was done (move.done), when carried out
};

class CanBus {
public:
    CanBus();
    ~CanBus();
    CanBus(const CanBus&) = delete;
    CanBus& operator=(const CanBus&) = delete;

    CanDeviceTable table() const;
    int count() const;
    const TDeviceInfo& module(int item) const;
    CanModuleDescription describe(int item) const;
    CanMovePlan plan(int fromPanel, int fromIndex, int toPanel, int toIndex,
                     std::optional<int> type = std::nullopt) const;

    // A new list. Failed: "CAN bus scan failed: ..." (the list holds what was read); the
    // scan's warnings are the outcome's. `out` says too whether the bus was empty.
    Job scan(CanScanResult& out);
    // Scans (the list may be old), judges the move on the new list and carries it out when
    // every verdict allows it. Refused when it is not allowed (out.plan says why); Failed
    // with the scan's or the module's words.
    Job move(CanMoveRequest request, CanMoveOutcome& out);

    // The module chosen in the device list, which every module page opens: its place in
    // the present list, or -1 when none is chosen or it is no longer listed (a scan keeps
    // the choice while the module answers from the same identifier with the same type).
    int chosen() const;
    void choose(int item);
    // The list itself, for the module jobs (CanModules.h); touched only by a running job
    // or while none runs.
    can::TKrCAN& list() { return *can_; }

private:
    std::unique_ptr<can::TKrCAN> can_;
    struct Chosen {
        std::uint32_t id = 0;
        std::uint8_t type = 0;
    };
    std::optional<Chosen> chosen_;
};

}  // namespace kr::shell

#pragma once
// The activity log page's range and completion options as plain values, their two
// conversions with the settings record, and the range a log download asks the controller
// for.
//
// Each end of the range is an entry index or a date. Shown: with the date ticked, the
// index edit is emptied and the picker shows the date; otherwise the tick is off and the
// edit shows the index. Collected: the index only when the edit holds a number (an empty
// edit keeps the stored one), the tick, and the picker's date.
#include <string>

#include "data/settings/KyRen.h"
#include "link/LinkTransfer.h"

namespace kr::shell {

struct LogBoundFields {
    std::string index;          // the index edit
    bool byDate = false;        // the date picker's tick
    data::TDateTime date = 0;   // the date picker (its date part counts)
    bool operator==(const LogBoundFields&) const = default;
};

struct ActivityLogFields {
    LogBoundFields start, end;
    bool autoSave = false;        // "Auto save when completed"
    bool autoDisconnect = false;  // "Disconnect when completed"
    std::string saveFolder;       // the auto-save folder
    bool operator==(const ActivityLogFields&) const = default;
};

ActivityLogFields SettingsToActivityLog(const data::TKyRen& k);
void ActivityLogToSettings(const ActivityLogFields& f, data::TKyRen& k);

// The range of a log download as the settings give it. An index below 1 takes the
// controller's whole range (1, 10746); a ticked date that is not a usable date (a damaged
// settings file) falls back to that end's index, so the controller is never sent a date
// it cannot read.
LogRange logRangeFromSettings(const data::TKyRen& k);

}  // namespace kr::shell

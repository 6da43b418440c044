#pragma once
// TKrData: the in-memory model of one controller's configuration. It holds the
// store-wide fields (title fields, lone blank character, file names, connection) and one
// object per data set, each kept in its own files (CallPoints.h, ...).
//
// Used from the window thread only. Uploads, downloads and bulk erases hand the engine
// an exchange list of its own (KrDataExchange.h); the store never shares one list
// between transfers, the clipboard and files.
//
// A data set plugs in as a member constructed with the shared part:
//     KrIncomingNumbers ic{*this};
#include "data/ActivityLog.h"
#include "data/Alerts.h"
#include "data/CallPoints.h"
#include "data/ConnectionFile.h"
#include "data/DisplayMessages.h"
#include "data/EntryCodes.h"
#include "data/IncomingNumbers.h"
#include "data/KeyCodeFile.h"
#include "data/KrDataShared.h"
#include "data/SystemParams.h"
#include "data/TimePeriods.h"

namespace kr {

class TKrData : public KrDataShared {
public:
    TKrData() = default;
    // The clock dates the sample alert and recurring alerts read without a date.
    explicit TKrData(AlClock clock) : al(*this, std::move(clock)) {}
    TKrData(const TKrData&) = delete;
    TKrData& operator=(const TKrData&) = delete;

    KrCallPoints cp{*this};
    KrIncomingNumbers ic{*this};
    KrEntryCodes ec{*this};
    KrTimePeriods tp{*this};
    KrDisplayMessages dm{*this};
    KrAlerts al{*this};
    KrKeyCodeFile kc{*this};
    KrSystemParams sp{*this};
    KrConnectionFile cn{*this};
    KrActivityLog log{*this};
};

}  // namespace kr

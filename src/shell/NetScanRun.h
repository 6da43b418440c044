#pragma once
// Running a GSM network scan through the engine, for kyrenctl and the window: on the PC's
// SIM800 modem (the modem's type is asked first: only a SIM800 scans), or on the
// controller's GSM module inside the module pass-through.
#include <string>

#include "data/settings/KyRen.h"
#include "shell/Job.h"
#include "shell/NetScan.h"

namespace kr {
class TKrLink;
}

namespace kr::shell {

class Session;

struct NetScanOutcome {
    bool ok = false;
    std::string error;
    NetScanResult result;
};

// Jobs that fill `out`: the PC modem's (no login; the settings give the modem's port) and
// the controller module's (logged in on J1, inside the pass-through, left afterwards).
// The PC modem's engine must already be set up for the GSM modem method.
Job pcModemNetScanJob(NetScanOutcome& out);

// Sets the session's engine up for the PC modem's scan: the GSM modem method of the settings
// (its port and line), with no number to dial. Empty when done, else why not.
std::string preparePcModemLink(Session& session, const data::TKyRen& settings);
Job moduleNetScanJob(NetScanOutcome& out);

}  // namespace kr::shell

#pragma once
// Knobs of the GSM module behind the controller's J1 pass-through: its camera and the
// faults it can show.
#include <string>

#include "SimNetScan.h"

namespace kr::sim {

// The controller's answer to a readiness check of its module ("20", "21").
enum class SimReadiness { Yes, No, Unknown };

struct SimGsmConfig {
    int pictureBytes = 0;           // size of each picture (0: the camera's own small JPEG)
    std::string pictureName;        // name of the next pictures (empty: IMG0001.jpg, IMG0002.jpg ...)
    std::string pictureCopy;        // every picture taken is also written to this PC file

    // Faults.
    int corruptPacket = 0;          // this XMODEM packet (1: the first) goes out damaged ...
    int corruptTimes = 1;           // ... the first N times it is sent
    int duplicatePacket = 0;        // this packet is sent again after its ACK, as if the ACK was lost
    std::string errorCommand;       // commands starting with this text are answered "ERROR"
    std::string silentCommand;      // commands starting with this text are never answered
    std::string goodbyeCommand;     // at a command starting with this text the controller drops
                                    // the pass-through: "Goodbye", logged out, no answer
    std::string hideFile;           // the listing leaves out the file of this name

    // The controller's readiness checks: "20" (module ready) and "21" (module type name
    // ready) answer "NO" to their first asks, then their configured answer ("NO" for ever:
    // never ready; Unknown: the prompt alone, as firmware without the check).
    SimReadiness ready = SimReadiness::Yes;
    int notReadyAsks = 0;
    SimReadiness infoReady = SimReadiness::Yes;
    int infoNotReadyAsks = 0;
    SimNetScanConfig netScan;       // the cells the module's network scan lists
};

}  // namespace kr::sim

#pragma once
// What the simulated controller knows about itself: identity, firmware, its clock
// and what it has received. Features added later (data sets, logs, CAN bus, flash...)
// keep their state here so that every command handler reaches it the same way.
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "CanBus.h"
#include "DataSets.h"
#include "Krfs.h"
#include "Relays.h"
#include "SimGsmModule.h"
#include "SimFlashConfig.h"

namespace kr::sim {

class Controller;

// The controller's real-time clock. It runs with the host clock and keeps only an
// offset from it, so setting it does not stop it. Times are "civil seconds": the
// local date and time counted from 1970-01-01 00:00 as if it were UTC, so that the
// calendar fields come out with gmtime and no time zone is involved.
class ControllerClock {
public:
    using HostClock = std::function<std::int64_t()>;  // civil seconds of the host

    ControllerClock();

    std::int64_t now() const { return host_() + offset_; }
    std::tm fields() const;                     // calendar fields of now()
    void set(std::int64_t civilSeconds) { offset_ = civilSeconds - host_(); }
    std::int64_t offset() const { return offset_; }

    // Tests replace the host clock to get fixed times.
    void setHostClock(HostClock host) { host_ = std::move(host); }
    static std::int64_t hostLocalNow();

private:
    HostClock host_;
    std::int64_t offset_ = 0;
};

struct ControllerState {
    std::string serial;           // empty on a blank controller
    int firmwareVersion = 0;
    int firmwareRevision = 0;
    std::string systemTitle;
    std::string modelTitle;
    bool blank = false;
    int diagnostics = 0;
    ControllerClock clock;
    int productModel = 0;  // product model number (PC menu 24 reads it, 23 sets it)

    // Lines of the last file sent through the manual upload menu (without line ends).
    std::vector<std::string> receivedFile;

    // The data sets and activity log, and the settings the PC makes before a transfer.
    DataSets data;

    // The flash file system and the values set before its operations.
    KrfsStore krfs;

    // The flash memories and the values set before a region transfer.
    SimFlashStore flash;

    // The CAN bus behind the pass-through and what the bridge has counted.
    CanBusState can;

    // The GSM module behind the J1 pass-through: its files and what it has sent.
    GsmModuleStore gsm;

    // Relay modules, EE table and gate interrogator.
    RelayBoard relays;

    // Runs as the clock moves while no task holds the input (monitoring output).
    std::function<void(Controller&)> background;
};

}  // namespace kr::sim

#pragma once
// The production station's GPS time source as the front ends see it: a monitor that reads
// the receiver (serial port or gpsd) on its own thread, every 20 ms, and keeps the latest
// status for the page, the command line and the run; and the PC clock set from it.
#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/SettingsStore.h"

namespace kr::platform {
class GpsSource;
}

namespace kr::manf {

class ProductionLog;

// Where to read: a serial device (with the settings' line codes or a baud rate), or
// "gpsd" / "gpsd:HOST:PORT".
struct GpsOptions {
    std::string source;
    int baud = 4800;  // a rate, or the settings' code 0..9
    int parity = 0, dataBits = 3, stopBits = 0;
    bool toLocal = false;  // show and use local time (else UTC)
};

struct GpsStatus {
    std::string source;                 // the port or gpsd address
    bool open = false;                  // port open / gpsd connected
    std::string problem;                // why it is not open
    std::string time = "--:--:--";      // shown time, " DST" appended in local summer time
    std::string date = "--/--/----";    // dd/mm/yy
    std::string satellites = "00";
    int satellitesCount = 0;
    bool valid = false;                 // GpsDateTimeValid: open and a time with a fix
    std::time_t utc = 0;                // the instant, when valid
    std::tm GpsDateTime{};              // the time as shown (local or UTC), when valid
};

class GpsMonitor {
public:
    explicit GpsMonitor(const GpsOptions& options);
    // For tests: any source.
    GpsMonitor(std::unique_ptr<platform::GpsSource> source, bool toLocal);
    ~GpsMonitor();
    GpsMonitor(const GpsMonitor&) = delete;
    GpsMonitor& operator=(const GpsMonitor&) = delete;

    GpsStatus status() const;

private:
    void run(std::stop_token stop);

    std::unique_ptr<platform::GpsSource> source_;
    bool toLocal_;
    mutable std::mutex mu_;
    GpsStatus status_;
    std::jthread thread_;
};

// Builds the status of a reading (exposed for tests).
GpsStatus gpsStatusOf(const std::string& source, bool open, const std::string& problem, bool valid, std::time_t utc,
                      const std::string& time, const std::string& date, const std::string& satellites, bool toLocal);

// Sets the PC clock from the GPS: only with a valid time and at least one satellite. On
// success the clock is read back and code 11 is logged (when a log is given). The clock is
// set to the GPS instant itself, so it is right whatever the PC's time zone.
using ClockSetter = std::function<platform::StoreStatus(std::time_t)>;
platform::StoreStatus SetPCclockFromGps(const GpsStatus& gps, ProductionLog* log, const ClockSetter& set = {});

}  // namespace kr::manf

#pragma once
// The production station's GPS time source as the front ends see it: a monitor that reads
// the receiver (serial port or gpsd) on its own thread, every 20 ms, and keeps the latest
// status for the page, the command line and the run; and the PC clock set from it.
#include <atomic>
#include <chrono>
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

// The start of the day this program was built (00:00 UTC of the compiler's date).
std::time_t programBuildDay();

// How far a GPS fix may be from a plausible PC clock before it is refused.
inline constexpr std::chrono::hours kGpsPcClockMaxApart{24};

// Why a GPS fix is no time to set the PC clock to; empty when it may be. A fix dated before
// the day this program was built (a day's margin for time zones) cannot be right: the GPS
// week roll-over moves a receiver's date back 1024 weeks, about 19.6 years. When the PC
// clock itself is plausible (not before the build), a fix more than kGpsPcClockMaxApart
// from it is refused too; a PC clock before the build is what the GPS is there to mend.
std::string gpsClockImplausible(std::time_t gpsUtc, std::time_t pcNow, std::time_t buildDay = programBuildDay());

// Sets the PC clock from the GPS: only with a valid time and at least one satellite. On
// success the clock is read back and code 11 is logged (when a log is given). The clock is
// set to the GPS instant itself, so it is right whatever the PC's time zone.
using ClockSetter = std::function<platform::StoreStatus(std::time_t)>;
platform::StoreStatus SetPCclockFromGps(const GpsStatus& gps, ProductionLog* log, const ClockSetter& set = {});

}  // namespace kr::manf

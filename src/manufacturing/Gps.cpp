/*
 * Turns raw receiver readings into the GpsStatus the front ends show, keeps the latest one current
 * from a background thread, and decides whether a GPS fix may set the PC clock. GpsMonitor owns a
 * GpsSource and polls it on its own thread at a fixed cadence. It builds each status with
 * gpsStatusOf and swaps it in under a mutex that status() also takes. gpsClockImplausible checks a
 * fix against the build day and the PC clock, and SetPCclockFromGps sets the clock and logs it.
 */
#include "manufacturing/Gps.h"

#include <chrono>
#include <cstdlib>
#include <string_view>

#include <fmt/core.h>

#include "manufacturing/ProductionLog.h"
#include "platform/GpsSource.h"
#include "platform/SystemClock.h"

namespace kr::manf {

GpsStatus gpsStatusOf(const std::string& source, bool open, const std::string& problem, bool valid, std::time_t utc,
                      const std::string& time, const std::string& date, const std::string& satellites, bool toLocal) {
    GpsStatus s;
    s.source = source;
    s.open = open;
    s.problem = problem;
    s.satellites = open ? satellites : "00";
    // Each digit extends the number and any other character resets it to zero, so "07" gives 7 and
    // "1a" gives 0; a closed source always counts 0.
    for (char c : s.satellites) s.satellitesCount = c >= '0' && c <= '9' ? s.satellitesCount * 10 + (c - '0') : 0;
    // Without an open source or a fix, the status keeps its placeholder time and date and valid
    // stays false.
    if (!open || !valid) return s;
    s.valid = true;
    s.utc = utc;
    // The local branch rebuilds time and date from the instant as hh:mm:ss and dd/mm/yy. The UTC
    // branch keeps the receiver's own strings and only fills GpsDateTime.
    if (toLocal) {
        ::localtime_r(&utc, &s.GpsDateTime);
        s.time = fmt::format("{:02}:{:02}:{:02}{}", s.GpsDateTime.tm_hour, s.GpsDateTime.tm_min, s.GpsDateTime.tm_sec,
                             s.GpsDateTime.tm_isdst > 0 ? " DST" : "");
        s.date = fmt::format("{:02}/{:02}/{:02}", s.GpsDateTime.tm_mday, s.GpsDateTime.tm_mon + 1,
                             s.GpsDateTime.tm_year % 100);
    } else {
        ::gmtime_r(&utc, &s.GpsDateTime);
        s.time = time;
        s.date = date;
    }
    return s;
}

GpsMonitor::GpsMonitor(const GpsOptions& o) : toLocal_(o.toLocal) {
    std::string host, port;
    // A gpsd address is tried first; anything else is taken as a serial device name.
    if (platform::parseGpsdAddress(o.source, host, port)) {
        source_ = platform::makeGpsdSource(host, port);
    } else {
        SerialSettings s;
        s.device = o.source;
        s.baud = o.baud;
        s.parity = o.parity;
        s.dataBits = o.dataBits;
        s.stopBits = o.stopBits;
        source_ = platform::makeSerialGpsSource(s);
    }
    status_.source = source_->name();
    // The thread starts only after source_ and status_.source are set, since run() uses source_ at
    // once.
    thread_ = std::jthread([this](std::stop_token st) { run(st); });
}

GpsMonitor::GpsMonitor(std::unique_ptr<platform::GpsSource> source, bool toLocal)
    : source_(std::move(source)), toLocal_(toLocal) {
    status_.source = source_->name();
    thread_ = std::jthread([this](std::stop_token st) { run(st); });
}

GpsMonitor::~GpsMonitor() {
    // The stop request lets run() leave its loop after its current sleep, and the join keeps the
    // thread from outliving source_ and status_.
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
}

GpsStatus GpsMonitor::status() const {
    std::lock_guard lock(mu_);
    return status_;
}

void GpsMonitor::run(std::stop_token stop) {
    auto next = std::chrono::steady_clock::now();
    while (!stop.stop_requested()) {
        source_->poll();
        const platform::GpsReading& r = source_->reading();
        GpsStatus s = gpsStatusOf(source_->name(), source_->isOpen(), source_->problem(), r.valid, r.utc, r.time, r.date,
                                  r.satellites, toLocal_);
        {
            // The status is built outside the lock, so status() callers wait only for the move.
            std::lock_guard lock(mu_);
            status_ = std::move(s);
        }
        // Adding the period to the previous deadline keeps the cadence from drifting with the time
        // poll() takes; after a slow poll, sleep_until returns at once.
        next += platform::kGpsReadPeriod;
        std::this_thread::sleep_until(next);
    }
}

std::time_t programBuildDay() {
    // __DATE__ is "Mmm dd yyyy".
    static const std::time_t day = [] {
        const std::string d = __DATE__;
        static constexpr const char* kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
        std::tm t{};
        // The position in the month table divided by three gives tm_mon, so "Mar" at index 6 gives
        // 2.
        t.tm_mon = static_cast<int>(std::string_view(kMonths).find(d.substr(0, 3)) / 3);
        t.tm_mday = std::stoi(d.substr(4, 2));
        t.tm_year = std::stoi(d.substr(7, 4)) - 1900;
        // timegm reads the fields as UTC, giving 00:00 UTC of the build day; the static
        // initializer runs only once.
        return ::timegm(&t);
    }();
    return day;
}

std::string gpsClockImplausible(std::time_t gpsUtc, std::time_t pcNow, std::time_t buildDay) {
    constexpr std::time_t kDay = 24 * 3600;
    const auto date = [](std::time_t t) {
        std::tm tm{};
        ::gmtime_r(&t, &tm);
        return fmt::format("{:02}/{:02}/{:04} {:02}:{:02} UTC", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900, tm.tm_hour,
                           tm.tm_min);
    };
    const std::time_t earliest = buildDay - kDay;
    // The day's margin lets a fix from the evening before the build day pass, but a roll-over date
    // about 19.6 years back fails here whatever the PC clock says.
    if (gpsUtc < earliest)
        return fmt::format("the GPS time {} is before this program was built (a GPS week roll-over moves dates "
                           "back about 19.6 years)",
                           date(gpsUtc));
    const std::time_t maxApart = std::chrono::duration_cast<std::chrono::seconds>(kGpsPcClockMaxApart).count();
    const long long apart = std::llabs(static_cast<long long>(gpsUtc) - static_cast<long long>(pcNow));
    // A PC clock before the build skips this check, so the GPS can correct it. Otherwise a 90000 s
    // gap against the 86400 s limit is refused and reported as 25 hours.
    if (pcNow >= earliest && apart > maxApart)
        return fmt::format("the GPS time {} is {} hours from the PC clock {}", date(gpsUtc), apart / 3600, date(pcNow));
    return {};
}

platform::StoreStatus SetPCclockFromGps(const GpsStatus& gps, ProductionLog* log, const ClockSetter& set) {
    if (!gps.valid)
        return platform::StoreStatus::failure(
            gps.open ? "the GPS has no valid time (no fix)"
                     : fmt::format("the GPS is not read: {}", gps.problem.empty() ? gps.source : gps.problem));
    if (gps.satellitesCount <= 0) return platform::StoreStatus::failure("the GPS counts no satellites");
    // Without a setter the system clock is set; a failure status from either is returned unchanged
    // and nothing is logged.
    if (auto st = set ? set(gps.utc) : platform::setSystemClock(gps.utc); !st) return st;
    if (log) {
        // The logged time is the PC clock read back after setting, shown in local time.
        const std::time_t now = std::time(nullptr);
        std::tm t{};
        ::localtime_r(&now, &t);
        log->WriteManfLog(MFLOGIDX_PCCLOCKFROMGPS, fmt::format("{:02}:{:02}:{:02} {:02}/{:02}/{:04}", t.tm_hour, t.tm_min,
                                                               t.tm_sec, t.tm_mday, t.tm_mon + 1, t.tm_year + 1900));
    }
    return {};
}

}  // namespace kr::manf

/*
 * Two GpsSource implementations sit behind the factory functions: one hands the bytes of a serial
 * port to an NmeaReader, the other fills a GpsReading from the gpsd client library's reports. Both
 * do all their work in poll(). A positive wait_ makes a call only count down, so every retry delay
 * is a number of polls rather than a time. problem_ is set when an open fails and cleared when one
 * succeeds. parseGpsdAddress splits the user's "gpsd:HOST:PORT" text, and makeGpsdSource fills in
 * whatever it leaves empty.
 */
#include "platform/GpsSource.h"

#include <gps.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <fmt/core.h>

#include "platform/SerialPort.h"

namespace kr::platform {

namespace {

// Both counts are in poll() calls, so the seconds hold only at a 20 ms read period: 50 × 20 ms = 1
// s, and 100 × 20 ms = 2 s.
constexpr int kRetryReads = 50;    // 1 s between tries to open
constexpr int kReopenReads = 100;  // 2 s before reading a port opened again

class SerialGpsSource final : public GpsSource {
public:
    SerialGpsSource(SerialSettings s, int year) : settings_(std::move(s)), reader_(year) {}

    void poll() override {
        if (wait_ > 0) {
            --wait_;
            return;
        }
        // A lost device is closed here so that the block below tries to reopen it in the same
        // call. A successful reopen clears problem_ again; a failed one replaces it with the open
        // error.
        if (port_.isOpen() && port_.deviceLost()) {
            port_.close();
            problem_ = "the receiver's port went away";
        }
        if (!port_.isOpen()) {
            reader_.reset();
            if (!openPort()) {
                wait_ = kRetryReads;
                return;
            }
        }
        std::uint8_t buf[512];
        std::string bytes;
        // Drains every byte waiting, 512 at a time, until read returns 0. The whole batch goes to
        // the reader in one call, even when it is empty.
        for (std::size_t n; (n = port_.read(buf, sizeof buf)) > 0;) bytes.append(reinterpret_cast<char*>(buf), n);
        // On Reopen the port is closed and opened again at once, and the next 100 polls are
        // skipped before it is read. If the open fails here, the port stays closed and the first
        // poll after the wait tries again.
        if (reader_.read(bytes) == NmeaReader::ReadResult::Reopen) {
            port_.close();
            reader_.reset();
            openPort();
            wait_ = kReopenReads;
        }
    }
    const GpsReading& reading() const override { return reader_.reading(); }
    bool isOpen() const override { return port_.isOpen(); }
    const std::string& problem() const override { return problem_; }
    std::string name() const override { return settings_.device; }

private:
    bool openPort() {
        std::string error;
        if (!port_.open(settings_, error)) {
            problem_ = fmt::format("cannot open {}: {}", settings_.device, error);
            return false;
        }
        problem_.clear();
        std::string warning;
        port_.setDtr(true, warning);
        port_.setRts(true, warning);
        return true;
    }

    SerialSettings settings_;
    SerialPort port_{1u << 16, 1u << 10};
    NmeaReader reader_;
    std::string problem_;
    int wait_ = 0;
};

class GpsdSource final : public GpsSource {
public:
    GpsdSource(std::string host, std::string port) : host_(std::move(host)), port_(std::move(port)) {}
    ~GpsdSource() override { disconnect(); }

    void poll() override {
        if (wait_ > 0) {
            --wait_;
            return;
        }
        if (!connected_) {
            if (::gps_open(host_.c_str(), port_.c_str(), &data_) != 0) {
                problem_ = fmt::format("cannot reach gpsd at {}:{}: {}", host_, port_, ::gps_errstr(errno));
                wait_ = kRetryReads;
                return;
            }
            connected_ = true;
            problem_.clear();
            ::gps_stream(&data_, WATCH_ENABLE | WATCH_JSON, nullptr);
        }
        // gps_waiting with a zero timeout does not wait, so each poll reads only the reports
        // already queued. set is cleared before each read so that take() sees only the fields of
        // that one report.
        while (::gps_waiting(&data_, 0)) {
            data_.set = 0;
            if (::gps_read(&data_, nullptr, 0) < 0) {
                problem_ = fmt::format("gpsd at {}:{} closed the connection", host_, port_);
                disconnect();
                wait_ = kRetryReads;
                return;
            }
            take();
        }
        // fresh_ counts polls since the last timed report; reaching zero blanks the whole reading,
        // the satellite count too. Zero means disarmed, so later polls do not clear the reading
        // again.
        if (fresh_ > 0 && --fresh_ == 0) reading_ = GpsReading{};
    }
    const GpsReading& reading() const override { return reading_; }
    bool isOpen() const override { return connected_; }
    const std::string& problem() const override { return problem_; }
    std::string name() const override { return fmt::format("gpsd {}:{}", host_, port_); }

private:
    void take() {
        if (data_.set & SATELLITE_SET) reading_.satellites = fmt::format("{:02}", std::max(0, data_.satellites_used));
        // Only a timed report rearms the freshness count and rebuilds the reading. The satellite
        // count is carried over, so a report without a fix leaves valid false but the count still
        // shown.
        if (!(data_.set & TIME_SET)) return;
        fresh_ = NmeaReader::kFreshReads;
        const std::string sats = reading_.satellites;
        reading_ = GpsReading{};
        reading_.satellites = sats;
        // Only a fix gives a time worth taking; without one the receiver's clock runs free.
        if (data_.fix.mode < MODE_2D || data_.fix.time.tv_sec <= 0) return;
        const std::time_t t = data_.fix.time.tv_sec;
        std::tm tm{};
        ::gmtime_r(&t, &tm);
        reading_.time = fmt::format("{:02}:{:02}:{:02}", tm.tm_hour, tm.tm_min, tm.tm_sec);
        reading_.date = fmt::format("{:02}/{:02}/{:02}", tm.tm_mday, tm.tm_mon + 1, tm.tm_year % 100);
        reading_.utc = t;
        reading_.valid = true;
    }
    void disconnect() {
        if (!connected_) return;
        ::gps_stream(&data_, WATCH_DISABLE, nullptr);
        ::gps_close(&data_);
        connected_ = false;
        fresh_ = 0;
        reading_ = GpsReading{};
    }

    std::string host_, port_;
    gps_data_t data_{};
    bool connected_ = false;
    GpsReading reading_;
    std::string problem_;
    int fresh_ = 0;
    int wait_ = 0;
};

}  // namespace

std::unique_ptr<GpsSource> makeSerialGpsSource(const SerialSettings& port, int currentYear) {
    return std::make_unique<SerialGpsSource>(port, currentYear);
}

std::unique_ptr<GpsSource> makeGpsdSource(const std::string& host, const std::string& port) {
    return std::make_unique<GpsdSource>(host.empty() ? "localhost" : host, port.empty() ? DEFAULT_GPSD_PORT : port);
}

// Host and port are cleared first, so a false return leaves both empty. The last colon separates
// the port: "gpsd:pi:2948" gives host "pi" and port "2948". "gpsd:pi:" gives an empty port, which
// passes the digit check.
bool parseGpsdAddress(const std::string& text, std::string& host, std::string& port) {
    host.clear();
    port.clear();
    if (text == "gpsd") return true;
    if (text.rfind("gpsd:", 0) != 0) return false;
    const std::string rest = text.substr(5);
    const auto colon = rest.rfind(':');
    if (colon == std::string::npos) {
        host = rest;
        return true;
    }
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
    return port.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace kr::platform

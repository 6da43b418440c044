#pragma once
// Where the GPS time comes from: a receiver on a serial port, read through the NMEA reader,
// or a running gpsd (the usual way on a Linux station), read through its client library.
//
// A source is polled, one read per call, every kGpsReadPeriod by its owner's thread; it
// never blocks for long. While it cannot open its port (or reach gpsd) it says why and
// tries again each second. A receiver that goes quiet turns the reading back to dashes
// after kFreshReads reads (2 s); the serial port is then closed and opened again, and read
// again 2 s later.
#include <chrono>
#include <memory>
#include <string>

#include "platform/IPort.h"
#include "platform/Nmea.h"

namespace kr::platform {

inline constexpr std::chrono::milliseconds kGpsReadPeriod{20};

class GpsSource {
public:
    virtual ~GpsSource() = default;
    virtual void poll() = 0;
    virtual const GpsReading& reading() const = 0;
    // The port is open (gpsd is connected).
    virtual bool isOpen() const = 0;
    // Why the last open failed ("" when it did not).
    virtual const std::string& problem() const = 0;
    // "/dev/ttyUSB0" or "gpsd localhost:2947", for messages.
    virtual std::string name() const = 0;
};

std::unique_ptr<GpsSource> makeSerialGpsSource(const SerialSettings& port, int currentYear = 0);
std::unique_ptr<GpsSource> makeGpsdSource(const std::string& host, const std::string& port);

// "gpsd" or "gpsd:HOST:PORT" (HOST and PORT may be empty: localhost, 2947). False for any
// other text.
bool parseGpsdAddress(const std::string& text, std::string& host, std::string& port);

}  // namespace kr::platform

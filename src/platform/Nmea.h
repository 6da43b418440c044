#pragma once
// The GPS receiver's NMEA sentences: time and date from RMC, the satellites count from GGA.
//
// Receivers send lines of at most 82 characters ("$GPRMC,...*hh" CR LF). A line is taken
// only when it is whole and its "*hh" checksum is right; a line cut short by a lost byte,
// one without a checksum, or one longer than any sentence can be (noise) is dropped
// without harm. Any talker of a satellite system is accepted (GP, GN, GL, GA, GB, BD:
// receivers that combine systems send $GNRMC). An RMC whose status is not "A" (the
// receiver has no fix and its clock runs free) gives no valid time. The conversion is
// fixed (ddmmyy, hhmmss), independent of any regional settings; the two-digit year is read
// in the century closest to the current year (94 as 1994, 26 as 2026).
//
// The reader also keeps the receiver's pulse: each read of the port is counted, an RMC
// line (or the port's opening) makes the time fresh for kFreshReads reads, and when that
// runs out the reading goes back to dashes; one more read without RMC asks for the port to
// be opened again.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace kr::platform {

// What the page shows and the clock uses.
struct GpsReading {
    std::string time = "--:--:--";    // hh:mm:ss (UTC)
    std::string date = "--/--/----";  // dd/mm/yy
    std::string satellites = "00";    // as the receiver counts them
    bool valid = false;               // a time from an RMC with a fix
    std::time_t utc = 0;              // the time as seconds since 1970 (UTC), when valid
    int satellitesCount() const;
};

// The checksum rule: "$" ... "*hh" with hh the XOR of the characters between them.
bool nmeaChecksumOk(std::string_view line);
// Field n (0 = the sentence's name) of a line, without the checksum; nullopt when absent.
std::optional<std::string_view> nmeaField(std::string_view line, int n);
// The four-digit year of a two-digit one, in the century closest to currentYear.
int nmeaFullYear(int yy, int currentYear);

class NmeaReader {
public:
    static constexpr std::size_t kMaxLine = 128;
    static constexpr int kFreshReads = 100;

    // currentYear places two-digit years (0: the system clock's year).
    explicit NmeaReader(int currentYear = 0);

    enum class ReadResult {
        Ok,      // the reading is up to date (or still fresh)
        Stale,   // no RMC for kFreshReads reads: the reading went back to dashes
        Reopen,  // still none: the port should be closed and opened again
    };
    // One read of the port: every byte that was waiting (may be none).
    ReadResult read(std::string_view bytes);
    // Forgets the line being collected and the reading (port closed or opened again).
    void reset();

    const GpsReading& reading() const { return reading_; }

private:
    // Takes one whole line; true when it was an RMC sentence.
    bool line(std::string_view l);

    int currentYear_;
    std::string line_;
    bool overlong_ = false;
    int fresh_ = kFreshReads;
    GpsReading reading_;
};

}  // namespace kr::platform

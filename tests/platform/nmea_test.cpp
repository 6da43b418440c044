// The GPS receiver's NMEA sentences: what gives a time, what is dropped, and the
// receiver's pulse (stale after silence, then a request to open the port again).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Nmea.h"

namespace {

using kr::platform::NmeaReader;

// Well-known sentences with their published checksums.
const std::string kRmc = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n";
// GGA carries the satellite count ("08" here) but no date, so on its own it never makes a reading
// valid; the "no fix" case shows the count surviving while time and date stay dashes.
const std::string kGga = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
// An RMC with no time and status V; after a fix it turns time and date back to dashes, as the "fix
// lost" case checks.
const std::string kNoFix = "$GPRMC,,V,,,,,,,,,,N*53\r\n";

// Builds a well-formed sentence: the checksum is the XOR of every byte between '$' and '*',
// printed as two upper-case hex digits, so for body "A" (0x41) it gives "$A*41\r\n". The XOR of
// bytes stays below 256, so two digits and the terminator fit in hex[4].
std::string sentence(const std::string& body) {
    unsigned sum = 0;
    for (char c : body) sum ^= static_cast<unsigned char>(c);
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", sum);
    return "$" + body + "*" + hex + "\r\n";
}

TEST(NmeaReader, ReadsTimeDateAndSatellites) {
    struct Case {
        const char* name;
        std::vector<std::string> reads;  // bytes of each read, in order
        std::string time, date, satellites;
        bool valid;
    };
    // Fractional seconds "101152.00" still give "10:11:52", and date field 131226 gives
    // "13/12/26".
    const std::string gnRmc = sentence("GNRMC,101152.00,A,5130.2143,N,00007.6411,W,0.02,,131226,,,A,V");
    // Time, date and position are all present, but status V alone must keep the reading without a
    // time.
    const std::string vStatus = sentence("GPRMC,123519.00,V,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W");
    // kRmc ends "*6A\r\n", so size()-3 is the checksum's last digit; changing it to 'B' leaves a
    // sentence whose stated sum no longer matches.
    std::string badSum = kRmc;
    badSum[badSum.size() - 3] = 'B';
    const std::vector<Case> cases = {
        {"a fix", {kGga, kRmc}, "12:35:19", "23/03/94", "08", true},
        {"split across reads", {kRmc.substr(0, 20), kRmc.substr(20)}, "12:35:19", "23/03/94", "00", true},
        {"no fix (empty time)", {kGga, kNoFix}, "--:--:--", "--/--/----", "08", false},
        {"status V is no time", {vStatus}, "--:--:--", "--/--/----", "00", false},
        {"bad checksum", {badSum}, "--:--:--", "--/--/----", "00", false},
        {"no checksum", {kRmc.substr(0, kRmc.size() - 5) + "\r\n"}, "--:--:--", "--/--/----", "00", false},
        {"GN talker", {gnRmc}, "10:11:52", "13/12/26", "00", true},
        {"other talkers ignored", {sentence("PXRMC,123519,A,,,,,,,230394,,")}, "--:--:--", "--/--/----", "00", false},
        {"a cut line, then a whole one", {"$GPRMC,1235", kRmc}, "12:35:19", "23/03/94", "00", true},
        {"noise then a line", {std::string(300, 'x') + "\n" + kRmc}, "12:35:19", "23/03/94", "00", true},
        {"very long line without an end", {std::string(32766, 'A'), kRmc}, "12:35:19", "23/03/94", "00", true},
        {"impossible date", {sentence("GPRMC,123519,A,,,,,,,310294,,")}, "--:--:--", "--/--/----", "00", false},
        {"fix lost", {kRmc, kNoFix}, "--:--:--", "--/--/----", "00", false},
        {"few fields", {sentence("GPRMC,123519,A"), sentence("GPGGA,1")}, "--:--:--", "--/--/----", "00", false},
    };
    // Each case gets a fresh reader with reference year 2026, and its reads are fed in order, so a
    // sentence cut across reads must be joined before it is checked.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NmeaReader r(2026);
        for (const auto& bytes : c.reads) r.read(bytes);
        EXPECT_EQ(r.reading().time, c.time);
        EXPECT_EQ(r.reading().date, c.date);
        EXPECT_EQ(r.reading().satellites, c.satellites);
        EXPECT_EQ(r.reading().valid, c.valid);
    }
}

TEST(NmeaReader, DateTimeIndependentOfRegionAndCentury) {
    NmeaReader r(2026);
    r.read(kRmc);
    EXPECT_EQ(r.reading().utc, 764426119);  // 1994-03-23 12:35:19 UTC
    // A midnight time and date field 010126 must give 2026 through the reference year, not 1926.
    r.read(sentence("GNRMC,000000,A,,,,,,,010126,,"));
    EXPECT_EQ(r.reading().utc, 1767225600);  // 2026-01-01 00:00:00 UTC
    // Each expectation picks the century nearer the reference: 94 against 2026 is 1994 (32 years
    // off) rather than 2094 (68 off), 70 is 2070 (44) rather than 1970 (56), and 5 against 2097 is
    // 2105 (8) rather than 2005 (92).
    EXPECT_EQ(kr::platform::nmeaFullYear(94, 2026), 1994);
    EXPECT_EQ(kr::platform::nmeaFullYear(26, 2026), 2026);
    EXPECT_EQ(kr::platform::nmeaFullYear(70, 2026), 2070);
    EXPECT_EQ(kr::platform::nmeaFullYear(5, 2097), 2105);
}

TEST(NmeaReader, SilenceTurnsStaleThenAsksToReopen) {
    NmeaReader r(2026);
    // A receiver just opened has as long to speak as a time stays fresh.
    for (int i = 1; i < NmeaReader::kFreshReads; ++i) ASSERT_EQ(r.read(""), NmeaReader::ReadResult::Ok) << i;
    EXPECT_EQ(r.read(""), NmeaReader::ReadResult::Stale);
    EXPECT_EQ(r.read(""), NmeaReader::ReadResult::Reopen);
    // reset() stands for the port being opened again and restarts the count.
    r.reset();
    // This RMC is read 1 of the new count, which is why the loop below starts at 2.
    ASSERT_EQ(r.read(kRmc), NmeaReader::ReadResult::Ok);
    for (int i = 2; i < NmeaReader::kFreshReads; ++i) ASSERT_EQ(r.read(""), NmeaReader::ReadResult::Ok) << i;
    EXPECT_TRUE(r.reading().valid);
    // The last fresh read runs out: dashes.
    EXPECT_EQ(r.read(kGga), NmeaReader::ReadResult::Stale);
    EXPECT_FALSE(r.reading().valid);
    EXPECT_EQ(r.reading().time, "--:--:--");
    EXPECT_EQ(r.read(""), NmeaReader::ReadResult::Reopen);
    // The port opened again: a new RMC is fresh again.
    r.reset();
    EXPECT_EQ(r.read(kRmc), NmeaReader::ReadResult::Ok);
    EXPECT_TRUE(r.reading().valid);
}

}  // namespace

// Setting the PC clock from the GPS: only from a valid time with satellites, never
// silently, and logged.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "manufacturing/Gps.h"
#include "manufacturing/ProductionLog.h"
#include "support/TestFiles.h"

namespace {

using namespace kr::manf;

TEST(ManfGpsClock, SetsOnlyFromAValidTimeWithSatellites) {
    struct Case {
        const char* name;
        bool open, valid;
        std::string satellites;
        bool set;
        std::string reason;
    };
    // The same value serves as the status's time and as the value the setter must receive.
    const std::time_t t = 1767225600;
    for (const Case& c : std::vector<Case>{
             {"valid with satellites", true, true, "08", true, ""},
             {"no fix", true, false, "08", false, "no valid time"},
             {"no satellite counted", true, true, "00", false, "no satellites"},
             {"port closed", false, true, "08", false, "not read: cannot open /dev/gps"},
         }) {
        SCOPED_TRACE(c.name);
        // A closed port carries its error text, and the "port closed" case expects that text
        // inside the refusal's reason.
        const GpsStatus s =
            gpsStatusOf("/dev/gps", c.open, c.open ? "" : "cannot open /dev/gps", c.valid, t, "00:00:00", "01/01/26",
                        c.satellites, false);
        std::optional<std::time_t> setTo;
        // No log is given here; the setter lambda records what it was asked to set and reports
        // success.
        const auto st = SetPCclockFromGps(s, nullptr, [&](std::time_t v) {
            setTo = v;
            return kr::platform::StoreStatus{};
        });
        EXPECT_EQ(bool(st), c.set);
        // A refused case must not have called the setter at all, not merely have reported failure.
        EXPECT_EQ(setTo.has_value(), c.set);
        if (c.set) {
            EXPECT_EQ(*setTo, t);
        } else {
            EXPECT_NE(st.error.find(c.reason), std::string::npos) << st.error;
        }
    }
}

TEST(ManfGpsClock, ReportsARefusalAndLogsASetting) {
    kr::test::TempDir dir;
    ProductionLog log(dir.path.string());
    const GpsStatus s = gpsStatusOf("gpsd", true, "", true, 1767225600, "00:00:00", "01/01/26", "05", false);
    // The platform's refusal reaches the caller as it is.
    const auto refused = SetPCclockFromGps(s, &log, [](std::time_t) {
        return kr::platform::StoreStatus::failure("needs the CAP_SYS_TIME privilege");
    });
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.error, "needs the CAP_SYS_TIME privilege");
    // A refused setting writes nothing, so the log directory is still empty.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));

    ASSERT_TRUE(SetPCclockFromGps(s, &log, [](std::time_t) { return kr::platform::StoreStatus{}; }));
    std::string text;
    // The log file's name is not fixed by the test, so the text of every file in the directory is
    // joined before searching.
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) text += kr::test::readBytes(e.path());
    EXPECT_NE(text.find("  Set PC clock from GPS time: "), std::string::npos) << text;
}

// A fix before the build (a GPS week roll-over: 1024 weeks back) or a day away from a sound
// PC clock is refused; a PC clock older than the build is what the GPS mends.
TEST(ManfGpsClock, ImplausibleFixesAreRefused) {
    const std::time_t build = 1765670400;  // 14/12/2025 00:00 UTC
    const std::time_t day = 24 * 3600;
    // 1024 weeks is 1024 × 7 × 86400 = 619,315,200 seconds, so this fix falls that far before a
    // date 30 days after the build.
    const std::time_t rollover = 1024LL * 7 * day;
    struct Case {
        const char* name;
        std::time_t gps, pc;
        const char* reason;  // empty: accepted
    };
    // The cases show both checks. A PC clock a few hours off is accepted, but a fix 48 hours ahead
    // is refused. A PC clock older than the build does not count against an otherwise plausible
    // fix, and a fix an hour before the build is still accepted.
    for (const Case& c : std::vector<Case>{
             {"fix and clock agree", build + 30 * day, build + 30 * day + 40, ""},
             {"clock a few hours off", build + 30 * day, build + 30 * day - 5 * 3600, ""},
             {"fix of 1999", 945000000, build + 30 * day, "before this program was built"},
             {"week roll-over", build + 30 * day - rollover, build + 30 * day, "before this program was built"},
             {"fix on the build day, clock reset to 2000", build + 3600, 946684800, ""},
             {"fix of 1999, clock reset too", 945000000, 946684800, "before this program was built"},
             {"fix two days ahead of a sound clock", build + 32 * day, build + 30 * day, "48 hours from the PC clock"},
             {"fix years ahead", build + 20 * 365 * day, build + day, "from the PC clock"},
             {"fix the day before the build (time zones)", build - 3600, build - 3600, ""},
         }) {
        SCOPED_TRACE(c.name);
        const std::string why = gpsClockImplausible(c.gps, c.pc, build);
        // An empty C string marks an accepted case, which must produce an empty reason.
        if (*c.reason == '\0') {
            EXPECT_EQ(why, "");
        } else {
            EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        }
    }
    // This program's own build day: read from the compiler's date, at midnight, not ahead.
    EXPECT_LE(programBuildDay(), std::time(nullptr));
    EXPECT_GT(programBuildDay(), 1700000000);  // 2023
    // A multiple of 86400 seconds since the epoch, so the build day is taken at midnight UTC.
    EXPECT_EQ(programBuildDay() % day, 0);
}

}  // namespace

// Setting the PC clock from the GPS: only from a valid time with satellites, never
// silently, and logged.
#include <gtest/gtest.h>

#include <optional>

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
    const std::time_t t = 1767225600;
    for (const Case& c : std::vector<Case>{
             {"valid with satellites", true, true, "08", true, ""},
             {"no fix", true, false, "08", false, "no valid time"},
             {"no satellite counted", true, true, "00", false, "no satellites"},
             {"port closed", false, true, "08", false, "not read: cannot open /dev/gps"},
         }) {
        SCOPED_TRACE(c.name);
        const GpsStatus s =
            gpsStatusOf("/dev/gps", c.open, c.open ? "" : "cannot open /dev/gps", c.valid, t, "00:00:00", "01/01/26",
                        c.satellites, false);
        std::optional<std::time_t> setTo;
        const auto st = SetPCclockFromGps(s, nullptr, [&](std::time_t v) {
            setTo = v;
            return kr::platform::StoreStatus{};
        });
        EXPECT_EQ(bool(st), c.set);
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
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));

    ASSERT_TRUE(SetPCclockFromGps(s, &log, [](std::time_t) { return kr::platform::StoreStatus{}; }));
    std::string text;
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) text += kr::test::readBytes(e.path());
    EXPECT_NE(text.find("  Set PC clock from GPS time: "), std::string::npos) << text;
}

}  // namespace

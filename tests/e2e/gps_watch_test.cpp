// kyrenctl gps watch: a receiver on a serial port, played by a pseudo-terminal fed with a
// recorded NMEA stream (two seconds without a fix, then a fix with eight satellites).
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/PtyPair.h"
#include "support/Process.h"
#include "support/TestFiles.h"

namespace kr::test {
namespace {

using namespace std::chrono_literals;

TEST(GpsWatchEndToEnd, ReportsTheReceiversTimeOnceASecond) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok()) << pty.error();
    const std::string recorded = readBytes(std::string(KR_TEST_DATA_DIR) + "/gps/receiver.nmea");
    ASSERT_FALSE(recorded.empty());
    // One second of the recording (four sentences) every 100 ms; its last second (with the
    // fix) goes on repeating.
    std::atomic<bool> stop{false};
    std::thread receiver([&] {
        std::size_t at = 0;
        while (!stop) {
            std::size_t end = at;
            for (int i = 0; i < 4; ++i) end = recorded.find('\n', end) + 1;
            (void)!::write(pty.master(), recorded.data() + at, end - at);
            if (end < recorded.size()) at = end;
            std::this_thread::sleep_for(100ms);
        }
    });
    const RunResult r = run({kCtlProgram, "gps", "watch", "--gps-port", pty.slavePath(), "--baud", "4800", "--utc",
                             "--seconds", "4", "--json"});
    stop = true;
    receiver.join();
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    // Four lines; once the fix came the time is the recording's, with its satellites.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4) << r.out;
    const std::string last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
    EXPECT_NE(last.find("\"time\":\"10:11:5"), std::string::npos) << r.out;
    EXPECT_NE(last.find("\"date\":\"13/12/26\""), std::string::npos) << r.out;
    EXPECT_NE(last.find("\"satellites\":8"), std::string::npos) << r.out;
    EXPECT_NE(last.find("\"valid\":true"), std::string::npos) << r.out;
}

TEST(GpsWatchEndToEnd, ReceiverThatCannotBeOpenedFails) {
    const RunResult r = run({kCtlProgram, "gps", "watch", "--gps-port", "/dev/nonexistent-gps", "--seconds", "1"});
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("--:--:-- --/--/---- satellites 00 not valid"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("nonexistent-gps"), std::string::npos) << r.err;
    // Setting the clock from a receiver that gives no time changes nothing.
    const RunResult c = run({kCtlProgram, "gps", "set-pc-clock", "--gps-port", "/dev/nonexistent-gps", "--wait", "0.5"});
    EXPECT_EQ(c.code, 1);
    EXPECT_NE(c.err.find("the PC clock was not set"), std::string::npos) << c.err;
}

// "$BODY*CS" with the sentence's checksum.
std::string sentence(const std::string& body) {
    unsigned char cs = 0;
    for (char c : body) cs ^= static_cast<unsigned char>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", cs);
    return "$" + body + tail;
}

// A receiver whose week counter rolled over reports 1999: its fix, with satellites, is
// refused with the reason, and the clock is left alone.
TEST(GpsWatchEndToEnd, SetPcClockRefusesAFixDatedBeforeTheBuild) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok()) << pty.error();
    const std::string second = sentence("GNRMC,101159.00,A,5130.2143,N,00007.6411,W,0.02,,131299,,,A,V") +
                               sentence("GNGGA,101159.00,5130.2143,N,00007.6411,W,1,08,1.10,45.2,M,47.0,M,,");
    std::atomic<bool> stop{false};
    std::thread receiver([&] {
        while (!stop) {
            (void)!::write(pty.master(), second.data(), second.size());
            std::this_thread::sleep_for(100ms);
        }
    });
    const RunResult r = run({kCtlProgram, "gps", "set-pc-clock", "--gps-port", pty.slavePath(), "--baud", "4800", "--wait", "5"});
    stop = true;
    receiver.join();
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("13/12/1999"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("before this program was built"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kr::test

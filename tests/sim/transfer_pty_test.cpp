// kyren-sim on a pseudo-terminal with a line rate: an upload is taken, and a download
// printed, no faster than the wire would carry them, so transfers can be timed against
// a realistic lead.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/Process.h"

using namespace kr::test;

namespace {

using Clock = std::chrono::steady_clock;

const std::string kSim = kSimProgram;

// Polls in 50 ms slices and appends whatever arrives until the needle shows up in the text
// gathered so far or the timeout passes; it returns everything read, so on a timeout the caller's
// find fails instead of the test hanging.
std::string readUntil(int fd, const std::string& needle, int timeoutMs = 10000) {
    std::string got;
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[512];
    while (got.find(needle) == std::string::npos && Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

// The descriptor is non-blocking, so a write may take only part of the string or none of it when
// the pseudo-terminal is full; this keeps retrying every 1 ms until every byte is taken.
void writeAll(int fd, const std::string& s) {
    std::size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n > 0) done += static_cast<std::size_t>(n);
        else ::usleep(1000);
    }
}

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

TEST(SimTransferPty, UploadAndDownloadMoveAtTheLineRate) {
    ASSERT_EQ(::access(kSim.c_str(), X_OK), 0) << kSim << " is not built";
    constexpr int kCps = 2000;
    SimProcess sim(kSim, {"--start", "pc", "--line-rate", std::to_string(kCps)});
    const std::string path = sim.path();

    // O_NONBLOCK lets readUntil and writeAll poll instead of block; O_NOCTTY keeps the
    // pseudo-terminal from becoming this process's controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0) << path;
    // Raw mode passes CR and CTRL-Z through unchanged, which the controller's line ends and end of
    // file depend on.
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);

    // Sets the data separator to ASCII 9, TAB, so the TAB list below is split into fields.
    writeAll(fd, "600\r9\r");
    EXPECT_NE(readUntil(fd, "PC[").find("PC["), std::string::npos);
    writeAll(fd, "101\r");
    EXPECT_NE(readUntil(fd, "Send file now...\r\n").find("Send file now..."), std::string::npos);

    std::string list = "KY-REN\tSER:123456\tERASE\tSite\rGROUP\tID\tNAME\tDIAL1\r";
    // Twenty rows with IDs 100 to 119, hence "CP: 20" in the report and the row for 119 in the
    // download.
    for (int i = 0; i < 20; ++i) list += "1\t" + std::to_string(100 + i) + "\tResident of flat " + std::to_string(i) + "\t07700900" + std::to_string(100 + i) + "\r";
    list += "END\r\r\x1A";
    auto t0 = Clock::now();
    writeAll(fd, list);
    const std::string report = readUntil(fd, "PC[");
    const double upSeconds = secondsSince(t0);
    EXPECT_NE(report.find("CP: 20\r\nEnd of file...\r\n"), std::string::npos) << report;
    // Every byte of the list crossed the wire before the end of file was seen.
    EXPECT_GE(upSeconds, 0.9 * static_cast<double>(list.size()) / kCps) << list.size() << " bytes";
    // The 0.9 factor leaves slack for timer jitter: a 1000-byte list at 2000 characters a second
    // must take at least 0.45 s.
    EXPECT_LT(upSeconds, 5.0);

    t0 = Clock::now();
    writeAll(fd, "102\r");
    const std::string rows = readUntil(fd, "END\r\nPC[");
    const double downSeconds = secondsSince(t0);
    EXPECT_NE(rows.find("\t119\tResident of flat 19\t"), std::string::npos) << rows;
    // Timed against the bytes actually received, so the download must also arrive no faster than
    // the line rate.
    EXPECT_GE(downSeconds, 0.9 * static_cast<double>(rows.size()) / kCps) << rows.size() << " bytes";
    EXPECT_LT(downSeconds, 5.0);

    ::close(fd);
    EXPECT_EQ(sim.stop(), 0);
}

}  // namespace

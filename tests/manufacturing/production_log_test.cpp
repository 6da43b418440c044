// The daily production log: the day's first lines, a code's line, one file per day.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>

#include "manufacturing/ProductionLog.h"
#include "support/TestFiles.h"

namespace {

using namespace kr::manf;
using kr::test::readBytes;
using kr::test::TempDir;

std::tm at(int year, int month, int day, int h, int m, int s) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = h;
    t.tm_min = m;
    t.tm_sec = s;
    return t;
}

// The clock is a lambda that captures `now` by reference, so each change to `now` between calls
// sets the time stamped on the next line and picks which day's file it goes to.
TEST(ManfProductionLog, WritesOneFilePerDayWithItsFirstLines) {
    TempDir dir;
    std::tm now = at(2024, 2, 1, 9, 15, 2);
    // A folder not made yet, named without its trailing separator.
    ProductionLog log((dir.path / "logs" / "line1").string(), [&] { return now; });
    // The day's first write makes the missing folders and the file. It puts the "START OF LOG
    // FILE" line and a blank line before the message.
    ASSERT_TRUE(log.WriteManfLog(MFLOGIDX_START));
    now.tm_sec = 3;
    ASSERT_TRUE(log.WriteManfLog(MFLOGIDX_NEXTSERIAL, "120006"));
    // A NOMESSAGE index writes no line even when text is passed, as the expected file shows.
    ASSERT_TRUE(log.WriteManfLog(MFLOGIDX_NOMESSAGE, "ignored"));
    // The CRLF-separated list comes out on one line, each item after two spaces.
    ASSERT_TRUE(log.WriteManfLog(MFLOGIDX_MODFILESLIST, "a.wav\r\nb.wav"));
    // The BLANKLINE index writes an empty line with no time stamp.
    ASSERT_TRUE(log.WriteManfLog(MFLOGIDX_BLANKLINE));
    ASSERT_TRUE(log.WriteManfLog(MFLOGIDX_COUNTERZERO));
    ASSERT_TRUE(log.WriteManfText("STOP: stopped by the operator at Setting time and date"));
    // The file is named yyyymmdd.txt, while the header gives the date as dd/mm/yyyy: 1 February
    // 2024 gives 20240201.txt and "01/02/2024".
    EXPECT_EQ(readBytes(dir.path / "logs" / "line1" / "20240201.txt"),
              "09:15:02  START OF LOG FILE on 01/02/2024\n"
              "\n"
              "09:15:02  START: manufacturer\n"
              "09:15:03  Increment to next serial number: 120006\n"
              "09:15:03  MODULE FILES LIST:  a.wav  b.wav\n"
              "\n"
              "09:15:03  Counter reset to zero\n"
              "09:15:03  STOP: stopped by the operator at Setting time and date\n");

    // The next day starts its own file.
    now = at(2024, 2, 2, 0, 0, 1);
    // A new date on the clock sends the line to a new file, 20240202.txt, which gets its own start
    // lines.
    ASSERT_TRUE(log.WriteManfLog(MFLOGIDX_PASS, "120006"));
    EXPECT_EQ(readBytes(dir.path / "logs" / "line1" / "20240202.txt"),
              "00:00:01  START OF LOG FILE on 02/02/2024\n\n"
              "00:00:01  PASS: all initialisation steps successfully completed. Serial: 120006\n");
}

TEST(ManfProductionLog, TwoProgramsLoggingAtOnceKeepTheFileWhole) {
    TempDir dir;
    constexpr int kEach = 30;
    std::vector<pid_t> children;
    for (int c = 0; c < 2; ++c) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Each child has its own ProductionLog on a fixed clock, so both write to the same
            // day's file with the same stamp.
            ProductionLog log(dir.path.string(), [] { return at(2024, 2, 1, 9, 0, 0); });
            // Child 0 logs 0..29 and child 1 logs 1000..1029, so every expected line is distinct.
            for (int i = 0; i < kEach; ++i)
                if (!log.WriteManfLog(MFLOGIDX_NEXTSERIAL, std::to_string(c * 1000 + i))) ::_exit(1);
            ::_exit(0);
        }
        children.push_back(pid);
    }
    // A child exits with status 1 as soon as a write fails, so a failed write shows up here.
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::string text = readBytes(dir.path / "20240201.txt");
    const std::string first = "09:00:00  START OF LOG FILE on 01/02/2024\n\n";
    EXPECT_EQ(text.substr(0, first.size()), first);
    // There is only one set of start lines, although both processes found the day's file new or
    // empty.
    EXPECT_EQ(text.find("START OF LOG FILE", first.size()), std::string::npos);
    // The count check below expects 62 lines: the header and its blank line, then 2 × 30 messages,
    // with no line split or merged.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kEach; ++i) {
            const std::string line = "09:00:00  Increment to next serial number: " + std::to_string(c * 1000 + i) + "\n";
            EXPECT_NE(text.find(line), std::string::npos) << line;
        }
    // The first lines, then every message whole, nothing else.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 + 2 * kEach);
}

// manfLogText looks up a message index in the table. An index past the table, such as 162, gives
// an empty string.
TEST(ManfProductionLog, TextsAreTheTable) {
    EXPECT_EQ(manfLogText(MFLOGIDX_DPROGUNKNOWN), "STOP: D programming error, unknown reason");
    EXPECT_EQ(manfLogText(MFLOGIDX_RUNPROGINVALIDCMD), "STOP: RUN programming error, invalid command");
    EXPECT_EQ(manfLogText(MFLOGIDX_DIAGRTCNOTDETECTED), "DIAG: RTC not detected");
    EXPECT_EQ(manfLogText(162), "");
}

// Another program holding the day's file locked (a station hung on a network folder) fails
// the write within the wait, naming the file, and writes nothing.
TEST(ManfProductionLog, ALockHeldElsewhereFailsTheWriteInItsTime) {
    TempDir dir;
    const std::string file = (dir.path / "20240201.txt").string();
    kr::test::writeBytes(file, "");
    // The lock is an OFD lock, which belongs to this open file description rather than the
    // process. So it conflicts with a lock that ProductionLog takes through its own open of the
    // file, even inside this same process.
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // With l_start and l_len left zero from SEEK_SET, the lock covers the whole file.
    struct flock lk {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lk), 0);
    // The third argument is how long a write waits for the lock, here 300 ms.
    ProductionLog log(dir.path.string(), [] { return at(2024, 2, 1, 9, 0, 0); }, std::chrono::milliseconds(300));
    const auto t0 = std::chrono::steady_clock::now();
    const auto st = log.WriteManfLog(MFLOGIDX_START);
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_FALSE(st);
    EXPECT_NE(st.error.find(file), std::string::npos) << st.error;
    // The write must have waited the full 300 ms, but not much longer; 3 s is the upper bound.
    EXPECT_GE(took, std::chrono::milliseconds(300));
    EXPECT_LT(took, std::chrono::seconds(3));
    EXPECT_EQ(readBytes(file), "");
    ::close(fd);
    // Closing the only descriptor of the open file description drops the OFD lock.
    EXPECT_TRUE(log.WriteManfLog(MFLOGIDX_START));  // once let go, the line goes in
}

TEST(ManfProductionLog, ReportsALogThatCannotBeWritten) {
    TempDir dir;
    kr::test::writeBytes(dir.path / "file", "x");
    // The log folder's place is taken by a file.
    ProductionLog log((dir.path / "file" / "logs").string());
    const auto st = log.WriteManfLog(MFLOGIDX_START);
    EXPECT_FALSE(st);
    EXPECT_NE(st.error.find("log folder"), std::string::npos) << st.error;
}

}  // namespace

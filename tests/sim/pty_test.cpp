// The real kyren-sim program on a pseudo-terminal, reached the way the PC program
// reaches a controller lead: open the printed path, raw mode, bytes both ways.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/Process.h"
#include "support/TestFiles.h"

using namespace kr::test;

namespace {

const std::string kSim = kSimProgram;

// Reads from fd until `needle` has arrived or the time is up; returns all that came.
std::string readUntil(int fd, const std::string& needle, int timeoutMs = 5000) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[512];
    while (got.find(needle) == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<std::size_t>(n));
        else if (n == 0) break;
    }
    return got;
}

int openClient(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return fd;
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
    return fd;
}

void writeAll(int fd, const std::string& s) { ASSERT_EQ(::write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size())); }

class SimProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::access(kSim.c_str(), X_OK), 0) << kSim << " is not built";
        link_ = (dir_.path / "controller").string();
    }

    // Starts kyren-sim on a pseudo-terminal and returns the first line of its standard output.
    std::string start(std::vector<std::string> args) {
        sim_ = std::make_unique<SimProcess>(kSim, std::move(args));
        return sim_->path();
    }

    TempDir dir_;
    std::string link_;
    std::unique_ptr<SimProcess> sim_;
};

TEST_F(SimProgram, LogsInOverThePtyAndSurvivesTheClientReopening) {
    const std::string path = start({"--link", link_, "--serial", "777001", "--prefix", "45"});
    ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << "first line: " << path;
    char target[256] = {};
    ASSERT_GT(::readlink(link_.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(path, target);

    int fd = openClient(link_);
    ASSERT_GE(fd, 0);
    writeAll(fd, "45777001");
    const std::string menu = readUntil(fd, "[ ]");
    EXPECT_NE(menu.find("\r\nMAIN MENU\r\n"), std::string::npos) << menu;
    writeAll(fd, "60743\r");
    std::string pc = readUntil(fd, "PC[");
    EXPECT_EQ(pc, "\r\nPC[");
    ::close(fd);

    // The PC side closes and opens the lead again: the controller is still in the PC menu.
    fd = openClient(path);
    ASSERT_GE(fd, 0);
    writeAll(fd, "\r");
    EXPECT_EQ(readUntil(fd, "PC["), "\r\nPC[");
    writeAll(fd, "991\r");
    EXPECT_EQ(readUntil(fd, "Goodbye\r\n"), "\r\nGoodbye\r\n");
    ::close(fd);

    EXPECT_EQ(sim_->stop(), 0);
    struct stat st {};
    EXPECT_NE(::lstat(link_.c_str(), &st), 0) << "the link is removed at exit";
}

TEST_F(SimProgram, RefusesBadOptionsWithUsageExitCode) {
    const RunResult r = run({kSim, "--pty", "--firmware", "three"}, ProcessOptions().withDeadline(20s));
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("--firmware"), std::string::npos) << r.err;
}

}  // namespace

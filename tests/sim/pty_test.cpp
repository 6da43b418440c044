// The real kyren-sim program on a pseudo-terminal, reached the way the PC program
// reaches a controller lead: open the printed path, raw mode, bytes both ways.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

const std::string kSim = KR_BINARY_DIR "/kyren-sim";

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
        char dir[] = "/tmp/kr_sim_pty_XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        dir_ = dir;
        link_ = dir_ + "/controller";
    }
    void TearDown() override {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
        ::unlink(link_.c_str());
        ::rmdir(dir_.c_str());
    }

    // Starts kyren-sim and returns the first line of its standard output.
    std::string start(std::vector<std::string> args) {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) return {};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&fa, pipeFds[0]);
        args.insert(args.begin(), kSim);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid_, kSim.c_str(), &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        ::close(pipeFds[1]);
        out_ = pipeFds[0];
        if (rc != 0) return {};
        const std::string line = readUntil(out_, "\n");
        return line.substr(0, line.find('\n'));
    }

    // Stops the program as a service manager would; returns its exit status.
    int stop() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::string dir_, link_;
    pid_t pid_ = -1;
    int out_ = -1;
};

TEST_F(SimProgram, LogsInOverThePtyAndSurvivesTheClientReopening) {
    const std::string path = start({"--pty", "--link", link_, "--serial", "777001", "--prefix", "45"});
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

    EXPECT_EQ(stop(), 0);
    struct stat st {};
    EXPECT_NE(::lstat(link_.c_str(), &st), 0) << "the link is removed at exit";
}

TEST_F(SimProgram, RefusesBadOptionsWithUsageExitCode) {
    start({"--pty", "--firmware", "three"});
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace

// Short soaks against kyren-sim: a long-running kyrenctl must hold as many descriptors and
// threads late in its run as early on. The gate interrogator's monitor over many readings,
// and a production run of many boards in which the chip programmer hangs now and then (the
// product's time limit stops it: that board fails as a run-time failure, the next go on).
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/Process.h"
#include "support/TestFiles.h"

using namespace kr::test;

namespace {

struct Usage {
    int fds = -1;
    int threads = -1;
};

Usage usageOf(pid_t pid) {
    Usage u;
    std::error_code ec;
    u.fds = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++u.fds;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0) u.threads = std::stoi(line.substr(8));
    return u;
}

TEST(Soak, GateInterrogatorMonitorKeepsItsDescriptorsAndThreads) {
    TempDir dir;
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + dir.path.string(), "HOME=" + dir.path.string()};
    SimProcess sim(kSimProgram, {"--passcode", "1234", "--gi-period-ms", "40", "--firmware", "3.121"},
                   ProcessOptions().withEnv(env));
    ASSERT_FALSE(sim.path().empty());
    Process ctl({kCtlProgram, "-p", sim.path(), "-c", "1234", "gi", "monitor", "--seconds", "16", "--json"},
                ProcessOptions().withEnv(env).withDeadline(90s));
    ASSERT_TRUE(ctl.started()) << ctl.error();
    ASSERT_FALSE(ctl.readLine(30s).empty()) << ctl.err();  // monitoring
    std::this_thread::sleep_for(2s);
    const Usage early = usageOf(ctl.pid());
    std::this_thread::sleep_for(10s);
    const Usage late = usageOf(ctl.pid());
    EXPECT_EQ(ctl.wait(), 0) << ctl.err();
    ASSERT_GT(early.fds, 0);
    EXPECT_EQ(late.fds, early.fds);
    EXPECT_EQ(late.threads, early.threads);
    // The simulator's inputs 11 and 12 count its readings (bits 0 and 1): each reading an
    // update carries must be the next one.
    int updates = 0, lost = 0, previous = -1;
    std::istringstream lines(ctl.out());
    for (std::string line; std::getline(lines, line);) {
        const auto a = line.find("!11="), b = line.find("!12=");
        if (a == std::string::npos || b == std::string::npos) continue;  // an update without a reading
        ++updates;
        const int count = (line[a + 4] - '0') + 2 * (line[b + 4] - '0');
        if (previous >= 0) lost += (count - previous + 3) % 4;
        previous = count;
    }
    EXPECT_GE(updates, 150) << "a reading every 40 ms for about 15 s";
    EXPECT_EQ(lost, 0);
}

TEST(Soak, BoardsRunOnWhenTheProgrammerHangsAndHoldNothingMore) {
    TempDir dir;
    const auto product = dir.path / "root" / "P";
    std::filesystem::create_directories(product);
    constexpr int kBoards = 9, kHangEvery = 4;
    writeBytes(product / "Command.ini",
               "[Programmer]\nProgCommand=" + kFakeProgrammer +
                   "\nProgDfile=--image d\nProgEfile=--image e\nProgRUNfile=--image run-blank --hang-every " +
                   std::to_string(kHangEvery) + " --count " + (dir.path / "runs").string() +
                   "\nProgTimeLimit=1\n[Quantities]\nSerialFile=serial.ini\nCount=0\n[Logging]\nLogFolder=log\n"
                   "[Models]\nStandard=3\n");
    writeBytes(product / "serial.ini", "[Quantities]\nSerial=150000\nSerialWasUsed=1\nLength=6\n");
    const std::string control = (dir.path / "board.img").string();
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + dir.path.string(), "HOME=" + dir.path.string(),
                                          "KYREN_SIM_BOARD_CONTROL=" + control};
    SimProcess sim(kSimProgram,
                   {"--board", "none", "--board-control", control, "--board-dots", "2", "--board-dot-ms", "5",
                    "--init-width", "2", "--init-dot-ms", "2"},
                   ProcessOptions().withEnv(env));
    ASSERT_FALSE(sim.path().empty());
    std::vector<std::string> fast = env;
    fast.push_back(kFastEngineClock);
    Process ctl({kCtlProgram, "manf", "run", "--root", (dir.path / "root").string(), "--product", "P", "--model",
                 "Standard", "-p", sim.path(), "--boards", std::to_string(kBoards), "--no-wait"},
                ProcessOptions().withEnv(fast).withDeadline(240s));
    ASSERT_TRUE(ctl.started()) << ctl.error();
    // Watched all along: the fewest descriptors and threads while boards 2 and 3 run, and
    // while boards 6 and 7 do (each pair after a passed board). A leak raises that floor; the
    // most at one moment depends on where a sample falls (a board's logout overlaps the next
    // board's start, a programmer's pipes come and go).
    std::atomic<int> board{1};
    std::atomic<bool> over{false};
    Usage early{0, 0}, late{0, 0};
    std::thread watch([&] {
        while (!over) {
            const Usage u = usageOf(ctl.pid());
            const int b = board;
            Usage* into = b == 2 || b == 3 ? &early : b == 6 || b == 7 ? &late : nullptr;
            if (into && u.threads > 0) {
                into->fds = into->fds == 0 ? u.fds : std::min(into->fds, u.fds);
                into->threads = into->threads == 0 ? u.threads : std::min(into->threads, u.threads);
            }
            std::this_thread::sleep_for(20ms);
        }
    });
    std::vector<std::string> results;
    while (static_cast<int>(results.size()) < kBoards) {
        const std::string line = ctl.readLine(60s);
        if (line.empty()) break;
        if (line.rfind("PASS ", 0) != 0 && line.rfind("FAIL ", 0) != 0) continue;
        results.push_back(line);
        ++board;
    }
    over = true;
    watch.join();
    EXPECT_EQ(ctl.wait(), 1) << ctl.out() << ctl.err();
    ASSERT_EQ(static_cast<int>(results.size()), kBoards) << ctl.out() << ctl.err();
    int passes = 0;
    for (int b = 1; b <= kBoards; ++b) {
        const std::string& r = results[static_cast<std::size_t>(b - 1)];
        if (b % kHangEvery == 0) {
            EXPECT_NE(r.find("RUN file prog run failure"), std::string::npos) << b << ": " << r;
        } else {
            // A failed board's number goes to the next board.
            EXPECT_EQ(r, "PASS " + std::to_string(150000 + ++passes)) << b;
        }
    }
    ASSERT_GT(early.fds, 0);
    EXPECT_LE(late.fds, early.fds);
    EXPECT_LE(late.threads, early.threads);
    EXPECT_NE(readBytes(product / "serial.ini").find("Serial=" + std::to_string(150000 + passes)), std::string::npos)
        << readBytes(product / "serial.ini");
    EXPECT_NE(readBytes(product / "Command.ini").find("Count=" + std::to_string(passes) + "\n"), std::string::npos)
        << readBytes(product / "Command.ini");
    std::string log;
    for (const auto& e : std::filesystem::directory_iterator(product / "log")) log += readBytes(e.path());
    std::size_t hung = 0;
    for (std::size_t at = 0; (at = log.find("STOP: RUN programming error, programmer run time failure", at)) !=
                             std::string::npos;
         ++at)
        ++hung;
    EXPECT_EQ(hung, static_cast<std::size_t>(kBoards / kHangEvery)) << log;
}

}  // namespace

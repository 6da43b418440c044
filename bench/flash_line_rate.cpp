// Write and read back of one full flash region (67 584 bytes) through kyren-sim on a
// pseudo-terminal, with the simulated line carrying 11520 characters a second (115200 baud
// 8N1) each way. Reported: each direction's time and the whole run's time over its line
// floor (the region's bytes at the line's rate, once each way).
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "link/KrLink.h"
#include "shell/FlashRunner.h"
#include "shell/Session.h"

#include "BenchSupport.h"

namespace {

using kr::bench::simPath;
using kr::bench::slurp;

using namespace kr;
using clk = std::chrono::steady_clock;

// At 115200 baud 8N1 a character takes 10 bits, so 115200 / 10 = 11520 characters a second; the
// same figure goes to the simulator's --line-rate and into the floor below.
constexpr int kCps = 11520;

// One enabled row, the first, covering the whole region: slave 1, from address 0, kFlashMaxBytes
// bytes in 1024-byte packets, with the table's own file in `dir` and the region's file named as
// given.
TKrFlash regionTable(const std::string& dir, const std::string& name) {
    TKrFlash t;
    t.FsFcFileName = dir + "/table.txt";
    FlashRow& r = t.row(kFlashFirstRow);
    r.enable = true;
    r.slaveAddr = "1";
    r.startAddr = "0";
    r.byteCount = std::to_string(kFlashMaxBytes);
    r.fileName = name;
    r.packetSize = "1024";
    return t;
}

void BM_FlashRegionLineRate(benchmark::State& state) {
    char dirTemplate[] = "/tmp/kr_bench_flash_XXXXXX";
    if (!::mkdtemp(dirTemplate)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string dir = dirTemplate, tty = dir + "/tty";
    std::string bytes(kFlashMaxBytes, '\0');
    {
        // A fixed seed gives the same bytes every run; they are kept in `bytes` so the read-back
        // can be compared with them.
        std::mt19937 gen(1);
        for (char& c : bytes) c = static_cast<char>(gen() & 0xFF);
        std::ofstream(dir + "/region.bin", std::ios::binary) << bytes;
    }
    // The shell runs the simulator in the background and writes its pid to sim.pid, which the
    // clean-up below reads to stop it; the erase time is set to 0 ms.
    const std::string sim = simPath() + " --pty --link " + tty + " --passcode 24680 --flash-erase-ms 0 --line-rate " +
                            std::to_string(kCps) + " >/dev/null 2>" + dir + "/sim.err & echo $! >" + dir + "/sim.pid";
    if (std::system(sim.c_str()) != 0) {
        state.SkipWithError("kyren-sim did not start");
        return;
    }
    struct stat st {};
    // Waits up to 5 s (500 × 10 ms) for the link path to appear, then goes on either way; a
    // missing path shows up as a failed login.
    for (int i = 0; i < 500 && ::lstat(tty.c_str(), &st) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    double writeS = 0, readS = 0;
    for (auto _ : state) {
        shell::SessionSetup setup;
        setup.link.portName = tty;
        setup.link.baudIndex = 9;  // 115200 8N1
        setup.link.stopIndex = 0;
        setup.link.passcode = "24680";
        shell::Session session(setup);
        if (!session.connect(std::chrono::seconds(60))) {
            state.SkipWithError("not logged in");
            break;
        }
        TKrLink& link = session.link();
        link.setNoKrTransferOn(true);  // no information queries in between

        shell::FlashRunner runner(link);
        std::string error;
        TKrFlash write = regionTable(dir, "region.bin");
        auto t0 = clk::now();
        const bool wrote = runner.run(write, FlashSequencer::Mode::Write, {}, error);
        writeS = std::chrono::duration<double>(clk::now() - t0).count();
        TKrFlash read = regionTable(dir, "back.bin");
        t0 = clk::now();
        // The read is run only after a good write; otherwise readBack is false and readS is close
        // to zero.
        const bool readBack = wrote && runner.run(read, FlashSequencer::Mode::Read, {}, error);
        readS = std::chrono::duration<double>(clk::now() - t0).count();
        const bool same = readBack && write.colour(kFlashFirstRow) == FlashColour::Green &&
                          read.colour(kFlashFirstRow) == FlashColour::Green && slurp(dir + "/back.bin") == bytes;
        // Logs out before any skip, so the session ends on success and on failure alike.
        session.logout();
        if (!same) {
            state.SkipWithError(("flash region write and read back failed: " + error).c_str());
            break;
        }
        // Only the two transfers count toward the manual time, not the login.
        state.SetIterationTime(writeS + readS);
    }
    // 67 584 / 11520 ≈ 5.87 s for each direction; the total ratio divides by twice that.
    const double floor = static_cast<double>(kFlashMaxBytes) / kCps;
    state.counters["write_s"] = writeS;
    state.counters["read_s"] = readS;
    state.counters["write_over_line_floor"] = writeS / floor;
    state.counters["read_over_line_floor"] = readS / floor;
    state.counters["total_over_line_floor"] = (writeS + readS) / (2 * floor);

    // An empty or unreadable pid file gives 0 from atol, and then nothing is killed.
    const pid_t pid = static_cast<pid_t>(std::atol(slurp(dir + "/sim.pid").c_str()));
    if (pid > 0) ::kill(pid, SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (const char* f : {"/region.bin", "/back.bin", "/sim.err", "/sim.pid"}) std::remove((dir + f).c_str());
    ::rmdir(dir.c_str());
}

BENCHMARK(BM_FlashRegionLineRate)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

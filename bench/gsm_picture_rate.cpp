// A 65 408-byte camera picture (the most the picture buffer takes) fetched from the GSM
// module through kyren-sim on a pseudo-terminal, the simulated line carrying 11520
// characters a second (115200 baud 8N1). Reported: the fetch's time over its floor, the
// time the line needs for every packet and every acknowledgement ("C", 511 packets of 133
// bytes each answered by one byte, EOT and its ACK). A packet lasts longer than a tick, so
// answering on the tick would cost about two ticks a packet (a ratio near 1.7); the engine
// takes the packet's bytes between ticks and answers as soon as the last one is in.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "link/KrLink.h"
#include "link/LinkLogin.h"
#include "shell/GsmModule.h"

#include "BenchSupport.h"

namespace {

using kr::bench::simPath;
using kr::bench::slurp;

using namespace kr;
using clk = std::chrono::steady_clock;

constexpr int kCps = 11520;
constexpr int kPictureBytes = 65408;

void BM_GsmPictureLineRate(benchmark::State& state) {
    char dirTemplate[] = "/tmp/kr_bench_gsm_XXXXXX";
    if (!::mkdtemp(dirTemplate)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string dir = dirTemplate, tty = dir + "/tty", out = dir + "/door.jpg";
    const std::string sim = simPath() + " --pty --link " + tty + " --passcode 24680 --line-rate " +
                            std::to_string(kCps) + " --gsm-picture-bytes " + std::to_string(kPictureBytes) +
                            " >/dev/null 2>" + dir + "/sim.err & echo $! >" + dir + "/sim.pid";
    if (std::system(sim.c_str()) != 0) {
        state.SkipWithError("kyren-sim did not start");
        return;
    }
    struct stat st {};
    for (int i = 0; i < 500 && ::lstat(tty.c_str(), &st) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    double seconds = 0, ratio = 0;
    for (auto _ : state) {
        TKrLink link;
        link.setPortName(tty);
        link.setBaudRate(9);
        link.setStopBits(0);
        linkLogin(link).setPasscode("24680");
        link.start();
        while (link.state() != LSTATE_WAITIDLE) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        link.AddLinkCommand(LINKCMND_CONNECT);
        int quiet = 0;
        const auto loginEnd = clk::now() + std::chrono::seconds(60);
        while (quiet < 5 && clk::now() < loginEnd) {
            const bool idle = link.FbKyRenLoggedIn.load() && link.state() == LSTATE_PCMENUIDLE &&
                              link.pendingMachineCommands().empty();
            quiet = idle ? quiet + 1 : 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (quiet < 5) {
            state.SkipWithError("not logged in");
            break;
        }
        link.setNoKrTransferOn(true);
        shell::GsmModuleRunner runner(link);
        if (const shell::GsmOutcome in = runner.enter(); !in.ok) {
            state.SkipWithError(("no pass-through: " + in.error).c_str());
            break;
        }
        const auto t0 = clk::now();
        const shell::GsmOutcome r = runner.picture(out, 50);
        seconds = std::chrono::duration<double>(clk::now() - t0).count();
        if (!r.ok) {
            state.SkipWithError(("picture failed: " + r.error).c_str());
            break;
        }
        const double packets = kPictureBytes / 128.0;
        const double floorChars = 1 + packets * (133 + 1) + 2;
        ratio = seconds / (floorChars / kCps);
        state.SetIterationTime(seconds);
        runner.leave();
        link.AddLinkCommand(LINKCMND_DISCONNECT);
        const auto outEnd = clk::now() + std::chrono::seconds(30);
        while (link.state() != LSTATE_WAITIDLE && clk::now() < outEnd)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        link.stop();
    }
    state.counters["picture_s"] = seconds;
    state.counters["picture_over_line_floor"] = ratio;

    const pid_t pid = static_cast<pid_t>(std::atol(slurp(dir + "/sim.pid").c_str()));
    if (pid > 0) ::kill(pid, SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::remove(out.c_str());
    std::remove((dir + "/sim.err").c_str());
    std::remove((dir + "/sim.pid").c_str());
    ::rmdir(dir.c_str());
}

BENCHMARK(BM_GsmPictureLineRate)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

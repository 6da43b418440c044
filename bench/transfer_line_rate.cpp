// Upload and download of 2000 call points through kyren-sim on a pseudo-terminal, with the
// simulated line carrying 873 characters a second (9600 baud 8N2) or 11520 (115200 8N1).
// Reported per transfer: its time over its floor, the larger of the time the line needs
// for the list's characters and one line per 10 ms tick. An upload also waits for the
// controller's own output (its prompts and one echo per stored record), which crosses the
// same line after the list; upload_over_dialogue_floor adds that output's line time.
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

#include "common/CodePage.h"
#include "data/KrData.h"
#include "link/KrLink.h"
#include "link/LinkLogin.h"
#include "shell/Transfer.h"

#include "BenchSupport.h"

namespace {

using namespace kr;
using kr::bench::callPointFile;
using kr::bench::clk;
using kr::bench::simPath;
using kr::bench::slurp;

void BM_TransferLineRate(benchmark::State& state) {
    const int cps = static_cast<int>(state.range(0));
    char dirTemplate[] = "/tmp/kr_bench_xfer_XXXXXX";
    if (!::mkdtemp(dirTemplate)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string dir = dirTemplate, tty = dir + "/tty", file = dir + "/cp.txt";
    std::ofstream(file, std::ios::binary) << callPointFile();
    const std::string sim = simPath() + " --pty --link " + tty +
                            " --passcode 24680 --firmware 3.120 --line-rate " + std::to_string(cps) +
                            " >/dev/null 2>" + dir + "/sim.err & echo $! >" + dir + "/sim.pid";
    if (std::system(sim.c_str()) != 0) {
        state.SkipWithError("kyren-sim did not start");
        return;
    }
    struct stat st {};
    for (int i = 0; i < 500 && ::lstat(tty.c_str(), &st) != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));

    double upRatio = 0, upDialogueRatio = 0, downRatio = 0, upSeconds = 0, downSeconds = 0;
    for (auto _ : state) {
        TKrLink link;
        link.setPortName(tty);
        link.setBaudRate(cps <= 1000 ? 5 : 9);  // 9600 or 115200
        link.setStopBits(cps <= 1000 ? 2 : 0);
        linkLogin(link).setPasscode("24680");
        link.start();
        if (!bench::connectAndWaitQuiet(link)) {
            state.SkipWithError("not logged in");
            break;
        }
        link.setNoKrTransferOn(true);  // no information queries between the two transfers
        const bench::CallPointRoundTrip r = bench::callPointRoundTrip(link, file, cps);
        if (!r.error.empty()) {
            state.SkipWithError(r.error.c_str());
            break;
        }
        upSeconds = r.upSeconds, upRatio = r.upRatio, upDialogueRatio = r.upDialogueRatio;
        downSeconds = r.downSeconds, downRatio = r.downRatio;
        state.SetIterationTime(upSeconds + downSeconds);
        link.AddLinkCommand(LINKCMND_DISCONNECT);
        const auto outEnd = clk::now() + std::chrono::seconds(30);
        while (link.state() != LSTATE_WAITIDLE && clk::now() < outEnd)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        link.stop();
    }
    state.counters["upload_s"] = upSeconds;
    state.counters["upload_over_floor"] = upRatio;
    state.counters["upload_over_dialogue_floor"] = upDialogueRatio;
    state.counters["download_s"] = downSeconds;
    state.counters["download_over_floor"] = downRatio;

    const pid_t pid = static_cast<pid_t>(std::atol(slurp(dir + "/sim.pid").c_str()));
    if (pid > 0) ::kill(pid, SIGTERM);
    for (int i = 0; i < 300 && ::lstat(tty.c_str(), &st) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::system(("rm -rf " + dir).c_str());
}

BENCHMARK(BM_TransferLineRate)->Arg(873)->Arg(11520)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

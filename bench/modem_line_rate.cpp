// Upload and download of 2000 call points over a GSM data call: kyren-sim with a SIM800 in
// front of the controller on a pseudo-terminal, the call carrying 9600 bit/s (960
// characters a second). Reported per transfer: its time over its floor, the larger of the
// time the call needs for the list's characters and one line per 10 ms tick. An upload also
// waits for the controller's own output, which crosses the same call after the list;
// upload_over_dialogue_floor adds that output's line time. The dial and the hang-up are
// not timed.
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
#include "link/LinkModem.h"
#include "shell/Transfer.h"

#include "BenchSupport.h"

namespace {

using namespace kr;
using kr::bench::callPointFile;
using kr::bench::clk;
using kr::bench::simPath;
using kr::bench::slurp;

void BM_ModemLineRate(benchmark::State& state) {
    const int bps = static_cast<int>(state.range(0));
    const int cps = bps / 10;
    char dirTemplate[] = "/tmp/kr_bench_modem_XXXXXX";
    if (!::mkdtemp(dirTemplate)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string dir = dirTemplate, tty = dir + "/tty", file = dir + "/cp.txt";
    std::ofstream(file, std::ios::binary) << callPointFile();
    const std::string sim = simPath() + " --pty --link " + tty +
                            " --passcode 24680 --firmware 3.120 --pc-modem sim800 --pc-modem-rate " + std::to_string(bps) +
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
        // The PC's port to the modem is faster than the call: the list waits on the call.
        link.setBaudRate(9);  // 115200 8N1
        link.setStopBits(0);
        link.setLinkType(2);
        linkModem(link).setPhoneNumber("01614960123");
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
        const auto outEnd = clk::now() + std::chrono::seconds(60);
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

BENCHMARK(BM_ModemLineRate)->Arg(9600)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

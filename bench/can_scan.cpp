// A scan of a 40-module CAN bus through kyren-sim on a pseudo-terminal whose simulated line
// carries 873 characters a second (J1 at 9600 baud 8N2). Reported: the scan's time over its
// floor.
//
// The scan sends 161 frames (the scan and four filter requests per module), one per 30 ms at
// most, and settles after 1 s without a change. Two floors are reported:
//  - scan_over_floor: 160 paced filter requests (4.8 s) + the line time of every reply
//    (40 identity replies of 14 bytes, 160 filter replies of 11) + the 1 s settle;
//  - scan_over_tight_floor: the replies cross the line while the requests are paced (the line
//    is full duplex), so only the pacing, the line time of one request and one reply at each
//    end of the chain, and the settle cannot overlap.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "can/CanOps.h"
#include "can/KrCAN.h"
#include "link/KrLink.h"
#include "link/LinkLogin.h"

namespace {

using namespace kr;
using clk = std::chrono::steady_clock;

constexpr int kModules = 40;
constexpr double kCps = 873.0;

std::string besideMe(const std::string& program) {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string self = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string("./bench");
    return self.substr(0, self.rfind('/') + 1) + program;
}

bool loggedInAndQuiet(TKrLink& link) {
    int quiet = 0;
    const auto end = clk::now() + std::chrono::seconds(60);
    while (quiet < 5 && clk::now() < end) {
        const bool idle =
            link.FbKyRenLoggedIn.load() && link.state() == LSTATE_PCMENUIDLE && link.pendingMachineCommands().empty();
        quiet = idle ? quiet + 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return quiet >= 5;
}

void BM_CanScan40At9600(benchmark::State& state) {
    char dirTemplate[] = "/tmp/kr_bench_can_XXXXXX";
    if (!::mkdtemp(dirTemplate)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string dir = dirTemplate, tty = dir + "/tty";
    const std::string simCmd = besideMe("kyren-sim") + " --pty --link " + tty +
                               " --passcode 24680 --line-rate 873 --can-modules " + std::to_string(kModules) +
                               " >/dev/null 2>" + dir + "/sim.err & echo $! >" + dir + "/sim.pid";
    if (std::system(simCmd.c_str()) != 0) {
        state.SkipWithError("kyren-sim did not start");
        return;
    }
    struct stat st {};
    for (int i = 0; i < 500 && ::lstat(tty.c_str(), &st) != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const double requests = 4.0 * kModules;
    const double replyBytes = 14.0 * kModules + 11.0 * requests;
    const double settle = can::kCanSettleTicks * 0.01;
    const double floor = requests * 0.030 + replyBytes / kCps + settle;
    const double tightFloor = requests * 0.030 + (7 + 14 + 7 + 11) / kCps + settle;
    double seconds = 0;
    for (auto _ : state) {
        TKrLink link;
        link.setPortName(tty);
        link.setBaudRate(5);  // 9600
        link.setStopBits(2);
        link.setNoKrTransferOn(true);
        linkLogin(link).setPasscode("24680");
        link.start();
        while (link.state() != LSTATE_WAITIDLE) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        link.AddLinkCommand(LINKCMND_CONNECT);
        if (!loggedInAndQuiet(link)) {
            state.SkipWithError("not logged in");
            break;
        }
        can::CanWait wait;
        if (const auto in = can::enterCanPass(link, wait); !in.ok) {
            state.SkipWithError(in.error.c_str());
            break;
        }
        can::TKrCAN list;
        const auto t0 = clk::now();
        const can::CanScanResult r = can::scanCanBus(list, link, wait);
        seconds = std::chrono::duration<double>(clk::now() - t0).count();
        if (!r.ok || list.nNumberOfDVitems() != kModules || list.nProcessedDVitems() != kModules) {
            state.SkipWithError(("scan incomplete: " + r.error).c_str());
            break;
        }
        state.SetIterationTime(seconds);
        can::leaveCanPass(link, wait);
        link.AddLinkCommand(LINKCMND_DISCONNECT);
        const auto outEnd = clk::now() + std::chrono::seconds(30);
        while (link.state() != LSTATE_WAITIDLE && clk::now() < outEnd)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        link.stop();
    }
    state.counters["scan_s"] = seconds;
    state.counters["floor_s"] = floor;
    state.counters["scan_over_floor"] = seconds / floor;
    state.counters["tight_floor_s"] = tightFloor;
    state.counters["scan_over_tight_floor"] = seconds / tightFloor;
    long pid = 0;
    std::ifstream(dir + "/sim.pid") >> pid;
    if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::system(("rm -rf " + dir).c_str());
}

BENCHMARK(BM_CanScan40At9600)->UseManualTime()->Iterations(2)->Unit(benchmark::kSecond);

}  // namespace

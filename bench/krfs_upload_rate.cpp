// Upload of a 1 MiB file into the controller's file system through kyren-sim on a
// pseudo-terminal, with the simulated line carrying 11520 characters a second (115200 baud
// 8N1) each way. Reported: the upload's time over its floor, the time the line needs for
// every character sent (page headers and pages) and received (each page's CRC answer and
// prompt); and, as the line carries both directions at once, the time over the floor of
// the characters sent alone.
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
#include "link/LinkKrfs.h"
#include "link/LinkLogin.h"
#include "shell/Krfs.h"

#include "BenchSupport.h"

namespace {

using kr::bench::simPath;
using kr::bench::slurp;

using namespace kr;
using clk = std::chrono::steady_clock;

constexpr int kCps = 11520;
constexpr std::size_t kFileBytes = 1 << 20;

// Characters the upload puts on the line: each page's "66\r<len>\r" and its bytes.
double sentChars(std::size_t bytes) {
    double n = 0;
    for (std::size_t at = 0; at < bytes; at += kKrfsPageSize) {
        const std::size_t len = std::min<std::size_t>(kKrfsPageSize, bytes - at);
        n += static_cast<double>(4 + std::to_string(len).size() + len);
    }
    return n;
}

void BM_KrfsUploadLineRate(benchmark::State& state) {
    char dirTemplate[] = "/tmp/kr_bench_krfs_XXXXXX";
    if (!::mkdtemp(dirTemplate)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string dir = dirTemplate, tty = dir + "/tty", file = dir + "/voice.bin";
    {
        std::mt19937 gen(1);
        std::string bytes(kFileBytes, '\0');
        for (char& c : bytes) c = static_cast<char>(gen() & 0xFF);
        std::ofstream(file, std::ios::binary) << bytes;
    }
    const std::string sim = simPath() + " --pty --link " + tty + " --passcode 24680 --line-rate " +
                            std::to_string(kCps) + " >/dev/null 2>" + dir + "/sim.err & echo $! >" + dir + "/sim.pid";
    if (std::system(sim.c_str()) != 0) {
        state.SkipWithError("kyren-sim did not start");
        return;
    }
    struct stat st {};
    for (int i = 0; i < 500 && ::lstat(tty.c_str(), &st) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    double seconds = 0, ratio = 0, sentRatio = 0;
    for (auto _ : state) {
        TKrLink link;
        link.setPortName(tty);
        link.setBaudRate(9);  // 115200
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
        link.setNoKrTransferOn(true);  // no information queries during the upload

        shell::KrfsRunner runner(link);
        const long rxBefore = linkLogin(link).rxCharsTotal();
        const auto t0 = clk::now();
        const shell::KrfsOutcome r = runner.upload({file, 3, "voice.bin"});
        seconds = std::chrono::duration<double>(clk::now() - t0).count();
        const double received = static_cast<double>(linkLogin(link).rxCharsTotal() - rxBefore);
        if (!r.ok) {
            state.SkipWithError(("upload failed: " + r.error).c_str());
            break;
        }
        const double sent = sentChars(kFileBytes);
        ratio = seconds / ((sent + received) / kCps);
        sentRatio = seconds / (sent / kCps);
        state.SetIterationTime(seconds);
        link.AddLinkCommand(LINKCMND_DISCONNECT);
        const auto outEnd = clk::now() + std::chrono::seconds(30);
        while (link.state() != LSTATE_WAITIDLE && clk::now() < outEnd)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        link.stop();
    }
    state.counters["upload_s"] = seconds;
    state.counters["upload_over_line_floor"] = ratio;
    state.counters["upload_over_sent_floor"] = sentRatio;

    const pid_t pid = static_cast<pid_t>(std::atol(slurp(dir + "/sim.pid").c_str()));
    if (pid > 0) ::kill(pid, SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::remove(file.c_str());
    std::remove((dir + "/sim.err").c_str());
    std::remove((dir + "/sim.pid").c_str());
    ::rmdir(dir.c_str());
}

BENCHMARK(BM_KrfsUploadLineRate)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

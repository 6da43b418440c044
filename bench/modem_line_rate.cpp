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

namespace {

using namespace kr;
using clk = std::chrono::steady_clock;

std::string callPointFile() {
    std::string s = "KY-REN\tSER:102345\tERASE\tTower\r\nGROUP\tID\tNAME\tSMS\tMATCH\tALERT\tDIAL1\tRING1\tTIMES1\tMEDIA1\r\n";
    for (int i = 1; i <= 2000; ++i)
        s += std::to_string(1 + i / 100) + "\t" + std::to_string(1000 + i) + "\tFlat " + std::to_string(i) +
             "\t0\t0\t0\t0161" + std::to_string(4960000 + i) + "\t30\tALL\tA\r\n";
    return s + "END\r\n";
}

std::string slurp(const std::string& path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// kyren-sim is built beside this program.
std::string simPath() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string self = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string("./bench");
    return self.substr(0, self.rfind('/') + 1) + "kyren-sim";
}

// Characters a list puts on the line: each line and its line end.
double wireChars(const std::vector<std::string>& lines, int lineEnd) {
    double n = 0;
    for (const auto& l : lines) n += static_cast<double>(utf8ToCp1252(l).size() + lineEnd);
    return n;
}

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
        link.setNoKrTransferOn(true);  // no information queries between the two transfers

        TKrData sent;
        if (!sent.cp.ReadCpFromFile(file).ok) {
            state.SkipWithError("call point file not read");
            break;
        }
        const KrUploadList list = sent.cp.BuildCpUploadList(true);
        shell::TransferRequest req;
        req.set = TransferSet::CallPoints;
        shell::TransferRunner up(link, sent);
        const long rxBefore = linkLogin(link).rxCharsTotal();
        auto t0 = clk::now();
        const shell::TransferOutcome u = up.upload(req);
        const double answered = static_cast<double>(linkLogin(link).rxCharsTotal() - rxBefore);
        upSeconds = std::chrono::duration<double>(clk::now() - t0).count();
        if (!u.ok) {
            state.SkipWithError(("upload failed: " + u.error).c_str());
            break;
        }
        const double upFloor = std::max(wireChars(*list.list, 1) / cps, static_cast<double>(list.list->size()) * 0.01);
        upRatio = upSeconds / upFloor;
        upDialogueRatio = upSeconds / (upFloor + answered / cps);

        TKrData back;
        shell::TransferRunner down(link, back);
        t0 = clk::now();
        const shell::TransferOutcome d = down.download(req);
        downSeconds = std::chrono::duration<double>(clk::now() - t0).count();
        if (!d.ok) {
            state.SkipWithError(("download failed: " + d.error).c_str());
            break;
        }
        // The controller's lines end in CR LF; one line per tick is no limit here.
        const auto lines = back.cp.MakeCpFileLines();
        downRatio = downSeconds / (wireChars(lines, 2) / cps);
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

// Upload of 2000 call points through kyren-sim over the network links on loopback.
// Reported: the upload's time over its floor, one line per engine tick: 5 ms on the client
// link (the PC connects), 10 ms on the server link (the controller connects in); and
// pacing_over_floor, the same without the upload's fixed dialogue (the exchanges before the
// list and the controller's processing after it), measured with a one-row upload first.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "data/KrData.h"
#include "link/KrLink.h"
#include "link/LinkLogin.h"
#include "link/LinkTcp.h"
#include "shell/Transfer.h"

#include "BenchSupport.h"

namespace {

using kr::bench::callPointFile;
using kr::bench::simPath;
using kr::bench::slurp;

using namespace kr;
using clk = std::chrono::steady_clock;

// Starts kyren-sim in the background with the given transport flags. Its stdout, stderr and
// process id go to sim.out, sim.err and sim.pid in dir. A true result only means the shell command
// succeeded, so callers poll for readiness afterwards.
bool startSim(const std::string& dir, const std::string& transport) {
    const std::string cmd = simPath() + " --passcode 24680 --firmware 3.120 " + transport + " >" + dir +
                            "/sim.out 2>" + dir + "/sim.err & echo $! >" + dir + "/sim.pid";
    return std::system(cmd.c_str()) == 0;
}

void BM_TcpUploadLineRate(benchmark::State& state) {
    const int linkType = static_cast<int>(state.range(0));
    char dirTemplate[] = "/tmp/kr_bench_tcp_XXXXXX";
    if (!::mkdtemp(dirTemplate)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    // cp.txt holds the 2000-row list for the measured upload. one.txt holds a single row, used to
    // measure the fixed dialogue.
    const std::string dir = dirTemplate, file = dir + "/cp.txt", one = dir + "/one.txt";
    std::ofstream(file, std::ios::binary) << callPointFile(2000);
    std::ofstream(one, std::ios::binary) << callPointFile(1);

    // Declared outside the loop so the counters set after it report the last iteration. They stay
    // 0 if that iteration breaks early.
    double ratio = 0, pacing = 0, seconds = 0;
    for (auto _ : state) {
        TKrLink link;
        LinkTcpSettings s;
        s.svrIPaddr = s.remoteIPaddr = "127.0.0.1";
        s.svrTCPport = 0;
        // On link type 4 the simulator listens on port 0, so the system picks the port. The
        // simulator announces it on its first output line, which is polled every 10 ms for up to
        // 500 tries (about 5 s).
        if (linkType == 4) {
            if (!startSim(dir, "--tcp-listen 0")) break;
            std::string out;
            for (int i = 0; i < 500 && out.find('\n') == std::string::npos; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                out = slurp(dir + "/sim.out");
            }
            // The port is read as the digits after the last ':' in the simulator's output.
            s.remoteTCPport = std::atoi(out.substr(out.rfind(':') + 1).c_str());
        }
        linkTcp(link).setSettings(s);
        link.setLinkType(linkType);
        linkLogin(link).setPasscode("24680");
        link.start();
        bench::postConnect(link);
        // On link type 3 the PC listens first. The simulator is started only once listeningPort is
        // nonzero (polled for up to about 5 s), and it is told to connect to that port.
        if (linkType == 3) {
            for (int i = 0; i < 500 && linkTcp(link).listeningPort.load() == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!startSim(dir, "--tcp-connect 127.0.0.1:" + std::to_string(linkTcp(link).listeningPort.load()))) break;
        }
        if (!bench::waitLoginQuiet(link)) {
            state.SkipWithError("not logged in");
            break;
        }
        link.setNoKrTransferOn(true);

        const double tick = linkType == 4 ? 0.005 : 0.010;
        TKrData small;
        if (!small.cp.ReadCpFromFile(one).ok) {
            state.SkipWithError("call point file not read");
            break;
        }
        const KrUploadList smallList = small.cp.BuildCpUploadList(true);
        shell::TransferRequest smallReq;
        smallReq.set = TransferSet::CallPoints;
        shell::TransferRunner first(link, small);
        auto t1 = clk::now();
        if (!first.upload(smallReq).ok) {
            state.SkipWithError("one-row upload failed");
            break;
        }
        // The one-row upload's time minus its one-line floor is the fixed dialogue. For example,
        // 0.9 s with a 10 ms tick gives fixed = 0.89 s.
        const double fixed = std::chrono::duration<double>(clk::now() - t1).count() -
                             static_cast<double>(smallList.list->size()) * tick;

        TKrData sent;
        if (!sent.cp.ReadCpFromFile(file).ok) {
            state.SkipWithError("call point file not read");
            break;
        }
        const KrUploadList list = sent.cp.BuildCpUploadList(true);
        shell::TransferRequest req;
        req.set = TransferSet::CallPoints;
        shell::TransferRunner up(link, sent);
        const auto t0 = clk::now();
        const shell::TransferOutcome u = up.upload(req);
        seconds = std::chrono::duration<double>(clk::now() - t0).count();
        if (!u.ok) {
            state.SkipWithError(("upload failed: " + u.error).c_str());
            break;
        }
        // For example, 2000 entries at 10 ms give a 20 s floor. A 25 s upload then gives ratio
        // 1.25, and with fixed = 0.89 s, pacing is (25 − 0.89) / 20 ≈ 1.21.
        const double floor = static_cast<double>(list.list->size()) * tick;
        ratio = seconds / floor;
        pacing = (seconds - fixed) / floor;
        // With manual time, only the 2000-row upload is reported; setup, the one-row upload and
        // teardown are left out.
        state.SetIterationTime(seconds);
        // The link is asked to disconnect and given up to 30 s to reach LSTATE_WAITIDLE before it
        // is stopped.
        link.AddLinkCommand(LINKCMND_DISCONNECT);
        const auto outEnd = clk::now() + std::chrono::seconds(30);
        while (link.state() != LSTATE_WAITIDLE && clk::now() < outEnd)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        link.stop();
    }
    state.counters["upload_s"] = seconds;
    state.counters["upload_over_floor"] = ratio;
    state.counters["pacing_over_floor"] = pacing;
    // The simulator started last is ended through its recorded pid; a pid of 0 or less sends no
    // signal.
    const pid_t pid = static_cast<pid_t>(std::atol(slurp(dir + "/sim.pid").c_str()));
    if (pid > 0) ::kill(pid, SIGTERM);
    std::system(("rm -rf " + dir).c_str());
}

// 3: the PC's server; 4: the PC as client.
BENCHMARK(BM_TcpUploadLineRate)->Arg(3)->Arg(4)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

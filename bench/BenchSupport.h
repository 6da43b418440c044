#pragma once
// What the benchmarks that run against kyren-sim share: the simulator's path, a file's
// text, a full call-point file, the characters a list puts on the line, waiting until a
// login has gone quiet, and the call-point round trip that the line-rate benchmarks time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/CodePage.h"
#include "data/KrData.h"
#include "link/KrLink.h"
#include "link/LinkLogin.h"
#include "shell/Transfer.h"

namespace kr::bench {

using clk = std::chrono::steady_clock;

inline std::string slurp(const std::string& path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// kyren-sim is built beside the benchmark programs.
inline std::string simPath() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string self = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string("./bench");
    return self.substr(0, self.rfind('/') + 1) + "kyren-sim";
}

// A call-point file of `rows` records, one dial each.
inline std::string callPointFile(int rows = 2000) {
    std::string s = "KY-REN\tSER:102345\tERASE\tTower\r\nGROUP\tID\tNAME\tSMS\tMATCH\tALERT\tDIAL1\tRING1\tTIMES1\tMEDIA1\r\n";
    for (int i = 1; i <= rows; ++i)
        s += std::to_string(1 + i / 100) + "\t" + std::to_string(1000 + i) + "\tFlat " + std::to_string(i) +
             "\t0\t0\t0\t0161" + std::to_string(4960000 + i) + "\t30\tALL\tA\r\n";
    return s + "END\r\n";
}

// Characters a list puts on the line: each line and its line end.
inline double wireChars(const std::vector<std::string>& lines, int lineEnd) {
    double n = 0;
    for (const auto& l : lines) n += static_cast<double>(utf8ToCp1252(l).size() + lineEnd);
    return n;
}

// Waits until a login has gone quiet: its own queries done, the PC menu idle five polls
// running; false when that does not happen within `limit`.
inline bool waitLoginQuiet(TKrLink& link, std::chrono::seconds limit = std::chrono::seconds(60)) {
    int quiet = 0;
    const auto end = clk::now() + limit;
    while (quiet < 5 && clk::now() < end) {
        const bool idle = link.FbKyRenLoggedIn.load() && link.state() == LSTATE_PCMENUIDLE &&
                          link.pendingMachineCommands().empty();
        quiet = idle ? quiet + 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return quiet >= 5;
}

// Posts the connect once the started engine waits idle.
inline void postConnect(TKrLink& link) {
    while (link.state() != LSTATE_WAITIDLE) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    link.AddLinkCommand(LINKCMND_CONNECT);
}

inline bool connectAndWaitQuiet(TKrLink& link) {
    postConnect(link);
    return waitLoginQuiet(link);
}

// A call-point file uploaded and downloaded again, timed against the line at `cps`
// characters a second: the upload over its floor (the list's wire time, or one line per
// tick, whichever is larger), over that floor plus the controller's answers on the same
// line, and the download over its wire time.
struct CallPointRoundTrip {
    std::string error;  // empty when both transfers worked
    double upSeconds = 0, upRatio = 0, upDialogueRatio = 0, downSeconds = 0, downRatio = 0;
};

inline CallPointRoundTrip callPointRoundTrip(TKrLink& link, const std::string& file, double cps) {
    CallPointRoundTrip r;
    TKrData sent;
    if (!sent.cp.ReadCpFromFile(file).ok) {
        r.error = "call point file not read";
        return r;
    }
    const KrUploadList list = sent.cp.BuildCpUploadList(true);
    shell::TransferRequest req;
    req.set = TransferSet::CallPoints;
    shell::TransferRunner up(link, sent);
    const long rxBefore = linkLogin(link).rxCharsTotal();
    auto t0 = clk::now();
    const shell::TransferOutcome u = up.upload(req);
    const double answered = static_cast<double>(linkLogin(link).rxCharsTotal() - rxBefore);
    r.upSeconds = std::chrono::duration<double>(clk::now() - t0).count();
    if (!u.ok) {
        r.error = "upload failed: " + u.error;
        return r;
    }
    const double upFloor = std::max(wireChars(*list.list, 1) / cps, static_cast<double>(list.list->size()) * 0.01);
    r.upRatio = r.upSeconds / upFloor;
    r.upDialogueRatio = r.upSeconds / (upFloor + answered / cps);

    TKrData back;
    shell::TransferRunner down(link, back);
    t0 = clk::now();
    const shell::TransferOutcome d = down.download(req);
    r.downSeconds = std::chrono::duration<double>(clk::now() - t0).count();
    if (!d.ok) {
        r.error = "download failed: " + d.error;
        return r;
    }
    // The controller's lines end in CR LF; one line per tick is no limit here.
    r.downRatio = r.downSeconds / (wireChars(back.cp.MakeCpFileLines(), 2) / cps);
    return r;
}

}  // namespace kr::bench

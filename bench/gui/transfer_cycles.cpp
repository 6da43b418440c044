// Upload and download cycles in one window session: logged in once at kyren-sim, the call
// points downloaded and uploaded back CYCLES times through the window's transfer jobs, as
// its buttons do. Resident memory, open descriptors and threads after a warm-up and after
// the last cycle; exit 1 when memory grew by 2 MB or more, a descriptor or a thread was
// added, or a transfer failed.
//
//   bench_gui_transfer_cycles [CYCLES]     (default 500)
//
// The connection log keeps its last 20000 lines, so the window grows until it holds them:
// the first figures are taken once the log is full (after 20 cycles at the least), and the
// log's lines are printed with them. A run too short to fill the log says so and fails.
//
// Run under a display or with QT_QPA_PLATFORM=offscreen. A sanitizer build's figures are
// taken with its quarantine off (ASAN_OPTIONS=quarantine_size_mb=0), so that freed memory
// held back by the sanitizer does not count as growth.
#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "data/settings/SettingsFiles.h"
#include "gui/MainWindow.h"
#include "shell/Orchestrator.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Usage {
    long rssKb = 0;
    long heapKb = 0;  // the allocator's bytes in use
    int fds = 0;
    int threads = 0;
};

// Freed memory the allocator still holds is handed back first, so that resident memory
// counts what the program holds, not how its heap happens to be cut up.
Usage usage() {
    malloc_trim(0);
    Usage u;
    u.heapKb = static_cast<long>(mallinfo2().uordblks / 1024);
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) u.rssKb = std::stol(line.substr(6));
        if (line.rfind("Threads:", 0) == 0) u.threads = std::stoi(line.substr(8));
    }
    u.fds = static_cast<int>(QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
    return u;
}

// Lets the window work until `done` holds or `seconds` pass; false when they passed.
bool until(const std::function<bool()>& done, int seconds) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (Clock::now() > deadline) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int cycles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    const int warm = std::min(20, cycles);
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    qputenv("HOME", home.path().toUtf8());
    qputenv("KYRENLINK_NO_DIALOGS", "1");
    QProcess sim;
    sim.start(QCoreApplication::applicationDirPath() + "/kyren-sim",
              {"--pty", "--passcode", "1234", "--call-points", KR_SOURCE_DIR "/share/kyren-sim/callpoints.txt"});
    if (!sim.waitForReadyRead(10000)) {
        std::fprintf(stderr, "kyren-sim did not start\n");
        return 1;
    }
    kr::gui::RunOptions run;
    run.port = QString::fromUtf8(sim.readLine()).trimmed().toStdString();
    run.passcode = "1234";
    int failed = 0, firstAt = 0, firstLog = 0, lastLog = 0;
    bool logWasFull = false;
    Usage first, last;
    const auto t0 = Clock::now();
    {
        kr::gui::MainWindow w(kr::data::loadUserSettings(kr::data::SettingsContext::fromEnvironment()), run);
        w.resize(1024, 700);
        w.show();
        w.connectAndLogin();
        if (!until([&] { return !w.stripText("psu").startsWith("PSU: --"); }, 60)) {
            std::fprintf(stderr, "the window did not log in\n");
            return 1;
        }
        auto& o = w.orchestrator();
        const auto* log = w.findChild<QPlainTextEdit*>("connectionLog");
        const auto logLines = [&] { return log ? log->blockCount() : 0; };
        const auto logFull = [&] { return log && log->blockCount() >= log->maximumBlockCount() - 500; };
        // One transfer, as the page's button starts it (a job on the window's worker):
        // started once the engine is back at its menu, then waited for.
        const auto transfer = [&](bool up) {
            const auto start = [up](kr::shell::Orchestrator& orch) {
                const auto set = kr::TransferSet::CallPoints;
                return up ? orch.upload(set, {}) : orch.download(set, {});
            };
            if (!until([&] { return !o.busy() && w.session().engine().atPcMenuIdle(); }, 60) || !w.transfer(start))
                return false;
            return until([&] { return !o.busy(); }, 120) && o.succeeded();
        };
        for (int i = 1; i <= cycles; ++i) {
            if (!transfer(false) || !transfer(true)) {
                ++failed;
                std::fprintf(stderr, "cycle %d: %s\n", i, o.lastError().c_str());
            }
            if (i % 50 == 0) {
                const Usage u = usage();
                std::fprintf(stderr, "cycle %d: RSS %ld kB, heap in use %ld kB, log %d lines\n", i, u.rssKb, u.heapKb,
                             logLines());
            }
            if (!logWasFull && i >= warm) {  // taken again each cycle until the log is full
                first = usage();
                firstAt = i;
                firstLog = logLines();
                logWasFull = logFull();
            }
        }
        last = usage();
        lastLog = logLines();
        w.logoutAndDisconnect();
        until([&] { return w.lampMode() == 0; }, 10);
    }
    sim.terminate();
    sim.waitForFinished(5000);
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("%d upload/download cycles of the call points in %.0f s (%.2f s a cycle), %d failed\n", cycles, secs,
                secs / cycles, failed);
    std::printf("after cycle %d (log %d lines): RSS %ld kB, heap in use %ld kB, %d descriptors, %d threads; after "
                "cycle %d (log %d lines): RSS %ld kB, heap in use %ld kB, %d descriptors, %d threads; growth %+ld kB "
                "(heap %+ld kB), %+d descriptors, %+d threads\n",
                firstAt, firstLog, first.rssKb, first.heapKb, first.fds, first.threads, cycles, lastLog, last.rssKb,
                last.heapKb, last.fds, last.threads, last.rssKb - first.rssKb, last.heapKb - first.heapKb,
                last.fds - first.fds, last.threads - first.threads);
    if (!logWasFull) std::printf("the connection log never filled: run more cycles\n");
    const bool grew = last.rssKb - first.rssKb >= 2048 || last.fds != first.fds || last.threads != first.threads;
    return failed || grew || !logWasFull ? 1 : 0;
}

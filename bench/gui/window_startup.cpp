// The desktop window's start-up and its connection log, as ratios of an empty QMainWindow
// program started the same way in the same run.
//
//   bench_gui_window            runs every measurement in child processes and prints ratios
//   bench_gui_window empty T    an empty QMainWindow: ms from T (steady clock, ns) to its first paint
//   bench_gui_window window T   the main window: the same
//   bench_gui_window log PTY    logged in at kyren-sim on PTY: ms to show 2000 log lines
//                               carried from another thread the way the engine's are
//
// Run under a display or with QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "data/settings/SettingsFiles.h"
#include "gui/MainWindow.h"
#include "gui/UiNotify.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(long long startNs) {
    return (Clock::now().time_since_epoch().count() - startNs) / 1e6;
}

// Prints the time to the first paint of `w` and ends the program.
class FirstPaint : public QObject {
public:
    FirstPaint(QWidget* w, long long startNs) : start_(startNs) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint && !done_) {
            done_ = true;
            std::printf("%.3f\n", msSince(start_));
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, &QApplication::quit);
        }
        return false;
    }

private:
    long long start_;
    bool done_ = false;
};

int child(int argc, char** argv) {
    QApplication app(argc, argv);
    const std::string mode = argv[1];
    if (mode == "empty") {
        QMainWindow w;
        w.resize(1024, 700);
        FirstPaint fp(&w, std::stoll(argv[2]));
        w.show();
        return app.exec();
    }
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    qputenv("KYRENLINK_NO_DIALOGS", "1");
    kr::gui::RunOptions run;
    if (mode == "log") run.port = argv[2], run.passcode = "1234";
    kr::gui::MainWindow w(kr::data::loadUserSettings(kr::data::SettingsContext::fromEnvironment()), run);
    w.resize(1024, 700);
    if (mode == "window") {
        FirstPaint fp(&w, std::stoll(argv[2]));
        w.show();
        return app.exec();
    }
    w.show();
    w.connectAndLogin();
    auto* log = w.findChild<QPlainTextEdit*>("connectionLog");
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < deadline && w.stripText("psu").startsWith("PSU: --")) app.processEvents(QEventLoop::AllEvents, 20);
    // Let the login's own queries and log lines settle.
    for (auto until = Clock::now() + std::chrono::seconds(2); Clock::now() < until;) app.processEvents(QEventLoop::AllEvents, 20);
    const int before = log->blockCount();
    const auto t0 = Clock::now();
    std::thread producer([&] {
        for (int i = 0; i < 2000; ++i) {
            const std::string line = "12:00:00.000 <" + std::to_string(i) + "> PC menu line of a logged-in link";
            w.notifier().post([&w, line] { w.logLine(line, 1); });
        }
    });
    while (log->blockCount() < before + 2000 && Clock::now() < deadline) app.processEvents(QEventLoop::AllEvents, 5);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    producer.join();
    std::printf("%.3f\n", ms);
    w.logoutAndDisconnect();
    for (auto until = Clock::now() + std::chrono::seconds(3); Clock::now() < until && w.lampMode() != 0;)
        app.processEvents(QEventLoop::AllEvents, 20);
    return 0;
}

double runChild(const QString& self, const QStringList& args) {
    QProcess p;
    p.start(self, args);
    if (!p.waitForFinished(120000)) return -1;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed().split('\n').last().toDouble();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3) return child(argc, argv);
    QCoreApplication app(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();
    QProcess sim;
    sim.start(QCoreApplication::applicationDirPath() + "/kyren-sim", {"--pty", "--passcode", "1234"});
    if (!sim.waitForReadyRead(10000)) {
        std::fprintf(stderr, "kyren-sim did not start\n");
        return 1;
    }
    const QString pty = QString::fromUtf8(sim.readLine()).trimmed();
    auto now = [] { return QString::number(Clock::now().time_since_epoch().count()); };
    std::vector<double> empty, window, log;
    for (int i = 0; i < 5; ++i) {
        empty.push_back(runChild(self, {"empty", now()}));
        window.push_back(runChild(self, {"window", now()}));
    }
    for (int i = 0; i < 3; ++i) log.push_back(runChild(self, {"log", pty}));
    sim.terminate();
    sim.waitForFinished(5000);
    const double e = median(empty), w = median(window), l = median(log);
    std::printf("empty QMainWindow to first paint:   %8.1f ms\n", e);
    std::printf("kyrenlink window to first paint:    %8.1f ms  ratio %.2f\n", w, w / e);
    std::printf("2000 log lines shown while logged in: %6.1f ms  ratio %.2f\n", l, l / e);
    return 0;
}

/*
 * Registers the menu-357 command-line flags and runs the controller's call-back to the PC. goNow
 * starts a single background thread that waits out the given delay while polling the shared stop
 * flag, then runs the TCP client loop with the IP controller against host:port. The mutex guards
 * the thread handle, so goNow and the destructor never touch it at once. The destructor joins the
 * thread, so once the call-back has started, destruction waits until the stop flag ends it.
 */
#include "SimConnectBack.h"

#include <chrono>
#include <cstdio>

#include <fmt/format.h>

#include "SimTcp.h"

namespace kr::sim {

void addMenu357Options(CLI::App& app, SimMenu357Config& cfg) {
    app.add_flag("--menu357", cfg.enabled,
                 "Answer voice calls to the controller's GSM module with its DTMF menu 357 (needs --pc-modem "
                 "sim800 or sim7600); after \"go now\" the controller calls the PC's TCP/IP server it was given");
    app.add_flag("--menu357-wrong-pin", cfg.wrongPin, "Menu 357: no passcode opens the menu");
    app.add_flag("--menu357-no-answer", cfg.noAnswer, "Menu 357: the voice call rings but is never answered");
    app.add_flag("--menu357-never-connects", cfg.neverConnects,
                 "Menu 357: \"go now\" is answered but the controller never calls back");
    app.add_option("--menu357-hang-up-on", cfg.hangUpOn,
                   "Menu 357: the controller hangs up when it hears this request (e.g. 2, the read-back)");
}

ConnectBack::~ConnectBack() {
    std::lock_guard lk(m_);
    if (thread_.joinable()) thread_.join();
}

void ConnectBack::goNow(const GoNow& target) {
    std::lock_guard lk(m_);
    // A thread that was ever started stays joinable until the destructor joins it, even after it
    // has ended, so only the first go-now in the program's life calls back.
    if (thread_.joinable()) return;
    if (verbose_)
        std::fprintf(stderr, "kyren-sim: menu 357: calling %s:%d in %d s\n", target.host.c_str(), target.port,
                     target.delaySeconds);
    thread_ = std::thread([this, target] {
        const auto at = std::chrono::steady_clock::now() + std::chrono::seconds(target.delaySeconds);
        // Sleeping in 20 ms steps rather than once lets a stop during the delay end the thread
        // within about 20 ms, without connecting.
        while (!stop_.load() && std::chrono::steady_clock::now() < at)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (stop_.load()) return;
        SimTcpConfig tcp;
        tcp.connectTo = fmt::format("{}:{}", target.host, target.port);
        runTcp(ctl_, tcp, stop_, onSignal_, verbose_);
    });
}

}  // namespace kr::sim

#pragma once
// The controller's side of a DTMF kick-off after "8#": it waits the start delay it was
// given, then calls the PC's server at the address it was given, over TCP (the same
// line form as --tcp-connect), and serves the PC there until the program stops.
//
// kyren-sim options (with --pty and --pc-modem sim800|sim7600):
//   --menu357                  the controller answers voice calls with its DTMF menu 357
//   --menu357-wrong-pin        no passcode opens the menu
//   --menu357-no-answer        the call rings but is never answered
//   --menu357-never-connects   "8#" is answered, but the controller never calls back
//   --menu357-hang-up-on REQ   the controller hangs up when it hears request REQ ("2": the read-back)
#include <CLI/CLI.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "SimMenu357.h"

namespace kr::sim {

class Controller;

void addMenu357Options(CLI::App& app, SimMenu357Config& cfg);

class ConnectBack {
public:
    // The controller that calls back is the program's second one (the first stays behind
    // the modem); stop ends the call-back's loop.
    ConnectBack(Controller& ipController, const std::atomic<bool>& stop, void (*onSignal)(int), bool verbose)
        : ctl_(ipController), stop_(stop), onSignal_(onSignal), verbose_(verbose) {}
    ~ConnectBack();
    ConnectBack(const ConnectBack&) = delete;
    ConnectBack& operator=(const ConnectBack&) = delete;

    // Starts the call-back (once; a second "8*" while it runs changes nothing). Any thread.
    void goNow(const GoNow& target);

private:
    Controller& ctl_;
    const std::atomic<bool>& stop_;
    void (*onSignal_)(int);
    bool verbose_;
    std::mutex m_;
    std::thread thread_;
};

}  // namespace kr::sim

#pragma once
// The gate interrogator's monitoring as a job: it switches the controller's monitoring on,
// feeds each streamed line to a GiMonitor, asks new relays' module types, sends the
// engineer's changes, and switches the monitoring off again when it ends (its time is up,
// it is cancelled or stopped). A controller that reports nothing within the no-response
// time ends the job as a failure with the monitor's message, as does firmware that cannot
// reach gate interrogators (nothing is sent then).
//
// The link takes one of the monitor's requests at a time: each is posted only after the
// engine has served the previous one, because a relay query empties the engine's queue and
// would otherwise drop a change queued before it.
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "shell/GateInterrogator.h"
#include "shell/Job.h"

namespace kr::shell {

// Changes for a running monitor, from any thread; the job applies them at its next wait.
class GiMonitorControl {
public:
    void setObserved(int n, bool v);
    void setInverted(int n, bool v);
    void setName(int n, std::string name);
    void operate(int relayNumber, TRelayOp op);
    // Ends the monitoring (as done).
    void stop();

    // The job's side: applies what was asked, in order; false once stop() was called.
    bool apply(GiMonitor& m);

private:
    std::mutex m_;
    std::deque<std::function<void(GiMonitor&)>> asked_;
    bool stop_ = false;
};

struct GiMonitorJobOptions {
    // How long to monitor; zero: until cancelled or stopped.
    std::chrono::milliseconds duration{0};
    // After each line or answer that changed what is shown (job thread); `line` is the
    // monitoring line, "" for a module type answer.
    std::function<void(const GiMonitor&, const std::string& line)> onUpdate;
    // Every line the controller streamed, decoded or not (job thread).
    std::function<void(const std::string& line)> onLine;
    std::shared_ptr<GiMonitorControl> control;
};

Job giMonitorJob(GiMonitorJobOptions options);

// Monitors until input `number` (10 x panel + input) shows in a reading, for at most
// `within`: `seen` says whether it did. The controller acts only on the inputs it reports,
// so a setting for one it never reports would be sent for nothing.
Job giInputPresentJob(int number, std::chrono::milliseconds within, bool& seen);

}  // namespace kr::shell

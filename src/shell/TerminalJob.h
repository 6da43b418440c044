#pragma once
// The manual terminal's typing as a job, for kyrenctl's terminal (the window types through
// its terminal view). The session is logged in to the controller's text menus.
#include <chrono>
#include <functional>
#include <string>

#include "shell/Job.h"

namespace kr::shell {

struct TerminalTyping {
    // What was typed since the last call, as it goes to the controller; false at the end
    // of the input. Called again and again while the link holds (it may wait a little).
    std::function<bool(std::string& typed)> input;
    // True while the link to the controller holds.
    std::function<bool()> linked;
    // When the controller last sent something.
    std::function<std::chrono::steady_clock::time_point()> lastOutput;
    // After the end of input, the controller is let answer until it has been quiet this
    // long (30 s at most).
    std::chrono::milliseconds quiet{1000};
};

Job terminalJob(TerminalTyping typing);

}  // namespace kr::shell

#pragma once
// A program run as a child: an argument vector (no shell), standard output and error
// read through pipes as they come, a deadline after which it is asked to stop (SIGTERM,
// which a kyrenctl child answers by logging out) and then killed, and its exit code.
// The child has a process group of its own, so a Ctrl+C at the terminal reaches only the
// caller, which passes one SIGINT on (`interrupted`): a kyrenctl child then logs out and
// ends, where two signals would end it at once.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kr::platform {

struct ChildOptions {
    std::vector<std::string> env;                     // "NAME=value" added to the caller's environment
    std::optional<std::chrono::milliseconds> deadline;  // none: no limit
    std::chrono::milliseconds grace{15000};           // from SIGTERM to SIGKILL
    std::function<void(const std::string&)> onOutLine;  // each line of standard output
    std::function<void(const std::string&)> onErrLine;  // each line of standard error
    std::function<bool()> interrupted;                  // true: one SIGINT is passed to the child
};

struct ChildResult {
    bool started = false;
    std::string error;     // why it did not start
    int exitCode = -1;     // the exit code, or 128 + the signal that ended it
    bool timedOut = false; // the deadline passed and it was stopped
};

ChildResult runChild(const std::vector<std::string>& argv, const ChildOptions& options);

// The path of the running program (for running itself as a child).
std::string selfExecutable();

}  // namespace kr::platform

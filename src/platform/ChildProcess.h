#pragma once
// A program run as a child: an argument vector (no shell), standard output and error
// read through pipes as they come, a deadline after which its process group is asked to
// stop (SIGTERM, which a kyrenctl child answers by logging out) and then killed, and its
// exit code.
// The child has a process group of its own, so a Ctrl+C at the terminal reaches only the
// caller, which passes one SIGINT on (`interrupted`): a kyrenctl child then logs out and
// ends, where two signals would end it at once.
#include <chrono>
#include <cstddef>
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
    std::function<bool()> interrupted;  // true: one SIGINT is passed to the child's group
    // Given: a group still there this long after the interrupt is stopped as at the deadline
    // (SIGTERM, then SIGKILL after the grace). None: it may take its time (a kyrenctl child
    // logging out).
    std::optional<std::chrono::milliseconds> stopAfterInterrupt;
    // Given: the child's standard input is a pipe holding this text and then its end (a text
    // that could be read from a file or the command line stays off both); at most
    // kChildInputMax bytes. None: the caller's standard input.
    std::optional<std::string> input;
};

inline constexpr std::size_t kChildInputMax = 4096;  // fits any pipe's buffer: written at once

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

namespace kr::platform {

// A program started as a child and run step by step by its caller (the chip programmer):
// an argument vector, no shell; a working folder; standard input /dev/null; standard
// output and error into one pipe read as it comes; a process group of its own, so that
// stopping it ends whatever it started too. The child gets no descriptor of ours beyond
// 0, 1 and 2: everything from 3 up is closed in the child, whatever opened it (serial
// ports, sockets of libraries, log files).
struct ChildLaunch {
    std::vector<std::string> argv;  // argv[0]: the program's path, used as written (no PATH search)
    std::string workDir;            // empty: the caller's
    std::vector<std::string> env;   // "NAME=value" set on top of the caller's environment
};

class ChildProcess {
public:
    ChildProcess() = default;
    // A child still running is stopped (its whole group killed) and reaped.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // False with the reason when it cannot be started.
    bool start(const ChildLaunch& launch, std::string& error);

    // Waits at most `slice` for output or for the end, appending what arrived to `out`.
    // Returns true while the child runs. When the child has ended, what is left of its
    // group is killed, the child reaped and its remaining output appended.
    bool poll(std::chrono::milliseconds slice, std::string& out);

    // Ends the whole process group: SIGTERM, then SIGKILL once `grace` has passed
    // without the child ending. Output that arrives meanwhile goes to `out`. True when
    // the child has ended (false only when it outlived its SIGKILL for `killWait`).
    bool stop(std::chrono::milliseconds grace, std::string& out,
              std::chrono::milliseconds killWait = std::chrono::milliseconds(5000));

    bool started() const { return pid_ > 0; }
    bool running() const { return pid_ > 0 && !ended_; }
    bool ended() const { return ended_; }
    // The exit code, or 128 + the signal that ended it; -1 until it has ended.
    int exitCode() const { return exitCode_; }
    int pid() const { return pid_; }  // also the id of its process group

private:
    bool checkEnded();  // reaps the child when it has ended (after killing its group's rest)
    void drain(std::string& out, std::size_t limit);

    int pid_ = -1;
    int fd_ = -1;  // read end of the output pipe, non-blocking
    bool ended_ = false;
    int exitCode_ = -1;
};

}  // namespace kr::platform

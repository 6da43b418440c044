#pragma once
// The one way tests start the programs (kyrenctl, kyren-sim): an argument vector, no shell;
// standard output and error captured; a deadline after which the program is killed; and
// clean-up when the object goes out of scope, so a failed assertion or a hung program never
// leaves a process running or holds the test until ctest's own limit.
//
// A watcher thread per process reads both pipes as the program writes (a full pipe would
// stop a chatty program), reaps it when it ends and kills it when its deadline passes.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kr::test {

using namespace std::chrono_literals;

struct ProcessOptions {
    // "NAME=value" entries that replace or add to the test's own environment.
    std::vector<std::string> env;
    // Written to the program's standard input, which is then closed.
    std::string input;
    // Working folder of the program; empty keeps the test's own.
    std::string cwd;
    // From the start; when it passes, the program is killed and timedOut() is true.
    std::chrono::milliseconds deadline = 120s;

    ProcessOptions& withEnv(std::vector<std::string> e) { return env = std::move(e), *this; }
    ProcessOptions& withInput(std::string text) { return input = std::move(text), *this; }
    ProcessOptions& withCwd(std::string folder) { return cwd = std::move(folder), *this; }
    ProcessOptions& withDeadline(std::chrono::milliseconds d) { return deadline = d, *this; }
};

class Process {
public:
    Process() = default;
    Process(std::vector<std::string> argv, ProcessOptions opts = {}) { start(std::move(argv), std::move(opts)); }
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Starts argv[0] (a path) with argv. False, with error() set, when it could not start.
    bool start(std::vector<std::string> argv, ProcessOptions opts = {});
    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    const std::string& error() const { return error_; }

    // The next line of standard output without its line end; empty when none came before
    // the time was up or the program ended.
    std::string readLine(std::chrono::milliseconds timeout = 10s);

    // Waits for the program to end (the deadline bounds the wait) and returns its exit
    // code, or 128 + the signal that ended it.
    int wait();
    // SIGTERM, as a service manager stops a program; SIGKILL when it has not ended within
    // grace. Returns what wait() returns.
    int stop(std::chrono::milliseconds grace = 5s);

    // All captured so far; complete once wait() or stop() has returned.
    std::string out() const;
    std::string err() const;
    bool timedOut() const;

private:
    void watch();

    pid_t pid_ = -1;
    int outFd_ = -1, errFd_ = -1;
    std::string error_;
    std::chrono::steady_clock::time_point deadline_;
    std::thread watcher_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::string out_, err_;
    std::size_t lineAt_ = 0;  // where readLine() goes on in out_
    bool exited_ = false, done_ = false, timedOut_ = false;
    int status_ = -1;
};

// Runs a program to its end: exit code and what it printed.
struct RunResult {
    int code = -1;
    std::string out, err;
    bool timedOut = false;
};
RunResult run(std::vector<std::string> argv, ProcessOptions opts = {});

// The simulated controller on a pseudo-terminal: started with `--pty` and args, path() is
// the terminal it printed on its first line (empty when it did not start).
class SimProcess {
public:
    SimProcess(const std::string& program, std::vector<std::string> args, ProcessOptions opts = {});
    const std::string& path() const { return path_; }
    Process& process() { return p_; }
    int stop(std::chrono::milliseconds grace = 5s) { return p_.stop(grace); }

private:
    Process p_;
    std::string path_;
};

#ifdef KR_BINARY_DIR
// The built programs, for the test programs (which know the build folder).
inline const std::string kSimProgram = KR_BINARY_DIR "/kyren-sim";
inline const std::string kCtlProgram = KR_BINARY_DIR "/kyrenctl";
#endif

}  // namespace kr::test

#pragma once
// The one way tests start the programs (kyrenctl, kyren-sim): an argument vector, no shell;
// standard output and error captured; a deadline after which the program is killed; and
// clean-up when the object goes out of scope, so a failed assertion or a hung program never
// leaves a process running or holds the test until ctest's own limit. Header only, so that
// every kind of test program (the window's too) starts programs through it.
//
// A watcher thread per process reads both pipes as the program writes (a full pipe would
// stop a chatty program), reaps it when it ends and kills it when its deadline passes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kr::test {

// Put in the environment of a kyrenctl run whose subject is a failure, a time-out or a
// pause rather than how long it lasts: the engine's clock runs four times faster, so its
// waits (logout hold, response time-outs, modem guard times) pass sooner. Not for runs that
// measure time or that talk to a slow simulated module.
inline const std::string kFastEngineClock = "KYREN_TIME_SCALE=4";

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
// the terminal it printed on its first line (empty when it did not start). Stopped
// (SIGTERM, then SIGKILL) when it goes out of scope, if not before.
class SimProcess {
public:
    SimProcess(const std::string& program, std::vector<std::string> args, ProcessOptions opts = {});
    ~SimProcess() { p_.stop(); }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;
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
inline const std::string kFakeProgrammer = KR_BINARY_DIR "/kyren-fake-programmer";
#endif

// ---- definitions ----

namespace process_detail {

using Clock = std::chrono::steady_clock;

// The test's environment with the entries of `changes` put in place of those of the same name.
inline std::vector<std::string> environmentWith(const std::vector<std::string>& changes) {
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const auto& c : changes) replaced = replaced || nameOf(c) == nameOf(entry);
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), changes.begin(), changes.end());
    return env;
}

inline std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (auto& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

inline void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

inline int exitCode(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace process_detail

inline bool Process::start(std::vector<std::string> argv, ProcessOptions opts) {
    if (pid_ > 0 || argv.empty()) {
        error_ = argv.empty() ? "no program given" : "already started";
        return false;
    }
    // Close-on-exec on every end: programs start side by side, and a pipe end inherited by
    // another child would keep a reader waiting until that child ends.
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return error_ = std::strerror(errno), false;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]), ::close(in[1]);
        return error_ = std::strerror(errno), false;
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
        return error_ = std::strerror(errno), false;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    if (!opts.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, opts.cwd.c_str());
    std::vector<std::string> env = process_detail::environmentWith(opts.env);
    auto argp = process_detail::pointers(argv);
    auto envp = process_detail::pointers(env);
    const int rc = ::posix_spawn(&pid_, argv[0].c_str(), &fa, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    for (int fd : {in[0], out[1], err[1]}) ::close(fd);
    if (rc != 0) {
        pid_ = -1;
        for (int fd : {in[1], out[0], err[0]}) ::close(fd);
        error_ = argv[0] + ": " + std::strerror(rc);
        return false;
    }
    outFd_ = out[0];
    errFd_ = err[0];
    deadline_ = process_detail::Clock::now() + opts.deadline;
    // Input goes in before the watcher starts; a pipe holds far more than any test types.
    // The program may already have ended, so a failed write only ends the input.
    ::signal(SIGPIPE, SIG_IGN);
    for (std::size_t done = 0; done < opts.input.size();) {
        const ssize_t n = ::write(in[1], opts.input.data() + done, opts.input.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(in[1]);
    watcher_ = std::thread([this] { watch(); });
    return true;
}

inline void Process::watch() {
    process_detail::Clock::time_point exitedAt{};
    char buf[4096];
    for (;;) {
        pollfd p[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
        ::poll(p, 2, 20);
        for (int k = 0; k < 2; ++k) {
            int& fd = k == 0 ? outFd_ : errFd_;
            if (fd < 0 || !(p[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::read(fd, buf, sizeof buf);
            const int readError = n < 0 ? errno : 0;
            std::lock_guard lock(m_);
            if (n > 0)
                (k == 0 ? out_ : err_).append(buf, static_cast<std::size_t>(n));
            else if (n == 0 || readError != EINTR)
                process_detail::closeFd(fd);
            cv_.notify_all();
        }
        std::lock_guard lock(m_);
        // Reaping and killing happen under the same lock, so a kill never reaches a pid
        // that has been reaped (and may be reused).
        if (!exited_ && ::waitpid(pid_, &status_, WNOHANG) == pid_) {
            exited_ = true;
            exitedAt = process_detail::Clock::now();
            cv_.notify_all();
        }
        if (!exited_ && process_detail::Clock::now() >= deadline_ && !timedOut_) {
            ::kill(pid_, SIGKILL);
            timedOut_ = true;
        }
        // A descendant could hold a pipe open after the program ended: a second is enough
        // for what the program itself wrote.
        const bool drained = (outFd_ < 0 && errFd_ < 0) || (exited_ && process_detail::Clock::now() - exitedAt > 1s);
        if (exited_ && drained) {
            process_detail::closeFd(outFd_);
            process_detail::closeFd(errFd_);
            done_ = true;
            cv_.notify_all();
            return;
        }
    }
}

inline std::string Process::readLine(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_);
    std::size_t nl = std::string::npos;
    cv_.wait_for(lock, timeout, [&] {
        nl = out_.find('\n', lineAt_);
        return nl != std::string::npos || done_;
    });
    nl = out_.find('\n', lineAt_);
    if (nl == std::string::npos) return {};
    std::string line = out_.substr(lineAt_, nl - lineAt_);
    lineAt_ = nl + 1;
    return line;
}

inline int Process::wait() {
    if (pid_ <= 0) return -1;
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return done_; });
    return process_detail::exitCode(status_);
}

inline int Process::stop(std::chrono::milliseconds grace) {
    if (pid_ <= 0) return -1;
    {
        std::unique_lock lock(m_);
        if (!exited_) ::kill(pid_, SIGTERM);
        if (!cv_.wait_for(lock, grace, [&] { return exited_; })) ::kill(pid_, SIGKILL);
    }
    return wait();
}

inline std::string Process::out() const {
    std::lock_guard lock(m_);
    return out_;
}

inline std::string Process::err() const {
    std::lock_guard lock(m_);
    return err_;
}

inline bool Process::timedOut() const {
    std::lock_guard lock(m_);
    return timedOut_;
}

inline Process::~Process() {
    if (pid_ <= 0) return;
    {
        std::lock_guard lock(m_);
        if (!exited_) ::kill(pid_, SIGKILL);
    }
    if (watcher_.joinable()) watcher_.join();
}

inline RunResult run(std::vector<std::string> argv, ProcessOptions opts) {
    RunResult r;
    Process p;
    if (!p.start(std::move(argv), std::move(opts))) {
        r.err = p.error();
        return r;
    }
    r.code = p.wait();
    r.out = p.out();
    r.err = p.err();
    r.timedOut = p.timedOut();
    return r;
}

inline SimProcess::SimProcess(const std::string& program, std::vector<std::string> args, ProcessOptions opts) {
    args.insert(args.begin(), {program, "--pty"});
    if (p_.start(std::move(args), std::move(opts))) path_ = p_.readLine(10s);
}

}  // namespace kr::test

/*
 * Starts a program with posix_spawn on three pipes; a watcher thread per process then reads its
 * output and error into buffers, reaps it and kills it at its deadline. readLine, wait, stop and
 * the accessors read that shared state under one mutex, woken by the condition variable the
 * watcher signals. start must come first, and run combines start, wait and the captured output.
 */
#include "Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace kr::test {

namespace {

using Clock = std::chrono::steady_clock;

// The test's environment with the entries of `changes` put in place of those of the same name.
std::vector<std::string> environmentWith(const std::vector<std::string>& changes) {
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const auto& c : changes) replaced = replaced || nameOf(c) == nameOf(entry);
        if (!replaced) env.push_back(entry);
    }
    // Replacements go after the kept entries: with changes {"HOME=/tmp/t"} and an environment of
    // PATH=/bin and HOME=/root, the result is PATH=/bin, HOME=/tmp/t.
    env.insert(env.end(), changes.begin(), changes.end());
    return env;
}

// The pointers point into strings, which must stay alive and unchanged until posix_spawn has used
// them; the trailing null ends the list.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (auto& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// -1 marks the end as closed, so watch skips it and poll ignores it.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Codes as a shell reports them: a program ended by SIGKILL (9) gives 137.
int exitCode(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

bool Process::start(std::vector<std::string> argv, ProcessOptions opts) {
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
    std::vector<std::string> env = environmentWith(opts.env);
    auto argp = pointers(argv);
    auto envp = pointers(env);
    // argv[0] must be a path, because posix_spawn does not search PATH.
    const int rc = ::posix_spawn(&pid_, argv[0].c_str(), &fa, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    // The parent drops the child's ends, so its read ends see end of file once the child's side is
    // closed.
    for (int fd : {in[0], out[1], err[1]}) ::close(fd);
    if (rc != 0) {
        pid_ = -1;
        for (int fd : {in[1], out[0], err[0]}) ::close(fd);
        error_ = argv[0] + ": " + std::strerror(rc);
        return false;
    }
    outFd_ = out[0];
    errFd_ = err[0];
    deadline_ = Clock::now() + opts.deadline;
    // Input goes in before the watcher starts; a pipe holds far more than any test types.
    // The program may already have ended, so a failed write only ends the input.
    ::signal(SIGPIPE, SIG_IGN);
    // SIGPIPE is ignored, so writing to a program that has already ended fails with EPIPE instead
    // of ending the test.
    for (std::size_t done = 0; done < opts.input.size();) {
        const ssize_t n = ::write(in[1], opts.input.data() + done, opts.input.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(in[1]);
    watcher_ = std::thread([this] { watch(); });
    return true;
}

void Process::watch() {
    Clock::time_point exitedAt{};
    char buf[4096];
    for (;;) {
        // The 20 ms poll time-out bounds each round, so reaping and the deadline are checked even
        // while the program is silent.
        pollfd p[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
        ::poll(p, 2, 20);
        for (int k = 0; k < 2; ++k) {
            int& fd = k == 0 ? outFd_ : errFd_;
            if (fd < 0 || !(p[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::read(fd, buf, sizeof buf);
            const int readError = n < 0 ? errno : 0;
            std::lock_guard lock(m_);
            // Data is appended. End of file or any error other than EINTR closes the end, and an
            // interrupted read is tried again next round.
            if (n > 0)
                (k == 0 ? out_ : err_).append(buf, static_cast<std::size_t>(n));
            else if (n == 0 || readError != EINTR)
                closeFd(fd);
            cv_.notify_all();
        }
        std::lock_guard lock(m_);
        // Reaping and killing happen under the same lock, so a kill never reaches a pid
        // that has been reaped (and may be reused).
        if (!exited_ && ::waitpid(pid_, &status_, WNOHANG) == pid_) {
            exited_ = true;
            exitedAt = Clock::now();
            cv_.notify_all();
        }
        // timedOut_ makes the kill happen once; later rounds reap the killed program.
        if (!exited_ && Clock::now() >= deadline_ && !timedOut_) {
            ::kill(pid_, SIGKILL);
            timedOut_ = true;
        }
        // A descendant could hold a pipe open after the program ended: a second is enough
        // for what the program itself wrote.
        const bool drained = (outFd_ < 0 && errFd_ < 0) || (exited_ && Clock::now() - exitedAt > 1s);
        // done_ is set only here, after status_ holds the exit status that wait() returns.
        if (exited_ && drained) {
            closeFd(outFd_);
            closeFd(errFd_);
            done_ = true;
            cv_.notify_all();
            return;
        }
    }
}

std::string Process::readLine(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_);
    std::size_t nl = std::string::npos;
    cv_.wait_for(lock, timeout, [&] {
        nl = out_.find('\n', lineAt_);
        return nl != std::string::npos || done_;
    });
    nl = out_.find('\n', lineAt_);
    // A last fragment without a line end is never returned: with out_ "a\nb" and lineAt_ 0, the
    // call gives "a" and moves lineAt_ to 2, and the next call gives empty.
    if (nl == std::string::npos) return {};
    std::string line = out_.substr(lineAt_, nl - lineAt_);
    lineAt_ = nl + 1;
    return line;
}

int Process::wait() {
    if (pid_ <= 0) return -1;
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return done_; });
    return exitCode(status_);
}

int Process::stop(std::chrono::milliseconds grace) {
    if (pid_ <= 0) return -1;
    {
        std::unique_lock lock(m_);
        if (!exited_) ::kill(pid_, SIGTERM);
        // wait_for releases the lock while it waits; on time-out it retakes the lock with exited_
        // still false, so the pid is not yet reaped.
        if (!cv_.wait_for(lock, grace, [&] { return exited_; })) ::kill(pid_, SIGKILL);
    }
    return wait();
}

std::string Process::out() const {
    std::lock_guard lock(m_);
    return out_;
}

std::string Process::err() const {
    std::lock_guard lock(m_);
    return err_;
}

bool Process::timedOut() const {
    std::lock_guard lock(m_);
    return timedOut_;
}

Process::~Process() {
    if (pid_ <= 0) return;
    {
        std::lock_guard lock(m_);
        // After this kill the watcher reaps the program and returns, so the join below finishes.
        if (!exited_) ::kill(pid_, SIGKILL);
    }
    if (watcher_.joinable()) watcher_.join();
}

RunResult run(std::vector<std::string> argv, ProcessOptions opts) {
    RunResult r;
    Process p;
    // On a failed start, code stays -1 and err carries the reason.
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

SimProcess::SimProcess(const std::string& program, std::vector<std::string> args, ProcessOptions opts) {
    // The program's first line is taken as the terminal path; it is empty if no line came within
    // ten seconds.
    args.insert(args.begin(), {program, "--pty"});
    if (p_.start(std::move(args), std::move(opts))) path_ = p_.readLine(10s);
}

}  // namespace kr::test

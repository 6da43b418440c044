#include "platform/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

extern char** environ;

namespace kr::platform {

namespace {

// Splits what arrived into lines; a last line without its end waits for more.
void takeLines(std::string& pending, const char* data, std::size_t n, const std::function<void(const std::string&)>& cb) {
    pending.append(data, n);
    std::size_t at;
    while ((at = pending.find('\n')) != std::string::npos) {
        std::string line = pending.substr(0, at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (cb) cb(line);
        pending.erase(0, at + 1);
    }
}

}  // namespace

std::string selfExecutable() {
    std::error_code ec;
    const auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

ChildResult runChild(const std::vector<std::string>& argv, const ChildOptions& options) {
    ChildResult r;
    if (argv.empty()) {
        r.error = "no program to run";
        return r;
    }
    int outPipe[2], errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        r.error = std::strerror(errno);
        return r;
    }
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        r.error = std::strerror(errno);
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return r;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&fa, errPipe[1], STDERR_FILENO);

    std::vector<std::string> envText;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& add : options.env)
            if (add.substr(0, add.find('=')) == name) replaced = true;
        if (!replaced) envText.push_back(entry);
    }
    envText.insert(envText.end(), options.env.begin(), options.env.end());
    std::vector<char*> envp, args;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argText = argv;
    for (auto& a : argText) args.push_back(a.data());
    args.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, args[0], &fa, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (rc != 0) {
        r.error = std::string(argv[0]) + ": " + std::strerror(rc);
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        return r;
    }
    r.started = true;

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    bool termSent = false, killSent = false, intSent = false;
    Clock::time_point termAt{};
    // An interrupt is passed on once. Past the deadline: SIGTERM (a kyrenctl child logs out), then SIGKILL after the grace.
    const auto enforceDeadline = [&] {
        if (!intSent && options.interrupted && options.interrupted()) {
            ::kill(pid, SIGINT);
            intSent = true;
        }
        const auto now = Clock::now();
        if (options.deadline && !termSent && now - start > *options.deadline) {
            ::kill(pid, SIGTERM);
            termSent = true;
            termAt = now;
            r.timedOut = true;
        }
        if (termSent && !killSent && now - termAt > options.grace) {
            ::kill(pid, SIGKILL);
            killSent = true;
        }
    };
    std::string outPending, errPending;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        const int n = ::poll(fds, 2, 100);
        if (n < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
            if (got > 0) {
                takeLines(i == 0 ? outPending : errPending, buf, static_cast<std::size_t>(got),
                          i == 0 ? options.onOutLine : options.onErrLine);
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
        enforceDeadline();
    }
    if (!outPending.empty() && options.onOutLine) options.onOutLine(outPending);
    if (!errPending.empty() && options.onErrLine) options.onErrLine(errPending);
    // The pipes closed; the program may still be ending. The deadline still holds.
    int status = 0;
    for (;;) {
        const pid_t w = ::waitpid(pid, &status, WNOHANG);
        if (w == pid || (w < 0 && errno != EINTR)) break;
        enforceDeadline();
        ::usleep(20000);
    }
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

}  // namespace kr::platform

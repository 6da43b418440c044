/*
 * Runs other programs as children, sharing mergedEnvironment and a spawn setup that gives each
 * child its own process group and closes every descriptor from 3 up. runChild runs a program to
 * its end in one call: it splits standard output and error into lines for callbacks, passes an
 * interrupt on once, and escalates past the deadline. ChildProcess instead starts a child whose
 * output goes into one non-blocking pipe. The caller then calls poll repeatedly until it returns
 * false, or calls stop. checkEnded kills the rest of the group before reaping.
 */
#include "platform/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <thread>

extern char** environ;

namespace kr::platform {

namespace {

// Splits what arrived into lines; a last line without its end waits for more.
void takeLines(std::string& pending, const char* data, std::size_t n, const std::function<void(const std::string&)>& cb) {
    // Appends first, so a line split across two reads is joined before it is searched for its end.
    pending.append(data, n);
    std::size_t at;
    while ((at = pending.find('\n')) != std::string::npos) {
        std::string line = pending.substr(0, at);
        // A CRLF ending is trimmed too, so "ok\r\n" gives "ok".
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (cb) cb(line);
        pending.erase(0, at + 1);
    }
}

// The caller's environment with `add` ("NAME=value") set on top of it.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& add) {
    std::vector<std::string> envText;
    // Entries whose name matches any name in add are dropped, then add goes at the end. Each name
    // therefore appears once, holding the added value.
    for (char** e = environ; e && *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& a : add)
            if (a.substr(0, a.find('=')) == name) replaced = true;
        if (!replaced) envText.push_back(entry);
    }
    envText.insert(envText.end(), add.begin(), add.end());
    return envText;
}

}  // namespace

std::string selfExecutable() {
    std::error_code ec;
    // An empty string means the link could not be read.
    const auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

ChildResult runChild(const std::vector<std::string>& argv, const ChildOptions& options) {
    ChildResult r;
    if (argv.empty()) {
        r.error = "no program to run";
        return r;
    }
    // Refused when over kChildInputMax, because the input is written in one go before the child
    // starts and the write must not block.
    if (options.input && options.input->size() > kChildInputMax) {
        r.error = "the input for the program is too long";
        return r;
    }
    int outPipe[2], errPipe[2], inPipe[2] = {-1, -1};
    // Entries set to -1 are skipped, so closeAll can be called at any stage of setup.
    const auto closeAll = [&] {
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1], inPipe[0], inPipe[1]})
            if (fd >= 0) ::close(fd);
    };
    outPipe[0] = outPipe[1] = errPipe[0] = errPipe[1] = -1;
    // O_CLOEXEC keeps these pipes out of any program spawned elsewhere. Only the dup2 copies made
    // in the child survive the exec.
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0 ||
        (options.input && ::pipe2(inPipe, O_CLOEXEC) != 0)) {
        r.error = std::strerror(errno);
        closeAll();
        return r;
    }
    if (options.input) {
        // Written before the child starts: the text fits the pipe, so this cannot block.
        const std::string& in = *options.input;
        // Empty input writes nothing: closing the write end gives the child an immediate end of
        // input.
        const bool written = in.empty() || ::write(inPipe[1], in.data(), in.size()) == static_cast<ssize_t>(in.size());
        ::close(inPipe[1]);
        inPipe[1] = -1;
        if (!written) {
            r.error = "cannot pass the input to the program";
            closeAll();
            return r;
        }
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (options.input) posix_spawn_file_actions_adddup2(&fa, inPipe[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&fa, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&fa, errPipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);  // nothing else of ours, whoever opened it

    std::vector<std::string> envText = mergedEnvironment(options.env);
    std::vector<char*> envp, args;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argText = argv;
    for (auto& a : argText) args.push_back(a.data());
    args.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Process group 0 puts the child in a new group whose id is its pid. This is what makes
    // kill(-pid, ...) reach it and everything it starts.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    // posix_spawn, not posix_spawnp: args[0] must be a path, with no PATH search.
    const int rc = ::posix_spawn(&pid, args[0], &fa, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    // The parent's copies of the child's ends are closed here. Otherwise the read ends would never
    // see end-of-file after the child exits.
    for (int* fd : {&outPipe[1], &errPipe[1], &inPipe[0]}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    if (rc != 0) {
        r.error = std::string(argv[0]) + ": " + std::strerror(rc);
        closeAll();
        return r;
    }
    r.started = true;

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    bool termSent = false, killSent = false, intSent = false;
    Clock::time_point termAt{};
    // An interrupt is passed on once. Past the deadline: SIGTERM (a kyrenctl child logs out), then SIGKILL after the grace.
    // Each goes to the child's whole group: what the child started ends with it.
    Clock::time_point intAt{};
    const auto enforceDeadline = [&] {
        if (!intSent && options.interrupted && options.interrupted()) {
            ::kill(-pid, SIGINT);
            intSent = true;
            intAt = Clock::now();
        }
        const auto now = Clock::now();
        // late measures from the start; lingering measures from the forwarded SIGINT and applies
        // only when stopAfterInterrupt is set.
        const bool late = options.deadline && now - start > *options.deadline;
        const bool lingering = intSent && options.stopAfterInterrupt && now - intAt > *options.stopAfterInterrupt;
        if (!termSent && (late || lingering)) {
            ::kill(-pid, SIGTERM);
            termSent = true;
            termAt = now;
            // timedOut is set only for the deadline. A stop triggered by lingering after an
            // interrupt leaves it false.
            r.timedOut = late;
        }
        // SIGKILL follows once grace has passed since SIGTERM. With the default of 15000 ms, a
        // child stopped at t can be killed shortly after t+15 s.
        if (termSent && !killSent && now - termAt > options.grace) {
            ::kill(-pid, SIGKILL);
            killSent = true;
        }
    };
    std::string outPending, errPending;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        // A 100 ms poll timeout means deadlines and interrupts are checked about ten times a
        // second, even with no output.
        const int n = ::poll(fds, 2, 100);
        if (n < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP and POLLERR are read too, so the read returns 0 or fails and the stream gets
            // closed.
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
    // A last line with no newline is still delivered once both pipes have closed.
    if (!outPending.empty() && options.onOutLine) options.onOutLine(outPending);
    if (!errPending.empty() && options.onErrLine) options.onErrLine(errPending);
    // The pipes closed; the program may still be ending. The deadline still holds.
    int status = 0;
    // Reaping polls with WNOHANG every 20 ms so enforceDeadline keeps running. A child that closed
    // its pipes but keeps running is still stopped.
    for (;;) {
        const pid_t w = ::waitpid(pid, &status, WNOHANG);
        if (w == pid || (w < 0 && errno != EINTR)) break;
        enforceDeadline();
        ::usleep(20000);
    }
    // A child ended by SIGTERM (15) gives 143; one ended by SIGKILL (9) gives 137.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}


// ---- ChildProcess ----

ChildProcess::~ChildProcess() {
    // A zero grace skips SIGTERM's wait and goes straight to SIGKILL, then waits up to 2 s for the
    // end.
    if (running()) {
        std::string ignored;
        stop(std::chrono::milliseconds(0), ignored, std::chrono::milliseconds(2000));
    }
    if (fd_ >= 0) ::close(fd_);
}

bool ChildProcess::start(const ChildLaunch& launch, std::string& error) {
    // pid_ stays set after the child ends, so a ChildProcess can be started only once.
    if (pid_ > 0) {
        error = "a program is already running in this slot";
        return false;
    }
    if (launch.argv.empty() || launch.argv[0].empty()) {
        error = "no program to run";
        return false;
    }
    if (!launch.workDir.empty()) {
        std::error_code ec;
        if (!std::filesystem::is_directory(launch.workDir, ec)) {
            error = "the folder " + launch.workDir + " is not there";
            return false;
        }
    }
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) {
        error = std::string("cannot create a pipe: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (!launch.workDir.empty()) posix_spawn_file_actions_addchdir_np(&fa, launch.workDir.c_str());
    // Standard input is /dev/null, so a child that reads input sees end-of-file at once instead of
    // waiting.
    posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Output and error share one pipe, so their order of arrival is kept in the single stream poll
    // returns.
    posix_spawn_file_actions_adddup2(&fa, p[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&fa, p[1], STDERR_FILENO);
    // Descriptors opened without close-on-exec (by libraries too) stay with us.
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A group of its own; the signals we ignore or block are not passed on.
    sigset_t none, dflt;
    sigemptyset(&none);
    sigemptyset(&dflt);
    // These signals go back to their default actions in the child, even where this process ignores
    // or handles them.
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM})
        sigaddset(&dflt, sig);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &dflt);

    std::vector<std::string> envText = mergedEnvironment(launch.env);
    std::vector<std::string> argText = launch.argv;
    std::vector<char*> envp, args;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (auto& a : argText) args.push_back(a.data());
    args.push_back(nullptr);

    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, args[0], &fa, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    ::close(p[1]);
    if (rc != 0) {
        ::close(p[0]);
        error = "cannot start " + launch.argv[0] + ": " + std::strerror(rc);
        return false;
    }
    ::fcntl(p[0], F_SETFL, ::fcntl(p[0], F_GETFL) | O_NONBLOCK);
    pid_ = pid;
    fd_ = p[0];
    ended_ = false;
    exitCode_ = -1;
    return true;
}

void ChildProcess::drain(std::string& out, std::size_t limit) {
    char buf[4800];  // the size of one read of the programmer's output
    std::size_t taken = 0;
    // limit bounds what one call takes, but a read may go past it by up to one buffer.
    while (fd_ >= 0 && taken < limit) {
        const ssize_t got = ::read(fd_, buf, sizeof buf);
        if (got > 0) {
            out.append(buf, static_cast<std::size_t>(got));
            taken += static_cast<std::size_t>(got);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            // A plain EAGAIN keeps the pipe open for later. End-of-file or any other error closes
            // it for good.
            if (got == 0 || errno != EAGAIN) {
                ::close(fd_);
                fd_ = -1;
            }
            break;
        }
    }
}

bool ChildProcess::checkEnded() {
    // Once ended_ is set, later calls return true without system calls.
    if (pid_ <= 0 || ended_) return ended_;
    siginfo_t si{};
    // WNOWAIT: the child stays a zombie, so its group id cannot be reused before the
    // rest of the group has been killed.
    if (::waitid(P_PID, static_cast<id_t>(pid_), &si, WEXITED | WNOHANG | WNOWAIT) != 0 || si.si_pid != pid_)
        return false;
    ::kill(-pid_, SIGKILL);  // whatever it left behind in its group ends with it
    int status = 0;
    // The blocking waitpid reaps the zombie that WNOWAIT left, retrying on interrupts. Only after
    // this is the group id free for reuse.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ended_ = true;
    return true;
}

bool ChildProcess::poll(std::chrono::milliseconds slice, std::string& out) {
    using Clock = std::chrono::steady_clock;
    // False for a child never started, as for one that has ended.
    if (pid_ <= 0) return false;
    const auto deadline = Clock::now() + slice;
    constexpr std::size_t kReadLimit = 1 << 20;  // per call, so a flood cannot hold the caller
    for (;;) {
        if (checkEnded()) {
            // With the group killed, whatever is still buffered in the pipe is taken in full, with
            // no per-call limit.
            drain(out, std::numeric_limits<std::size_t>::max());
            if (fd_ >= 0) {
                ::close(fd_);
                fd_ = -1;
            }
            return false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // True when the slice runs out with the child still running.
        if (left.count() <= 0) return true;
        // Short waits: a grandchild holding the pipe must not hide the child's end.
        const int wait = static_cast<int>(std::min<std::int64_t>(left.count(), 50));
        if (fd_ >= 0) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, wait) > 0) {
                const std::size_t before = out.size();
                drain(out, kReadLimit);
                // A readable pipe that yields nothing, for example only end-of-file, keeps the
                // loop waiting for the end or the slice.
                if (out.size() > before) return true;  // live output goes to the caller at once
            }
        } else {
            // With the pipe already closed, the loop sleeps up to 10 ms per pass while waiting for
            // the end.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(wait, 10)));
        }
    }
}

bool ChildProcess::stop(std::chrono::milliseconds grace, std::string& out, std::chrono::milliseconds killWait) {
    using Clock = std::chrono::steady_clock;
    if (!running()) return true;
    const auto waitFor = [&](std::chrono::milliseconds span) {
        const auto until = Clock::now() + span;
        do {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            // Each poll gets a slice of at most 20 ms. Since poll returns false when the child has
            // ended and been reaped, waitFor returns true as soon as that happens.
            if (!poll(std::clamp(left, std::chrono::milliseconds(0), std::chrono::milliseconds(20)), out)) return true;
        } while (Clock::now() < until);
        return false;
    };
    ::kill(-pid_, SIGTERM);
    // With a grace of 0, no wait follows SIGTERM: SIGKILL is sent straight after.
    if (grace.count() > 0 && waitFor(grace)) return true;
    ::kill(-pid_, SIGKILL);
    // False only when the child is still not reaped killWait after SIGKILL.
    return waitFor(killWait);
}

}  // namespace kr::platform

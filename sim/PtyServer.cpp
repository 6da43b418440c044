#include "PtyServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Controller.h"

namespace kr::sim {

namespace {

constexpr int kIdlePollMs = 20;  // longest wait between two looks at the clock

std::string sysError(const char* what) { return fmt::format("{}: {}", what, std::strerror(errno)); }

}  // namespace

PtyServer::PtyServer(Controller& controller, Options options)
    : own_(std::make_unique<ControllerLine>(controller)), ctl_(*own_), opts_(std::move(options)) {}

PtyServer::PtyServer(LinePeer& peer, Options options) : ctl_(peer), opts_(std::move(options)) {}

PtyServer::~PtyServer() {
    if (linkMade_) {
        // Remove the link only while it still points to this run's terminal.
        char target[512];
        const ssize_t n = ::readlink(opts_.linkPath.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == slavePath_) ::unlink(opts_.linkPath.c_str());
    }
    if (master_ >= 0) ::close(master_);
}

bool PtyServer::open(std::string& error) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) {
        error = sysError("cannot create a pseudo-terminal");
        return false;
    }
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        error = sysError("cannot unlock the pseudo-terminal");
        return false;
    }
    const char* name = ::ptsname(master_);
    if (name == nullptr) {
        error = sysError("cannot name the pseudo-terminal");
        return false;
    }
    slavePath_ = name;

    // Raw mode: the controller's bytes pass unchanged both ways (no echo, no CR/LF
    // mapping, no signals, no flow control by the line discipline).
    termios tio{};
    if (::tcgetattr(master_, &tio) != 0) {
        error = sysError("cannot read the pseudo-terminal settings");
        return false;
    }
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B9600);
    ::cfsetospeed(&tio, B9600);
    if (::tcsetattr(master_, TCSANOW, &tio) != 0) {
        error = sysError("cannot set the pseudo-terminal to raw mode");
        return false;
    }
    // Open and close the slave once: a slave that was never opened looks like a
    // present client to poll(); after one close the master reports the hang-up
    // until the PC side opens it.
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave >= 0) ::close(slave);
    const int flags = ::fcntl(master_, F_GETFL);
    ::fcntl(master_, F_SETFL, flags | O_NONBLOCK);

    if (!opts_.linkPath.empty()) {
        struct stat st {};
        if (::lstat(opts_.linkPath.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                error = fmt::format("{} exists and is not a symbolic link; not replacing it", opts_.linkPath);
                return false;
            }
            ::unlink(opts_.linkPath.c_str());
        }
        if (::symlink(slavePath_.c_str(), opts_.linkPath.c_str()) != 0) {
            error = sysError(fmt::format("cannot create the link {}", opts_.linkPath).c_str());
            return false;
        }
        linkMade_ = true;
    }
    return true;
}

void PtyServer::setClient(bool present) {
    if (present == client_) return;
    client_ = present;
    if (opts_.verbose) std::fprintf(stderr, "kyren-sim: client %s\n", present ? "connected" : "gone");
    if (present) {
        ctl_.connect();
    } else {
        ctl_.disconnect();
        ::tcflush(master_, TCIOFLUSH);  // nothing of this client is left for the next
    }
}

void PtyServer::log(const char* direction, const char* data, std::size_t len) const {
    if (!opts_.verbose || len == 0) return;
    std::string text;
    for (std::size_t i = 0; i < len; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (c >= 0x20 && c < 0x7F && c != '<') text += static_cast<char>(c);
        else text += fmt::format("<{:02X}>", c);
    }
    std::fprintf(stderr, "kyren-sim %s %s\n", direction, text.c_str());
}

bool PtyServer::serve(const std::atomic<bool>& stop, std::string& error) {
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    auto elapsedMs = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    };
    auto elapsedUs = [&] {
        return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count();
    };
    std::string out;  // taken from the controller, not yet written
    char buf[4096];

    // With a line rate the controller takes its input no faster than a UART at that rate
    // delivers it: bytes stay in the terminal (holding the PC's writes back) until the
    // wire would have carried them. inFreeAtUs is when the last byte taken finished
    // arriving; while bytes keep waiting the wire stays busy, and only a line that ran
    // dry (a read got fewer bytes than it could take) starts again from now.
    const int cps = ctl_.lineRateCps();
    const std::int64_t perByteUs = cps > 0 ? std::max<std::int64_t>(1, 1'000'000 / cps) : 0;
    std::int64_t inFreeAtUs = 0;
    bool lineIdle = true;
    auto inputBudget = [&]() -> std::size_t {
        if (cps <= 0) return sizeof buf;
        const std::int64_t nowUs = elapsedUs();
        if (lineIdle) inFreeAtUs = std::max(inFreeAtUs, nowUs - perByteUs);  // an idle line saves up no time
        return static_cast<std::size_t>(std::min<std::int64_t>(sizeof buf, (nowUs - inFreeAtUs) / perByteUs));
    };

    while (!stop.load()) {
        ctl_.advanceTo(elapsedMs());
        if (client_) {
            for (int c; (c = ctl_.read()) >= 0;) out += static_cast<char>(c);
            if (!out.empty()) {
                const ssize_t n = ::write(master_, out.data(), out.size());
                if (n > 0) {
                    log("->", out.data(), static_cast<std::size_t>(n));
                    out.erase(0, static_cast<std::size_t>(n));
                } else if (n < 0 && errno == EIO) {
                    setClient(false);
                    out.clear();
                } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    error = sysError("write to the pseudo-terminal");
                    return false;
                }
            }
        }

        int timeout = kIdlePollMs;
        if (client_) {
            const std::int64_t next = ctl_.msUntilOutput();
            if (next >= 0 && next < timeout) timeout = static_cast<int>(next);
        }
        const bool mayTake = inputBudget() > 0;
        if (!mayTake) {
            const std::int64_t waitMs = (inFreeAtUs + perByteUs - elapsedUs() + 999) / 1000;
            timeout = static_cast<int>(std::clamp<std::int64_t>(waitMs, 0, timeout));
        }
        pollfd p{master_, static_cast<short>((mayTake ? POLLIN : 0) | (out.empty() ? 0 : POLLOUT)), 0};
        const int r = ::poll(&p, 1, timeout);
        if (r < 0) {
            if (errno == EINTR) continue;
            error = sysError("poll on the pseudo-terminal");
            return false;
        }
        if ((p.revents & POLLHUP) != 0 && (p.revents & POLLIN) == 0) {
            // No slave open: wait for the PC side to (re)open it.
            setClient(false);
            out.clear();
            ::usleep(kIdlePollMs * 1000);
            continue;
        }
        setClient(true);
        if ((p.revents & POLLIN) == 0) {
            if (mayTake) lineIdle = true;  // nothing was waiting
            continue;
        }
        const std::size_t budget = inputBudget();
        if (budget == 0) continue;
        const ssize_t n = ::read(master_, buf, budget);
        if (n >= 0) lineIdle = static_cast<std::size_t>(n) < budget;
        if (n > 0) {
            log("<-", buf, static_cast<std::size_t>(n));
            if (cps <= 0) {
                ctl_.advanceTo(elapsedMs());
                ctl_.feed(std::string_view(buf, static_cast<std::size_t>(n)));
            } else {
                for (ssize_t i = 0; i < n; ++i) {  // each byte when the wire has carried it
                    inFreeAtUs += perByteUs;
                    ctl_.advanceTo(inFreeAtUs / 1000);
                    ctl_.feed(static_cast<std::uint8_t>(buf[i]));
                }
            }
        } else if (n < 0 && errno == EIO) {
            setClient(false);
            out.clear();
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            error = sysError("read from the pseudo-terminal");
            return false;
        }
    }
    return true;
}

}  // namespace kr::sim

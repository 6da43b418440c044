/*
 * Drives a serial device through a background I/O thread. open() checks the settings, opens and
 * locks the device, sets raw framing, verifies it and starts ioLoop. Callers read and write only
 * the two byte rings, each under its own mutex (rxMu_, txMu_), while the thread moves bytes
 * between the rings and the device whenever poll reports it ready. An eventfd lets callers and
 * close() wake the thread out of poll, and ctlMu_ serialises open, close and the control-line
 * calls that use fd_. Problems that do not stop the port are queued as warnings for
 * takeWarnings().
 */
#include "platform/SerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "platform/PortName.h"
#include "platform/PortPermission.h"

namespace kr {

// ------------------------------------------------------------------ byte ring

// A fixed-capacity byte queue. Not locked itself: each ring has its own mutex outside.
class SerialPort::Ring {
public:
    explicit Ring(std::size_t capacity) : buf_(capacity) {}
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return buf_.size(); }
    std::size_t space() const { return buf_.size() - size_; }
    void clear() { head_ = size_ = 0; }

    // Takes only as many bytes as fit and returns that count; the copy wraps in at most two
    // pieces. With capacity 8, head 6 and size 1, pushing 4 bytes fills index 7, then 0 to 2.
    std::size_t push(const std::uint8_t* p, std::size_t n) {
        n = std::min(n, space());
        for (std::size_t done = 0; done < n;) {
            const std::size_t tail = (head_ + size_) % buf_.size();
            const std::size_t chunk = std::min(n - done, buf_.size() - tail);
            std::memcpy(&buf_[tail], p + done, chunk);
            size_ += chunk;
            done += chunk;
        }
        return n;
    }
    // Returns at most the queued count, copying from head to the buffer's end and then from index
    // 0.
    std::size_t pop(std::uint8_t* p, std::size_t n) {
        n = std::min(n, size_);
        for (std::size_t done = 0; done < n;) {
            const std::size_t chunk = std::min(n - done, buf_.size() - head_);
            std::memcpy(p + done, &buf_[head_], chunk);
            consume(chunk);
            done += chunk;
        }
        return n;
    }
    // The oldest bytes that lie in one piece.
    const std::uint8_t* front(std::size_t& len) const {
        // With capacity 8, head 6 and size 4 this gives 2 bytes; the other 2 come after
        // consume(2), from index 0.
        len = std::min(size_, buf_.size() - head_);
        return buf_.data() + head_;
    }
    void consume(std::size_t n) {
        // An emptied ring restarts at index 0, so the next front() covers the longest possible
        // run; n must not exceed size().
        head_ = size_ == n ? 0 : (head_ + n) % buf_.size();
        size_ -= n;
    }

private:
    std::vector<std::uint8_t> buf_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

// ------------------------------------------------------------------ codes

namespace {

// The two tables are parallel: a baud code indexes both, and the same index gives the rate used in
// messages.
constexpr std::array<int, 10> kBaudRates = {110, 300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
constexpr std::array<speed_t, 10> kBaudSpeeds = {B110, B300, B1200, B2400, B4800, B9600, B19200, B38400, B57600, B115200};
constexpr std::array<const char*, 5> kParityTexts = {"n", "o", "e", "m", "s"};
constexpr std::array<const char*, 5> kParityNames = {"no", "odd", "even", "mark", "space"};
constexpr std::array<const char*, 3> kStopTexts = {"1", "1.5", "2"};

struct LineConfig {
    std::size_t baudIndex = 0;
    int parity = 0;
    int dataBits = 8;
    bool twoStopBits = false;
    bool hwFlow = false;
};

bool resolveSettings(const SerialSettings& s, LineConfig& cfg, std::string& why) {
    // A value of 0 to 9 is read as a code; anything else must be one of the rates, so 9600 gives
    // index 5. The two cannot collide, since the smallest rate is 110.
    if (s.baud >= 0 && s.baud < static_cast<int>(kBaudRates.size())) {
        cfg.baudIndex = static_cast<std::size_t>(s.baud);
    } else {
        auto it = std::find(kBaudRates.begin(), kBaudRates.end(), s.baud);
        if (it == kBaudRates.end()) {
            why = fmt::format("baud rate code {} is not one of 0..9 (110 to 115200 baud)", s.baud);
            return false;
        }
        cfg.baudIndex = static_cast<std::size_t>(it - kBaudRates.begin());
    }
    if (s.parity < 0 || s.parity > 4) {
        why = fmt::format("parity code {} is not one of 0..4 (n, o, e, m, s)", s.parity);
        return false;
    }
    cfg.parity = s.parity;
    // Data bits come as a code 0 to 3 (5 to 8 bits) or as 5 to 8 directly; 4 and anything else is
    // refused.
    if (s.dataBits >= 0 && s.dataBits <= 3) {
        cfg.dataBits = s.dataBits + 5;
    } else if (s.dataBits >= 5 && s.dataBits <= 8) {
        cfg.dataBits = s.dataBits;
    } else {
        why = fmt::format("data bits code {} is not one of 0..3 (5 to 8 data bits)", s.dataBits);
        return false;
    }
    // Code 1 means 1.5 stop bits, which termios cannot express, so it gets its own message.
    if (s.stopBits == 1) {
        why = "1.5 stop bits are not supported on this system; choose 1 or 2 stop bits";
        return false;
    }
    if (s.stopBits != 0 && s.stopBits != 2) {
        why = fmt::format("stop bits code {} is not one of 0..2 (1, 1.5, 2)", s.stopBits);
        return false;
    }
    cfg.twoStopBits = s.stopBits == 2;
    cfg.hwFlow = s.flow;
    return true;
}

// Every bit that framingFlags may set; open() clears these from the device's current flags so no
// earlier framing survives.
constexpr tcflag_t kFramingMask = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;

tcflag_t framingFlags(const LineConfig& cfg) {
    tcflag_t f = 0;
    switch (cfg.dataBits) {
        case 5: f |= CS5; break;
        case 6: f |= CS6; break;
        case 7: f |= CS7; break;
        default: f |= CS8; break;
    }
    switch (cfg.parity) {
        case 1: f |= PARENB | PARODD; break;           // odd
        case 2: f |= PARENB; break;                    // even
        // With CMSPAR the parity bit is fixed: PARODD makes it 1 (mark), and without PARODD it is
        // 0 (space).
        case 3: f |= PARENB | CMSPAR | PARODD; break;  // mark
        case 4: f |= PARENB | CMSPAR; break;           // space
        default: break;
    }
    if (cfg.twoStopBits) f |= CSTOPB;
    if (cfg.hwFlow) f |= CRTSCTS;
    return f;
}

// What of the wanted settings the device did not keep, e.g. "7 data bits, even parity".
std::string refusedSettings(const termios& got, const LineConfig& cfg, tcflag_t want) {
    std::vector<std::string> parts;
    const speed_t speed = kBaudSpeeds[cfg.baudIndex];
    // Both the input and output speeds must match the one asked for.
    if (cfgetospeed(&got) != speed || cfgetispeed(&got) != speed)
        parts.push_back(fmt::format("{} baud", kBaudRates[cfg.baudIndex]));
    if ((got.c_cflag & CSIZE) != (want & CSIZE)) parts.push_back(fmt::format("{} data bits", cfg.dataBits));
    // The three parity bits are compared together, so a device that drops only CMSPAR is still
    // reported.
    if ((got.c_cflag & (PARENB | PARODD | CMSPAR)) != (want & (PARENB | PARODD | CMSPAR)))
        parts.push_back(fmt::format("{} parity", kParityNames[static_cast<std::size_t>(cfg.parity)]));
    if ((got.c_cflag & CSTOPB) != (want & CSTOPB)) parts.push_back(cfg.twoStopBits ? "2 stop bits" : "1 stop bit");
    if ((got.c_cflag & CRTSCTS) != (want & CRTSCTS))
        parts.push_back(cfg.hwFlow ? "hardware flow control" : "no hardware flow control");
    std::string out;
    // Parts are joined with ", "; an empty result means every setting stuck.
    for (const auto& p : parts) out += (out.empty() ? "" : ", ") + p;
    return out;
}

std::string errnoText(int err) { return std::strerror(err); }

}  // namespace

// These code-to-text helpers give an empty text for out-of-range codes.
std::string baudCodeText(int code) {
    return code >= 0 && code < 10 ? std::to_string(kBaudRates[static_cast<std::size_t>(code)]) : std::string();
}
std::string parityCodeText(int code) {
    return code >= 0 && code < 5 ? kParityTexts[static_cast<std::size_t>(code)] : "";
}
std::string dataBitsCodeText(int code) { return code >= 0 && code < 4 ? std::to_string(code + 5) : std::string(); }
std::string stopBitsCodeText(int code) {
    return code >= 0 && code < 3 ? kStopTexts[static_cast<std::size_t>(code)] : "";
}

// ------------------------------------------------------------------ life

SerialPort::SerialPort(std::size_t rxCapacity, std::size_t txCapacity)
    : rx_(std::make_unique<Ring>(std::max<std::size_t>(rxCapacity, 1))),
      tx_(std::make_unique<Ring>(std::max<std::size_t>(txCapacity, 1))) {}

// close() stops the I/O thread first, so the thread never touches the rings or descriptors while
// they are destroyed.
SerialPort::~SerialPort() { close(); }

bool SerialPort::open(const SerialSettings& settings, std::string& error) {
    // close() takes ctlMu_ itself, so it must run before the lock below is taken.
    close();
    std::lock_guard ctl(ctlMu_);
    path_ = portDevicePath(settings.device);
    detail_.clear();
    int fd = -1;
    // Every failure goes through here: the reason is kept for failureDetail() and handed to the
    // caller, and any descriptor opened so far is closed.
    auto fail = [&](std::string why) {
        detail_ = std::move(why);
        error = detail_;
        if (fd >= 0) ::close(fd);
        return false;
    };

    LineConfig cfg;
    std::string why;
    // The settings are checked before the path, so a bad code is reported even when no port is
    // chosen.
    if (!resolveSettings(settings, cfg, why)) return fail(why);
    if (path_.empty()) return fail("no serial port is chosen");

    // Non-blocking, so the I/O thread's reads and writes return at once and poll decides when to
    // try again.
    fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        return fail(err == EACCES || err == EPERM ? platform::permissionDeniedText(path_, err) : errnoText(err));
    }
    // Regular files and other non-terminals are refused here.
    if (!::isatty(fd)) return fail("not a serial device");
    // A lock held by another program makes this fail at once instead of waiting.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return fail(errno == EWOULDBLOCK ? "the port is in use by another program" : errnoText(errno));
    // TIOCEXCL refuses further opens of the terminal; if it cannot be set, the port still opens,
    // with a warning.
    if (::ioctl(fd, TIOCEXCL) != 0) addWarning(fmt::format("{}: exclusive use not set ({})", path_, errnoText(errno)));

    termios t{};
    if (::tcgetattr(fd, &t) != 0) return fail(errnoText(errno));
    ::cfmakeraw(&t);
    // Software flow control is off, so XON and XOFF bytes pass through as data.
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    const tcflag_t want = framingFlags(cfg);
    // CLOCAL ignores the modem status lines, CREAD enables the receiver and HUPCL drops DTR and
    // RTS on the last close.
    t.c_cflag = (t.c_cflag & ~kFramingMask) | want | CLOCAL | CREAD | HUPCL;
    // A read returns at once with whatever is there, possibly nothing.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    ::cfsetispeed(&t, kBaudSpeeds[cfg.baudIndex]);
    ::cfsetospeed(&t, kBaudSpeeds[cfg.baudIndex]);
    if (::tcsetattr(fd, TCSANOW, &t) != 0)
        return fail(fmt::format("the device refused the settings ({})", errnoText(errno)));
    // tcsetattr succeeds when any part of the request was applied; read back what stuck.
    termios got{};
    if (::tcgetattr(fd, &got) != 0) return fail(errnoText(errno));
    const std::string refused = refusedSettings(got, cfg, want);
    if (!refused.empty()) return fail(fmt::format("the device refused the settings ({})", refused));
    ::tcflush(fd, TCIOFLUSH);

    int lines = 0;
    // A device without modem lines, such as a pseudo-terminal, fails TIOCMGET. This flag later
    // decides whether DTR and RTS are dropped at close and whether breaks are sent.
    modemLines_ = ::ioctl(fd, TIOCMGET, &lines) == 0;
    baudRate_ = kBaudRates[cfg.baudIndex];
    // Start bit, data bits, a parity bit if any, and stop bits: 8N1 gives 10 and 7E2 gives 11.
    bitsPerChar_ = 1 + cfg.dataBits + (cfg.parity ? 1 : 0) + (cfg.twoStopBits ? 2 : 1);

    const int wfd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wfd < 0) return fail(errnoText(errno));
    // The descriptors are stored before the thread starts, because ioLoop reads them without a
    // lock.
    fd_ = fd;
    wakeFd_ = wfd;
    {
        std::scoped_lock lock(rxMu_, txMu_);
        rx_->clear();
        tx_->clear();
        // Otherwise a pause left over from an earlier session would keep reading off.
        rxPaused_ = false;
    }
    lost_ = false;
    stop_ = false;
    io_ = std::thread([this] { ioLoop(); });
    // open_ is set last; until then write() accepts nothing.
    open_ = true;
    return true;
}

void SerialPort::close() {
    std::lock_guard ctl(ctlMu_);
    // Nothing to do when the port was never opened or is already closed.
    if (!open_) return;

    // Let queued output reach the line: the time it needs at the line speed, plus slack.
    std::size_t pending = 0;
    {
        std::lock_guard lock(txMu_);
        pending = tx_->size();
    }
    // For example, 960 bytes at 9600 baud 8N1 need 960 × 10 × 1000 / 9600 = 1000 ms, so the wait
    // is 1500 ms; it never exceeds 5 s.
    const auto needed = std::chrono::milliseconds(
        static_cast<long long>(pending) * bitsPerChar_ * 1000 / std::max(baudRate_, 1));
    const auto deadline = std::chrono::steady_clock::now() + std::min(needed + std::chrono::milliseconds(500),
                                                                      std::chrono::milliseconds(5000));
    std::size_t left = 0;
    for (;;) {
        {
            std::lock_guard lock(txMu_);
            left = tx_->size();
        }
        int outq = 0;
        // Once the ring is empty, the bytes still in the driver's output queue count as well.
        if (left == 0 && ::ioctl(fd_, TIOCOUTQ, &outq) == 0) left = static_cast<std::size_t>(std::max(outq, 0));
        // The wait ends when everything is out, the device is lost or the deadline passes.
        if (left == 0 || lost_ || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    {
        std::lock_guard lock(txMu_);
        // Cleared under txMu_, so any write() that checks open_ after this point accepts nothing.
        open_ = false;
    }
    // Raised before the wake, so ioLoop sees it as soon as poll returns.
    stop_ = true;
    wake();
    if (io_.joinable()) io_.join();

    // left holds what the last pass counted, from the ring or from the driver's queue.
    if (left > 0) {
        addWarning(fmt::format("{}: {} bytes not yet sent were discarded at close", path_, left));
        ::tcflush(fd_, TCOFLUSH);
    }
    // DTR and RTS are dropped only where TIOCMGET worked at open.
    if (modemLines_) {
        int bits = TIOCM_DTR | TIOCM_RTS;
        ::ioctl(fd_, TIOCMBIC, &bits);
    }
    // Under both queue locks: a reader or writer about to wake the thread holds one.
    std::scoped_lock lock(rxMu_, txMu_);
    releaseFd();
    rx_->clear();
    tx_->clear();
}

void SerialPort::releaseFd() {
    // TIOCNXCL lifts the exclusive use set at open.
    if (fd_ >= 0) {
        ::ioctl(fd_, TIOCNXCL);
        ::close(fd_);  // also releases the flock
    }
    if (wakeFd_ >= 0) ::close(wakeFd_);
    // With fd_ at -1 the control calls report that the port is not open, and wake() does nothing.
    fd_ = wakeFd_ = -1;
}

bool SerialPort::isOpen() const { return open_; }

// open() writes path_ and detail_ under ctlMu_, so both getters take it to read them.
std::string SerialPort::path() const {
    std::lock_guard ctl(ctlMu_);
    return path_;
}

std::string SerialPort::failureDetail() const {
    std::lock_guard ctl(ctlMu_);
    return detail_;
}

bool SerialPort::deviceLost() const { return lost_; }

void SerialPort::addWarning(std::string text) {
    std::lock_guard lock(warnMu_);
    warnings_.push_back(std::move(text));
}

std::vector<std::string> SerialPort::takeWarnings() {
    std::lock_guard lock(warnMu_);
    // Returns the queued warnings and leaves the list empty, in one step under the lock.
    return std::exchange(warnings_, {});
}

// ------------------------------------------------------------------ receive

std::size_t SerialPort::rxCount() {
    std::lock_guard lock(rxMu_);
    return rx_->size();
}

// Returns -1 when no byte is queued, otherwise the byte as 0 to 255.
int SerialPort::getc() {
    std::uint8_t c = 0;
    return read(&c, 1) == 1 ? c : -1;
}

std::size_t SerialPort::read(std::uint8_t* data, std::size_t len) {
    std::lock_guard lock(rxMu_);
    const std::size_t n = rx_->pop(data, len);
    // Reading was paused on a full queue: resume once there is room worth reading into.
    if (n && rxPaused_ && rx_->space() >= std::min<std::size_t>(4096, rx_->capacity() / 2 + 1)) {
        rxPaused_ = false;
        wake();
    }
    return n;
}

// ------------------------------------------------------------------ transmit

bool SerialPort::putc(std::uint8_t c) { return write(&c, 1) == 1; }

std::size_t SerialPort::write(const std::uint8_t* data, std::size_t len) {
    std::lock_guard lock(txMu_);
    // A closed or lost port queues nothing and returns 0.
    if (!open_ || lost_) return 0;
    // A full ring shortens the count returned.
    const std::size_t n = tx_->push(data, len);
    // Wake the I/O thread only when it sleeps without waiting to write.
    if (n && txIdle_) {
        // ioLoop sets txIdle_ each time it builds its poll set, so this wakes the thread once per
        // idle spell.
        txIdle_ = false;
        wake();
    }
    return n;
}

// The total is the ring plus what the driver still holds; the ring lock is released before ctlMu_
// is taken.
std::size_t SerialPort::txPending() {
    std::size_t n = 0;
    {
        std::lock_guard lock(txMu_);
        n = tx_->size();
    }
    std::lock_guard ctl(ctlMu_);
    int outq = 0;
    if (fd_ >= 0 && ::ioctl(fd_, TIOCOUTQ, &outq) == 0 && outq > 0) n += static_cast<std::size_t>(outq);
    return n;
}

// Discards both the queued bytes and the driver's unsent output.
void SerialPort::txClear() {
    std::lock_guard ctl(ctlMu_);
    std::lock_guard lock(txMu_);
    tx_->clear();
    if (fd_ >= 0) ::tcflush(fd_, TCOFLUSH);
}

// ------------------------------------------------------------------ control lines

bool SerialPort::setModemLine(int bit, bool on, const char* name, std::string& warning) {
    // Callers hold ctlMu_, so fd_ cannot be closed in the meantime.
    if (fd_ < 0) {
        warning = fmt::format("{} not changed: the port is not open", name);
        return false;
    }
    // TIOCMBIS sets the given bits and TIOCMBIC clears them.
    if (::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) != 0) {
        warning = fmt::format("{}: {} cannot be {} ({})", path_, name, on ? "set" : "cleared", errnoText(errno));
        return false;
    }
    return true;
}

bool SerialPort::setDtr(bool on, std::string& warning) {
    std::lock_guard ctl(ctlMu_);
    return setModemLine(TIOCM_DTR, on, "DTR", warning);
}

bool SerialPort::setRts(bool on, std::string& warning) {
    std::lock_guard ctl(ctlMu_);
    return setModemLine(TIOCM_RTS, on, "RTS", warning);
}

bool SerialPort::setBreak(bool on, std::string& warning) {
    std::lock_guard ctl(ctlMu_);
    if (fd_ < 0) {
        warning = "break not changed: the port is not open";
        return false;
    }
    // The kernel accepts a break on a device without a line (a pseudo-terminal) and does
    // nothing; say so rather than pretend.
    if (!modemLines_) {
        warning = fmt::format("{}: break not {}: the device has no serial line", path_, on ? "sent" : "cleared");
        return false;
    }
    if (::ioctl(fd_, on ? TIOCSBRK : TIOCCBRK) != 0) {
        warning = fmt::format("{}: break cannot be {} ({})", path_, on ? "sent" : "cleared", errnoText(errno));
        return false;
    }
    return true;
}

// setBreak takes ctlMu_ on each call, so the lock is not held while the break lasts; a negative
// duration counts as 0.
bool SerialPort::sendBreak(int milliseconds, std::string& warning) {
    if (!setBreak(true, warning)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max(milliseconds, 0)));
    return setBreak(false, warning);
}

// ------------------------------------------------------------------ I/O thread

void SerialPort::wake() {
    // Adds 1 to the eventfd counter, which makes it readable for the poll in ioLoop.
    const std::uint64_t one = 1;
    // On a closed port wakeFd_ is -1 and the call does nothing.
    const int fd = wakeFd_;
    if (fd >= 0) (void)!::write(fd, &one, sizeof one);
}

// Only the I/O thread calls this. The warning is queued before the flag is raised, so
// whoever sees deviceLost() also finds the reason among the warnings.
void SerialPort::markLost(const std::string& why) {
    // Only the first reason is kept.
    if (lost_.load()) return;
    addWarning(fmt::format("{}: device lost ({})", path_, why));
    lost_ = true;
}

void SerialPort::readDevice() {
    std::array<std::uint8_t, 16384> buf;
    for (;;) {
        std::size_t room = 0;
        {
            std::lock_guard lock(rxMu_);
            // Room is read under the lock. Only this thread pushes, so the later push still has at
            // least this much space.
            room = rx_->space();
            if (room == 0) {
                // exchange makes the warning appear once per pause; read() clears the flag when
                // room returns.
                if (!rxPaused_.exchange(true))
                    addWarning(fmt::format("{}: receive queue full ({} bytes); reading paused until the program "
                                           "catches up",
                                           path_, rx_->capacity()));
                return;
            }
        }
        // Reads no more than fits, so nothing read is dropped.
        const ssize_t n = ::read(fd_, buf.data(), std::min(room, buf.size()));
        if (n > 0) {
            std::lock_guard lock(rxMu_);
            rx_->push(buf.data(), static_cast<std::size_t>(n));
            continue;
        }
        // With VMIN and VTIME 0 a drained tty reads 0 rather than EAGAIN; a hang-up
        // shows in poll's events.
        if (n == 0 || errno == EAGAIN) return;
        if (errno == EINTR) continue;
        markLost(errnoText(errno));
        return;
    }
}

void SerialPort::writeDevice() {
    // txMu_ is held across the writes, which return at once on the non-blocking descriptor.
    std::lock_guard lock(txMu_);
    while (tx_->size() > 0) {
        std::size_t len = 0;
        // Only the unwrapped part is written; after consume, the loop picks up the part at index
        // 0.
        const std::uint8_t* p = tx_->front(len);
        const ssize_t n = ::write(fd_, p, len);
        if (n > 0) {
            tx_->consume(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;  // the driver is full: wait for POLLOUT
        // A write that returns 0 is also taken as a lost device.
        markLost(n == 0 ? "write returned nothing" : errnoText(errno));
        return;
    }
}

void SerialPort::ioLoop() {
    while (!stop_) {
        // The poll set is rebuilt on every pass. The device is watched for reading only while the
        // receive ring has room and is not paused, and for writing only while bytes wait.
        pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {fd_, 0, 0}};
        {
            std::lock_guard lock(rxMu_);
            if (rx_->space() > 0 && !rxPaused_) fds[1].events |= POLLIN;
        }
        {
            std::lock_guard lock(txMu_);
            // txIdle_ records that the thread will sleep without POLLOUT, so write() knows it must
            // wake it.
            txIdle_ = tx_->size() == 0;
            if (!txIdle_) fds[1].events |= POLLOUT;
        }
        // A lost device keeps reporting a hang-up; wait for the wake-up alone then.
        const nfds_t count = lost_ ? 1 : 2;
        // No timeout: only the eventfd or a device event ends the wait.
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR) continue;
            markLost(errnoText(errno));
            // The pause keeps a failing poll from spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (fds[0].revents & POLLIN) {
            // Reading resets the eventfd counter, so the next poll does not return at once.
            std::uint64_t v = 0;
            (void)!::read(wakeFd_, &v, sizeof v);
        }
        if (count < 2) continue;
        const short ev = fds[1].revents;
        const bool gone = ev & (POLLHUP | POLLERR | POLLNVAL);
        // On a hang-up, keep what the driver still holds before giving up on the device.
        if ((ev & POLLIN) || gone) readDevice();
        if (ev & POLLOUT) writeDevice();
        // Marked lost only after the last read, so the bytes received stay queued for the caller.
        if (gone) markLost(ev & POLLHUP ? "hang-up" : "device error");
    }
}

}  // namespace kr

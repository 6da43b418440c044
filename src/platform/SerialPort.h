#pragma once
// SerialPort: a real serial port (or pseudo-terminal) on Linux, over termios.
//
// The engine reads and writes single characters on its 10 ms tick and must never wait
// for a slow line, so the port keeps two user-space queues of 1 MiB (receive, transmit)
// and one I/O thread per open port that moves bytes between them and the device (poll
// with an eventfd to wake it). Nothing is dropped silently:
//  - putc on a full transmit queue refuses the byte (returns false): back-pressure the
//    caller sees, not loss;
//  - when the receive queue is full the thread stops reading the device, so the data
//    waits in the kernel and behind flow control; a warning says so;
//  - bytes still unsent at close are waited for (bounded by the line speed) and any
//    that must be discarded are reported.
// The line is raw: no echo, no character translation, and the kernel's XON/XOFF off
// (the engine does its own software flow control). The port is opened exclusively
// (TIOCEXCL and flock) so two programs never share a lead.
//
// Settings are the codes stored in the settings (see the text helpers below):
//   baud      0..9 for 110..115200 baud (one of those ten rates is also accepted as is)
//   parity    0..4 for none, odd, even, mark, space
//   dataBits  0..3 for 5..8 bits (5..8 is also accepted as is)
//   stopBits  0..2 for 1, 1.5, 2; 1.5 does not exist in termios and is refused
// A code out of range, or settings the device does not take (read back after setting
// them), fail the open.
//
// A pseudo-terminal has no DTR, RTS or break; those report a warning, never a failure.
//
// Thread safety: putc/write (port output) and getc/read may be called from any thread;
// open, close and the control lines are meant for the one thread that owns the port.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/IPort.h"

namespace kr {

// Texts of the stored codes; a code out of range gives the empty text.
std::string baudCodeText(int code);      // "110" .. "115200"
std::string parityCodeText(int code);    // "n", "o", "e", "m", "s"
std::string dataBitsCodeText(int code);  // "5" .. "8"
std::string stopBitsCodeText(int code);  // "1", "1.5", "2"

class SerialPort final : public IPort {
public:
    static constexpr std::size_t kQueueSize = 1u << 20;

    explicit SerialPort(std::size_t rxCapacity = kQueueSize, std::size_t txCapacity = kQueueSize);
    ~SerialPort() override;

    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // settings.device may be a path or a stored "COMn" (see PortName.h). On failure,
    // error says why (e.g. "No such file or directory"); the status text of the failure
    // is portOpenFailedText(path()). An open port is closed first. The driver raises
    // DTR and RTS on open; setDtr/setRts report where the device has no such lines.
    bool open(const SerialSettings& settings, std::string& error) override;
    // Waits for queued output (bounded by the time the line needs for it), drops DTR
    // and RTS, releases the port. Discarded output is reported as a warning.
    void close() override;
    bool isOpen() const override;

    std::size_t rxCount() override;
    int getc() override;
    bool putc(std::uint8_t c) override;
    // Bytes in the transmit queue plus those the driver still holds.
    std::size_t txPending() override;
    void txClear() override;

    bool setDtr(bool on, std::string& warning) override;
    bool setRts(bool on, std::string& warning) override;
    // Holds the break for the given time (blocks the caller that long).
    bool sendBreak(int milliseconds, std::string& warning) override;

    // Break on (assert) or off (cancel) at once, for callers that time it themselves.
    bool setBreak(bool on, std::string& warning) override;

    // ---- additions beyond IPort ----
    // Many bytes at once: returns how many were queued / taken.
    std::size_t write(const std::uint8_t* data, std::size_t len);
    std::size_t read(std::uint8_t* data, std::size_t len);
    // Device path of the port (also after a failed open, for the texts).
    std::string path() const;
    // Why the last open failed: the same text open() gave as its error.
    std::string failureDetail() const;
    // Warnings gathered since the last call (receive queue full, device lost, output
    // discarded at close, exclusive use not set), oldest first. Meant for the log.
    std::vector<std::string> takeWarnings() override;
    // The device went away (unplugged, pseudo-terminal peer closed, I/O error). Queued
    // received bytes can still be read; nothing more will be sent.
    bool deviceLost() const override;

private:
    class Ring;

    bool setModemLine(int bit, bool on, const char* name, std::string& warning);
    void addWarning(std::string text);
    void ioLoop();
    void readDevice();
    void writeDevice();
    void markLost(const std::string& why);
    void wake();  // called with rxMu_ or txMu_ held, or from the I/O thread
    void releaseFd();

    mutable std::mutex ctlMu_;  // open/close/control lines; guards path_, detail_, fd_ changes
    std::string path_;
    std::string detail_;
    int fd_ = -1;
    std::atomic<int> wakeFd_{-1};
    bool modemLines_ = false;  // the device has modem control lines (a pty has none)
    int baudRate_ = 0;
    int bitsPerChar_ = 10;
    std::thread io_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> open_{false};
    std::atomic<bool> lost_{false};

    std::mutex rxMu_;
    std::unique_ptr<Ring> rx_;
    std::atomic<bool> rxPaused_{false};

    std::mutex txMu_;  // the port output lock: engine thread and user-interface thread
    std::unique_ptr<Ring> tx_;
    bool txIdle_ = false;  // the I/O thread polls without POLLOUT: new output must wake it

    std::mutex warnMu_;
    std::vector<std::string> warnings_;
};

}  // namespace kr

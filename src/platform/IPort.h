#pragma once
// One small character-channel interface for everything the engine talks through:
// the real serial port, a TCP/IP translation queue, and the test doubles.
// Protocol code never knows which one it has.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kr {

struct SerialSettings {
    std::string device;      // device path, e.g. /dev/ttyUSB0 or /dev/pts/7
    int baud = 9600;         // code 0..9 as stored in the settings (see the serial port), or the rate
    int parity = 0;          // code as stored in the settings (see the serial port)
    int dataBits = 8;        // code 0..3 as stored in the settings, or the number of bits 5..8
    int stopBits = 0;        // code as stored in the settings: 0 one stop bit, 2 two (1 is 1.5, refused)
    bool flow = false;       // hardware flow control
};

class IPort {
public:
    virtual ~IPort() = default;

    // Opens the channel; on failure returns false and sets error to a user-facing text.
    virtual bool open(const SerialSettings& settings, std::string& error) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // Receive side: number of bytes waiting, and the next byte (-1 when none).
    virtual std::size_t rxCount() = 0;
    virtual int getc() = 0;

    // Transmit side: false means the byte was not taken (queue full: back-pressure,
    // never silent loss). txPending is what is queued but not yet on the wire.
    virtual bool putc(std::uint8_t c) = 0;
    virtual std::size_t txPending() = 0;
    virtual void txClear() = 0;

    // Modem control lines. Return false with a warning text where the device cannot
    // do it (a pseudo-terminal has no DTR); that is a warning, not a failure.
    virtual bool setDtr(bool on, std::string& warning) = 0;
    virtual bool setRts(bool on, std::string& warning) = 0;
    virtual bool sendBreak(int milliseconds, std::string& warning) = 0;
    // Break on (assert) or off (cancel) at once, for callers that time it themselves.
    // A channel without a serial line (a pseudo-terminal, a socket) says so; the caller
    // then just keeps the line silent for the break's time.
    virtual bool setBreak(bool on, std::string& warning) {
        warning = on ? "break not sent: the channel has no serial line" : "";
        return false;
    }

    // Binary use (frames, file pages, flash blocks rather than text lines). A channel that
    // carries bytes unchanged has nothing to switch; a channel that carries text lines
    // (the TCP/IP links' translator) escapes every byte while it is on and sends what it
    // holds as one line on flushBinary. Leaving binary use sends what is left first.
    virtual void setBinaryUse(bool /*on*/) {}
    virtual void flushBinary() {}

    // Warnings gathered since the last call (a paused receive queue, discarded output on
    // close, a control line the device lacks). The engine logs them.
    virtual std::vector<std::string> takeWarnings() { return {}; }
    // The device went away under the open port (USB lead pulled, hang-up, I/O error).
    virtual bool deviceLost() const { return false; }
};

}  // namespace kr

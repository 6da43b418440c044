#pragma once
// What sits at the far end of the PC's serial line: the controller itself, or a modem in
// front of it. The transports (the pseudo-terminal, the in-process port) talk to a
// LinePeer and never know which.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/IPort.h"

namespace kr::sim {

class Controller;

class LinePeer {
public:
    virtual ~LinePeer() = default;
    virtual void feed(std::uint8_t c) = 0;
    void feed(std::string_view bytes) {
        for (char c : bytes) feed(static_cast<std::uint8_t>(c));
    }
    virtual void connect() = 0;     // the PC opened the line
    virtual void disconnect() = 0;  // the PC closed it
    virtual void dtr(bool /*on*/) {}
    virtual void advanceTo(std::int64_t ms) = 0;
    virtual std::size_t available() const = 0;
    virtual int read() = 0;  // -1 when nothing is ready
    // Milliseconds until more output becomes ready, -1 when nothing is pending.
    virtual std::int64_t msUntilOutput() const = 0;
    // Characters per second the line carries (0: unpaced).
    virtual int lineRateCps() const = 0;
};

// The controller straight on the line (the J1 lead).
class ControllerLine final : public LinePeer {
public:
    explicit ControllerLine(Controller& c) : c_(c) {}
    void feed(std::uint8_t c) override;
    void connect() override;
    void disconnect() override;
    void advanceTo(std::int64_t ms) override;
    std::size_t available() const override;
    int read() override;
    std::int64_t msUntilOutput() const override;
    int lineRateCps() const override;

private:
    Controller& c_;
};

// In-process port onto a peer, for engine tests: the peer's clock follows the given clock
// (milliseconds) before every call, and the DTR line reaches the peer.
class LinePort final : public kr::IPort {
public:
    using Clock = std::function<std::int64_t()>;
    LinePort(LinePeer& peer, Clock clock) : peer_(peer), clock_(std::move(clock)) {}

    bool open(const SerialSettings& settings, std::string& error) override;
    void close() override;
    bool isOpen() const override;
    std::size_t rxCount() override;
    int getc() override;
    bool putc(std::uint8_t c) override;
    std::size_t txPending() override { return 0; }
    void txClear() override {}
    bool setDtr(bool on, std::string& warning) override;
    bool setRts(bool, std::string&) override { return true; }
    bool sendBreak(int, std::string&) override { return true; }

private:
    void sync() { peer_.advanceTo(clock_()); }
    LinePeer& peer_;
    Clock clock_;
    mutable std::mutex mutex_;
    bool open_ = false;
};

}  // namespace kr::sim

#pragma once
// In-process transport: a kr::IPort whose far end is a simulated controller.
//
// The engine's putc feeds the controller at once and getc reads what it has said.
// Time: the controller only moves when it is told. Either the test advances it
// (port.advance(10) per engine tick), or the port is given a clock (milliseconds)
// and brings the controller up to that clock before every call, so that an engine
// running on a fake clock drives the controller by itself. Calls are serialised by
// a mutex, so the engine thread and a test thread may share the port; while the
// engine runs on its own thread, look at the controller only through withController.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "platform/IPort.h"

namespace kr::sim {

class Controller;

class SimPort final : public kr::IPort {
public:
    using Clock = std::function<std::int64_t()>;

    explicit SimPort(Controller& controller, Clock clock = {});

    bool open(const SerialSettings& settings, std::string& error) override;
    void close() override;
    bool isOpen() const override;

    std::size_t rxCount() override;
    int getc() override;

    bool putc(std::uint8_t c) override;
    std::size_t txPending() override { return 0; }  // the controller takes every byte at once
    void txClear() override {}

    // A simulated lead has the modem lines; they do not change what the controller does.
    bool setDtr(bool on, std::string& warning) override;
    bool setRts(bool on, std::string& warning) override;
    bool sendBreak(int milliseconds, std::string& warning) override;

    void advance(std::int64_t ms);
    // Runs fn on the controller under the port's lock.
    void withController(const std::function<void(Controller&)>& fn);
    const SerialSettings& settings() const { return settings_; }

private:
    void sync();  // brings the controller up to the clock, when there is one

    Controller& ctl_;
    Clock clock_;
    mutable std::mutex mutex_;
    bool open_ = false;
    SerialSettings settings_;
};

}  // namespace kr::sim

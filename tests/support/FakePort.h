#pragma once
// In-memory port for engine tests: records what is written, lets a test inject received
// bytes, stall or limit the transmit side and make opens fail. Copies share one state, so
// a test keeps a FakePort and hands the engine a factory of ports onto the same state.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "link/KrLink.h"
#include "platform/IPort.h"

namespace kr::test {

class FakePort : public IPort {
public:
    FakePort();

    // Ports made by the factory share this port's state.
    PortFactory factory() const;

    // ---- test side ----
    void inject(std::string_view bytes);    // appears in rxCount()/getc()
    std::string written() const;            // everything put on the wire so far
    std::string takeWritten();              // ... and forget it
    // Stalled: written bytes are accepted but stay pending (txPending) until released.
    void setStalled(bool stalled);
    void releaseTx(std::size_t n = static_cast<std::size_t>(-1));
    // Bytes the transmit queue takes before putc refuses (default: unlimited).
    void setTxCapacity(std::size_t capacity);
    // Opens fail with this text (empty: opens succeed).
    void setOpenError(std::string error);
    // Drops the carrier as a socket does when the peer goes away.
    void setOpen(bool open);
    // The device goes away under the open port; warnings the port reports to the engine.
    void setDeviceLost(bool lost);
    void addWarning(std::string warning);
    int openCount() const;
    int closeCount() const;
    SerialSettings lastSettings() const;
    bool dtr() const;
    bool rts() const;
    // Break changes in order: "B" on, "b" off (the written bytes go on meanwhile).
    std::string breakEvents() const;

    // ---- IPort ----
    bool open(const SerialSettings& settings, std::string& error) override;
    void close() override;
    bool isOpen() const override;
    std::size_t rxCount() override;
    int getc() override;
    bool putc(std::uint8_t c) override;
    std::size_t txPending() override;
    void txClear() override;
    bool setDtr(bool on, std::string& warning) override;
    bool setRts(bool on, std::string& warning) override;
    bool sendBreak(int milliseconds, std::string& warning) override;
    bool setBreak(bool on, std::string& warning) override;
    std::vector<std::string> takeWarnings() override;
    bool deviceLost() const override;

private:
    struct State;
    explicit FakePort(std::shared_ptr<State> state) : s_(std::move(state)) {}
    std::shared_ptr<State> s_;
};

}  // namespace kr::test

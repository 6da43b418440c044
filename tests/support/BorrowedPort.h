#pragma once
// The engine owns the ports its factory makes; a test that keeps its own port (the
// in-process simulated controller's) hands the engine this stand-in onto it.
#include <memory>

#include "link/KrLink.h"
#include "platform/IPort.h"

namespace kr::test {

struct BorrowedPort : IPort {
    explicit BorrowedPort(IPort& port) : p(port) {}
    bool open(const SerialSettings& s, std::string& e) override { return p.open(s, e); }
    void close() override { p.close(); }
    bool isOpen() const override { return p.isOpen(); }
    std::size_t rxCount() override { return p.rxCount(); }
    int getc() override { return p.getc(); }
    bool putc(std::uint8_t c) override { return p.putc(c); }
    std::size_t txPending() override { return p.txPending(); }
    void txClear() override { p.txClear(); }
    bool setDtr(bool on, std::string& w) override { return p.setDtr(on, w); }
    bool setRts(bool on, std::string& w) override { return p.setRts(on, w); }
    bool sendBreak(int ms, std::string& w) override { return p.sendBreak(ms, w); }
    std::vector<std::string> takeWarnings() override { return p.takeWarnings(); }
    bool deviceLost() const override { return p.deviceLost(); }
    IPort& p;
};

// A port factory onto a port the test keeps.
inline PortFactory borrowing(IPort& port) {
    return [&port] { return std::unique_ptr<IPort>(new BorrowedPort(port)); };
}

}  // namespace kr::test

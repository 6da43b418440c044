/*
 * ControllerLine hands each LinePeer call to the Controller unchanged. LinePort wraps any LinePeer
 * as an IPort, takes its mutex on every call, and brings the peer's clock up to the supplied clock
 * before touching it, so the bytes and timers it sees match the current time. A closed port reads
 * nothing and refuses writes.
 */
#include "SimLine.h"

#include "Controller.h"

namespace kr::sim {

void ControllerLine::feed(std::uint8_t c) { c_.feed(c); }
void ControllerLine::connect() { c_.connect(); }
void ControllerLine::disconnect() { c_.disconnect(); }
void ControllerLine::advanceTo(std::int64_t ms) { c_.advanceTo(ms); }
std::size_t ControllerLine::available() const { return c_.available(); }
int ControllerLine::read() { return c_.read(); }
std::int64_t ControllerLine::msUntilOutput() const { return c_.msUntilOutput(); }
// The pace comes from the controller's own config, not from the serial settings passed to open.
int ControllerLine::lineRateCps() const { return c_.config().lineRateCps; }

bool LinePort::open(const SerialSettings&, std::string& error) {
    std::lock_guard lock(mutex_);
    // Only one open at a time; a second open fails and leaves the error text.
    if (open_) {
        error = "The simulated line is already open";
        return false;
    }
    open_ = true;
    // The peer's clock is synced first, so its connect happens at the current time.
    sync();
    peer_.connect();
    return true;
}

void LinePort::close() {
    std::lock_guard lock(mutex_);
    // Closing a port that is already closed does nothing and does not disconnect the peer again.
    if (!open_) return;
    open_ = false;
    sync();
    peer_.disconnect();
}

bool LinePort::isOpen() const {
    std::lock_guard lock(mutex_);
    return open_;
}

std::size_t LinePort::rxCount() {
    std::lock_guard lock(mutex_);
    if (!open_) return 0;
    sync();
    return peer_.available();
}

int LinePort::getc() {
    std::lock_guard lock(mutex_);
    if (!open_) return -1;
    sync();
    return peer_.read();
}

bool LinePort::putc(std::uint8_t c) {
    std::lock_guard lock(mutex_);
    if (!open_) return false;
    sync();
    peer_.feed(c);
    return true;
}

bool LinePort::setDtr(bool on, std::string&) {
    std::lock_guard lock(mutex_);
    // On a closed port the DTR change is dropped, yet the call still reports success.
    if (open_) {
        sync();
        peer_.dtr(on);
    }
    return true;
}

}  // namespace kr::sim

/*
 * Implements the in-process port: each call takes the mutex, and the data calls first bring the
 * controller up to the clock, then pass bytes straight to or from it.
 */
#include "SimPort.h"

#include "Controller.h"

namespace kr::sim {

SimPort::SimPort(Controller& controller, Clock clock) : ctl_(controller), clock_(std::move(clock)) {}

bool SimPort::open(const SerialSettings& settings, std::string& error) {
    std::lock_guard lock(mutex_);
    if (open_) {
        error = "The simulated controller's port is already open";
        return false;
    }
    settings_ = settings;
    open_ = true;
    // Syncing before connect makes the controller see the connection at the clock's current time
    // rather than at its last advance.
    sync();
    ctl_.connect();
    return true;
}

void SimPort::close() {
    std::lock_guard lock(mutex_);
    if (!open_) return;
    open_ = false;
    ctl_.disconnect();
}

bool SimPort::isOpen() const {
    std::lock_guard lock(mutex_);
    return open_;
}

std::size_t SimPort::rxCount() {
    std::lock_guard lock(mutex_);
    // A closed port reports nothing; getc gives -1 and putc false without touching the controller.
    if (!open_) return 0;
    sync();
    return ctl_.available();
}

int SimPort::getc() {
    std::lock_guard lock(mutex_);
    if (!open_) return -1;
    sync();
    return ctl_.read();
}

bool SimPort::putc(std::uint8_t c) {
    std::lock_guard lock(mutex_);
    if (!open_) return false;
    sync();
    ctl_.feed(c);
    return true;
}

// The modem-line calls do nothing and report success with no warning, open or not.
bool SimPort::setDtr(bool, std::string&) { return true; }
bool SimPort::setRts(bool, std::string&) { return true; }
bool SimPort::sendBreak(int, std::string&) { return true; }

void SimPort::advance(std::int64_t ms) {
    std::lock_guard lock(mutex_);
    // No open check here: the controller's time moves even while the port is closed.
    ctl_.advance(ms);
}

void SimPort::withController(const std::function<void(Controller&)>& fn) {
    std::lock_guard lock(mutex_);
    fn(ctl_);
}

void SimPort::sync() {
    if (clock_) ctl_.advanceTo(clock_());
}

}  // namespace kr::sim

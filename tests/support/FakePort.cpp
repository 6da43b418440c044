/*
 * Fakes a serial port for tests, keeping all its state in one shared State behind a single mutex,
 * so the object a test holds and every port made by factory() see the same bytes, flags and
 * counters. Tests inject received bytes and read what the engine wrote. putc goes straight to the
 * written text unless the port is stalled; then bytes wait in pending until releaseTx moves them,
 * with txCapacity bounding that queue. Open and close counts, the last settings, DTR, RTS, break
 * events, warnings and a device-lost flag are recorded for the test to inspect or set.
 */
#include "FakePort.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <utility>

namespace kr::test {

struct FakePort::State {
    mutable std::mutex m;
    std::deque<std::uint8_t> rx;
    std::string written;
    std::string pending;
    bool stalled = false;
    // The largest size_t, so by default the queue has no practical limit.
    std::size_t txCapacity = static_cast<std::size_t>(-1);
    std::string openError;
    bool open = false;
    int opens = 0, closes = 0;
    SerialSettings settings;
    bool dtr = false, rts = false;
    bool lost = false;
    std::vector<std::string> warnings;
    std::string breaks;
};

FakePort::FakePort() : s_(std::make_shared<State>()) {}

PortFactory FakePort::factory() const {
    // The lambda holds its own copy of the shared pointer, so ports made later share this state
    // even after this FakePort is gone.
    auto state = s_;
    return [state] { return std::unique_ptr<IPort>(new FakePort(state)); };
}

void FakePort::inject(std::string_view bytes) {
    std::lock_guard lk(s_->m);
    s_->rx.insert(s_->rx.end(), bytes.begin(), bytes.end());
}

std::string FakePort::written() const {
    std::lock_guard lk(s_->m);
    return s_->written;
}

std::string FakePort::takeWritten() {
    std::lock_guard lk(s_->m);
    return std::exchange(s_->written, {});
}

void FakePort::setStalled(bool stalled) {
    std::lock_guard lk(s_->m);
    s_->stalled = stalled;
}

// Clamped to what is waiting: with 3 bytes pending, releaseTx(10) moves all 3 to the written text.
void FakePort::releaseTx(std::size_t n) {
    std::lock_guard lk(s_->m);
    n = std::min(n, s_->pending.size());
    s_->written += s_->pending.substr(0, n);
    s_->pending.erase(0, n);
}

void FakePort::setTxCapacity(std::size_t capacity) {
    std::lock_guard lk(s_->m);
    s_->txCapacity = capacity;
}

void FakePort::setOpenError(std::string error) {
    std::lock_guard lk(s_->m);
    s_->openError = std::move(error);
}

void FakePort::setOpen(bool open) {
    std::lock_guard lk(s_->m);
    s_->open = open;
}

int FakePort::openCount() const {
    std::lock_guard lk(s_->m);
    return s_->opens;
}

int FakePort::closeCount() const {
    std::lock_guard lk(s_->m);
    return s_->closes;
}

SerialSettings FakePort::lastSettings() const {
    std::lock_guard lk(s_->m);
    return s_->settings;
}

bool FakePort::dtr() const {
    std::lock_guard lk(s_->m);
    return s_->dtr;
}

bool FakePort::rts() const {
    std::lock_guard lk(s_->m);
    return s_->rts;
}

// Every attempt is counted and its settings kept, even one that fails because an open error is
// set.
bool FakePort::open(const SerialSettings& settings, std::string& error) {
    std::lock_guard lk(s_->m);
    ++s_->opens;
    s_->settings = settings;
    if (!s_->openError.empty()) {
        error = s_->openError;
        return false;
    }
    s_->open = true;
    return true;
}

void FakePort::close() {
    std::lock_guard lk(s_->m);
    // A close is counted only when the port was open, so closing twice in a row counts once.
    if (s_->open) ++s_->closes;
    s_->open = false;
}

bool FakePort::isOpen() const {
    std::lock_guard lk(s_->m);
    return s_->open;
}

std::size_t FakePort::rxCount() {
    std::lock_guard lk(s_->m);
    // Injected bytes stay queued while the port is closed and can be read once it opens.
    return s_->open ? s_->rx.size() : 0;
}

int FakePort::getc() {
    std::lock_guard lk(s_->m);
    if (!s_->open || s_->rx.empty()) return -1;
    const int c = s_->rx.front();
    s_->rx.pop_front();
    return c;
}

bool FakePort::putc(std::uint8_t c) {
    std::lock_guard lk(s_->m);
    // Capacity is checked against pending only; when the port is not stalled pending stays empty
    // and putc never fails for space. Stalled with capacity 2, the third byte is refused.
    if (!s_->open || s_->pending.size() >= s_->txCapacity) return false;
    if (s_->stalled)
        s_->pending.push_back(static_cast<char>(c));
    else
        s_->written.push_back(static_cast<char>(c));
    return true;
}

std::size_t FakePort::txPending() {
    std::lock_guard lk(s_->m);
    return s_->pending.size();
}

// Drops the waiting bytes without moving them to the written text.
void FakePort::txClear() {
    std::lock_guard lk(s_->m);
    s_->pending.clear();
}

bool FakePort::setDtr(bool on, std::string&) {
    std::lock_guard lk(s_->m);
    s_->dtr = on;
    return true;
}

bool FakePort::setRts(bool on, std::string&) {
    std::lock_guard lk(s_->m);
    s_->rts = on;
    return true;
}

bool FakePort::sendBreak(int, std::string&) { return true; }

// Records 'B' when the break is raised and 'b' when it is dropped, so "Bb" is one break; sendBreak
// above records nothing.
bool FakePort::setBreak(bool on, std::string&) {
    std::lock_guard lk(s_->m);
    s_->breaks += on ? 'B' : 'b';
    return true;
}

std::string FakePort::breakEvents() const {
    std::lock_guard lk(s_->m);
    return s_->breaks;
}

void FakePort::setDeviceLost(bool lost) {
    std::lock_guard lk(s_->m);
    s_->lost = lost;
}

void FakePort::addWarning(std::string warning) {
    std::lock_guard lk(s_->m);
    s_->warnings.push_back(std::move(warning));
}

std::vector<std::string> FakePort::takeWarnings() {
    std::lock_guard lk(s_->m);
    return std::exchange(s_->warnings, {});
}

bool FakePort::deviceLost() const {
    std::lock_guard lk(s_->m);
    return s_->lost;
}

}  // namespace kr::test

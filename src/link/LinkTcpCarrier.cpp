#include "link/LinkTcpCarrier.h"

namespace kr {

namespace {
constexpr std::uint8_t kCtrlZ = 0x1A;
}

// ---- LineCarrier -------------------------------------------------------------------

bool LineCarrier::takeReceived() {
    if (stream_ && inbox_.size() < kMaxLine) inbox_ += stream_->take(kMaxLine);
    bool any = false;
    std::size_t i = 0;
    for (; i < inbox_.size(); ++i) {
        const char c = inbox_[i];
        if (c == '\r' || c == '\n') {
            if (!partial_.empty()) {
                // A full queue keeps the line and the rest: they are offered again next tick.
                if (q_.AddString(partial_) == TSerParStr::AddResult::Full) break;
                partial_.clear();
                any = true;
            }
            continue;
        }
        if (partial_.size() >= kMaxLine) {
            if (q_.AddString(partial_) == TSerParStr::AddResult::Full) break;
            partial_.clear();
        }
        partial_ += c;
    }
    inbox_.erase(0, i);
    return any;
}

bool LineCarrier::pump() {
    const bool received = takeReceived();
    if (!stream_ || stream_->state() != TcpStream::State::Connected) return received;
    const std::string line = q_.GetString();
    if (line.empty()) return received;
    stream_->write(line + "\r\n");
    return true;
}

void LineCarrier::dropOutgoing() { q_.Clear(); }

std::size_t LineCarrier::rxCount() {
    const int n = q_.CharsToRead();
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

int LineCarrier::getc() { return q_.ReadChar(); }

bool LineCarrier::putc(std::uint8_t c) {
    // In binary use a Ctrl-Z is a byte like any other: it leaves with its line.
    if (c != kCtrlZ || q_.bManualCharToStrMode()) return q_.AddChar(c);
    // End of a file: neither CR nor ESC, so the queue would hold it back until the next
    // command's CR and send both as one line. It leaves on its own line at once.
    const bool manual = q_.bManualCharToStrMode();
    q_.SetManualCharToStrMode(true);
    const bool ok = q_.AddChar(c);
    q_.SetManualToStrNow(true);
    q_.SetManualCharToStrMode(manual);
    return ok;
}

std::size_t LineCarrier::txPending() {
    // The bytes of the waiting lines (and of a line still being built), so a sender that
    // paces itself by what is pending sees pages and blocks, not a count of lines.
    return q_.BytesToSend() + (stream_ ? stream_->txPending() : 0);
}

void LineCarrier::setBinaryUse(bool on) {
    if (!on && q_.bManualCharToStrMode()) q_.SetManualToStrNow(true);  // what is held leaves first
    q_.SetTranslateALL(on);
    q_.SetManualCharToStrMode(on);
}

void LineCarrier::flushBinary() { q_.SetManualToStrNow(true); }

// ---- RawCarrier --------------------------------------------------------------------

void RawCarrier::refill() {
    if (rxAt_ < rx_.size() || !stream_) return;
    rx_ = stream_->take(64 * 1024);
    rxAt_ = 0;
}

bool RawCarrier::isOpen() const {
    if (!open_ || !stream_) return false;
    return stream_->state() == TcpStream::State::Connected || rxAt_ < rx_.size() || stream_->rxCount() > 0;
}

std::size_t RawCarrier::rxCount() {
    refill();
    return rx_.size() - rxAt_;
}

int RawCarrier::getc() {
    refill();
    if (rxAt_ >= rx_.size()) return -1;
    return static_cast<std::uint8_t>(rx_[rxAt_++]);
}

bool RawCarrier::putc(std::uint8_t c) {
    tx_.push_back(static_cast<char>(c));
    if (tx_.size() >= 4096) flush();
    return true;
}

void RawCarrier::flush() {
    if (stream_ && !tx_.empty()) stream_->write(tx_);
    tx_.clear();
}

std::size_t RawCarrier::txPending() { return tx_.size() + (stream_ ? stream_->txPending() : 0); }

}  // namespace kr

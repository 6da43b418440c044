/*
 * Keeps two bounded queues under one mutex. Received raw lines are stored with their decoded text
 * and handed out one character at a time through a current line. Outgoing characters gather in a
 * build text that is cut into queued lines and handed out encoded. Receive capacity counts raw
 * bytes of queued lines plus the line being read, which is released only when that line is
 * finished; outgoing capacity counts queued line bytes plus the build text. The *Locked helpers
 * expect the caller to hold mu_, and the no-character deadline fires only through
 * checkTimerLocked.
 */
#include "link/SerParStr.h"

#include <climits>
#include <utility>

#include <fmt/format.h>

namespace kr {
namespace {

// Value of one hexadecimal digit in either letter case, or -1 so that a malformed escape is copied
// as plain text.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

constexpr char kCR = 13;
constexpr char kESC = 27;

}  // namespace

// An empty clock falls back to the steady clock; the capacity bounds each direction and also each
// monitor.
TSerParStr::TSerParStr(Clock clock, std::size_t capacity)
    : clock_(clock ? std::move(clock) : Clock(&std::chrono::steady_clock::now)), capacity_(capacity) {}

std::chrono::steady_clock::time_point TSerParStr::now() const { return clock_(); }

void TSerParStr::Clear() {
    std::lock_guard lock(mu_);
    timerDue_.reset();
    rxLines_.clear();
    rxRawBytes_ = rxChars_ = 0;
    cur_.clear();
    // Dropping the current line drops its raw count with it, since rxRawBytes_ is zeroed above.
    curIdx_ = curRaw_ = 0;
    txLines_.clear();
    txBytes_ = 0;
    build_.clear();
    manualMode_ = false;
    rxMonitor_.clear();
    txMonitor_.clear();
}

// ---------------------------------------------------------------- escapes

std::string TSerParStr::CRLFtoStr(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        // Raw bytes below 32, such as a trailing CR or LF, are dropped; only escaped control
        // characters reach the reader.
        if (static_cast<unsigned char>(c) < 32) continue;
        // An escape needs four characters: for "<0D>" at i, in[i+3] is '>', hi 0 and lo 13 give
        // byte 13, and i moves past the whole escape; with a bad digit the '<' is copied and
        // scanning goes on at the next character.
        if (c == '<' && i + 3 < in.size() && in[i + 3] == '>') {
            const int hi = hexValue(in[i + 1]), lo = hexValue(in[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 3;
                continue;
            }
        }
        out += c;
    }
    return out;
}

std::string TSerParStr::StrToCRLF(std::string_view in, bool bTransAll) {
    std::string out;
    // Twice the input is only a guess, since each escaped byte grows to four characters.
    out.reserve(in.size() * 2);
    for (char c : in) {
        const auto b = static_cast<unsigned char>(c);
        // Control bytes and both brackets are always escaped, so CRLFtoStr gives back the same
        // bytes; with bTransAll every byte is, e.g. "A" becomes "<41>"; bytes from 128 up
        // otherwise pass unchanged.
        if (bTransAll || b < 32 || c == '<' || c == '>')
            out += fmt::format("<{:02X}>", b);
        else
            out += c;
    }
    return out;
}

// ---------------------------------------------------------------- received side

std::string TSerParStr::rxText(const std::string& raw) const {
    // With translation off the raw line is given as it is, control characters included.
    return translateCR_ ? CRLFtoStr(raw) : raw;
}

TSerParStr::AddResult TSerParStr::AddString(std::string_view line) {
    // Empty lines are never queued, so each queued line holds at least one raw byte.
    if (line.empty()) return AddResult::Ignored;
    // A line larger than the whole capacity can never fit, so it is told apart from Full, which
    // clears once lines are read.
    if (line.size() > capacity_) return AddResult::TooLong;
    std::lock_guard lock(mu_);
    // The line being read still counts here, since its bytes are released only in
    // finishLineLocked.
    if (rxRawBytes_ + line.size() > capacity_) return AddResult::Full;
    RxLine l{std::string(line), {}};
    l.text = rxText(l.raw);
    rxRawBytes_ += l.raw.size();
    rxChars_ += l.text.size();
    rxLines_.push_back(std::move(l));
    return AddResult::Queued;
}

int TSerParStr::CharsToRead() const {
    std::lock_guard lock(mu_);
    // The unread tail of the current line is added to the queued count; e.g. 10 queued characters
    // plus a cur_ of 5 with curIdx_ 2 give 13.
    const std::size_t n = rxChars_ + (cur_.size() - curIdx_);
    return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

int TSerParStr::ReadChar() {
    std::lock_guard lock(mu_);
    // Take the next line that has something to read; lines that decode to nothing are
    // dropped here (they still show in the receive monitor) so they block nothing.
    while (curIdx_ >= cur_.size() && !rxLines_.empty()) {
        RxLine l = std::move(rxLines_.front());
        rxLines_.pop_front();
        // rxChars_ counts queued lines only, so the line leaves that count as it becomes current,
        // while its raw bytes stay counted until it is finished.
        rxChars_ -= l.text.size();
        // The monitor shows the line as received, not its decoded text.
        appendMonitor(rxMonitor_, "Rx: ", l.raw);
        cur_ = std::move(l.text);
        curIdx_ = 0;
        curRaw_ = l.raw.size();
        if (cur_.empty()) finishLineLocked();
    }
    if (curIdx_ >= cur_.size()) return -1;
    const int c = static_cast<unsigned char>(cur_[curIdx_++]);
    // Finishing right after the last character frees its capacity at once rather than at the next
    // call.
    if (curIdx_ >= cur_.size()) finishLineLocked();
    return c;
}

// The line being read is done: it no longer counts against the capacity.
void TSerParStr::finishLineLocked() {
    rxRawBytes_ -= curRaw_;
    curRaw_ = 0;
    cur_.clear();
    curIdx_ = 0;
}

// ---------------------------------------------------------------- outgoing side

void TSerParStr::cutBuildLocked() {
    // An empty build makes no line, so a late cut queues nothing; the line keeps the translate-all
    // flag in force at the cut, not at GetString time.
    if (build_.empty()) return;
    txLines_.push_back({std::move(build_), translateAll_});
    build_.clear();
}

bool TSerParStr::AddChar(std::uint8_t c) {
    std::lock_guard lock(mu_);
    // Any new character cancels a pending time-out; it is armed again below unless this character
    // cuts the line.
    timerDue_.reset();
    // txBytes_ already includes the build text, so only one more byte has to fit.
    if (txBytes_ + 1 > capacity_) return false;
    build_ += static_cast<char>(c);
    ++txBytes_;
    // A build text that never meets a cut would fill the queue for good: past half the
    // queue it is cut as a line of its own, so taking lines always makes room.
    if (build_.size() >= capacity_ / 2 + 1) {
        cutBuildLocked();
        return true;
    }
    // In manual mode only SetManualToStrNow or the half-queue rule cuts, and no time-out is armed.
    if (manualMode_) return true;
    if (c == kCR || c == kESC) {
        cutBuildLocked();
    } else if (noCharTimeout_ >= 1) {
        timerDue_ = now() + std::chrono::milliseconds(noCharTimeout_);
    }
    return true;
}

void TSerParStr::SetManualToStrNow(bool nowFlag) {
    std::lock_guard lock(mu_);
    // Outside manual mode, or with false, nothing is cut.
    if (nowFlag && manualMode_) cutBuildLocked();
}

bool TSerParStr::AddLineToList(std::string_view line) {
    std::lock_guard lock(mu_);
    // The build text is left alone, so a line still being built is queued after this one when it
    // is cut.
    if (txBytes_ + line.size() > capacity_) return false;
    txLines_.push_back({std::string(line), translateAll_});
    txBytes_ += line.size();
    return true;
}

void TSerParStr::checkTimerLocked() {
    // The deadline is reset before cutting, so each deadline fires once.
    if (timerDue_ && now() >= *timerDue_) {
        timerDue_.reset();
        cutBuildLocked();
    }
}

void TSerParStr::CheckTimer() {
    std::lock_guard lock(mu_);
    checkTimerLocked();
}

std::string TSerParStr::GetString() {
    std::lock_guard lock(mu_);
    // Checking the timer first lets a line cut by the pause be taken in this same call.
    checkTimerLocked();
    if (txLines_.empty()) return {};
    TxLine l = std::move(txLines_.front());
    txLines_.pop_front();
    // Capacity is released by the unencoded size; the escaped output may be up to four times
    // larger.
    txBytes_ -= l.text.size();
    // Encoding uses the line's own translate-all flag but the translate-CR setting at the time of
    // taking.
    std::string out = translateCR_ ? StrToCRLF(l.text, l.translateAll) : std::move(l.text);
    appendMonitor(txMonitor_, "Tx: ", out);
    return out;
}

int TSerParStr::StringsToRead() {
    std::lock_guard lock(mu_);
    checkTimerLocked();
    return static_cast<int>(txLines_.size());
}

std::size_t TSerParStr::BytesToSend() const {
    std::lock_guard lock(mu_);
    // The build text is counted in txBytes_ but is no line yet, so it is subtracted.
    return txBytes_ - build_.size();
}

// ---------------------------------------------------------------- monitors

void TSerParStr::appendMonitor(std::string& monitor, std::string_view tag, std::string_view text) {
    monitor += tag;
    monitor += text;
    // Nobody may read the monitors for a long time; keep the newest part only.
    if (monitor.size() > capacity_) monitor.erase(0, monitor.size() - capacity_);
}

std::string TSerParStr::sRxMonitor() {
    std::lock_guard lock(mu_);
    // The gathered text is handed over and the monitor is left empty.
    return std::exchange(rxMonitor_, {});
}

std::string TSerParStr::sTxMonitor() {
    std::lock_guard lock(mu_);
    return std::exchange(txMonitor_, {});
}

// ---------------------------------------------------------------- properties

bool TSerParStr::bTranslateCR() const {
    std::lock_guard lock(mu_);
    return translateCR_;
}

void TSerParStr::SetTranslateCR(bool on) {
    std::lock_guard lock(mu_);
    // Nothing is redone when the setting does not change.
    if (on == translateCR_) return;
    translateCR_ = on;
    // Lines still queued are read under the new setting, and the count follows them.
    rxChars_ = 0;
    // The current line keeps the text it was decoded with; only queued lines are redone.
    for (auto& l : rxLines_) {
        l.text = rxText(l.raw);
        rxChars_ += l.text.size();
    }
}

bool TSerParStr::bTranslateALL() const {
    std::lock_guard lock(mu_);
    return translateAll_;
}

void TSerParStr::SetTranslateALL(bool on) {
    std::lock_guard lock(mu_);
    // Applies to lines cut or added from now on; queued lines keep their own flag.
    translateAll_ = on;
}

int TSerParStr::NoCharTimeout() const {
    std::lock_guard lock(mu_);
    return noCharTimeout_;
}

void TSerParStr::SetNoCharTimeout(int ms) {
    std::lock_guard lock(mu_);
    // A pending deadline is kept; the new time-out applies from the next AddChar.
    noCharTimeout_ = ms;
}

bool TSerParStr::bManualCharToStrMode() const {
    std::lock_guard lock(mu_);
    return manualMode_;
}

void TSerParStr::SetManualCharToStrMode(bool on) {
    std::lock_guard lock(mu_);
    manualMode_ = on;
}

}  // namespace kr

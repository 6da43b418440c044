/*
 * Implements the boards that answer on the lead before the controller's program runs.
 * parseBoardKind turns option text into a board kind. TestImageBoard is a LinePeer the transport
 * drives: advanceTo moves its clock and emits what is due, feed takes the PC's bytes, read drains
 * the buffered output and msUntilOutput tells how long the transport may wait. Until a start line
 * arrives, it repeats its announcement; after that it prints dots on a schedule and then one
 * result line.
 */
#include "SimBoard.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "Chars.h"

namespace kr::sim {

bool parseBoardKind(const std::string& text, SimBoardConfig::Kind& kind) {
    using K = SimBoardConfig::Kind;
    if (text == "none") kind = K::None;
    else if (text == "d") kind = K::DImage;
    else if (text == "e") kind = K::EImage;
    else if (text == "run-blank") kind = K::RunBlank;
    else if (text == "run") kind = K::Run;
    else return false;
    return true;
}

// Any kind other than DImage gets the E letters.
TestImageBoard::TestImageBoard(SimBoardConfig cfg) : cfg_(std::move(cfg)) {
    const bool d = cfg_.kind == SimBoardConfig::Kind::DImage;
    key_ = d ? 'K' : 'M';
    runLetter_ = d ? 'D' : 'E';
    resultKey_ = d ? 'F' : 'E';
}

void TestImageBoard::connect() {
    open_ = true;
    // The first announcement is due at once, and advanceTo(now_) puts it in the output before the
    // transport reads.
    if (!started_ && !cfg_.silent) nextAnnounce_ = now_;
    advanceTo(now_);
}

void TestImageBoard::feed(std::uint8_t c) {
    if (c == kCr) {
        // The line is reset at every CR, whether or not it was the start line.
        const std::string line = std::exchange(line_, {});
        if (!started_ && line == fmt::format("{}:1", runLetter_)) {
            started_ = true;
            // Starting cancels both the next announcement and any unsent rest of a split one.
            nextAnnounce_ = splitRestAt_ = -1;
            nextDot_ = now_ + cfg_.dotMs;
        }
        return;
    }
    if (c >= 0x20 && c < 0x7F && line_.size() < 64) line_ += static_cast<char>(c);
}

void TestImageBoard::advanceTo(std::int64_t ms) {
    now_ = std::max(now_, ms);
    if (!started_) {
        const std::string whole = fmt::format("\r\n{}:{}~;\r\n", key_, cfg_.announcedMax);
        // With announcedMax 2, the first part is "\r\nK:2" and the rest "~;\r\n" follows 60 ms
        // later.
        if (splitRestAt_ >= 0 && now_ >= splitRestAt_) {
            say(whole.substr(5));
            splitRestAt_ = -1;
        }
        // No new announcement begins while the rest of a split one is still pending.
        if (open_ && nextAnnounce_ >= 0 && now_ >= nextAnnounce_ && splitRestAt_ < 0) {
            if (cfg_.splitAnnouncement) {
                say(whole.substr(0, 5));  // "\r\nK:2"
                splitRestAt_ = now_ + 60;
            } else {
                say(whole);
            }
            // The max(1, ...) keeps a zero period from announcing on every call.
            nextAnnounce_ = now_ + std::max(1, cfg_.announceEveryMs);
        }
        return;
    }
    // The loop catches up after a long jump: with dotMs 100, advancing 350 ms past the start
    // prints three dots. Once all dots are out, the next due time prints the result instead.
    while (!finished_ && nextDot_ >= 0 && now_ >= nextDot_) {
        if (dotsPrinted_ < cfg_.dots) {
            say(".");
            ++dotsPrinted_;
            nextDot_ += std::max(1, cfg_.dotMs);
        } else {
            if (!cfg_.noResult) say(fmt::format("\r\n{}:{}\r\n", resultKey_, cfg_.result));
            finished_ = true;
            nextDot_ = -1;
        }
    }
}

// The buffer is emptied once fully read, so it does not grow over a long run.
int TestImageBoard::read() {
    if (readPos_ >= out_.size()) return -1;
    const int c = static_cast<unsigned char>(out_[readPos_++]);
    if (readPos_ == out_.size()) {
        out_.clear();
        readPos_ = 0;
    }
    return c;
}

std::int64_t TestImageBoard::nextEvent() const {
    std::int64_t next = -1;
    for (std::int64_t t : {nextAnnounce_, splitRestAt_, nextDot_})
        if (t >= 0 && (next < 0 || t < next)) next = t;
    return next;
}

// This is 0 while bytes wait, -1 with nothing scheduled, otherwise the milliseconds to the nearest
// scheduled event.
std::int64_t TestImageBoard::msUntilOutput() const {
    if (available() > 0) return 0;
    const std::int64_t next = nextEvent();
    return next < 0 ? -1 : std::max<std::int64_t>(0, next - now_);
}

}  // namespace kr::sim

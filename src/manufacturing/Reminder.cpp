#include "manufacturing/Reminder.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace kr::manf {

namespace {
constexpr int kMouseStep = 40;
constexpr auto kBlink = std::chrono::milliseconds(1200);
}  // namespace

void AttentionReminder::arm(const data::TKyRen& k, const std::string& productFolder, Clock::time_point now) {
    std::error_code ec;
    file_ = productFolder + "Beep2.wav";
    armed_ = k.bKRmanAudioAttention && !productFolder.empty() && std::filesystem::is_regular_file(file_, ec);
    if (!armed_) return;
    // A delay that is zero or negative would beep without a pause: one second at least.
    every_ = std::chrono::seconds(std::max(1, k.nKRmanAudioAttentionTimeEvery));
    since_ = now;
    next_ = now + std::chrono::seconds(std::max(1, k.nKRmanAudioAttentionTimeStart));
}

bool AttentionReminder::mouseAt(int x, int y) {
    if (!anchored_) {
        // The first position seen is where the operator's hand is: no jump to measure yet.
        anchored_ = true;
        anchorX_ = x;
        anchorY_ = y;
        return false;
    }
    if (std::abs(x - anchorX_) <= kMouseStep && std::abs(y - anchorY_) <= kMouseStep) return false;
    anchorX_ = x;
    anchorY_ = y;
    const bool was = armed_;
    armed_ = false;
    return was;
}

bool AttentionReminder::due(Clock::time_point now, std::string& sound) {
    if (!armed_ || now < next_) return false;
    std::error_code ec;
    sound = std::filesystem::is_regular_file(file_, ec) ? file_ : std::string();
    // The next beep is an interval from now, not from when this one was due: a station
    // that slept (a suspended laptop) beeps once, not once for every interval it missed.
    next_ = now + every_;
    return true;
}

bool AttentionReminder::sounderShown(Clock::time_point now) const {
    if (!armed_) return false;
    return ((now - since_) / kBlink) % 2 == 0;
}

}  // namespace kr::manf

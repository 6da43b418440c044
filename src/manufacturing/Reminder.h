#pragma once
// The station's attention reminder: after a run ends, a board left on the jig is easy to
// forget, so the station beeps ("Beep2.wav" from the product folder) first after the
// settings' start delay and then at the settings' interval, with the sounder picture
// blinking, until the operator comes back: a new run starts, or the mouse moves more than
// 40 pixels across the page. Toolkit-free; the front end calls it from its timers.
#include <chrono>
#include <string>

#include "data/settings/KyRen.h"

namespace kr::manf {

class AttentionReminder {
public:
    using Clock = std::chrono::steady_clock;

    // The end of a run: armed when the settings ask for it and the product folder holds
    // "Beep2.wav", stopped otherwise.
    void arm(const data::TKyRen& settings, const std::string& productFolder, Clock::time_point now);
    // A run starts (or the page goes): no more beeps.
    void stop() { armed_ = false; }
    bool armed() const { return armed_; }

    // Where the mouse is (any fixed frame, e.g. the screen): a move of more than 40 pixels
    // in x or y from where it last stopped the reminder stops it again. True when this
    // move stopped a running reminder.
    bool mouseAt(int x, int y);

    // Called from a timer: true when a beep is due now (the next one is then one
    // interval later). `sound` is the file to play, or empty when it has gone and the
    // system beep stands in.
    bool due(Clock::time_point now, std::string& sound);
    // When the next beep is due (meaningful while armed).
    Clock::time_point next() const { return next_; }
    // The sounder picture: blinks (1200 ms on, 1200 ms off) while armed.
    bool sounderShown(Clock::time_point now) const;

private:
    bool armed_ = false;
    std::string file_;
    std::chrono::seconds every_{7};
    Clock::time_point next_{}, since_{};
    bool anchored_ = false;
    int anchorX_ = 0, anchorY_ = 0;
};

}  // namespace kr::manf

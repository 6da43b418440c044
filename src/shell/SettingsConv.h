#pragma once
// Conversions between the settings record's numbers and the texts and slider positions the
// dialogs and pages show. Every text-to-number conversion here is overflow-safe: a number
// too big for the field is "not a number" and takes the field's default, never a crash.
#include <optional>
#include <string>
#include <string_view>

namespace kr::shell {

// The number formed by the digits of `text` (other characters ignored); nullopt when it
// holds no digit or the number does not fit an int.
std::optional<int> digitsNumber(std::string_view text);
// `text` as a whole number (an optional sign, then digits only, blanks around allowed);
// nullopt otherwise or on overflow.
std::optional<int> wholeNumber(std::string_view text);
// digitsNumber, or `fallback` when there is none.
int digitsOr(std::string_view text, int fallback);

// A run time in minutes shown as days, hours and minutes. The days are clamped so the total
// with 23 hours 59 minutes still fits an int.
inline constexpr int kMaxRunDays = 1491307;
struct DaysHoursMins {
    std::string days, hours, mins;
    bool operator==(const DaysHoursMins&) const = default;
};
// Each text a whole number or 0; days at least 0 (at most kMaxRunDays), hours 0..23,
// minutes 0..59.
int DaysHoursMinsToMinutes(std::string_view sD, std::string_view sH, std::string_view sM);
// A negative count (a corrupt store) shows as 0, 0, 0.
DaysHoursMins MinutesToDaysHoursMins(int n);

// An indicator LED blink time: the edit's digits (0 without any); outside 20..32000 gives 35.
int GetIndLEDBlinkTime(std::string_view text);

// The socket activation time-out: stored in 10 ms units, shown in seconds; a text with no
// digits, or 0, stores 3000.
std::string socketTimeoutText(int stored);
int socketTimeoutFromText(std::string_view text);

// Modem dialog sliders: DTMF tone 50..250 ms in steps of 50 (positions 0..4), dial
// complete 5..25 s in 10 ms units (500 per position, 0..4), answer delay 1..20 s in 10 ms
// units (100 per position, 1..20). Positions from odd stored values are clamped.
int dtmfSliderPos(int ms);
int dtmfFromSlider(int pos);
int dialCompleteSliderPos(int ticks);
int dialCompleteFromSlider(int pos);
int answerDelaySliderPos(int ticks);
int answerDelayFromSlider(int pos);

// A list index as shown: `index` when within 0..count-1, else `fallback`.
int listIndexOr(int index, int count, int fallback);

}  // namespace kr::shell

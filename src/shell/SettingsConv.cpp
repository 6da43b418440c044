#include "shell/SettingsConv.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace kr::shell {

std::optional<int> digitsNumber(std::string_view text) {
    std::int64_t v = 0;
    bool any = false;
    for (char c : text) {
        if (c < '0' || c > '9') continue;
        any = true;
        v = v * 10 + (c - '0');
        if (v > std::numeric_limits<int>::max()) return std::nullopt;
    }
    if (!any) return std::nullopt;
    return static_cast<int>(v);
}

namespace {
// A whole-number text, saturated far beyond any field (so a days text too long for an int
// is "very many days", not "not a number"); nullopt when it is not a whole number.
std::optional<std::int64_t> saturatedWhole(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = std::min<std::int64_t>(v * 10 + (c - '0'), std::int64_t{1} << 40);
    }
    return negative ? -v : v;
}
}  // namespace

std::optional<int> wholeNumber(std::string_view text) {
    // Saturation lies far beyond the int range, so an overflowing text stays out of range.
    const std::optional<std::int64_t> v = saturatedWhole(text);
    if (!v || *v > std::numeric_limits<int>::max() || *v < std::numeric_limits<int>::min()) return std::nullopt;
    return static_cast<int>(*v);
}

int digitsOr(std::string_view text, int fallback) { return digitsNumber(text).value_or(fallback); }

int DaysHoursMinsToMinutes(std::string_view sD, std::string_view sH, std::string_view sM) {
    const std::int64_t d = std::clamp<std::int64_t>(saturatedWhole(sD).value_or(0), 0, kMaxRunDays);
    const std::int64_t h = std::clamp<std::int64_t>(saturatedWhole(sH).value_or(0), 0, 23);
    const std::int64_t m = std::clamp<std::int64_t>(saturatedWhole(sM).value_or(0), 0, 59);
    return static_cast<int>(d * 1440 + h * 60 + m);
}

DaysHoursMins MinutesToDaysHoursMins(int n) {
    if (n < 0) n = 0;
    return {std::to_string(n / 1440), std::to_string((n % 1440) / 60), std::to_string(n % 60)};
}

int GetIndLEDBlinkTime(std::string_view text) {
    const std::optional<int> v = digitsNumber(text);
    // No digit gives 0, which is out of range as well; a number too long is out of range.
    const int n = v.value_or(text.find_first_of("0123456789") == std::string_view::npos ? 0 : 40000);
    return n < 20 || n > 32000 ? 35 : n;
}

std::string socketTimeoutText(int stored) { return std::to_string(std::max(stored, 0) / 100); }

int socketTimeoutFromText(std::string_view text) {
    const std::optional<int> v = digitsNumber(text);
    if (!v || *v == 0) return 3000;
    return std::min(*v, 320) * 100;  // the field holds at most 32000
}

int dtmfSliderPos(int ms) { return std::clamp((ms - 50) / 50, 0, 4); }
int dtmfFromSlider(int pos) { return 50 + 50 * std::clamp(pos, 0, 4); }
int dialCompleteSliderPos(int ticks) { return std::clamp((ticks - 500) / 500, 0, 4); }
int dialCompleteFromSlider(int pos) { return 500 + 500 * std::clamp(pos, 0, 4); }
int answerDelaySliderPos(int ticks) { return std::clamp(ticks / 100, 1, 20); }
int answerDelayFromSlider(int pos) { return 100 * std::clamp(pos, 1, 20); }

int listIndexOr(int index, int count, int fallback) { return index >= 0 && index < count ? index : fallback; }

}  // namespace kr::shell

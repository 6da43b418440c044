/*
 * Turns stored port and baud settings into usable values: a port text becomes a device path, and a
 * baud index and a rate are looked up against each other in kBaudRates. Any failure yields
 * nullopt.
 */
#include "data/settings/SerialLink.h"

#include <fmt/core.h>

namespace kr::data {

std::optional<std::string> portPathFromSetting(const std::string& stored) {
    if (stored.empty()) return std::nullopt;
    if (stored.front() == '/') return stored;
    long long n = 0;
    bool any = false;
    // All digits anywhere in the text are joined, so "COM12" gives 12. The cap at 1000000 stops
    // the running value from overflowing on a long run of digits.
    for (char c : stored) {
        if (c < '0' || c > '9') continue;
        any = true;
        n = n * 10 + (c - '0');
        if (n > 1000000) return std::nullopt;
    }
    if (!any || n < 1) return std::nullopt;
    return fmt::format("/dev/ttyS{}", n - 1);
}

std::optional<int> baudRateFromIndex(int index) {
    if (index < 0 || index >= static_cast<int>(kBaudRates.size())) return std::nullopt;
    return kBaudRates[static_cast<std::size_t>(index)];
}

std::optional<int> baudIndexFromRate(int rate) {
    for (std::size_t i = 0; i < kBaudRates.size(); ++i)
        if (kBaudRates[i] == rate) return static_cast<int>(i);
    return std::nullopt;
}

}  // namespace kr::data

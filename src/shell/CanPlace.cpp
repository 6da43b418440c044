/*
 * Turns the typed place of a CAN module and of a relay on a relay board into zero-based numbers.
 * Any other text gets nothing back, or nothing with a message for the user.
 */
#include "shell/CanPlace.h"

#include <fmt/format.h>

namespace kr::shell {

const char* const kCanPlaceForm = "PANEL:INDEX, each 0 to 7 (e.g. 1:3)";

std::optional<CanPlace> parseCanPlace(std::string_view t) {
    // Exactly three characters are accepted, so "1:3" reads but "01:3" and "1:3 " do not. The
    // range checks keep both digits within 0 to 7.
    if (t.size() != 3 || t[1] != ':' || t[0] < '0' || t[0] > '7' || t[2] < '0' || t[2] > '7') return std::nullopt;
    return CanPlace{t[0] - '0', t[2] - '0'};
}

std::optional<CanRelayPlace> parseCanRelayPlace(std::string_view t, int slots, std::string& why) {
    const auto colon = t.find(':');
    const std::string_view slot = t.substr(0, colon), ab = colon == std::string_view::npos ? "" : t.substr(colon + 1);
    // A slot number of more digits than any board has slots is refused by its form.
    const bool digits = !slot.empty() && slot.size() <= 6 && slot.find_first_not_of("0123456789") == std::string_view::npos;
    if (!digits || (ab != "A" && ab != "B" && ab != "a" && ab != "b")) {
        why = "the relay is named SLOT:A or SLOT:B, slots from 1 (e.g. 3:B)";
        return std::nullopt;
    }
    int n = 0;
    // The six-digit limit keeps n below 1000000, so this sum cannot overflow an int.
    for (char c : slot) n = n * 10 + (c - '0');
    if (n < 1 || n > slots) {
        why = fmt::format("slots are 1 to {}", slots);
        return std::nullopt;
    }
    // The typed slot counts from 1 and the result from 0, so "3:b" gives slot 2, relay 1.
    return CanRelayPlace{n - 1, (ab == "A" || ab == "a") ? 0 : 1};
}

}  // namespace kr::shell

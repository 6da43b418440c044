#include "SimSms.h"

#include <charconv>
#include <string>
#include <vector>

namespace kr::sim {

std::optional<GoNow> smsKickOff(std::string_view text, std::string_view passcode) {
    if (passcode.empty() || text.size() <= passcode.size() || text.substr(0, passcode.size()) != passcode)
        return std::nullopt;
    const char sep = text[passcode.size()];
    std::vector<std::string_view> parts;
    for (std::string_view rest = text.substr(passcode.size() + 1);;) {
        const auto at = rest.find(sep);
        parts.push_back(rest.substr(0, at));
        if (at == std::string_view::npos) break;
        rest.remove_prefix(at + 1);
    }
    if (parts.empty() || parts[0] != "60743") return std::nullopt;
    GoNow g;
    for (std::size_t i = 1; i + 1 < parts.size(); i += 2) {
        const std::string_view item = parts[i], value = parts[i + 1];
        if (item == "841") g.host = std::string(value);
        if (item == "843") std::from_chars(value.data(), value.data() + value.size(), g.port);
    }
    // The simulated controller calls at once rather than after the retry interval.
    if (g.host.empty() || g.port <= 0 || g.port > 65535) return std::nullopt;
    return g;
}

}  // namespace kr::sim

#pragma once
// The controller's reading of a command SMS: its passcode, the PC-menu code 60743 and the
// menu items with their values, all separated by the character that follows the passcode.
// A kick-off (items 841 address and 843 port) makes the controller call the PC's server.
#include <optional>
#include <string_view>

#include "SimMenu357.h"

namespace kr::sim {

// The call a kick-off SMS asks for; nothing for another SMS or a wrong passcode.
std::optional<GoNow> smsKickOff(std::string_view text, std::string_view passcode);

}  // namespace kr::sim

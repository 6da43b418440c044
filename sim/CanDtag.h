#pragma once
// Display-tag modules on the simulated bus, from the modules' side: Tavro LCD displays
// (type 9, hardware 42) that a mode switch turns into display tags (type 13, hardware 43)
// after a reboot, display-tag satellites (hardware 44) that move to a new panel and index,
// and display tags that light up and, during an assignment, take the offered panel, index
// and button code when "pressed": a tag presses a knob-set time after each offer, takes the
// offer as its new identifier and reports the event.
//
// Every message goes to identifier 1 and starts D0, then the command and the hardware
// version it is meant for:
//   D0 69 hw A5 s        unlock for s seconds
//   D0 6C hw A5 mode     mode 1: a Tavro LCD becomes a display tag (reboots)
//   D0 2B hw ch level    illumination
//   D0 86|87 hw A5 p i oc on   start / continue assigning: the offer
//   D0 89 hw A5 00 00    end assigning (the tags reboot)
//   D0 8A hw A5 p i      set panel and index (the module reboots)
// and a tag's event is D0 88 00 p i oc on, sent from its new identifier.
#include <cstdint>

#include "CanBus.h"

namespace kr::sim {

inline constexpr std::uint16_t kDtagId = 1;

void dtagMessage(CanBus& bus, const CanBusFrame& f, std::int64_t nowMs);
// Presses the next tag when an offer is due.
void pollDtags(CanBus& bus, std::int64_t nowMs);

}  // namespace kr::sim

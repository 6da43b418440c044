#pragma once
// Named states an engine test starts from, reached without the dialogue that leads there
// (opening a port, the login, the version answer). Tests name the state they want here
// instead of writing the engine's fields themselves; this is the one place that does.
#include "link/KrLink.h"

namespace kr::test {

// The serial port counts as open (or closed), as an open state leaves it.
inline void markPortOpen(TKrLink& link, bool open = true) { link.FbPortOpen = open; }

// Logged in to the PC menu, as the login leaves the engine.
inline void markLoggedIn(TKrLink& link) { link.FbKyRenLoggedIn = true; }

// Logged in and resting at the PC menu, serving queued queries from the next tick.
inline void restAtPcMenu(TKrLink& link) {
    markLoggedIn(link);
    link.setState(LSTATE_PCMENUIDLE);
}

// The firmware the controller's version answer reported.
inline void markFirmware(TKrLink& link, int version, int revision) {
    link.FnFirmVer = version;
    link.FnFirmRev = revision;
}

}  // namespace kr::test

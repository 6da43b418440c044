#pragma once
// The PC's own IPv4 address on its local network, for the "Auto find local IP" ticks.
#include <string>

namespace kr {

// The first interface that is up, not a loopback, and has an IPv4 address, as dotted
// decimals; empty when there is none.
std::string firstLocalIPv4();

}  // namespace kr

#pragma once
// The value types of one relay operation, as the engine reads and sets them on the
// controller's relay modules and as the data sets store them (data/Relay.h builds on
// these): the side of a relay, its normal state, the operation, and the record that
// carries them with the module's address.
#include <cstdint>

namespace kr {

enum TRelayAB : std::uint8_t { RELAY_A = 0, RELAY_B = 1 };
enum TRelayNState : std::uint8_t { NSTATE_DEENERGISED = 0, NSTATE_ENERGISED = 1 };
enum TRelayOp : std::uint8_t { RLOP_NONE = 0, RLOP_PULSE = 1, RLOP_LATCH = 2, RLOP_UNLATCH = 3, RLOP_TOGGLE = 4 };

// One relay operation. The data sets use panel, slot, side, operation and the confine
// flag; the other fields serve the relay module list and are carried unchanged.
struct TKrRelay {
    std::int32_t nAsgRow = -1;
    std::int32_t nInternalNumber = 0;
    std::int32_t nRlPanel = 0;    // 0..7 (0: a single panel or the hub)
    std::int32_t nRlSlot = 0;     // 0 for slot 1, 1 for slot 2
    std::int32_t nRlModIdent = 0;
    TRelayAB RlAB = RELAY_A;
    TRelayOp RlOperation = RLOP_NONE;
    bool bRlLocal = false;        // confined to the panel in use ("Cfi")
    bool bRlOverride = false;
    std::int32_t nRlPulseTime = 0;
    TRelayNState RlNState = NSTATE_DEENERGISED;
    std::int32_t RlIOstate = 0;
    bool operator==(const TKrRelay&) const = default;
};

}  // namespace kr

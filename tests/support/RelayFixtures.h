#pragma once
// Building relay operations in tests.
#include "data/Relay.h"

namespace kr::test {

inline TKrRelay relayOp(int panel, int slot, TRelayAB ab, TRelayOp op, bool local = false) {
    TKrRelay r;
    r.nRlPanel = panel;
    r.nRlSlot = slot;
    r.RlAB = ab;
    r.RlOperation = op;
    r.bRlLocal = local;
    return r;
}

}  // namespace kr::test

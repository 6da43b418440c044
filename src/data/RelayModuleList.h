#pragma once
// The relay module list: the relays found on the controller's panels (at most 64), as the
// relay monitor builds and polls it, with what a row of the relay grid shows.
#include <array>
#include <string>
#include <string_view>

#include "data/Relay.h"

namespace kr {

inline constexpr int kRelayModuleListMax = 64;

// "Empty", "Slot fault", ... "Opto assisted relay" by module type 0..14; "" beyond.
std::string_view relayModuleTypeText(int type);

class RelayModuleList {
public:
    RelayModuleList() { ClearRlDataArray(0, kRelayModuleListMax - 1); }

    // Entries nStart..nEnd back to empty; the count becomes 0.
    void ClearRlDataArray(int nStart, int nEnd);
    // Appends a relay unless the list is full or holds one with the same panel, slot, type
    // and side.
    void AddRLtoMainArray(int nPanel, int nSlot, int nType, TRelayAB ab);
    void SetRLOpInMainArray(int nIdx, TRelayOp op);
    void SetRLTimeInMainArray(int nIdx, int nTime);
    void SetRLOverrideInMainArray(int nIdx, bool bOver);
    void SetRLNStateInMainArray(int nIdx, TRelayNState n);
    void SetRLIOStateInMainArray(int nIdx, int nIOstate);
    void SetRLRowInMainArray(int nIdx, int nAsgRow);
    // Index of the first entry shown in that grid row, -1 when none.
    int GetRelayIndexRowMainArray(int nAsgRow) const;
    // A copy of entry nIdx (internal number 0, bRlLocal true); outside the list every field
    // is 0 and bRlLocal false, the end-of-list mark.
    TKrRelay GetRelayFromMainArrayIndex(int nIdx) const;
    int count() const { return count_; }

private:
    bool valid(int i) const { return i >= 0 && i < count_; }
    std::array<TKrRelay, kRelayModuleListMax> a_{};
    int count_ = 0;
};

// A row's label: "Panel:" p " Slot:" s+1 " (" type name, then "A)" or "B)" for types 3 and
// 13, "enter)" or "speak)" for type 4, ")" for the others.
std::string relayRowLabel(const TKrRelay& r);
// The state image of a row (0..25): by type, side and contact state, plus 13 when the
// normal state is energised.
int relayStateImage(const TKrRelay& r);

}  // namespace kr

/*
 * Keeps the relay modules found on the panels in a fixed array of 64 entries with a count of those
 * in use, and turns one entry into the label and image index a grid row shows. Entries are
 * appended with AddRLtoMainArray, then changed by index through the setters, which only act on
 * indexes below the count. GetRelayIndexRowMainArray finds an entry by its grid row.
 */
#include "data/RelayModuleList.h"

#include <fmt/format.h>

#include <algorithm>

namespace kr {

namespace {

// The trailing blanks of "Dual opto relay " and "Dual power relay " are the controller's own.
constexpr std::array<std::string_view, 15> kTypeNames = {
    "Empty",          "Slot fault",     "Unknown",          "Dual opto relay ",  "Indicator driver",
    "Latching relay", "Gate relay",     "Power relay",      "Solenoid/maglock",  "Input module",
    "Mic water pump", "Single opto relay", "Door time adjust", "Dual power relay ", "Opto assisted relay",
};

}  // namespace

// Types 0..14 index kTypeNames; negative or larger types give an empty text.
std::string_view relayModuleTypeText(int type) {
    return type >= 0 && type < static_cast<int>(kTypeNames.size()) ? kTypeNames[static_cast<std::size_t>(type)] : "";
}

void RelayModuleList::ClearRlDataArray(int nStart, int nEnd) {
    // The range is clipped to 0..63 and each entry becomes a default relay with grid row -1 and
    // pulse time 1. The count drops to 0 even when only part of the array is cleared.
    for (int i = std::max(0, nStart); i <= std::min(nEnd, kRelayModuleListMax - 1); ++i) {
        TKrRelay r;
        r.nAsgRow = -1;
        r.nRlPulseTime = 1;
        a_[static_cast<std::size_t>(i)] = r;
    }
    count_ = 0;
}

void RelayModuleList::AddRLtoMainArray(int nPanel, int nSlot, int nType, TRelayAB ab) {
    if (count_ >= kRelayModuleListMax) return;
    // A relay with the same panel, slot, type and side is not added twice, and a full list ignores
    // the call without telling the caller.
    for (int i = 0; i < count_; ++i) {
        const TKrRelay& r = a_[static_cast<std::size_t>(i)];
        if (r.nRlPanel == nPanel && r.nRlSlot == nSlot && r.nRlModIdent == nType && r.RlAB == ab) return;
    }
    TKrRelay r;
    r.nAsgRow = -1;
    r.nRlPanel = nPanel;
    r.nRlSlot = nSlot;
    r.nRlModIdent = nType;
    r.RlAB = ab;
    r.nRlPulseTime = 1;
    a_[static_cast<std::size_t>(count_++)] = r;
}

void RelayModuleList::SetRLOpInMainArray(int i, TRelayOp op) {
    if (valid(i)) a_[static_cast<std::size_t>(i)].RlOperation = op;
}
void RelayModuleList::SetRLTimeInMainArray(int i, int t) {
    if (valid(i)) a_[static_cast<std::size_t>(i)].nRlPulseTime = t;
}
void RelayModuleList::SetRLOverrideInMainArray(int i, bool o) {
    if (valid(i)) a_[static_cast<std::size_t>(i)].bRlOverride = o;
}
void RelayModuleList::SetRLNStateInMainArray(int i, TRelayNState n) {
    if (valid(i)) a_[static_cast<std::size_t>(i)].RlNState = n;
}
void RelayModuleList::SetRLIOStateInMainArray(int i, int s) {
    if (valid(i)) a_[static_cast<std::size_t>(i)].RlIOstate = s;
}
void RelayModuleList::SetRLRowInMainArray(int i, int row) {
    if (valid(i)) a_[static_cast<std::size_t>(i)].nAsgRow = row;
}

int RelayModuleList::GetRelayIndexRowMainArray(int row) const {
    for (int i = 0; i < count_; ++i)
        if (a_[static_cast<std::size_t>(i)].nAsgRow == row) return i;
    return -1;
}

// Outside the list the answer is a default relay with grid row 0, which callers can take as the
// end of the list; inside it, the copy has internal number 0 and bRlLocal set.
TKrRelay RelayModuleList::GetRelayFromMainArrayIndex(int i) const {
    if (!valid(i)) {
        TKrRelay z;
        z.nAsgRow = 0;
        return z;
    }
    TKrRelay r = a_[static_cast<std::size_t>(i)];
    r.nInternalNumber = 0;
    r.bRlLocal = true;
    return r;
}

std::string relayRowLabel(const TKrRelay& r) {
    const bool b = r.RlAB == RELAY_B;
    std::string_view end = ")";
    // Example: panel 2, slot index 0, type 3, side B gives "Panel:2 Slot:1 (Dual opto relay B)",
    // the space before B coming from the type name.
    if (r.nRlModIdent == 3 || r.nRlModIdent == 13) end = b ? "B)" : "A)";
    if (r.nRlModIdent == 4) end = b ? "speak)" : "enter)";
    return fmt::format("Panel:{} Slot:{} ({}{}", r.nRlPanel, r.nRlSlot + 1, relayModuleTypeText(r.nRlModIdent), end);
}

int relayStateImage(const TKrRelay& r) {
    const int s = r.RlIOstate;
    // IO states 1, 3, 5 and 8 count as active; every other state shows the inactive image.
    const bool active = s == 1 || s == 3 || s == 5 || s == 8;
    const bool b = r.RlAB == RELAY_B;
    int c = 0;
    // Example: type 3 on side A gives 2 when active and 1 when not; with an energised normal state
    // these become 15 and 14. Types not listed give 0, or 13 when energised.
    switch (r.nRlModIdent) {
        case 3:
        case 13: c = active ? (b ? 4 : 2) : (b ? 3 : 1); break;
        case 11: c = active ? 2 : 1; break;
        case 4: c = active ? (b ? 10 : 8) : (b ? 9 : 7); break;
        case 5:
        case 7: c = active ? 6 : 5; break;
        case 8: c = active ? 12 : 11; break;
        default: break;
    }
    return r.RlNState == NSTATE_ENERGISED ? c + 13 : c;
}

}  // namespace kr

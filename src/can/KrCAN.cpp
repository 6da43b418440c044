/*
 * Keeps the list of CAN modules found by a scan and drives each entry's follow-up traffic over the
 * engine link. ScanForDevices empties the list and broadcasts the identity request.
 * ProcessCANmessages then drains the receive ring: identity replies list an entry and ask for its
 * filter 2, and filter replies walk that entry through filters 3 to 5. Change replies settle a
 * change started by SendChange, and takeChangeReply hands each one out once. The selected entry
 * (FcurrentDVitem) feeds the per-module getters, which fall back to the empty DVdummy entry when
 * nothing is selected.
 */
#include "can/KrCAN.h"

#include "can/CanCatalogue.h"
#include "link/LinkCanPass.h"

namespace kr::can {

namespace {

// First byte of the scan request and of an identity reply, which is accepted only with a length of
// 8.
constexpr std::uint8_t kIdentity = 0x80;
// Filter n is requested and answered with first byte kFilterBase + n, so replies 0x72..0x75 stand
// for filters 2..5.
constexpr std::uint8_t kFilterBase = 0x70;
constexpr std::uint8_t kSetPanel = 0x77, kSetIndex = 0x76, kSetSubType = 0x7E, kSubTypeReply = 0x7D;
// Second byte of the unlock and set messages, and of the relay-test scan.
constexpr std::uint8_t kKey = 0xA5;

// Indexed directly by the TcanIDclash value, so the rows must stay in the enum's order.
const TcanIDclashMsg kClashMsgs[] = {
    {"Ok: no duplicate IDs on current system", CANIDCLASH_DIFFERENT, TcanColour::Green, true},
    {"Err: this would cause duplicate\r\nIDs on current system", CANIDCLASH_SAME, TcanColour::Red, false},
    {"Ok: current ID", CANIDCLASH_ORIGINAL, TcanColour::Blue, false},
    {"Index 7 is normally reserved for Norvix", CANIDCLASH_RESERVED, TcanColour::Red, true},
    {"Ok: index 7 is required by Norvix", CANIDCLASH_ISNORVIXIDX, TcanColour::Green, true},
    {"Err: Norvix normally requires index 7", CANIDCLASH_NOTNORVIXIDX, TcanColour::Red, true},
};

}  // namespace

void ClearDVinfoItem(TDeviceInfo& dv) { dv = TDeviceInfo{}; }

// No range check: clash must be one of the six enum values.
const TcanIDclashMsg& canIDclashMsg(TcanIDclash clash) { return kClashMsgs[clash]; }

TKrCAN::TKrCAN() = default;

// ---- the list -------------------------------------------------------------------------

bool TKrCAN::send(std::uint32_t id, std::uint8_t len, std::array<std::uint8_t, 8> data) {
    // False without a link, as well as when SendCANmessage fails.
    return FKyRenLink && SendCANmessage(*FKyRenLink, id, len, data);
}

bool TKrCAN::ScanForDevices() {
    if (!FKyRenLink) return false;
    // The list is emptied before the request goes out, so the replies are listed from entry 0.
    ClearDeviceInfo();
    // takeFilter ignores filter replies until this flag is set.
    FbNewDVfilterList = true;
    if (FbDINrelayTestMode) return send(0, 4, {kIdentity, kKey, 0x17, 0x70});
    return send(0, 1, {kIdentity});
}

void TKrCAN::ClearDVitemsArray(bool bFiles, bool bCAN) {
    // The survivors move down, so entries 0..FDVitems-1 stay the listed ones.
    int kept = 0;
    // Example: with bus, file and bus entries and bFiles only, the file entry is dropped, the two
    // bus entries end at 0 and 1, and kept is 2.
    for (int i = 0; i < FDVitems && i < kMaxDVitems; ++i) {
        TDeviceInfo& dv = DVinfo[i];
        const bool clear = dv.bValid && ((dv.bDVfromFile && bFiles) || (!dv.bDVfromFile && bCAN));
        if (clear) continue;
        if (kept != i) DVinfo[kept] = dv;
        ++kept;
    }
    // Runs through entry kMaxDVitems too, so the spare entry that takeIdentity fills when the list
    // is full is wiped as well.
    for (int i = kept; i <= kMaxDVitems; ++i) ClearDVinfoItem(DVinfo[i]);
    FDVitems = (bFiles && bCAN) ? 0 : kept;
    // Conflict flags point at positions; after a partial clear they are judged again.
    for (int i = 0; i < FDVitems; ++i) DVinfo[i].bDVconflictItems.fill(false);
    // A pair sets the other's slot and its own slot; bDVconflictFlag reads the own slot.
    for (int i = 0; i < FDVitems; ++i)
        for (int j = 0; j < FDVitems; ++j)
            if (i != j && !DVinfo[i].bDVfromFile && !DVinfo[j].bDVfromFile &&
                DVinfo[i].lwDVsenderID == DVinfo[j].lwDVsenderID) {
                DVinfo[i].bDVconflictItems[j] = DVinfo[i].bDVconflictItems[i] = true;
            }
}

void TKrCAN::ClearDeviceInfo() {
    ClearDVitemsArray(true, true);
    FDVprocessedItems = 0;
    FcurrentDVitem = -1;
    FDVitemChanges = 0;
    FnUnlistedReplies = 0;
    // Drops any pending change and any reply not yet taken, because they refer to entries that are
    // now gone.
    FchangePending.reset();
    FchangeReply.reset();
}

void TKrCAN::ProcessCANmessages() {
    if (!FKyRenLink) return;
    KYRENpassMsg m;
    while (GetCANmessage(*FKyRenLink, m)) {
        // Each message is classified by its length and first byte; whatever matches none of the
        // forms goes to onOtherMessage, if one is set.
        if (m.LEN == 8 && m.DATA[0] == kIdentity) {
            takeIdentity(m);
        } else if (m.LEN == 5 && m.DATA[0] >= kFilterBase + 2 && m.DATA[0] <= kFilterBase + 5) {
            takeFilter(m);
        } else if (m.LEN == 3 && (m.DATA[0] == kSetPanel || m.DATA[0] == kSetIndex)) {
            // The change succeeded only when neither data byte is 0xFF.
            takeChange(m, m.DATA[0] == kSetPanel ? CanChangeKind::Panel : CanChangeKind::Index,
                       m.DATA[1] != 0xFF && m.DATA[2] != 0xFF);
        } else if (m.LEN == 2 && m.DATA[0] == kSubTypeReply) {
            takeChange(m, CanChangeKind::SubType, m.DATA[1] != 0xFF);
        } else if (onOtherMessage) {
            onOtherMessage(m);
        }
    }
}

void TKrCAN::takeIdentity(const KYRENpassMsg& m) {
    const int k = FDVitems;
    // When the list is full, k is kMaxDVitems: the reply fills the spare entry, which is never
    // counted in FDVitems and so never listed.
    if (k >= kMaxDVitems) ++FnUnlistedReplies;
    TDeviceInfo& dv = DVinfo[k];
    ClearDVinfoItem(dv);
    dv.lwDVsenderID = m.ID;
    dv.cDVtype = m.DATA[1];
    dv.cDVhwVer = m.DATA[2];
    dv.cDVhwPCB = m.DATA[3];
    dv.cDVfwVer = m.DATA[4];
    dv.cDVfwRev = m.DATA[5];
    // The scan identifier is big-endian in bytes 6 and 7: 0x01, 0x23 gives 0x123.
    dv.lwDVfilter2scanID = static_cast<std::uint32_t>(m.DATA[6]) * 256 + m.DATA[7];
    // Only listed bus entries with the same sender take part; each one marks its own slot and the
    // new entry's slot.
    if (k < kMaxDVitems) {
        for (int i = 0; i < FDVitems; ++i) {
            TDeviceInfo& other = DVinfo[i];
            if (other.bDVfromFile || other.lwDVsenderID != m.ID) continue;
            other.bDVconflictItems[k] = other.bDVconflictItems[i] = true;
            dv.bDVconflictItems[i] = dv.bDVconflictItems[k] = true;
        }
    }
    dv.bValid = true;
    if (FDVitems < kMaxDVitems) ++FDVitems;
    ++FDVitemChanges;
    // Starts the entry's filter chain, which continues one request per reply in takeFilter.
    dv.nDVitemFiltReq = 2;
    send(dv.lwDVfilter2scanID, 1, {static_cast<std::uint8_t>(kFilterBase + 2)});
}

void TKrCAN::takeFilter(const KYRENpassMsg& m) {
    if (!FbNewDVfilterList) return;
    // The dispatch in ProcessCANmessages only lets first bytes 0x72..0x75 through, so n is 2..5.
    const int n = m.DATA[0] - kFilterBase;
    for (int i = 0; i < FDVitems; ++i) {
        TDeviceInfo& dv = DVinfo[i];
        if (dv.bDVfromFile || dv.lwDVsenderID != m.ID || dv.nDVitemFiltReq != n) continue;
        // The filter identifier is big-endian in bytes 3 and 4.
        dv.lwDVfilterID[n] = static_cast<std::uint32_t>(m.DATA[3]) * 256 + m.DATA[4];
        ++FDVitemChanges;
        ++dv.nDVitemFiltReq;
        // After filter 5 the chain ends and the entry counts as processed.
        if (dv.nDVitemFiltReq <= 5)
            send(dv.lwDVfilter2scanID, 1, {static_cast<std::uint8_t>(kFilterBase + dv.nDVitemFiltReq)});
        else
            ++FDVprocessedItems;
        return;
    }
}

void TKrCAN::takeChange(const KYRENpassMsg& m, CanChangeKind kind, bool ok) {
    // The reply may come from the module's new identifier: any sender is taken, but only
    // for the change that is pending, and only once.
    if (!FchangePending || *FchangePending != kind) return;
    FchangePending.reset();
    // Kept until takeChangeReply collects it, and replaced by the next accepted reply.
    FchangeReply = CanChangeReply{kind, ok, m.ID};
}

const TDeviceInfo& TKrCAN::DVitem(int n) const { return (n >= 0 && n < FDVitems) ? DVinfo[n] : DVdummy; }

int TKrCAN::CountDVhwVer(std::uint8_t cType, std::uint8_t cHwVer) const {
    int n = 0;
    // File entries count as well.
    for (int i = 0; i < FDVitems; ++i) n += DVinfo[i].cDVtype == cType && DVinfo[i].cDVhwVer == cHwVer;
    return n;
}

int TKrCAN::GetDVitemIndexFromID(std::uint32_t id) const {
    for (int i = 0; i < FDVitems; ++i)
        if (!DVinfo[i].bDVfromFile && DVinfo[i].lwDVsenderID == id) return i;
    return -1;
}

int TKrCAN::AddFileDVitem(const TDeviceInfo& dv) {
    if (FDVitems >= kMaxDVitems) return -1;
    DVinfo[FDVitems] = dv;
    DVinfo[FDVitems].bValid = true;
    DVinfo[FDVitems].bDVfromFile = true;
    // File entries never clash; the returned value is the new entry's position.
    DVinfo[FDVitems].bDVconflictItems.fill(false);
    return FDVitems++;
}

void TKrCAN::setDVviewPlaces(int n, int gridRow, int buttonIdx, int backlightIdx, int rfidIdx, int relayIdx) {
    if (n < 0 || n >= FDVitems) return;
    TDeviceInfo& dv = DVinfo[n];
    dv.nDVListItemGridRow = gridRow;
    dv.nDVbuttonListItemIdx = buttonIdx;
    dv.nDVbacklightListItemIdx = backlightIdx;
    dv.nDVrfidListItemIdx = rfidIdx;
    dv.nDVrelayListItemIdx = relayIdx;
}

int TKrCAN::findByPlace(std::uint8_t cType, int place, int TDeviceInfo::*field) const {
    // A negative place never matches, so entries marked -1 (not shown) are never found.
    if (place < 0) return -1;
    for (int i = 0; i < FDVitems; ++i)
        if (DVinfo[i].cDVtype == cType && DVinfo[i].*field == place) return i;
    return -1;
}

int TKrCAN::FindDVitemFromGridRow(std::uint8_t cType, int nGridRow) const {
    return findByPlace(cType, nGridRow, &TDeviceInfo::nDVListItemGridRow);
}
int TKrCAN::FindDVbuttonItemFromListIndex(std::uint8_t cType, int nListIndex) const {
    return findByPlace(cType, nListIndex, &TDeviceInfo::nDVbuttonListItemIdx);
}
int TKrCAN::FindDVbacklightItemFromListIndex(std::uint8_t cType, int nListIndex) const {
    return findByPlace(cType, nListIndex, &TDeviceInfo::nDVbacklightListItemIdx);
}
int TKrCAN::FindDVrfidItemFromListIndex(std::uint8_t cType, int nListIndex) const {
    return findByPlace(cType, nListIndex, &TDeviceInfo::nDVrfidListItemIdx);
}
int TKrCAN::FindDVrelayItemFromListIndex(std::uint8_t cType, int nListIndex) const {
    return findByPlace(cType, nListIndex, &TDeviceInfo::nDVrelayListItemIdx);
}

// ---- the selected module ----------------------------------------------------------------

std::uint16_t TKrCAN::wDVfilterID(int n) const {
    if (FcurrentDVitem < 0 || n < 0 || n > 5) return 0;
    // Only the low 12 bits of the stored filter identifier are returned.
    return static_cast<std::uint16_t>(sel().lwDVfilterID[n] & 0xFFF);
}

int TKrCAN::nDVfiltNum() const {
    if (FcurrentDVitem < 0) return -1;
    return commandFilterNumber(sel().cDVtype);
}

TcanIDclash TKrCAN::judgeIDclash(int item, std::uint32_t fromID, bool bPanel, int v) const {
    // Example: fromID 0x123 has panel 4 and index 3; PanelToID(0x123, 2) keeps 0x103 and adds
    // 0x10, giving 0x113.
    const int current = static_cast<int>(bPanel ? PanelFromID(fromID) : IndexFromID(fromID));
    if (v == current) return CANIDCLASH_ORIGINAL;
    const std::uint32_t to = bPanel ? PanelToID(fromID, v) : IndexToID(fromID, v);
    for (int i = 0; i < FDVitems; ++i)
        if (i != item && !DVinfo[i].bDVfromFile && (DVinfo[i].lwDVsenderID & 0xFFF) == to) return CANIDCLASH_SAME;
    // The rule about index 7 applies to index changes only.
    if (bPanel) return CANIDCLASH_DIFFERENT;
    // With item -1, DVitem returns the dummy entry, whose hardware version decides.
    const std::uint8_t hw = DVitem(item).cDVhwVer;
    if (isNorvixHw(hw)) return v == 7 ? CANIDCLASH_ISNORVIXIDX : CANIDCLASH_NOTNORVIXIDX;
    return v == 7 ? CANIDCLASH_RESERVED : CANIDCLASH_DIFFERENT;
}

bool TKrCAN::SendChange(CanChangeKind kind, std::uint8_t value) {
    const int filt = nDVfiltNum();
    // Only command filters 2..5 of a bus entry are used, and a filter that was never read (0)
    // refuses the change.
    if (filt < 2 || filt > 5 || sel().bDVfromFile) return false;
    const std::uint32_t target = sel().lwDVfilterID[filt];
    if (target == 0) return false;
    // Clears any earlier reply so that a stale one cannot be taken for this change.
    FchangeReply.reset();
    if (!send(target, 3, {0x69, kKey, 0x0F})) return false;
    bool sent = false;
    switch (kind) {
        case CanChangeKind::Panel: sent = send(target, 4, {kSetPanel, kKey, sel().cDVhwVer, value}); break;
        case CanChangeKind::Index: sent = send(target, 4, {kSetIndex, kKey, sel().cDVhwVer, value}); break;
        case CanChangeKind::SubType: sent = send(target, 3, {kSetSubType, kKey, value}); break;
    }
    // If the unlock went out but the set message failed, nothing is marked pending.
    if (sent) FchangePending = kind;
    return sent;
}

std::optional<CanChangeReply> TKrCAN::takeChangeReply() {
    auto r = FchangeReply;
    // The reply is handed out once; a second call returns empty until another reply arrives.
    FchangeReply.reset();
    return r;
}

// ---- key codes ----------------------------------------------------------------------------

int TKrCAN::GetDVkcButtonCount() const {
    if (FcurrentDVitem < 0) return 0;
    return moduleLayout(sel().cDVhwVer).nButtons;
}

TKeyCode TKrCAN::GetDVkcButtonAtIndex(int nIdx) const {
    // Index 0 is never returned, and both the layout's count and the array's size bound nIdx.
    if (nIdx < 1 || nIdx > GetDVkcButtonCount() || nIdx >= static_cast<int>(sel().kcDVcall.size())) return {};
    return sel().kcDVcall[nIdx];
}

TMatrixLayout TKrCAN::GetDVkcMatrixCount() const {
    // Start row 1 matches the default of ModuleLayout.
    if (FcurrentDVitem < 0) return {0, 0, 1};
    const ModuleLayout& l = moduleLayout(sel().cDVhwVer);
    return {l.nRows, l.nCols, l.nStartRow};
}

TKeyCode TKrCAN::GetDVkcKeyCodeAtRowCol(int nRow, int nCol) const {
    // The bound matches a 9 by 9 matrix of key codes.
    if (FcurrentDVitem < 0 || nRow < 0 || nCol < 0 || nRow >= 9 || nCol >= 9) return {};
    return sel().kcDVMatrix[nRow][nCol];
}

}  // namespace kr::can

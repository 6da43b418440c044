#pragma once
// TKrCAN: the list of modules on the controller's CAN bus, as seen through the engine's
// pass-through rings (link/LinkCanPass.h).
//
// A scan is broadcast to identifier 0; each module answers with its identity, which becomes
// one TDeviceInfo entry (at most 40 are listed; entry 40 is a spare that is never listed).
// Each entry then has its receive filters 2..5 read, one request per reply. Entries with the
// same identifier are marked as clashing. A panel, index or sub-type change is an unlock
// and a set message to the module's command filter, answered by one reply.
//
// Toolkit-free: the window and kyrenctl drive it the same way, through the operations of
// CanOps.h. Where it departs from the plain reading, for safety:
//  - a filter reply is matched to the first listed entry with the sender's identifier that
//    is waiting for that very filter, so two modules answering from one identifier both
//    complete their chains instead of one running ahead and the other stalling;
//  - a change reply is taken only while a change of that kind is pending, and only once;
//    a stray or repeated reply changes nothing;
//  - a planned identifier is judged against the modules read from the bus only (an entry
//    made from a key-code file has no identifier);
//  - every index taken from the bus is bounds-checked.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "can/KeyCodes.h"
#include "data/CanDevice.h"
#include "link/CanFrame.h"

namespace kr {
class TKrLink;
}

namespace kr::can {

inline std::uint32_t PanelFromID(std::uint32_t lwID) { return (lwID >> 3) & 7; }
inline std::uint32_t IndexFromID(std::uint32_t lwID) { return lwID & 7; }
inline std::uint32_t PanelToID(std::uint32_t lwID, std::uint32_t cPanel) { return (lwID & 0xFC7) | ((cPanel * 8) & 0x38); }
inline std::uint32_t IndexToID(std::uint32_t lwID, std::uint32_t cIndex) { return (lwID & 0xFF8) | (cIndex & 7); }

// Clears an entry as an empty list slot.
void ClearDVinfoItem(TDeviceInfo& dv);

enum TcanIDclash : std::uint8_t {
    CANIDCLASH_DIFFERENT,
    CANIDCLASH_SAME,
    CANIDCLASH_ORIGINAL,
    CANIDCLASH_RESERVED,
    CANIDCLASH_ISNORVIXIDX,
    CANIDCLASH_NOTNORVIXIDX,
};
enum class TcanColour : std::uint8_t { Green, Red, Blue };
struct TcanIDclashMsg {
    const char* sMessage;
    TcanIDclash Clash;
    TcanColour Colour;
    bool bOk;
};
const TcanIDclashMsg& canIDclashMsg(TcanIDclash clash);

enum class CanChangeKind : std::uint8_t { Panel, Index, SubType };
struct CanChangeReply {
    CanChangeKind kind = CanChangeKind::Panel;
    bool ok = false;
    std::uint32_t senderID = 0;
};

class TKrCAN {
public:
    TKrCAN();

    void setKyRenLink(TKrLink* link) { FKyRenLink = link; }
    TKrLink* KyRenLink() const { return FKyRenLink; }

    // ---- the list ----
    // Empties the list and sends the scan (the relay-test form in DINrelayTestMode). False
    // when there is no engine or it refused the scan (pass-through not active).
    bool ScanForDevices();
    // Drains the receive ring and acts on each message.
    void ProcessCANmessages();
    void ClearDVitemsArray(bool bFiles, bool bCAN);
    void ClearDeviceInfo();

    int nNumberOfDVitems() const { return FDVitems; }
    int nProcessedDVitems() const { return FDVprocessedItems; }
    int DVitemChangeCount() const { return FDVitemChanges; }
    bool bNewDVfilterList() const { return FbNewDVfilterList; }
    void setbNewDVfilterList(bool v) { FbNewDVfilterList = v; }
    bool DINrelayTestMode() const { return FbDINrelayTestMode; }
    void setDINrelayTestMode(bool v) { FbDINrelayTestMode = v; }
    // Identity replies that arrived while 40 modules were already listed.
    int nUnlistedReplies() const { return FnUnlistedReplies; }

    const TDeviceInfo& DVitem(int n) const;  // DVdummyItem outside 0..nNumberOfDVitems-1
    const TDeviceInfo& DVdummyItem() const { return DVdummy; }
    int CountDVhwVer(std::uint8_t cType, std::uint8_t cHwVer) const;
    int GetDVitemIndexFromID(std::uint32_t id) const;
    // Adds an entry made from a key-code file (listed, no identifier); -1 when 40 are listed.
    int AddFileDVitem(const TDeviceInfo& dv);

    // Where the views show module n (table row, selector positions; -1 when not shown).
    void setDVviewPlaces(int n, int gridRow, int buttonIdx, int backlightIdx, int rfidIdx, int relayIdx);
    // First listed module of that type shown at that table row or selector position; -1 when none.
    int FindDVitemFromGridRow(std::uint8_t cType, int nGridRow) const;
    int FindDVbuttonItemFromListIndex(std::uint8_t cType, int nListIndex) const;
    int FindDVbacklightItemFromListIndex(std::uint8_t cType, int nListIndex) const;
    int FindDVrfidItemFromListIndex(std::uint8_t cType, int nListIndex) const;
    int FindDVrelayItemFromListIndex(std::uint8_t cType, int nListIndex) const;

    // ---- the selected module ----
    void SelectDVitem(int n) { FcurrentDVitem = (n >= 0 && n < FDVitems) ? n : -1; }
    int currentDVitem() const { return FcurrentDVitem; }
    std::uint8_t cDVtype() const { return FcurrentDVitem < 0 ? 0 : sel().cDVtype; }
    std::uint8_t cDVhwVer() const { return FcurrentDVitem < 0 ? 0 : sel().cDVhwVer; }
    std::uint8_t cDVhwPCB() const { return FcurrentDVitem < 0 ? 0 : sel().cDVhwPCB; }
    std::uint8_t cDVfwVer() const { return FcurrentDVitem < 0 ? 0 : sel().cDVfwVer; }
    std::uint8_t cDVfwRev() const { return FcurrentDVitem < 0 ? 0 : sel().cDVfwRev; }
    std::uint16_t wDVsenderID() const { return FcurrentDVitem < 0 ? 0 : sel().lwDVsenderID & 0xFFF; }
    std::uint8_t cDVpanel() const { return static_cast<std::uint8_t>(PanelFromID(wDVsenderID())); }
    std::uint8_t cDVindex() const { return static_cast<std::uint8_t>(IndexFromID(wDVsenderID())); }
    bool bDVconflictFlag() const { return FcurrentDVitem >= 0 && sel().bDVconflictItems[FcurrentDVitem]; }
    std::uint16_t wDVfilterID(int n) const;
    int nDVfiltNum() const;  // -1 when none is selected

    // ---- identifier clashes of a planned change ----
    // The verdict on giving module `item` (its identifier fromID) panel (bPanel) or index v.
    TcanIDclash judgeIDclash(int item, std::uint32_t fromID, bool bPanel, int v) const;
    // The same for the selected module and its present identifier.
    TcanIDclash JudgeIDclash(bool bPanel, int v) const {
        return judgeIDclash(FcurrentDVitem, wDVsenderID(), bPanel, v);
    }

    // ---- a panel, index or sub-type change of the selected module ----
    // Sends unlock and the set message to its command filter and marks the change pending.
    // False (nothing pending) when it takes no commands or the engine refused a message.
    bool SendChange(CanChangeKind kind, std::uint8_t value);
    bool changePending() const { return FchangePending.has_value(); }
    void cancelChange() { FchangePending.reset(); }
    // The reply taken for the pending change, once.
    std::optional<CanChangeReply> takeChangeReply();

    // ---- key codes of the selected module ----
    int GetDVkcButtonCount() const;
    TKeyCode GetDVkcButtonAtIndex(int nIdx) const;  // 1..GetDVkcButtonCount
    TMatrixLayout GetDVkcMatrixCount() const;
    TKeyCode GetDVkcKeyCodeAtRowCol(int nRow, int nCol) const;

    // Messages the list does not take (module operations), in arrival order.
    std::function<void(const KYRENpassMsg&)> onOtherMessage;

private:
    const TDeviceInfo& sel() const { return FcurrentDVitem < 0 ? DVdummy : DVinfo[FcurrentDVitem]; }
    int findByPlace(std::uint8_t cType, int place, int TDeviceInfo::*field) const;
    bool send(std::uint32_t id, std::uint8_t len, std::array<std::uint8_t, 8> data);
    void takeIdentity(const KYRENpassMsg& m);
    void takeFilter(const KYRENpassMsg& m);
    void takeChange(const KYRENpassMsg& m, CanChangeKind kind, bool ok);

    std::array<TDeviceInfo, kMaxDVitems + 1> DVinfo{};
    TDeviceInfo DVdummy;
    int FDVitems = 0;
    int FDVprocessedItems = 0;
    int FcurrentDVitem = -1;
    int FDVitemChanges = 0;
    int FnUnlistedReplies = 0;
    bool FbNewDVfilterList = false;
    bool FbDINrelayTestMode = false;
    TKrLink* FKyRenLink = nullptr;
    std::optional<CanChangeKind> FchangePending;
    std::optional<CanChangeReply> FchangeReply;
};

}  // namespace kr::can

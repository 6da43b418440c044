#pragma once
// Relay modules, EE labels and the gate interrogator through the PC menu.
//
// Relay modules sit in the slots of the controller's panels 0..7. The engine lists the
// panels present (asked at login), counts a panel's slots, reads a slot's module type,
// reads one relay's pulse time and override, normal state and contact state, and sets the
// override, the normal state or an operation. EE labels name the controller's settings:
// a label resolves to an address, an integer is read by label and written by label or by
// address. The gate interrogator's monitoring is switched on and off; its "#~" lines are
// handed on whole.
//
// Every exchange waits for "PC[" for 10 s; a time-out ends the connection.
//
// Hand-over between threads: callers set the properties below (each behind the part's
// lock or atomic) and then post the command or queue the query; results are published
// before the counters that announce them (release), so a caller that sees a counter move
// reads the result that goes with it.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "link/LinkRegistry.h"
#include "link/RelayDecode.h"
#include "link/RelayTypes.h"

namespace kr {

class TKrLink;

inline constexpr int kRelayPanels = 8;
inline constexpr int kPulseTimeMin = 1;
inline constexpr int kPulseTimeMax = 31999;

// Told of decoded answers, on the link thread. The relay calls come only while the relay
// monitor is on (relayMon), except giRelay, which follows every slot type answer.
class LinkRelayListener {
public:
    virtual ~LinkRelayListener() = default;
    virtual void slotCount() {}
    virtual void slotType(const TKrRelay&) {}
    virtual void pulseTime(int /*modIdx*/, const TKrRelay&) {}
    virtual void normalState(int /*modIdx*/, const TKrRelay&) {}
    virtual void contactState(int /*modIdx*/, const TKrRelay&) {}
    virtual void giRelay(const TKrRelay&) {}
    virtual void giLine(const std::string&) {}
};

struct LinkRelaySelection {
    int panel = 0, slot = 0, channel = 0, relay = 0;
    TRelayAB ab = RELAY_A;
};

// The gate interrogator's four texts, taken when its command is posted.
struct GiInputTexts {
    std::string command, panel, num, val;
};

class LinkRelayPart : public LinkPartContext {
public:
    // ---- properties (any thread) --------------------------------------------------
    void setPanel(int panel);
    void setSlot(int slot);
    // Stores the side and derives the relay and channel numbers from the panel, the slot
    // and the firmware version.
    void setRelayAB(TRelayAB ab, int firmVer);
    LinkRelaySelection selection() const;
    // Stored clamped to 1..31999.
    void setPulseTime(int seconds);
    int pulseTime() const;
    void setOverride(bool on);
    bool override() const;
    void setNormal(TRelayNState n);
    TRelayNState normal() const;
    void setRelayOp(TRelayOp op);
    TRelayOp relayOp() const;
    // False (nothing stored) for a label with CR or LF: it would end the command early.
    bool setEELabel(const std::string& label);
    std::string eeLabel() const;
    void setModIdx(int i) { modIdx_.store(i); }
    int modIdx() const { return modIdx_.load(); }
    // Once this returns, the previous listener is not being called and will not be again.
    void setListener(LinkRelayListener* l) {
        std::lock_guard lk(listenerMutex_);
        listener_ = l;
    }

    std::atomic<bool> relayMon{false};
    std::atomic<bool> refreshRLlist{true};
    std::atomic<bool> giMonitoring{false};
    std::atomic<std::int32_t> nEEaddress{-1};
    std::atomic<std::int32_t> nEEinteger{0};

    // ---- results (any thread) ------------------------------------------------------
    TKrRelay relay() const;
    void clearGrelay(int internalNumber);
    bool panelPresent(int i) const;
    int slotCount(int i) const;
    void clearSlotCountList();
    std::string giMonitorRx() const;

    // Counters moved after the result they announce is stored.
    std::atomic<unsigned> served{0};       // this part's queries back in PC menu idle
    std::atomic<unsigned> answers{0};      // complete module answers decoded
    std::atomic<unsigned> badAnswers{0};   // module answers missing or malformed
    std::atomic<unsigned> eeValues{0};     // EE addresses or values decoded
    std::atomic<unsigned> eeBadValues{0};  // EE answers without a value
    std::atomic<unsigned> eeWrites{0};     // writes by address completed
    std::atomic<unsigned> relayLists{0};   // relay lists decoded
    std::atomic<unsigned> giLines{0};

    // ---- link thread ----------------------------------------------------------------
    TLinkMach active = LINKMACH_NONE;  // the part's query being served
    std::string code;                  // the code of the module answer awaited
    // Calls fn with the listener, if any, holding it for the call.
    template <class Fn>
    void tell(Fn fn) {
        std::lock_guard lk(listenerMutex_);
        if (listener_) fn(*listener_);
    }
    void decodeModule(TKrLink& link, std::string_view rx);
    void clearPanels();
    void decodeList(std::string_view rx);
    void setGiMonitorRx(const std::string& line);

private:
    mutable std::mutex m_;
    LinkRelaySelection sel_;
    int pulseTime_ = 1;
    bool override_ = false;
    TRelayNState normal_ = NSTATE_DEENERGISED;
    TRelayOp op_ = RLOP_NONE;
    std::string eeLabel_;
    TKrRelay relay_;
    RelayPanelList panels_{};
    std::array<int, 9> slotCounts_{};
    std::string giRx_;
    std::atomic<int> modIdx_{-1};
    std::mutex listenerMutex_;
    LinkRelayListener* listener_ = nullptr;
};

LinkRelayPart& linkRelay(TKrLink& link);

// False for a text that carries CR or LF (an EE label, a gate interrogator value).
bool lineSafe(std::string_view text);

// Posts a gate interrogator input command or read with its own texts, taken now: a later
// post cannot change them. False, with nothing posted, for a text with CR or LF.
bool postGiInput(TKrLink& link, TLinkCmnd cmnd, const GiInputTexts& gi);

}  // namespace kr

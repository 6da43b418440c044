/*
 * Plays the display-tag modules: dtagMessage applies each frame on identifier 1 to every online
 * module of the addressed hardware version and records assignment offers in the bus's SimDtagBus,
 * and pollDtags, called as time passes, lets one eligible tag take an open offer once its press
 * time is reached. Reboots take a module offline for a second, except the first one under the
 * no-return knob.
 */
#include "CanDtag.h"

#include <limits>

namespace kr::sim {

namespace {

constexpr std::uint8_t kD0 = 0xD0, kKey = 0xA5;
constexpr std::uint8_t kHwLcd = 42, kHwTag = 43, kHwSatellite = 44;
constexpr std::int64_t kRebootMs = 1000;

bool unlocked(const CanModule& m, std::int64_t nowMs) { return m.unlockedUntil >= nowMs; }

// noReturnUsed lives in the bus, so only the first reboot on the whole bus can be made permanent.
void reboot(CanBus& bus, CanModule& m, std::int64_t nowMs) {
    SimDtagBus& d = bus.dtag();
    if (bus.config().dtagNoReturn && !d.noReturnUsed) {
        d.noReturnUsed = true;
        m.offlineUntil = std::numeric_limits<std::int64_t>::max();
        return;
    }
    m.offlineUntil = nowMs + kRebootMs;
}

// The index (from 1) of a display tag among the bus's tags, in bus order.
int tagNumber(const CanBus& bus, const CanModule& m) {
    int n = 0;
    for (const CanModule& x : bus.modules()) {
        if (x.type == 13 && x.hw == kHwTag) ++n;
        if (&x == &m) return n;
    }
    return 0;
}

}  // namespace

void dtagMessage(CanBus& bus, const CanBusFrame& f, std::int64_t nowMs) {
    const auto& d = f.data;
    if (d.size() < 5 || d[0] != kD0) return;
    const std::uint8_t cmd = d[1], hw = d[2];
    SimDtagBus& st = bus.dtag();
    for (CanModule& m : bus.modules()) {
        if (m.hw != hw || m.offlineUntil > nowMs) continue;
        switch (cmd) {
            case 0x69:
                if (d[3] == kKey) m.unlockedUntil = nowMs + d[4] * 1000LL;
                break;
            case 0x6C:
                if (d[3] == kKey && d[4] == 1 && m.type == 9 && m.hw == kHwLcd && unlocked(m, nowMs)) {
                    m.type = 13;
                    m.hw = kHwTag;
                    // Keeps panel and index: type 9 at panel 2, index 3 (0x253) becomes 0x353.
                    m.id = static_cast<std::uint16_t>((13 << 6) | (m.id & 0x3F));
                    m.unlockedUntil = -1;
                    reboot(bus, m, nowMs);
                }
                break;
            case 0x2B:
                if (d[3] < 8) st.illumination[d[3]] = d[4];
                break;
            case 0x8A:
                if (d.size() == 6 && d[3] == kKey && d[4] < 8 && d[5] < 8 && unlocked(m, nowMs)) {
                    m.id = static_cast<std::uint16_t>((m.id & 0xFC0) | (d[4] << 3) | d[5]);
                    m.unlockedUntil = -1;
                    reboot(bus, m, nowMs);
                }
                break;
            case 0x89:
                // This reboot sets offlineUntil directly, so the no-return knob does not apply to
                // it.
                if (m.type == 13 && d[3] == kKey) m.offlineUntil = nowMs + kRebootMs;
                break;
            default: break;
        }
    }
    // The offer is recorded whether or not any tag is on the bus; with dtagPressMs 0, pressAt -1
    // leaves it open but never pressed.
    if ((cmd == 0x86 || cmd == 0x87) && hw == kHwTag && d.size() == 8 && d[3] == kKey) {
        st.offerOpen = true;
        st.panel = d[4];
        st.index = d[5];
        st.oc = d[6];
        st.on = d[7];
        st.pressAt = bus.config().dtagPressMs > 0 ? nowMs + bus.config().dtagPressMs : -1;
    } else if (cmd == 0x89 && hw == kHwTag) {
        st.offerOpen = false;
    }
}

void pollDtags(CanBus& bus, std::int64_t nowMs) {
    SimDtagBus& st = bus.dtag();
    // At most one tag takes each offer: the first eligible one in bus order, skipping the
    // dtagUnpressed-th tag.
    if (!st.offerOpen || st.pressAt < 0 || nowMs < st.pressAt) return;
    for (CanModule& m : bus.modules()) {
        if (m.type != 13 || m.hw != kHwTag || m.tagAssigned || m.offlineUntil > nowMs || !unlocked(m, nowMs)) continue;
        if (bus.config().dtagUnpressed > 0 && tagNumber(bus, m) == bus.config().dtagUnpressed) continue;
        // An offered panel or index above 7 is taken by no tag; like finding no tag, this clears
        // pressAt, so later calls return early until a new offer.
        if (st.panel > 7 || st.index > 7) break;
        m.tagAssigned = true;
        m.id = static_cast<std::uint16_t>((m.id & 0xFC0) | (st.panel << 3) | st.index);
        bus.reply(m, {kD0, 0x88, 0x00, static_cast<std::uint8_t>(st.panel), static_cast<std::uint8_t>(st.index),
                      static_cast<std::uint8_t>(st.oc), static_cast<std::uint8_t>(st.on)},
                  nowMs);
        st.offerOpen = false;  // the next tag waits for the next offer
        return;
    }
    st.pressAt = -1;  // no tag left to press
}

}  // namespace kr::sim

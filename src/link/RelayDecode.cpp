/*
 * Turns text received from the controller into relay data. Each function reads only its arguments
 * and shares no state. decodeModuleAnswer finds the last answer carrying a code and splits it at
 * its letters. It fills `relay` field by field, using relaySideOfChannel for the side.
 * decodeEEValue walks back over "0x" markers, and relaySelectOf maps panel, slot and side to
 * selection numbers.
 */
#include "link/RelayDecode.h"

#include <cctype>
#include <limits>
#include <string>

namespace kr {

namespace {

bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The decimal digits of a field, when there are between minDigits and maxDigits of them.
std::optional<int> digitsOf(std::string_view field, std::size_t minDigits, std::size_t maxDigits) {
    // Non-digits are skipped, not refused, so " 1x2" gives 12 with two digits. A third digit with
    // maxDigits 2 returns nullopt at once, which keeps v well inside int.
    int v = 0;
    std::size_t n = 0;
    for (char c : field) {
        if (!isDigit(c)) continue;
        if (++n > maxDigits) return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (n < minDigits) return std::nullopt;
    return v;
}

}  // namespace

int decodeRelayList(std::string_view rx, RelayPanelList& panels) {
    static constexpr std::string_view kKey = "Panel: ";
    int marked = 0;
    // The search resumes just past each key, so every occurrence is seen. "Panel: 3" twice sets
    // entry 3 once but adds 2 to the count.
    for (std::size_t at = rx.find(kKey); at != std::string_view::npos; at = rx.find(kKey, at)) {
        at += kKey.size();
        if (at >= rx.size()) break;
        const char c = rx[at];
        if (c >= '0' && c <= '7') {
            panels[static_cast<std::size_t>(c - '0')] = true;
            ++marked;
        }
    }
    return marked;
}

std::optional<TRelayAB> relaySideOfChannel(int panel, int channel) {
    // On any panel but 0, channel 1 means B and every other channel means A.
    if (panel != 0) return channel == 1 ? RELAY_B : RELAY_A;
    if (channel == 5 || channel == 7) return RELAY_A;
    if (channel == 6 || channel == 8) return RELAY_B;
    return std::nullopt;
}

ModDecode decodeModuleAnswer(std::string_view rx, std::string_view code, TKrRelay& relay) {
    ModDecode d;
    const std::string head = std::string(code) + "P";
    const std::size_t at = rx.rfind(head);
    if (at == std::string_view::npos) return d;
    std::string_view rest = rx.substr(at + head.size());
    const std::size_t cr = rest.find('\r');
    if (cr != std::string_view::npos) rest = rest.substr(0, cr);

    // A missing CR marks the answer Malformed, yet its fields are still applied.
    bool ok = cr != std::string_view::npos;  // an answer cut short is not complete
    // The text from `rest`'s start to `letter`, consumed; nullopt when the letter is missing.
    auto upTo = [&rest](char letter) -> std::optional<std::string_view> {
        const std::size_t p = rest.find(letter);
        if (p == std::string_view::npos) return std::nullopt;
        const std::string_view field = rest.substr(0, p);
        rest.remove_prefix(p + 1);
        return field;
    };
    // Each letter is searched only after the previous one was found. Once a letter is missing,
    // every later field is nullopt, and `field` then clears ok.
    const auto fPanel = upTo('S');
    const auto fSlot = fPanel ? upTo('C') : std::nullopt;
    const auto fChannel = fSlot ? upTo('E') : std::nullopt;
    const auto fFlag = fChannel ? upTo('=') : std::nullopt;
    const std::optional<std::string_view> fValue =
        fFlag ? std::optional<std::string_view>(rest) : std::nullopt;

    auto field = [&ok](const std::optional<std::string_view>& f, std::size_t lo, std::size_t hi) -> std::optional<int> {
        std::optional<int> v = f ? digitsOf(*f, lo, hi) : std::nullopt;
        if (!v) ok = false;
        return v;
    };
    // The panel is written first, so the side below is judged on this answer's panel when it
    // parsed.
    if (auto v = field(fPanel, 1, 2)) relay.nRlPanel = *v;
    if (auto v = field(fSlot, 1, 2)) relay.nRlSlot = *v;
    if (auto v = field(fChannel, 1, 2))
        if (auto side = relaySideOfChannel(relay.nRlPanel, *v)) relay.RlAB = *side;
    if (auto v = field(fFlag, 1, 5)) relay.bRlOverride = *v == 1;
    d.value = field(fValue, 1, 5).value_or(0);

    // Code "2412" changes only the common fields.
    if (code == "2414") {
        relay.nRlModIdent = d.value;
    } else if (code == "2415") {
        relay.nRlPulseTime = d.value;
    } else if (code == "2416") {
        relay.RlNState = d.value == 1 ? NSTATE_ENERGISED : NSTATE_DEENERGISED;
    } else if (code == "2417") {
        relay.RlOperation = d.value == 3   ? RLOP_PULSE
                            : d.value == 1 ? RLOP_LATCH
                            : d.value == 2 ? RLOP_UNLATCH
                                           : RLOP_NONE;
        // A value of 3 gives RLOP_PULSE and RlIOstate 3, while 12 gives RLOP_NONE and RlIOstate 0.
        relay.RlIOstate = d.value >= 0 && d.value <= 9 ? d.value : 0;
    }
    d.result = ok ? ModAnswer::Ok : ModAnswer::Malformed;
    return d;
}

std::optional<std::int32_t> decodeEEValue(std::string_view rx) {
    // The last "0x" followed by four hexadecimal digits: a label echoed earlier may hold
    // "0x" too.
    for (std::size_t at = rx.rfind("0x"); at != std::string_view::npos; at = at == 0 ? std::string_view::npos : rx.rfind("0x", at - 1)) {
        if (at + 6 > rx.size()) continue;
        bool hex = true;
        for (std::size_t i = at + 2; i < at + 6; ++i) hex = hex && std::isxdigit(static_cast<unsigned char>(rx[i])) != 0;
        if (!hex) continue;
        std::size_t i = at + 6;
        if (i < rx.size() && rx[i] == '=') ++i;
        const bool negative = i < rx.size() && rx[i] == '-';
        if (negative) ++i;
        // A valid hex label with no digits after it ends the search, and earlier labels are not
        // tried.
        if (i >= rx.size() || !isDigit(rx[i])) return std::nullopt;
        std::int64_t v = 0;
        for (; i < rx.size() && isDigit(rx[i]); ++i) {
            v = v * 10 + (rx[i] - '0');
            // The bound allows one more when negative, so "-2147483648" is accepted and
            // "2147483648" is refused.
            if (v > static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + (negative ? 1 : 0))
                return std::nullopt;
        }
        return static_cast<std::int32_t>(negative ? -v : v);
    }
    return std::nullopt;
}

RelaySelect relaySelectOf(int panel, int slot, TRelayAB ab, int firmVer) {
    RelaySelect s;
    const bool b = ab == RELAY_B;
    if (panel != 0) {
        s.relay = b ? 1 : 0;
        s.channel = b ? 1 : 0;
        return s;
    }
    // On panel 0, slot 1 side B gives relay 8, and its channel is 6 below firmware 2 or 3 from
    // firmware 2. Slots above 1 leave the channel nullopt.
    s.relay = 2 * slot + (b ? 6 : 5);
    if (slot == 0)
        s.channel = b ? 1 : 0;
    else if (slot == 1)
        s.channel = firmVer < 2 ? (b ? 6 : 5) : (b ? 3 : 2);
    return s;
}

}  // namespace kr

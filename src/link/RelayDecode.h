#pragma once
// Decoders of the controller's relay module, relay list and EE answers. Pure functions
// over the received text, so they are tested and fuzzed without an engine.
//
// A module answer looks like "2414P0S1C5E0=3" then CR: the code, then panel, slot,
// channel, flag and value, each after its letter. The fields are read from the answer
// itself (the last occurrence of the code followed by "P"), never from the first matching
// letter anywhere in the buffer, so text before the answer ("Slot ...") cannot shift them.
//
// An EE answer is "0x" and four hexadecimal digits, then "=" and a decimal value. The
// value is the run of digits, with an optional minus sign, right after those six
// characters; it stops at the first non-digit, and one that does not fit 32 bits is
// refused rather than wrapped.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "link/FirmwareFeatures.h"
#include "link/RelayTypes.h"

namespace kr {

// Panels of a relay list: entry p is true when "Panel: p" was seen (0..7; 8 is unused).
using RelayPanelList = std::array<bool, 9>;

// Marks the panels named after each "Panel: " in `rx`; a digit 8 or 9, or no digit, marks
// nothing. Returns how many panels were marked.
int decodeRelayList(std::string_view rx, RelayPanelList& panels);

enum class ModAnswer : std::uint8_t {
    Missing,    // no answer with this code: nothing was changed
    Malformed,  // the answer is there but a field is missing or out of range
    Ok,
};

struct ModDecode {
    ModAnswer result = ModAnswer::Missing;
    int value = 0;  // the field after "=" (0 when it has no 1..5 digits)
};

// Applies the answer with `code` ("2412", "2414", "2415", "2416", "2417") to `relay`:
// panel and slot (1..2 digits), the side from the channel, the override from the flag and,
// by code, the module type, pulse time, normal state or contact state. A field with the
// wrong number of digits keeps the relay's value and makes the answer Malformed.
ModDecode decodeModuleAnswer(std::string_view rx, std::string_view code, TKrRelay& relay);

// The relay side a channel stands for on a panel (nullopt: the channel leaves it as it is).
std::optional<TRelayAB> relaySideOfChannel(int panel, int channel);

// The value of an EE answer, or nullopt when there is none, it has no digits or it
// overflows 32 bits.
std::optional<std::int32_t> decodeEEValue(std::string_view rx);

// Selection numbers of a relay: the relay number and, where the side decides it, the
// channel (nullopt: the channel stays as it was).
struct RelaySelect {
    int relay = 0;
    std::optional<int> channel;
};
RelaySelect relaySelectOf(int panel, int slot, TRelayAB ab, int firmVer);

// Firmware that reads relay modules (FirmwareFeatures.h).
inline bool relayFirmware(int firmVer, int firmRev) {
    return firmwareHas(FirmwareFeature::RelayModules, firmVer, firmRev);
}

}  // namespace kr

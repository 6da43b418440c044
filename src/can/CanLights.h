#pragma once
// The lights of a CAN module: backlight, lighting and RGB-key channels, the light ring of
// an RFID reader, and a display's contrast. Which channels a module has comes from its
// hardware version (BacklightCaps); each is read with 28 ch 00 and written as a preview
// (kept until the module restarts) or a keep write (stored).
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "can/CanModule.h"

namespace kr::can {

// The 24 flags of a hardware version: 0 QF-SW downlight (channel 3), 1 QF-SW buttons (2),
// 2 red (0), 3 green (1), 4 blue (2), 5 call buttons (3), 6 top and bottom (4), 7..11 the
// five RGB keys (5-7 ... 17-19), 12 RFID light ring (20-58), 13 lighting channel 4,
// 14 lighting channel 2, 15 lighting channel 3, 16..22 the "multi" group (0, 1, 2, 8, 9, 10,
// 3), 23 display contrast.
enum BacklightFlag : int {
    BLF_QFSW_DOWN = 0, BLF_QFSW_BUTTONS, BLF_RED, BLF_GREEN, BLF_BLUE, BLF_CALL, BLF_TOPBOTTOM,
    BLF_KEY0, BLF_KEY1, BLF_KEY2, BLF_KEY3, BLF_KEY4, BLF_RFID, BLF_LIGHT4, BLF_LIGHT2, BLF_LIGHT3,
    BLF_MULTI0, BLF_MULTI6 = BLF_MULTI0 + 6, BLF_CONTRAST, kBacklightFlags
};
inline constexpr int kBacklightVersions = 54;  // versions 0..53; above: nothing
// The flags of version hw as bits (bit n = flag n); 0 outside the table.
std::uint32_t BacklightCaps(int hwVer);

enum class LightGroup : std::uint8_t { QfSw, Backlight, Lighting, RfidRing, Multi };
struct LightChannel {
    int channel = 0;
    LightGroup group = LightGroup::Backlight;
    int filter = 2;       // F3 for displays, F5 for the RFID ring, F2 otherwise
    bool onOff = false;   // channels 5..58: on or off
};
// The channels of a module in the order they are read; a channel in two groups once.
std::vector<LightChannel> lightChannels(const TDeviceInfo& dv);
bool hasContrast(const TDeviceInfo& dv);
const char* lightGroupName(LightGroup g);
// "red", "RGB key 2 green", "ring north-west 1 red", ...
std::string lightChannelName(int channel);

inline constexpr int kLightOn = 200;     // on/off channels are written 200 or 0
inline constexpr int kLightOnFrom = 101; // and read as on from 101

struct LightLevel {
    LightChannel ch;
    int level = 0;
    bool on() const { return level >= kLightOnFrom; }
};

// Reads every channel of the module (the ring one after another from 20). Empty with
// io.error() when a reply was lost.
std::optional<std::vector<LightLevel>> readLights(CanModuleChannel& io);
std::optional<int> readLight(CanModuleChannel& io, const LightChannel& ch);
// Writes a level (on/off channels: 200 or 0 for any level from 101 or below) as a preview
// or a keep write, then reads it back: a level the module does not hold is an error.
bool writeLight(CanModuleChannel& io, const LightChannel& ch, int level, bool keep);

std::optional<int> readContrast(CanModuleChannel& io);
bool writeContrast(CanModuleChannel& io, int level, bool keep);

// The preview and keep writes of a level control the engineer moves. A change sends a
// preview only when it is more than 10 away from the last level sent; every change
// (previewed or not) restarts the 3 s keep timer, whose end keeps the level of that moment,
// so a small adjustment is stored too.
class LightKeepTimer {
public:
    static constexpr std::int64_t kKeepMs = 3000;
    static constexpr int kPreviewStep = 10;
    explicit LightKeepTimer(int levelNow) : sent_(levelNow), level_(levelNow) {}
    // The preview to send now, if any.
    std::optional<int> change(int level, std::int64_t nowMs);
    // The level to keep now, once per run of changes.
    std::optional<int> due(std::int64_t nowMs);
    bool pending() const { return keepAt_.has_value(); }

private:
    int sent_;
    int level_;
    std::optional<std::int64_t> keepAt_;
};

}  // namespace kr::can

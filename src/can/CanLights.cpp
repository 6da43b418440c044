/*
 * Works out which light channels a module has from a per-hardware-version flag table, then reads
 * and writes their levels and a display's contrast through the module channel. lightChannels turns
 * the version's flags into an ordered channel list with no duplicates, and readLights walks that
 * list. Each write sends the level, then reads it back and fails through io.fail on a mismatch.
 * LightKeepTimer only keeps time: the caller feeds it level changes and clock readings, and sends
 * the previews and keep writes it returns.
 */
#include "can/CanLights.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

namespace kr::can {

namespace {

// Mask with bits from through to set, both ends included: bits(2, 5) is 0x3C. Bit numbers must
// stay below 32.
constexpr std::uint32_t bits(int from, int to) {
    std::uint32_t v = 0;
    for (int i = from; i <= to; ++i) v |= 1u << i;
    return v;
}
constexpr std::uint32_t bit(int n) { return 1u << n; }

struct CapsRow {
    std::initializer_list<int> versions;
    std::uint32_t flags;
};

// Built once, on first use. The array starts all zero and each row writes its flags at every
// version it lists, so a version no row lists (0, for one) has no channels. A listed version at or
// above kBacklightVersions would index past the array.
const std::array<std::uint32_t, kBacklightVersions>& capsTable() {
    static const std::array<std::uint32_t, kBacklightVersions> table = [] {
        const CapsRow rows[] = {
            {{1}, bits(2, 11)},
            {{2, 3, 4, 5, 16, 17, 18, 19, 20, 21, 24, 28, 39, 40, 41, 42}, bit(5)},
            {{6}, bits(2, 5)},
            {{7}, bit(2) | bit(3) | bit(4) | bit(6) | bit(7) | bit(9)},
            {{8, 13}, bits(2, 11)},
            {{9, 10}, bits(2, 6) | bit(8) | bit(10) | bit(11)},
            {{11, 33, 43}, bit(5) | bit(6)},
            {{12}, bit(6) | bit(8)},
            {{14, 22, 23, 30, 32, 52, 53}, bit(13) | bit(15)},
            {{15}, bit(12)},
            {{25, 44}, bit(13)},
            {{26, 27}, bit(15)},
            {{29}, bit(4) | bit(7) | bit(9)},
            {{31}, bits(2, 6) | bit(8)},
            {{36}, bits(16, 22)},
            {{38}, bits(2, 11) | bit(13)},
            {{45}, bit(2) | bit(3) | bit(4) | bit(6) | bit(10) | bit(11)},
            {{46, 47}, bit(23)},
            {{48, 49}, bit(0) | bit(1)},
            {{51}, bit(2) | bit(3) | bit(4) | bits(6, 11)},
        };
        std::array<std::uint32_t, kBacklightVersions> t{};
        for (const CapsRow& r : rows)
            for (int v : r.versions) t[static_cast<std::size_t>(v)] = r.flags;
        return t;
    }();
    return table;
}

constexpr std::uint8_t kRead = 0x28, kPreview = 0x21, kKeep = 0x20;
constexpr std::uint8_t kContrast = 0x0A, kContrastRead = 0x0B, kContrastPreview = 0x09, kContrastKeep = 0x0A;
constexpr int kRingFirst = 20, kRingLast = 58;

}  // namespace

std::uint32_t BacklightCaps(int hwVer) {
    if (hwVer < 0 || hwVer >= kBacklightVersions) return 0;
    return capsTable()[static_cast<std::size_t>(hwVer)];
}

// The order of the add calls is both the read order and the rule for duplicates. A channel already
// in the list is skipped, so the first flag naming it sets its group: with BLF_QFSW_BUTTONS and
// BLF_BLUE both set, channel 2 stays QF-SW.
std::vector<LightChannel> lightChannels(const TDeviceInfo& dv) {
    const std::uint32_t caps = BacklightCaps(dv.cDVhwVer);
    std::vector<LightChannel> out;
    auto add = [&](int flag, int ch, LightGroup g) {
        if (!(caps & bit(flag))) return;
        if (std::any_of(out.begin(), out.end(), [ch](const LightChannel& c) { return c.channel == ch; })) return;
        LightChannel c;
        c.channel = ch;
        c.group = g;
        // Ring channels go to filter 5, other channels on type 9 modules go to filter 3, and the
        // rest go to filter 2. Channels from 5 up are on/off only.
        c.filter = ch >= kRingFirst ? 5 : dv.cDVtype == 9 ? 3 : 2;
        c.onOff = ch >= 5;
        out.push_back(c);
    };
    add(BLF_QFSW_BUTTONS, 2, LightGroup::QfSw);
    add(BLF_QFSW_DOWN, 3, LightGroup::QfSw);
    add(BLF_RED, 0, LightGroup::Backlight);
    add(BLF_GREEN, 1, LightGroup::Backlight);
    add(BLF_BLUE, 2, LightGroup::Backlight);
    add(BLF_TOPBOTTOM, 4, LightGroup::Backlight);
    add(BLF_CALL, 3, LightGroup::Backlight);
    for (int k = 0; k < 5; ++k)
        for (int c = 0; c < 3; ++c) add(BLF_KEY0 + k, 5 + 3 * k + c, LightGroup::Backlight);
    add(BLF_LIGHT2, 2, LightGroup::Lighting);
    add(BLF_LIGHT4, 4, LightGroup::Lighting);
    add(BLF_LIGHT3, 3, LightGroup::Lighting);
    for (int ch = kRingFirst; ch <= kRingLast; ++ch) add(BLF_RFID, ch, LightGroup::RfidRing);
    // Multi flag i maps to multi[i], so BLF_MULTI0 + 3 is channel 8; any channel added earlier
    // keeps its first group.
    const int multi[] = {0, 1, 2, 8, 9, 10, 3};
    for (int i = 0; i < 7; ++i) add(BLF_MULTI0 + i, multi[i], LightGroup::Multi);
    return out;
}

bool hasContrast(const TDeviceInfo& dv) { return (BacklightCaps(dv.cDVhwVer) & bit(BLF_CONTRAST)) != 0; }

const char* lightGroupName(LightGroup g) {
    switch (g) {
        case LightGroup::QfSw: return "QF-SW";
        case LightGroup::Backlight: return "backlight";
        case LightGroup::Lighting: return "lighting";
        case LightGroup::RfidRing: return "RFID light";
        case LightGroup::Multi: return "multi";
    }
    return "";
}

std::string lightChannelName(int channel) {
    static const char* const colour[] = {"red", "green", "blue"};
    static const char* const keys[] = {"row 0 col 0", "row 0 col 1", "row 0 col 2", "row 5 col 0", "row 5 col 2"};
    static const char* const lamps[] = {"centre",          "north-west 1", "north-west 2", "north-west 3",
                                        "north-east 1",    "north-east 2", "north-east 3", "south-west 1",
                                        "south-west 2",    "south-west 3", "south-east 1", "south-east 2",
                                        "south-east 3"};
    if (channel >= 0 && channel <= 2) return colour[channel];
    if (channel == 3) return "call buttons / downlight";
    if (channel == 4) return "top and bottom";
    // Channel 12 is key index 2 with colour index 1. In the ring, channel 26 is lamp 2 with colour
    // 0.
    if (channel >= 5 && channel <= 19) return fmt::format("key {} {}", keys[(channel - 5) / 3], colour[(channel - 5) % 3]);
    if (channel >= kRingFirst && channel <= kRingLast) {
        const int k = (channel - kRingFirst) / 3, c = (channel - kRingFirst) % 3;
        return fmt::format("ring {} {}", lamps[k], colour[c]);
    }
    return fmt::format("channel {}", channel);
}

std::optional<int> readLight(CanModuleChannel& io, const LightChannel& ch) {
    const auto c = static_cast<std::uint8_t>(ch.channel);
    // Only a three-byte reply echoing the read op and this channel counts, and its third byte is
    // the level. Other messages go to the channel's callbacks.
    const auto r = io.ask(ch.filter, {kRead, c, 0}, 3, {kRead, c}, fmt::format("channel {} level", ch.channel));
    if (!r) return std::nullopt;
    return r->DATA[2];
}

// Stops at the first lost reply and drops the levels already read. The error text stays in the
// channel.
std::optional<std::vector<LightLevel>> readLights(CanModuleChannel& io) {
    std::vector<LightLevel> out;
    for (const LightChannel& ch : lightChannels(io.module())) {
        const auto level = readLight(io, ch);
        if (!level) return std::nullopt;
        out.push_back({ch, *level});
    }
    return out;
}

bool writeLight(CanModuleChannel& io, const LightChannel& ch, int level, bool keep) {
    if (level < 0 || level > 255) return io.fail(fmt::format("a light level is 0 to 255, not {}", level));
    // An on/off level is reduced before sending, so 150 goes out as 200 and 100 as 0. The
    // read-back below compares against that value.
    if (ch.onOff) level = level >= kLightOnFrom ? kLightOn : 0;
    const std::uint8_t mem = keep ? kKeep : kPreview;
    const auto c = static_cast<std::uint8_t>(ch.channel);
    if (!io.send(ch.filter, {mem, c, 0, 0, static_cast<std::uint8_t>(level), 0})) return false;
    // The second message goes to the same place in the same mode. Both must be queued before the
    // read-back.
    if (!io.send(ch.filter, {mem, c, 0x05, 0xFF, 0, 0})) return false;
    const auto back = readLight(io, ch);
    if (!back) return false;
    // On/off channels only need to fall on the same side of 101. Other channels must hold the
    // exact value.
    const bool same = ch.onOff ? ((*back >= kLightOnFrom) == (level >= kLightOnFrom)) : *back == level;
    if (!same)
        return io.fail(fmt::format("module {} holds level {} on channel {} after level {} was written", io.name(), *back,
                                   ch.channel, level));
    return true;
}

std::optional<int> readContrast(CanModuleChannel& io) {
    const auto r = io.ask(3, {kContrast, kContrastRead, 0}, 3, {kContrast, kContrastRead}, "display contrast");
    if (!r) return std::nullopt;
    return r->DATA[2];
}

bool writeContrast(CanModuleChannel& io, int level, bool keep) {
    if (level < 0 || level > 255) return io.fail(fmt::format("a contrast level is 0 to 255, not {}", level));
    const auto v = static_cast<std::uint8_t>(level);
    // A keep write is four bytes with a fixed 0xA5 third byte, while a preview carries the level
    // third.
    const bool sent = keep ? io.send(3, {kContrast, kContrastKeep, 0xA5, v}) : io.send(3, {kContrast, kContrastPreview, v});
    if (!sent) return false;
    const auto back = readContrast(io);
    if (!back) return false;
    if (*back != level)
        return io.fail(fmt::format("module {} holds contrast {} after {} was written", io.name(), *back, level));
    return true;
}

// Each call stores the level and moves the deadline to now + 3000 ms. A preview is returned only
// for a jump of more than 10 from the last level sent: with 100 sent, 108 returns nothing, while
// 115 is returned and becomes the new reference.
std::optional<int> LightKeepTimer::change(int level, std::int64_t nowMs) {
    level_ = level;
    keepAt_ = nowMs + kKeepMs;
    if (std::abs(level - sent_) <= kPreviewStep) return std::nullopt;
    sent_ = level;
    return level;
}

// Fires once after the deadline by clearing it. The kept level also becomes the reference for
// later previews.
std::optional<int> LightKeepTimer::due(std::int64_t nowMs) {
    if (!keepAt_ || nowMs < *keepAt_) return std::nullopt;
    keepAt_.reset();
    sent_ = level_;
    return level_;
}

}  // namespace kr::can

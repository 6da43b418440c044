#include "link/LinkEnums.h"

#include <array>
#include <cstdio>
#include <utility>

namespace kr {
namespace {

// Text for a value outside an enumeration, e.g. "LSTATE_?466". A small per-thread ring of
// buffers keeps several such texts valid at once (e.g. two names in one log line).
const char* unknownName(const char* prefix, unsigned value) {
    thread_local std::array<std::array<char, 32>, 8> ring{};
    thread_local unsigned next = 0;
    auto& buf = ring[next++ % ring.size()];
    std::snprintf(buf.data(), buf.size(), "%s?%u", prefix, value);
    return buf.data();
}

template <std::size_t N>
const char* lookup(const std::array<const char*, N>& names, const char* prefix, unsigned value) {
    return value < N ? names[value] : unknownName(prefix, value);
}

#define KR_NAME_PAIR(name, value) std::pair<unsigned, const char*>{value, "LSTATE_" #name},
constexpr std::pair<unsigned, const char*> kStateNames[] = {KR_LINK_STATE_LIST(KR_NAME_PAIR)};
#undef KR_NAME_PAIR

#define KR_NAME_MACH(name) "LINKMACH_" #name,
#define KR_NAME_CMND(name) "LINKCMND_" #name,
#define KR_NAME_PROG(name) "LINKPROG_" #name,
#define KR_NAME_VOICE(name) "LINKVOICE_" #name,
#define KR_NAME_LAMP(name) "LINKLAMPMODE_" #name,
constexpr std::array kMachNames{KR_LINK_MACH_LIST(KR_NAME_MACH)};
constexpr std::array kCmndNames{KR_LINK_CMND_LIST(KR_NAME_CMND)};
constexpr std::array kProgNames{KR_LINK_PROG_LIST(KR_NAME_PROG)};
constexpr std::array kVoiceNames{KR_LINK_VOICE_LIST(KR_NAME_VOICE)};
constexpr std::array kLampNames{KR_LINK_LAMPMODE_LIST(KR_NAME_LAMP)};
#undef KR_NAME_MACH
#undef KR_NAME_CMND
#undef KR_NAME_PROG
#undef KR_NAME_VOICE
#undef KR_NAME_LAMP

static_assert(kCmndNames.size() == kLinkCmndCount);
static_assert(kProgNames.size() == kLinkProgCount);
static_assert(kVoiceNames.size() == kLinkVoiceCount);
static_assert(kLampNames.size() == kLinkLampModeCount);

}  // namespace

const char* linkStateName(TLinkState s) {
    for (const auto& [value, name] : kStateNames)
        if (value == s) return name;
    return unknownName("LSTATE_", s);
}
const char* linkMachName(TLinkMach m) { return lookup(kMachNames, "LINKMACH_", m); }
const char* linkCmndName(TLinkCmnd c) { return lookup(kCmndNames, "LINKCMND_", c); }
const char* linkProgName(TLinkProg p) { return lookup(kProgNames, "LINKPROG_", p); }
const char* linkVoiceName(TLinkVoice v) { return lookup(kVoiceNames, "LINKVOICE_", v); }
const char* linkLampModeName(TLinkLampMode m) { return lookup(kLampNames, "LINKLAMPMODE_", m); }

}  // namespace kr

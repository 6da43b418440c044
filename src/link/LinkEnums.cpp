/*
 * Turns each link enumeration value into its name text, with tables built from the header's list
 * macros so each name sits at its value's position. A value outside a table gets a "PREFIX?n" text
 * made in thread-local storage. Manufacturer results are instead found by searching rows that
 * carry their own value, name and description.
 */
#include "link/LinkEnums.h"

#include <array>
#include <cstdio>
#include <iterator>
#include <string>

namespace kr {
namespace {

// Text for a value outside an enumeration, e.g. "LSTATE_?466". A small per-thread ring of
// buffers keeps several such texts valid at once (e.g. two names in one log line).
const char* unknownName(const char* prefix, unsigned value) {
    // Eight buffers rotate per thread, so a pointer stays valid only until eight more unknown
    // names are made in that thread; the ninth overwrites the first.
    thread_local std::array<std::array<char, 32>, 8> ring{};
    thread_local unsigned next = 0;
    auto& buf = ring[next++ % ring.size()];
    std::snprintf(buf.data(), buf.size(), "%s?%u", prefix, value);
    return buf.data();
}

template <std::size_t N>
const char* lookup(const char* const (&names)[N], const char* prefix, unsigned value) {
    // The value is the table index, e.g. a state value beyond the table yields "LSTATE_?466"
    // instead of reading past the end.
    return value < N ? names[value] : unknownName(prefix, value);
}

#define KR_NAME_STATE(name) "LSTATE_" #name,
#define KR_NAME_MACH(name) "LINKMACH_" #name,
#define KR_NAME_CMND(name) "LINKCMND_" #name,
#define KR_NAME_PROG(name) "LINKPROG_" #name,
#define KR_NAME_VOICE(name) "LINKVOICE_" #name,
#define KR_NAME_LAMP(name) "LINKLAMPMODE_" #name,
constexpr const char* kStateNames[] = {KR_LINK_STATE_LIST(KR_NAME_STATE)};
constexpr const char* kMachNames[] = {KR_LINK_MACH_LIST(KR_NAME_MACH)};
constexpr const char* kCmndNames[] = {KR_LINK_CMND_LIST(KR_NAME_CMND)};
constexpr const char* kProgNames[] = {KR_LINK_PROG_LIST(KR_NAME_PROG)};
constexpr const char* kVoiceNames[] = {KR_LINK_VOICE_LIST(KR_NAME_VOICE)};
constexpr const char* kLampNames[] = {KR_LINK_LAMPMODE_LIST(KR_NAME_LAMP)};
#undef KR_NAME_STATE
#undef KR_NAME_MACH
#undef KR_NAME_CMND
#undef KR_NAME_PROG
#undef KR_NAME_VOICE
#undef KR_NAME_LAMP

// These checks stop the build when a name table and its count constant disagree.
static_assert(std::size(kStateNames) == kLinkStateCount);
static_assert(std::size(kMachNames) == kLinkMachCount);
static_assert(std::size(kCmndNames) == kLinkCmndCount);
static_assert(std::size(kProgNames) == kLinkProgCount);
static_assert(std::size(kVoiceNames) == kLinkVoiceCount);
static_assert(std::size(kLampNames) == kLinkLampModeCount);

}  // namespace

const char* linkStateName(TLinkState s) { return lookup(kStateNames, "LSTATE_", s); }
const char* linkMachName(TLinkMach m) { return lookup(kMachNames, "LINKMACH_", m); }
const char* linkCmndName(TLinkCmnd c) { return lookup(kCmndNames, "LINKCMND_", c); }
const char* linkProgName(TLinkProg p) { return lookup(kProgNames, "LINKPROG_", p); }
const char* linkVoiceName(TLinkVoice v) { return lookup(kVoiceNames, "LINKVOICE_", v); }
const char* linkLampModeName(TLinkLampMode m) { return lookup(kLampNames, "LINKLAMPMODE_", m); }

namespace {
struct ManfResultRow {
    int value;
    const char* name;
    const char* what;
};
#define KR_MANF_RESULT_ROW(name, value, what) {value, "MANFRESULT_" #name, what},
constexpr ManfResultRow kManfResults[] = {KR_MANF_RESULT_LIST(KR_MANF_RESULT_ROW)};
#undef KR_MANF_RESULT_ROW

// Linear search by stored value, so the values need not be contiguous; on duplicates the first row
// wins.
const ManfResultRow* findManfResult(int value) {
    for (const ManfResultRow& r : kManfResults)
        if (r.value == value) return &r;
    return nullptr;
}
}  // namespace

const char* manfResultName(int value) {
    if (const ManfResultRow* r = findManfResult(value)) return r->name;
    // Only one buffer here: the next unknown name in the same thread overwrites the text returned
    // before.
    thread_local std::array<char, 32> buf{};
    std::snprintf(buf.data(), buf.size(), "MANFRESULT_?%d", value);
    return buf.data();
}

// Returns a string by value, so unlike the name lookups nothing depends on buffer lifetime.
std::string manfResultText(int value) {
    if (const ManfResultRow* r = findManfResult(value)) return r->what;
    return "unknown result " + std::to_string(value);
}

}  // namespace kr

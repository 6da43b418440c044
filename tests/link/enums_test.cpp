/*
 * Checks the name functions of the six link enumerations in three ways: spot values, values past
 * the end, and every value from zero up to each enumeration's count. A known value gives the
 * enumerator's own text, for example state 465 gives "LSTATE_LAST". A value outside the table
 * gives the prefix, a "?" and the number in decimal, so state 466 gives "LSTATE_?466". The sweep
 * in expectUniquePrefixedNames is what ties each count constant to its name table.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "link/LinkEnums.h"

namespace {

using namespace kr;

// The casts pin names at the last state and at points inside each table, so a table that shifts by
// one entry fails here.
TEST(LinkEnums, NamesOfKnownValues) {
    struct Case {
        std::string got;
        const char* want;
    };
    const Case cases[] = {
        {linkStateName(LSTATE_IDLE), "LSTATE_IDLE"},
        {linkStateName(static_cast<TLinkState>(237)), "LSTATE_PCMENUIDLE"},
        {linkStateName(static_cast<TLinkState>(274)), "LSTATE_GETJ1MODEMLISTRESP"},
        {linkStateName(static_cast<TLinkState>(409)), "LSTATE_WAITRESPONSEJOIPLOGIN"},
        {linkStateName(static_cast<TLinkState>(465)), "LSTATE_LAST"},
        {linkMachName(LINKMACH_NONE), "LINKMACH_NONE"},
        {linkMachName(LINKMACH_GIINPUTREAD), "LINKMACH_GIINPUTREAD"},
        {linkCmndName(static_cast<TLinkCmnd>(12)), "LINKCMND_DISCONNECT"},
        {linkCmndName(static_cast<TLinkCmnd>(86)), "LINKCMND_GIINPUTREAD"},
        {linkProgName(static_cast<TLinkProg>(121)), "LINKPROG_GIINPUTREADPOSTED"},
        {linkVoiceName(static_cast<TLinkVoice>(4)), "LINKVOICE_TERMINATECALL"},
        {linkLampModeName(static_cast<TLinkLampMode>(6)), "LINKLAMPMODE_CANNPASSON"},
    };
    // got is a std::string, so EXPECT_EQ compares the text and not two pointers.
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// Each value is one past the last named value of its enumeration, or far past it, as 65535 is for
// states.
TEST(LinkEnums, OutOfRangeValuesGetAMarkedNumber) {
    EXPECT_STREQ(linkStateName(static_cast<TLinkState>(466)), "LSTATE_?466");
    EXPECT_STREQ(linkStateName(static_cast<TLinkState>(65535)), "LSTATE_?65535");
    EXPECT_STREQ(linkMachName(static_cast<TLinkMach>(106)), "LINKMACH_?106");
    EXPECT_STREQ(linkCmndName(static_cast<TLinkCmnd>(255)), "LINKCMND_?255");
    EXPECT_STREQ(linkProgName(static_cast<TLinkProg>(122)), "LINKPROG_?122");
    EXPECT_STREQ(linkVoiceName(static_cast<TLinkVoice>(5)), "LINKVOICE_?5");
    EXPECT_STREQ(linkLampModeName(static_cast<TLinkLampMode>(10)), "LINKLAMPMODE_?10");

    // Two such texts used in one expression (one log line) must not overwrite each other.
    const char* a = linkStateName(static_cast<TLinkState>(500));
    // a is checked only after b has been produced, so the test fails if the second call reuses the
    // first call's buffer.
    const char* b = linkCmndName(static_cast<TLinkCmnd>(200));
    EXPECT_STREQ(a, "LSTATE_?500");
    EXPECT_STREQ(b, "LINKCMND_?200");
}

// Every value of each enumeration has its own name, with the enumeration's prefix.
template <typename E>
void expectUniquePrefixedNames(const char* (*nameOf)(E), int count, const std::string& prefix) {
    std::set<std::string> seen;
    for (int v = 0; v < count; ++v) {
        const std::string name = nameOf(static_cast<E>(v));
        // rfind with position 0 only matches at the start, so it returns 0 only when the name
        // begins with the prefix.
        EXPECT_EQ(name.rfind(prefix, 0), 0u) << name;
        // A "?" marks the fallback form, so no value below the count may fall back to it.
        EXPECT_EQ(name.find('?'), std::string::npos) << name;
        // A name that is only the bare prefix fails here.
        EXPECT_GT(name.size(), prefix.size()) << v;
        // insert reports false for a name already seen, which catches two values sharing one name.
        EXPECT_TRUE(seen.insert(name).second) << "duplicate " << name;
    }
}

TEST(LinkEnums, NamesAreUniquePerEnumeration) {
    expectUniquePrefixedNames(linkStateName, kLinkStateCount, "LSTATE_");
    expectUniquePrefixedNames(linkMachName, kLinkMachCount, "LINKMACH_");
    expectUniquePrefixedNames(linkCmndName, kLinkCmndCount, "LINKCMND_");
    expectUniquePrefixedNames(linkProgName, kLinkProgCount, "LINKPROG_");
    expectUniquePrefixedNames(linkVoiceName, kLinkVoiceCount, "LINKVOICE_");
    expectUniquePrefixedNames(linkLampModeName, kLinkLampModeCount, "LINKLAMPMODE_");
}

}  // namespace

// What the module jobs refuse before anything is sent, judged on the module's identity:
// the wrong kind of module, a channel it does not have, values out of range.
#include <gtest/gtest.h>

#include <string>

#include "shell/CanModules.h"

namespace kr::test {
namespace {

using namespace kr::shell;

// Only type and hardware version vary. Validity, board and firmware fields and the sender ID 0x348
// are fixed, so each refusal below turns on those two values alone.
TDeviceInfo moduleOf(std::uint8_t type, std::uint8_t hw) {
    TDeviceInfo dv;
    dv.bValid = true;
    dv.cDVtype = type;
    dv.cDVhwVer = hw;
    dv.cDVhwPCB = 1;
    dv.cDVfwVer = 1;
    dv.cDVfwRev = 0;
    dv.lwDVsenderID = 0x348;
    return dv;
}

// Lets a case match a fragment of the refusal text, so wording around it may change without
// failing the test.
bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// Each refusal function returns an empty string when the module would take the request, else the
// reason. Nothing is sent, so only the identity and the request decide.
TEST(CanModuleJobsRefusals, WrongModulesAndValuesAreRefused) {
    const TDeviceInfo keypad = moduleOf(13, 1), display = moduleOf(9, 46), relays = moduleOf(15, 34),
                      router4 = moduleOf(7, 4), router26 = moduleOf(7, 26), rfid = moduleOf(5, 15);
    struct Case {
        const char* name;
        std::string why;
        std::string expected;  // "" allowed
    };
    // Channel 5 at level 200 passes on the keypad, but channel 20 does not. The same channel 20
    // with keep set is refused on the reader as preview only, so that channel exists there but
    // cannot be kept.
    CanLightsRequest write;
    write.channel = 5;
    write.level = 200;
    CanLightsRequest noSuchChannel = write;
    noSuchChannel.channel = 20;
    CanLightsRequest ringKeep;
    ringKeep.channel = 20;
    ringKeep.level = 200;
    ringKeep.keep = true;
    CanLightsRequest contrast;
    contrast.contrastOnly = true;
    CanAudioRequest mic;
    mic.micLevel = 3;
    CanAudioRequest loud;
    loud.micLevel = 10;
    CanAudioRequest tone;
    tone.tone = 28;
    CanRfidRequest sampling;
    sampling.sampling = 64;
    // Default requests, written {}, test refusal by module kind alone. router26 and router4 share
    // type 7, so the microphone case is decided by hardware version.
    const Case cases[] = {
        {"keypad channel 5", canLightsRefusal(keypad, write), ""},
        {"keypad has no ring", canLightsRefusal(keypad, noSuchChannel), "has no light channel 20"},
        {"ring previews only", canLightsRefusal(rfid, ringKeep), "previews only"},
        {"relay board has no lights", canLightsRefusal(relays, {}), "has no light channels"},
        {"display contrast", canLightsRefusal(display, contrast), ""},
        {"keypad has no contrast", canLightsRefusal(keypad, contrast), "has no display contrast"},
        {"router 26 mic", canAudioRefusal(router26, mic), ""},
        {"router 4 has no mic", canAudioRefusal(router4, mic), "has no microphone"},
        {"mic level above 9", canAudioRefusal(router26, loud), "0 to 9"},
        {"tone 28", canAudioRefusal(router26, tone), "test tones are 1 to 27"},
        {"keypad is no router", canAudioRefusal(keypad, {}), "is not an audio router"},
        {"sampling 64", canRfidRefusal(rfid, sampling), "0 to 63 or auto"},
        {"keypad is no reader", canRfidRefusal(keypad, {}), "is not an RFID reader"},
    };
    // An empty expectation demands an exactly empty reason; any other text must appear somewhere
    // in it.
    for (const Case& c : cases) {
        if (c.expected.empty())
            EXPECT_EQ(c.why, "") << c.name;
        else
            EXPECT_TRUE(contains(c.why, c.expected)) << c.name << ": " << c.why;
    }
}

// The reader's settings by name: each taken into its field or refused with why; a page is
// rewritten with only the fields given changed.
TEST(RfidSettingsByName, TakenOrRefusedAndPagesRewritten) {
    // Each text is NAME=VALUE. A bare name is refused, and an empty refusal means the setting was
    // taken.
    const struct {
        const char* text;
        const char* refusal;  // "" taken
    } cases[] = {
        {"gain=1000", ""},           {"gain=300", "gain takes 100, 200, 500 or 1000"},
        {"low-pass=6kHz", ""},       {"high-pass=41Hz", "high-pass takes 40Hz or 160Hz"},
        {"hysteresis=on", ""},       {"rf=maybe", "rf takes on or off"},
        {"stop-time=65535", ""},     {"logic0-time=65536", "logic0-time is 0 to 65535"},
        {"low-field-time=15", ""},   {"low-field-time=16", "low-field-time is 0 to 15"},
        {"phase=auto", ""},          {"phase=64", "phase is 0 to 63"},
        {"volume=3", "is not a reader setting"}, {"gain", "NAME=VALUE"},
    };
    // Fresh settings per case keep one accepted value from affecting the next case.
    for (const auto& c : cases) {
        RfidSettings st;
        std::optional<int> sampling;
        const std::string why = setRfidSetting(c.text, st, sampling);
        // Tests the C string for emptiness by its first character.
        if (*c.refusal == 0)
            EXPECT_EQ(why, "") << c.text;
        else
            EXPECT_TRUE(contains(why, c.refusal)) << c.text << ": " << why;
    }
    // Applies four settings in order to one record. gain, low-pass and high-pass reach page 0, and
    // rf reaches page 1.
    RfidSettings st;
    std::optional<int> sampling;
    for (const char* t : {"gain=1000", "low-pass=3kHz", "high-pass=160Hz", "rf=on"})
        ASSERT_EQ(setRfidSetting(t, st, sampling), "") << t;
    EXPECT_EQ(st.page0(0x5), 0xE);  // gain 200 -> 1000, 6 kHz -> 3 kHz, 40 Hz -> 160 Hz
    EXPECT_EQ(st.page1(0x3), 0x2);  // RF enabled: bit 0 cleared, hysteresis kept
    // None of the four names touches sampling, so it stays unset.
    EXPECT_FALSE(sampling);
}

}  // namespace
}  // namespace kr::test

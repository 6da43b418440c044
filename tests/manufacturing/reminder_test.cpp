// The station's attention reminder and the run side's layout.
#include <gtest/gtest.h>

#include <filesystem>

#include "manufacturing/Reminder.h"
#include "manufacturing/RunLayout.h"
#include "support/TestFiles.h"

namespace {

using namespace kr::manf;
using namespace std::chrono_literals;
using Clock = AttentionReminder::Clock;

kr::data::TKyRen reminderSettings(bool on, int start, int every) {
    kr::data::TKyRen k;
    k.bKRmanAudioAttention = on;
    k.nKRmanAudioAttentionTimeStart = start;
    k.nKRmanAudioAttentionTimeEvery = every;
    return k;
}

TEST(ManfReminder, ArmedOnlyWithTheSettingAndTheSound) {
    kr::test::TempDir dir;
    const std::string folder = dir.path.string() + "/";
    const Clock::time_point t0{};
    AttentionReminder r;
    r.arm(reminderSettings(true, 20, 7), folder, t0);
    EXPECT_FALSE(r.armed()) << "no Beep2.wav in the product folder";
    kr::test::writeBytes(folder + "Beep2.wav", "RIFF");
    r.arm(reminderSettings(false, 20, 7), folder, t0);
    EXPECT_FALSE(r.armed()) << "the setting is off";
    r.arm(reminderSettings(true, 20, 7), folder, t0);
    ASSERT_TRUE(r.armed());

    std::string sound;
    EXPECT_FALSE(r.due(t0 + 19s, sound));
    ASSERT_TRUE(r.due(t0 + 20s, sound));
    EXPECT_EQ(sound, folder + "Beep2.wav");
    EXPECT_FALSE(r.due(t0 + 26s, sound));
    EXPECT_TRUE(r.due(t0 + 27s, sound));
    // A station that slept beeps once, then keeps the interval from then.
    EXPECT_TRUE(r.due(t0 + 300s, sound));
    EXPECT_FALSE(r.due(t0 + 306s, sound));
    // The file gone: the system beep stands in.
    std::filesystem::remove(folder + "Beep2.wav");
    ASSERT_TRUE(r.due(t0 + 307s, sound));
    EXPECT_TRUE(sound.empty());
    r.stop();
    EXPECT_FALSE(r.due(t0 + 400s, sound));
    EXPECT_FALSE(r.sounderShown(t0 + 400s));

    // Zero or negative delays do not beep without a pause.
    kr::test::writeBytes(folder + "Beep2.wav", "RIFF");
    r.arm(reminderSettings(true, 0, -5), folder, t0);
    EXPECT_FALSE(r.due(t0 + 500ms, sound));
    EXPECT_TRUE(r.due(t0 + 1s, sound));
    EXPECT_FALSE(r.due(t0 + 1500ms, sound));
}

TEST(ManfReminder, StoppedByTheMouseMovingMoreThan40Pixels) {
    kr::test::TempDir dir;
    const std::string folder = dir.path.string() + "/";
    kr::test::writeBytes(folder + "Beep2.wav", "RIFF");
    AttentionReminder r;
    EXPECT_FALSE(r.mouseAt(500, 300));  // the first position seen only anchors
    r.arm(reminderSettings(true, 20, 7), folder, Clock::time_point{});
    EXPECT_TRUE(r.sounderShown(Clock::time_point{}));
    EXPECT_FALSE(r.sounderShown(Clock::time_point{} + 1300ms));  // it blinks
    // Small moves, even many, stay within 40 pixels of where it was last stopped.
    for (auto [x, y] : {std::pair{520, 310}, {540, 340}, {460, 260}}) EXPECT_FALSE(r.mouseAt(x, y));
    EXPECT_TRUE(r.armed());
    EXPECT_TRUE(r.mouseAt(500, 341));
    EXPECT_FALSE(r.armed());
    // The new anchor is where it stopped: the next start measures from there.
    r.arm(reminderSettings(true, 20, 7), folder, Clock::time_point{});
    EXPECT_FALSE(r.mouseAt(510, 320));
    EXPECT_TRUE(r.armed());
    EXPECT_TRUE(r.mouseAt(459, 341));
}

TEST(ManfRunLayout, StepsLeftOffShowTheirCrossAndLoseTheirBars) {
    Tmanufacturing withD;
    withD.sPrgCmdD = "--image d";
    const Tmanufacturing noD;
    kr::data::TKyRen all;
    all.bKRmanStepsEfile = all.bKRmanStepsPrgRunFile = all.bKRmanStepsSetSerial = all.bKRmanSetTimeDate = true;

    RunLayout l = runLayout(all, withD, false);
    EXPECT_EQ(l.deTitle, " D/E files ");
    EXPECT_TRUE(l.dBar && l.eBar && l.runBar && l.dateBar);
    EXPECT_FALSE(l.serialCross || l.eCross || l.runCross || l.dateCross);

    kr::data::TKyRen none;  // every step off
    l = runLayout(none, noD, false);
    EXPECT_EQ(l.deTitle, " E file ");
    EXPECT_FALSE(l.dBar || l.eBar || l.runBar || l.dateBar);
    EXPECT_TRUE(l.serialCross && l.eCross && l.runCross && l.dateCross);

    // A model change shows only the login's panel, whatever the image steps say.
    l = runLayout(none, withD, true);
    EXPECT_EQ(l.dateTitle, "Change product model");
    EXPECT_FALSE(l.dBar || l.eBar || l.runBar || l.eCross || l.runCross);
    EXPECT_TRUE(l.dateBar);
}

}  // namespace

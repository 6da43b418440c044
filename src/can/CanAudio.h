#pragma once
// The audio router of a door panel (module type 7): the route and microphone switches,
// the microphone level, the test tones and the speaker and microphone potentiometers.
// Everything goes to the router's filter F4.
#include <array>
#include <optional>
#include <string>

#include "can/CanModule.h"

namespace kr::can {

// Routing devices with a row in the audio-route view: type 7 of these versions.
bool isAudioRouter(const TDeviceInfo& dv);
// The router has a microphone switch and level (all but versions 4, 14 and 28).
bool hasMicSwitch(const TDeviceInfo& dv);
bool hasSpeakerPot(const TDeviceInfo& dv);
bool hasMicPot(const TDeviceInfo& dv);

inline constexpr int kTestTones = 27;
// The name of test tone n (1..27); "" outside.
const char* testToneName(int n);
inline constexpr int kAudioLevelMax = 9;  // test-tone and microphone levels are 0..9

enum class AudioPot : int { Speaker = 1, Mic = 2 };
// The indicator of a potentiometer value: value / 113, at most 9.
int potIndicator(int value);

struct AudioState {
    bool route = false;
    std::optional<bool> mic;       // routers with a microphone switch
    std::optional<int> micLevel;   // shown at most 9
    std::optional<int> speakerPot, micPot;
};

std::optional<AudioState> readAudio(CanModuleChannel& io);
std::optional<bool> readRoute(CanModuleChannel& io);
std::optional<bool> readMicSwitch(CanModuleChannel& io);
std::optional<int> readMicLevel(CanModuleChannel& io);
std::optional<int> readPot(CanModuleChannel& io, AudioPot p);
// Switches, then reads back: a switch the module did not take is an error.
bool setRoute(CanModuleChannel& io, bool on);
bool setMicSwitch(CanModuleChannel& io, bool on);
bool setMicLevel(CanModuleChannel& io, int level);
// Starts test tone n (1..27) at level 0..9; stopTone() stops it and waits for the module's
// report that the tone has ended.
bool playTone(CanModuleChannel& io, int tone, int level);
bool stopTone(CanModuleChannel& io);
// After a cancel: sends the stop and sees it leave the PC, without waiting for the report.
bool stopToneNow(CanModuleChannel& io);
// True when the module reported within `ticks` that the tone has ended (it played out).
bool toneEnded(CanModuleChannel& io, int ticks);

}  // namespace kr::can

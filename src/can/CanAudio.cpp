/*
 * Talks to the audio routing module through a CanModuleChannel. Each read sends a request led by
 * kAudio and a sub-command, and takes the reply that begins with those same two bytes. Each set
 * writes a value, then reads it back, and counts as done only when the two agree. readAudio reads
 * in a fixed order: route, microphone switch and level, speaker pot, then microphone pot. It skips
 * what the module's hardware version lacks, and a single failed read makes the whole read fail. A
 * test tone starts with playTone and stops either at once (stopToneNow) or by waiting for the
 * module to report the tone stopped (stopTone).
 */
#include "can/CanAudio.h"

#include <fmt/format.h>

#include <algorithm>

#include "can/KeyCodes.h"

namespace kr::can {

namespace {

// Every request goes out on this filter; toneEnded passes the same value 4 to awaitReport.
constexpr int kAudioFilter = 4;
constexpr std::uint8_t kAudio = 0x39;
constexpr std::uint8_t kReadRoute = 0x01, kSetRoute = 0x02, kReadMic = 0x03, kSetMic = 0x04, kSetMicLevel = 0x05,
                       kReadMicLevel = 0x06, kTone = 0x08, kReadPot = 0x23, kPotDone = 0x26;
// setSwitch writes kOn or kOff, but the read-back goes through switchOn, so kOn (1) reads as on
// and kOff (2) reads as off.
constexpr std::uint8_t kOn = 1, kOff = 2;
constexpr int kStopTicks = 500;  // 5 s for the module to report the stopped tone

// Indexed by tone number minus one, so tone 1 is "Ringing"; testToneName keeps the index in range
// and gives "" outside 1 to kTestTones.
const char* const kToneNames[kTestTones] = {
    "Ringing",          "Ringing (repeat)", "Busy (repeat)",    "Call timeout",     "Key beep",
    "Call beep",        "Key click",        "Cancel tone",      "Denied beep",      "Please enter tone",
    "Single high tone", "Menu enter tone",  "Menu select tone", "Menu value tone",  "Menu value 5",
    "Menu value 6",     "Menu value 7",     "Menu done beep",   "Panel No. sel P0", "Panel No. sel P1",
    "Panel No. sel P2", "Panel No. sel P3", "Panel No. sel P4", "Panel No. sel P5", "Panel No. sel P6",
    "Panel No. sel P7", "Button select beep"};

bool switchOn(std::uint8_t v) { return v == 1 || v == 3 || v == 5; }

// Sends a five-byte request and expects a five-byte reply that starts with {kAudio, which}. The
// switch state is in DATA[2], and values 1, 3 and 5 count as on. A failed ask gives nullopt.
std::optional<bool> readSwitch(CanModuleChannel& io, std::uint8_t which, const char* what) {
    const auto r = io.ask(kAudioFilter, {kAudio, which, 0, 0, 0}, 5, {kAudio, which}, what);
    if (!r) return std::nullopt;
    return switchOn(r->DATA[2]);
}

// The read-back uses the matching read command. A module that takes the command but keeps its old
// state is reported through io.fail, not taken as a success.
bool setSwitch(CanModuleChannel& io, std::uint8_t set, std::uint8_t read, const char* what, bool on) {
    if (!io.send(kAudioFilter, {kAudio, set, on ? kOn : kOff, 0, 0})) return false;
    const auto back = readSwitch(io, read, what);
    if (!back) return false;
    if (*back != on)
        return io.fail(fmt::format("module {} did not switch its {} {}", io.name(), what, on ? "on" : "off"));
    return true;
}

}  // namespace

bool isAudioRouter(const TDeviceInfo& dv) {
    static constexpr int versions[] = {4, 11, 13, 14, 22, 23, 25, 26, 27, 28, 30, 31, 32, 33, 36, 52, 53};
    return dv.cDVtype == 7 && std::find(std::begin(versions), std::end(versions), dv.cDVhwVer) != std::end(versions);
}

// Modules of hardware versions 4, 14 and 28 have no microphone switch; readAudio and setMicLevel
// also treat them as having no microphone level.
bool hasMicSwitch(const TDeviceInfo& dv) { return dv.cDVhwVer != 4 && dv.cDVhwVer != 14 && dv.cDVhwVer != 28; }
bool hasSpeakerPot(const TDeviceInfo& dv) { return moduleLayout(dv.cDVhwVer).speakerPot; }
bool hasMicPot(const TDeviceInfo& dv) { return moduleLayout(dv.cDVhwVer).micPot; }

const char* testToneName(int n) { return n >= 1 && n <= kTestTones ? kToneNames[n - 1] : ""; }

// Maps a pot reading onto ten steps. For example, 500 / 113 = 4; 2000 / 113 = 17, clamped to 9; a
// negative value gives 0.
int potIndicator(int value) { return std::clamp(value / 113, 0, 9); }

std::optional<bool> readRoute(CanModuleChannel& io) { return readSwitch(io, kReadRoute, "route switch"); }
std::optional<bool> readMicSwitch(CanModuleChannel& io) { return readSwitch(io, kReadMic, "microphone switch"); }

std::optional<int> readMicLevel(CanModuleChannel& io) {
    const auto r = io.ask(kAudioFilter, {kAudio, kReadMicLevel, 0}, 3, {kAudio, kReadMicLevel}, "microphone level");
    if (!r) return std::nullopt;
    // A reported level above kAudioLevelMax reads as kAudioLevelMax, so the read-back check in
    // setMicLevel sees the clamped value.
    return std::min<int>(r->DATA[2], kAudioLevelMax);
}

std::optional<int> readPot(CanModuleChannel& io, AudioPot p) {
    const auto n = static_cast<std::uint8_t>(p);
    const auto r = io.ask(kAudioFilter, {kAudio, kReadPot, n, 0, 0}, 5, {kAudio, kReadPot, n},
                          p == AudioPot::Speaker ? "speaker potentiometer" : "microphone potentiometer");
    if (!r) return std::nullopt;
    // Each pot read is followed by kPotDone. If that send fails, the value already read is
    // dropped.
    if (!io.send(kAudioFilter, {kAudio, kPotDone, 0xA5, n, 0x01, 0x02})) return std::nullopt;
    return canWord(*r, 3);
}

// The mic switch and level are read only together. When any read fails, nothing read so far is
// returned.
std::optional<AudioState> readAudio(CanModuleChannel& io) {
    AudioState s;
    const auto route = readRoute(io);
    if (!route) return std::nullopt;
    s.route = *route;
    if (hasMicSwitch(io.module())) {
        s.mic = readMicSwitch(io);
        if (!s.mic) return std::nullopt;
        s.micLevel = readMicLevel(io);
        if (!s.micLevel) return std::nullopt;
    }
    if (hasSpeakerPot(io.module())) {
        s.speakerPot = readPot(io, AudioPot::Speaker);
        if (!s.speakerPot) return std::nullopt;
    }
    if (hasMicPot(io.module())) {
        s.micPot = readPot(io, AudioPot::Mic);
        if (!s.micPot) return std::nullopt;
    }
    return s;
}

bool setRoute(CanModuleChannel& io, bool on) { return setSwitch(io, kSetRoute, kReadRoute, "route switch", on); }

bool setMicSwitch(CanModuleChannel& io, bool on) {
    if (!hasMicSwitch(io.module())) return io.fail(fmt::format("module {} has no microphone switch", io.name()));
    return setSwitch(io, kSetMic, kReadMic, "microphone switch", on);
}

bool setMicLevel(CanModuleChannel& io, int level) {
    if (!hasMicSwitch(io.module())) return io.fail(fmt::format("module {} has no microphone level", io.name()));
    if (level < 0 || level > kAudioLevelMax) return io.fail(fmt::format("a microphone level is 0 to 9, not {}", level));
    if (!io.send(kAudioFilter, {kAudio, kSetMicLevel, static_cast<std::uint8_t>(level)})) return false;
    const auto back = readMicLevel(io);
    if (!back) return false;
    if (*back != level)
        return io.fail(fmt::format("module {} holds microphone level {} after {} was written", io.name(), *back, level));
    return true;
}

bool playTone(CanModuleChannel& io, int tone, int level) {
    if (tone < 1 || tone > kTestTones) return io.fail(fmt::format("test tones are 1 to {}, not {}", kTestTones, tone));
    if (level < 0 || level > kAudioLevelMax) return io.fail(fmt::format("a tone level is 0 to 9, not {}", level));
    // The tone number goes in byte 3 and the level in byte 6; the other bytes are zero.
    return io.send(kAudioFilter, {kAudio, kTone, 0, static_cast<std::uint8_t>(tone), 0, 0, static_cast<std::uint8_t>(level)});
}

bool toneEnded(CanModuleChannel& io, int ticks) {
    const auto r = io.awaitReport(4, {kAudio, kTone}, ticks);
    // The tone counts as ended only when a report arrives with byte 3 zero; a timeout or a failed
    // wait counts as not ended.
    return r && r->DATA[3] == 0;
}

// Does not wait for the stop report; flush gets up to kStopTicks to clear what is pending.
bool stopToneNow(CanModuleChannel& io) {
    return io.send(kAudioFilter, {kAudio, kTone, 0, 0, 0, 0, 0}) && io.flush(kStopTicks);
}

bool stopTone(CanModuleChannel& io) {
    if (!io.send(kAudioFilter, {kAudio, kTone, 0, 0, 0, 0, 0})) return false;
    if (toneEnded(io, kStopTicks)) return true;
    // An error the channel already recorded is kept as it is. Only plain silence gets the "no
    // report" message.
    if (!io.error().empty()) return false;
    return io.fail(fmt::format("no report from module {} that the test tone has stopped", io.name()));
}

}  // namespace kr::can

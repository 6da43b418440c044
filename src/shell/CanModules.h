#pragma once
// The jobs that open one module of the CAN bus and work on it, for every front end (the
// window's Backlight, Audio Route, Relays and Quorvox RFID pages, `kyrenctl can light`,
// `contrast`, `audio`, `relays`, `relay`, `din-test`, `rfid`). Each runs inside the CAN
// pass-through, which the job runner enters before and leaves after it.
//
// A job works on the module it is given (one of the last scan's list), or scans the bus
// and takes the module at the panel and index it is told. A module of the wrong kind, a
// value out of range or an action the module cannot do refuses the job before anything is
// sent to the module. A lost reply fails it with the module and the value named; a write
// counts as done only when the module's answer or its read-back says so.
//
// The results are written by the job's thread while it runs; a front end reads them after
// the job ended (or from the job's own callbacks).
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "can/CanAudio.h"
#include "can/CanLights.h"
#include "can/CanRelayBoard.h"
#include "can/CanRfid.h"
#include "shell/CanBus.h"
#include "shell/Job.h"

namespace kr::shell {

using can::AudioPot;
using can::AudioState;
using can::BacklightCaps;
using can::hasContrast;
using can::isAudioRouter;
using can::isDinRelayBoard;
using can::kAudioLevelMax;
using can::kLatchTimeMax;
using can::kLightOn;
using can::kPulseTimeMax;
using can::kRelaySlots;
using can::kRfidAutoSampling;
using can::kTestTones;
using can::LightChannel;
using can::LightGroup;
using can::LightKeepTimer;
using can::LightLevel;
using can::lightChannelName;
using can::lightChannels;
using can::lightGroupName;
using can::potIndicator;
using can::relayOpName;
using can::RelayBoard;
using can::RelayOp;
using can::RelayRecord;
using can::RelaySlot;
using can::relaySlotTypeName;
using can::relaysOfSlotType;
using can::RfidConfig;
using can::RfidReadout;
using can::testToneName;

// The module a job works on.
struct CanModuleTarget {
    std::optional<TDeviceInfo> module;  // from the last scan's list: taken as it is
    int panel = 0, index = 0;           // otherwise: the module found here by a new scan
    std::optional<int> type;            // when several module types share panel:index
    bool stayInPass = false;            // the window keeps the bus: stay in pass-through afterwards

    static CanModuleTarget at(int panel, int index) { return {std::nullopt, panel, index, std::nullopt, false}; }
    static CanModuleTarget of(const TDeviceInfo& dv) { return {dv, 0, 0, std::nullopt, false}; }
};

// ---- lights and contrast ----
struct CanLightsRequest {
    std::optional<int> channel;  // with level: write this channel
    std::optional<int> level;
    bool keep = false;           // a keep write (stored), else a preview
    bool contrastOnly = false;   // the display contrast only (channel and level: none)
    // Only the value written is read back (the write's own check) and put into the result,
    // whose other levels stay as they were: a slider's previews, where a read of every
    // channel per step would queue behind the drag at 9600 baud.
    bool onlyWritten = false;
};
struct CanLightsResult {
    TDeviceInfo module;
    std::vector<LightLevel> levels;
    std::optional<int> contrast;
};

// ---- audio router ----
struct CanAudioRequest {
    std::optional<bool> route, mic;
    std::optional<int> micLevel;
    std::optional<int> tone;   // 1..27: played for toneSeconds (or until it ends), then stopped
    double toneSeconds = 3;
    int toneLevel = 5;         // 0..9
};
struct CanAudioResult {
    TDeviceInfo module;
    AudioState state;
    bool toneEndedEarly = false;
};

// ---- relay board ----
struct CanRelayRequest {
    int slot = 0;  // from 0
    int relay = 0; // 0 A, 1 B
    std::optional<RelayOp> op;
    std::optional<int> pulseTime;
    std::optional<std::optional<int>> override;  // set: a pulse time, or nullopt for off
    std::optional<bool> energised;
    std::optional<int> latchTime;
    std::optional<bool> retrigger;
};
struct CanRelayResult {
    TDeviceInfo module;
    RelayBoard board;
    std::vector<std::string> done;  // "pulse time 300 s", "pulse", ...
};

// ---- RFID reader ----
// Settings of the reader chip an engineer changes. The page fields are written by rewriting
// their page (as read from the module) with that field changed; the times each on its own.
struct RfidSettings {
    std::optional<int> gain;             // demodulator gain 100, 200, 500 or 1000 (page 0 bits 3-2)
    std::optional<bool> lowPass6k;       // low-pass filter 6 kHz (page 0 bit 0), else 3 kHz
    std::optional<bool> highPass160;     // high-pass filter 160 Hz (page 0 bit 1), else 40 Hz
    std::optional<bool> hysteresis;      // page 1 bit 1
    std::optional<bool> rfEnabled;       // page 1 bit 0 clear
    std::optional<int> stopTime, logic0Time, logic1Time;  // 0..65535
    std::optional<int> lowFieldTime;     // 0..15
    bool touchesPage0() const { return gain || lowPass6k || highPass160; }
    bool touchesPage1() const { return hysteresis || rfEnabled; }
    // The page with the fields given changed (a gain that is not one of the four is kept).
    int page0(int current) const;
    int page1(int current) const;
};
// Takes NAME=VALUE: gain=100|200|500|1000, low-pass=3kHz|6kHz, high-pass=40Hz|160Hz,
// hysteresis=on|off, rf=on|off, stop-time=N, logic0-time=N, logic1-time=N (0..65535),
// low-field-time=N (0..15), phase=N|auto (the manual sampling, 0..63 in steps of 5.625
// degrees, or automatic) into the settings and sampling; "" when taken, else why not.
std::string setRfidSetting(const std::string& nameValue, RfidSettings& settings, std::optional<int>& sampling);

struct CanRfidRequest {
    std::optional<int> sampling;  // 0..63 or 255 (automatic)
    std::optional<bool> testOutput;
    std::optional<int> page0, page1;
    RfidSettings settings;
    int monitorSeconds = 0;       // read-outs one second apart after the first
    // Each read-out as it comes (the job's thread).
    std::function<void(const RfidReadout&)> onReadout;
};
struct CanRfidResult {
    TDeviceInfo module;
    RfidConfig config;
    RfidReadout readout;
};

// Why a request cannot be carried out by that module ("" when it can); judged on the
// module's identity alone, before the job starts (front ends refuse bad input early).
std::string canLightsRefusal(const TDeviceInfo& dv, const CanLightsRequest& r);
std::string canAudioRefusal(const TDeviceInfo& dv, const CanAudioRequest& r);
std::string canRfidRefusal(const TDeviceInfo& dv, const CanRfidRequest& r);

class CanModules {
public:
    Job lights(CanModuleTarget target, CanLightsRequest request, CanLightsResult& out);
    Job audio(CanModuleTarget target, CanAudioRequest request, CanAudioResult& out);
    // Reads the board; with actions, checks them all against the board, carries them out
    // (pulse time, override, normal state, latch time, retrigger, then the operation) and
    // reads the board again.
    Job relays(CanModuleTarget target, std::optional<CanRelayRequest> request, CanRelayResult& out);
    // The DIN relay board's factory test; the bus is scanned with the relay-test form.
    Job dinTest(CanModuleTarget target, std::function<void(const std::string&)> onStep, CanRelayResult& out);
    Job rfid(CanModuleTarget target, CanRfidRequest request, CanRfidResult& out);
};

}  // namespace kr::shell

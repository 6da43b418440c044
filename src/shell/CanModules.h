#pragma once
// The jobs that open one module of the CAN bus and work on it, for every front end: a key
// module's key codes (read, written, loaded from a key-code file), live key presses, touch
// parameters and piezo gains, indicator LEDs, the beeper and its sub-type (the window's
// CANbus Keys page, `kyrenctl can keys`, `touch`, `leds`, `beep`, `subtype`); the lights,
// audio route, relays and RFID reader of the others (the window's Backlight, Audio Route,
// Relays and Quorvox RFID pages, `kyrenctl can light`, `contrast`, `audio`, `relays`,
// `relay`, `din-test`, `rfid`). Each runs inside the CAN pass-through, which the job runner
// enters before and leaves after it (a window that keeps working on the bus asks the job
// to stay in it afterwards).
//
// A job works on the module it is given (one of the present list, or one of the last
// scan's), or scans the bus and takes the module at the panel and index it is told. A
// module of the wrong kind, a value out of range or an action the module cannot do
// refuses the job (JobEnd::Refused) before anything is sent to the module. A lost reply
// fails it with the module and the value named; a write counts as done only when the
// module's answer or its read-back says so.
//
// The results are written by the job's thread while it runs; a front end reads them after
// the job ended (or from the job's own callbacks).
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "can/CanAudio.h"
#include "can/CanKeys.h"
#include "can/CanLights.h"
#include "can/CanRelayBoard.h"
#include "can/CanRfid.h"
#include "can/CanSubType.h"
#include "shell/CanBus.h"
#include "shell/Job.h"

namespace kr::shell {

using can::AudioPot;
using can::AudioState;
using can::BacklightCaps;
using can::CanKey;
using can::CanKeyEvent;
using can::CanKeySet;
using can::CanLed;
using can::CanTouch;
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
using can::LedMode;
using can::LightChannel;
using can::LightGroup;
using can::LightKeepTimer;
using can::LightLevel;
using can::lightChannelName;
using can::lightChannels;
using can::lightGroupName;
using can::ModuleLayout;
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
using can::SubTypeChoice;
using can::SubTypeDialog;
using can::testToneName;
using can::TouchParam;

// The module a job works on.
struct CanModuleTarget {
    int item = -1;                      // a module of the present list (jobs made with the CanBus)
    std::optional<TDeviceInfo> module;  // else a module of the last scan's list: taken as it is
    int panel = 0, index = 0;           // else the module found here by a new scan
    std::optional<int> type;            // when several module types share panel:index
    bool stayInPass = false;            // the window keeps the bus: stay in pass-through afterwards

    static CanModuleTarget at(int panel, int index) { return {-1, std::nullopt, panel, index, std::nullopt, false}; }
    static CanModuleTarget of(const TDeviceInfo& dv) { return {-1, dv, 0, 0, std::nullopt, false}; }
    static CanModuleTarget inList(int item) { return {item, std::nullopt, 0, 0, std::nullopt, false}; }
};

// ---- key modules ----
// A typed key: a name ("CALL 12", "5", "CLEAR") or the long form "NAME:\r\nopc, num" with
// hexadecimal fields. Nothing, with why, when it is neither (or a number above 254).
std::optional<can::TKeyCode> parseKeyName(const std::string& text, std::string& why);

// Reads a key-code file for writing to a module: nothing, with the file's issues in `why`,
// when it cannot be read or holds no code; its warnings (rows that store nothing) in
// `warnings`.
std::optional<TDeviceInfo> readKeyCodeFile(const std::string& path, std::string& why,
                                           std::vector<std::string>& warnings);

struct CanKeysRequest {
    CanModuleTarget module;
    struct InputSet {
        int input = 0;  // call input (or button) number, from 1
        can::TKeyCode code;
    };
    struct MatrixSet {
        int row = 0, col = 0;  // as the page labels them: Row nStartRow.., column 1..
        can::TKeyCode code;
    };
    std::vector<InputSet> setInputs;
    std::vector<MatrixSet> setMatrix;
    // Key codes read from a key-code file, written to every position of the module. A file
    // saved from a version of another key layout is refused (keyFileLayoutMismatch) unless
    // `loadOtherLayout` says the engineer agreed.
    std::optional<TDeviceInfo> loaded;
    bool loadOtherLayout = false;
    bool read = true;  // read every key afterwards
    // Take the module's key presses this many engine ticks after the rest (10 ms each).
    int listenTicks = 0;
    std::function<void(const CanKeyEvent&)> onKey;  // the job's thread
};

struct CanModuleOutcome {
    int item = -1;
    std::string module;   // its name
    ModuleLayout layout;
    std::vector<std::string> done;  // what was written, one line each
};

struct CanKeysOutcome : CanModuleOutcome {
    bool read = false;
    CanKeySet codes;
    int written = 0;
};

struct CanTouchRequest {
    CanModuleTarget module;
    std::optional<int> sensitivity, separation, debounce;
    struct GainSet {
        int row = 0, col = 0;  // from 1
        int gain100 = 0;       // gain × 100
    };
    std::vector<GainSet> gains;
};

struct CanTouchOutcome : CanModuleOutcome {
    bool read = false;
    CanTouch touch;
};

struct CanLedsRequest {
    CanModuleTarget module;
    struct Set {
        int led = 1;
        LedMode mode = LedMode::On;
        int period = 0;
    };
    std::optional<Set> set;
    bool beep = false;  // sound the beeper instead
};

struct CanLedsOutcome : CanModuleOutcome {
    bool read = false;
    std::array<CanLed, can::kLedCount> leds{};
};

struct CanSubTypeRequest {
    CanModuleTarget module;
    int to = 0;
};

struct CanSubTypeOutcome : CanModuleOutcome {
    int from = -1;
    const SubTypeDialog* dialog = nullptr;
    int readBack = -1;  // the version the module answers with afterwards
};

// ---- the other modules ----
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
    // Jobs that scan into a list of their own.
    CanModules() = default;
    // Jobs on the bus's list: a target's item is one of it, and a scan lands in it.
    explicit CanModules(CanBus& bus) : bus_(&bus) {}

    Job keys(CanKeysRequest request, CanKeysOutcome& out);
    Job touch(CanTouchRequest request, CanTouchOutcome& out);
    Job leds(CanLedsRequest request, CanLedsOutcome& out);
    Job subType(CanSubTypeRequest request, CanSubTypeOutcome& out);

    Job lights(CanModuleTarget target, CanLightsRequest request, CanLightsResult& out);
    Job audio(CanModuleTarget target, CanAudioRequest request, CanAudioResult& out);
    // Reads the board; with actions, checks them all against the board, carries them out
    // (pulse time, override, normal state, latch time, retrigger, then the operation) and
    // reads the board again.
    Job relays(CanModuleTarget target, std::optional<CanRelayRequest> request, CanRelayResult& out);
    // The DIN relay board's factory test; the bus is scanned with the relay-test form.
    Job dinTest(CanModuleTarget target, std::function<void(const std::string&)> onStep, CanRelayResult& out);
    Job rfid(CanModuleTarget target, CanRfidRequest request, CanRfidResult& out);

private:
    CanBus* bus_ = nullptr;
};

// The codes of a key-code file laid out as the hardware version it was saved from, for
// showing a file when no module is open (module is its file name, item -1).
CanKeysOutcome keysOfFile(const TDeviceInfo& loaded);

// Why a key-code file saved from hardware version `fileVersion` does not fit a module of
// `moduleVersion`: their key layouts (rows, first row, columns, call inputs, buttons in the
// matrix) differ, so writing the file would empty keys the file has no codes for. Empty
// when the layouts are the same (the same version, or one laid out alike).
std::string keyFileLayoutMismatch(const TDeviceInfo& loaded, int moduleVersion, const std::string& moduleName);

// Module texts for the front ends.
std::string keyPlaceText(const CanKey& key);
std::string keyCodeText(const can::TKeyCode& code);  // "CALL 12 (01, 0c)"
const char* ledModeName(LedMode mode);
const char* touchParamName(TouchParam p);
bool hasTouch(const ModuleLayout& l);
std::string keysFileLabel(const TDeviceInfo& loaded);

}  // namespace kr::shell

#pragma once
// Jobs on one module of the CAN bus: its key codes (read, written, loaded from a key-code
// file), live key presses, touch parameters and piezo gains, indicator LEDs, the beeper,
// and its sub-type. Each runs inside the CAN pass-through (the job runner enters it; a
// window that keeps working on the bus asks the job to stay in it afterwards).
//
// A job works either on a module of the present list (the one the window's device list has
// chosen, CanBus::chosen()) or, for kyrenctl, on the module at PANEL:INDEX of a fresh scan.
// Everything a job is asked to write is checked against the module's layout before anything
// is sent: a value out of range refuses the job (JobEnd::Refused) with nothing sent.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "can/CanKeys.h"
#include "can/CanSubType.h"
#include "shell/CanBus.h"

namespace kr::shell {

using can::CanKey;
using can::CanKeySet;
using can::CanKeyEvent;
using can::CanLed;
using can::CanTouch;
using can::LedMode;
using can::ModuleLayout;
using can::SubTypeChoice;
using can::SubTypeDialog;
using can::TouchParam;

// Which module a job opens.
struct CanModulePick {
    int item = -1;  // a module of the present list; -1: scan, then the module at panel:index
    int panel = 0, index = 0;
    std::optional<int> type;  // when several modules sit at panel:index
    bool stayInPass = false;  // the window keeps the bus: stay in pass-through afterwards
};

// A typed key: a name ("CALL 12", "5", "CLEAR") or the long form "NAME:\r\nopc, num" with
// hexadecimal fields. Nothing, with why, when it is neither (or a number above 254).
std::optional<can::TKeyCode> parseKeyName(const std::string& text, std::string& why);

// Reads a key-code file for writing to a module: nothing, with the file's issues in `why`,
// when it cannot be read or holds no code; its warnings (rows that store nothing) in
// `warnings`.
std::optional<TDeviceInfo> readKeyCodeFile(const std::string& path, std::string& why,
                                           std::vector<std::string>& warnings);

struct CanKeysRequest {
    CanModulePick module;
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
    CanModulePick module;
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
    CanModulePick module;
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
    CanModulePick module;
    int to = 0;
};

struct CanSubTypeOutcome : CanModuleOutcome {
    int from = -1;
    const SubTypeDialog* dialog = nullptr;
    int readBack = -1;  // the version the module answers with afterwards
};

class CanModuleJobs {
public:
    explicit CanModuleJobs(CanBus& bus) : bus_(bus) {}

    Job keys(CanKeysRequest request, CanKeysOutcome& out);
    Job touch(CanTouchRequest request, CanTouchOutcome& out);
    Job leds(CanLedsRequest request, CanLedsOutcome& out);
    Job subType(CanSubTypeRequest request, CanSubTypeOutcome& out);

private:
    CanBus& bus_;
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

#pragma once
// The CAN bus behind the simulated controller's pass-through, seen from the modules' side.
//
// Each module has a 12-bit identifier (bits 0-2 its index, 3-5 its panel; the model puts
// its type above them, so modules of one board differ), an identity (type, hardware
// version, circuit board, firmware), the identifier it takes filter requests on, and four
// receive filters F2..F5 that follow its identifier. A message to identifier 0 is a scan:
// every module answers with its identity. A message to a module's filter-request
// identifier asks for one of its filters. Its command filter (by type, as the modules are
// built) takes unlock, set panel, set index and set sub-type.
//
// Replies are held for the module's answer time and leave in order of time, then of
// identifier (the lowest identifier wins the bus).
//
// Bus file: one module per line, "#" starts a comment:
//   TYPE HW PCB FW PANEL INDEX [delay=MS]
// e.g. "13 1 3 1.05 1 1" is a type 13, hardware 1, board 3, firmware V1.05 keypad at panel 1
// index 1. Two lines with the same type, panel and index give two modules with one identifier.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CanBusConfig.h"
#include "CanModuleParts.h"

namespace kr::sim {

struct CanKeyModuleState;  // CanModuleKeys.h

struct CanModule {
    std::uint16_t id = 0;
    std::uint8_t type = 0, hw = 0, pcb = 0, fwVer = 1, fwRev = 0;
    int delayMs = 0;
    std::int64_t unlockedUntil = -1;
    std::int64_t offlineUntil = 0;  // rebooting: hears and answers nothing before this
    bool tagAssigned = false;       // a display tag that took its offer
    std::shared_ptr<CanKeyModuleState> keys;  // keypad state, made when first wanted
    CanModuleParts parts;  // lights, audio, relays, RFID reader (CanModuleParts.h)

    std::uint16_t filterRequestId() const { return static_cast<std::uint16_t>(0x1000 | id); }
    std::uint16_t filter(int n) const { return static_cast<std::uint16_t>((n << 12) | id); }  // n 2..5
    int commandFilter() const;  // 2..5, 0 when the module takes no commands
};

// The display tags' side of an assignment (CanDtag.cpp).
struct SimDtagBus {
    bool offerOpen = false;  // an offer waits for a tag
    int panel = 0, index = 0, oc = 0, on = 0;
    std::int64_t pressAt = -1;
    int illumination[8] = {};  // level per channel, as last set
    bool noReturnUsed = false;
};

struct CanBusFrame {
    std::uint16_t id = 0;
    std::vector<std::uint8_t> data;
};

class CanBus {
public:
    explicit CanBus(SimCanConfig cfg = {});

    // Reads a bus file; false with the reason (line number) when it cannot be used.
    bool load(const std::string& path, std::string& error);
    void add(std::uint8_t type, std::uint8_t hw, std::uint8_t pcb, std::uint8_t fwVer, std::uint8_t fwRev, int panel,
             int index, int delayMs = 0);

    // A frame from the PC at time nowMs.
    void deliver(const CanBusFrame& f, std::int64_t nowMs);
    // The replies due at nowMs, in bus order; `damaged` marks the ones to send with a bad
    // check code.
    std::vector<CanBusFrame> due(std::int64_t nowMs, std::vector<bool>& damaged);

    const std::vector<CanModule>& modules() const { return modules_; }
    std::vector<CanModule>& modules() { return modules_; }
    const SimCanConfig& config() const { return cfg_; }
    SimDtagBus& dtag() { return dtag_; }
    int framesReceived() const { return received_; }
    // The controller bridged the line to the bus (again).
    void passEntered() { ++passEntries_; }

    // Queues a module's answer (its answer time, plus laterMs); the lost-reply knob counts it.
    void reply(const CanModule& m, std::vector<std::uint8_t> data, std::int64_t nowMs, std::int64_t laterMs = 0);

private:
    void command(CanModule& m, const CanBusFrame& f, std::int64_t nowMs);

    struct Pending {
        std::int64_t at;
        std::uint16_t id;
        std::uint64_t seq;
        CanBusFrame frame;
    };
    SimCanConfig cfg_;
    SimDtagBus dtag_;
    std::vector<CanModule> modules_;
    std::vector<Pending> pending_;
    std::uint64_t seq_ = 0;
    int repliesMade_ = 0;
    int received_ = 0;
    int passEntries_ = 0;
};

// The controller's bus and what its bridge has counted since the controller started.
struct CanBusState {
    CanBus bus;
    bool made = false;
    int framesIn = 0;   // good frames from the PC
    int badCrc = 0;     // frames from the PC with a wrong check code
    int framesOut = 0;  // frames to the PC
};

// The bus the configuration describes: the bus file, generated modules, or a small default
// bus with one module of each catalogue type; the duplicate and late knobs applied.
bool makeCanBus(const SimCanConfig& cfg, CanBus& bus, std::string& error);

}  // namespace kr::sim

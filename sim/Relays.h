#pragma once
// The controller's relay modules, EE table and gate interrogator, as the controller keeps
// them: panels 0..7 with slots, each slot a module type with relays A and B.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kr::sim {

struct SimRelay {
    int pulseMs = 5000;      // the module's own pulse time
    int overrideS = 0;       // 0: no override; otherwise the pulse time in seconds
    bool energised = false;  // normal state
    int contact = 0;         // 0 idle, 1 latched, 2 unlatched, 3 pulsing
    std::int64_t pulseEndMs = 0;
};

struct SimSlot {
    int type = 0;  // module type (0 empty, 3 dual opto relay, 5 latching relay ...)
    SimRelay a, b;
};

// A gate interrogator input: its state flips every `period` readings.
struct SimGiInput {
    int period = 1;
    bool observed = true;
    bool inverted = false;
    std::string name;
};

struct SimEEValue {
    int address = 0;
    std::int32_t value = 0;
};

struct RelayBoard {
    bool built = false;
    std::map<int, std::vector<SimSlot>> panels;  // panel number -> slots
    int selPanel = 0, selSlot = 0, selChannel = 0, selRelay = 0;
    std::map<std::string, SimEEValue> ee;        // label -> address and value
    bool giMonitoring = false;
    std::int64_t giNextMs = 0;
    int giCount = 0;
    std::map<int, SimGiInput> giInputs;  // input number (10 x panel + input) -> input

    // The modules and labels a controller leaves the factory with.
    void buildDefault();
    SimSlot* slot(int panel, int slotIndex);
    // The relay the selection names: on panel 0 relay 2*slot+5 is side A, +6 side B; on
    // other panels relay 0 is A and 1 is B.
    SimRelay* selectedRelay();
    bool selectedSideB() const;
};

}  // namespace kr::sim

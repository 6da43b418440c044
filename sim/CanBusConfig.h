#pragma once
// What sits on the simulated controller's CAN bus, and the bus's fault knobs.
#include <string>

namespace kr::sim {

enum class CanChangeFault { None, Fail, Silent };

struct SimCanConfig {
    // A bus file (see CanBus.h for its lines); empty: the generated or the default bus.
    std::string busFile;
    // When 0 or more (and no bus file): this many generated modules of the catalogue's types.
    int modules = -1;
    // A second module answers from the first module's identifier.
    bool duplicate = false;
    // The n-th reply frame of the bus (counted from 1) is lost / goes out with a wrong check code.
    int loseReply = 0;
    int badCrcReply = 0;
    // The last module of the bus answers this much later than the others.
    int lateMs = 0;
    // Time a module takes to answer.
    int replyMs = 1;
    // Panel, index and sub-type changes are refused (FF) or never answered.
    CanChangeFault changeFault = CanChangeFault::None;
    // Every keypad module presses (and releases) its first key this often; 0 never.
    int keyPressMs = 0;
    // Display tags: a tag takes the offer this long after it was made (0: never).
    int dtagPressMs = 400;
    // The n-th display tag of the bus (counted from 1) is never pressed (0: every one is).
    int dtagUnpressed = 0;
    // The first module told to reboot (mode switch or move) never comes back.
    bool dtagNoReturn = false;
    // DIN relay boards (type 15, version 34) answer no scan until the pass-through was
    // entered this many times (a board found only once the CAN side started afresh).
    int dinFromEntry = 0;
};

}  // namespace kr::sim

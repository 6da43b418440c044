/*
 * Registers the CAN bus options under one help group, each writing straight into a SimCanConfig
 * field; the ranges bound what the simulator accepts, and the reply time and tag press time show
 * their defaults in help.
 */
#include "CanBusOptions.h"

namespace kr::sim {

void addCanOptions(CLI::App& app, SimCanConfig& can) {
    const std::string group = "CAN bus";
    app.add_option("--can-bus", can.busFile,
                   "Modules on the CAN bus, one a line: TYPE HW PCB FW PANEL INDEX [delay=MS] (default: six modules)")
        ->group(group);
    // Left unset it stays -1, which makeCanBus reads as no generated bus.
    app.add_option("--can-modules", can.modules, "Instead of a bus file: this many generated modules")
        ->check(CLI::Range(0, 200))
        ->group(group);
    app.add_flag("--can-duplicate", can.duplicate, "A second module answers from the first module's identifier")
        ->group(group);
    // 0 turns this and --can-bad-crc off: reply drops only the count equal to loseReply, which
    // starts at 1, and due marks only when badCrcReply is above 0.
    app.add_option("--can-lose-reply", can.loseReply, "The N-th reply of the bus is lost")
        ->check(CLI::Range(0, 1000000))
        ->group(group);
    app.add_option("--can-bad-crc", can.badCrcReply, "The N-th reply of the bus goes out with a wrong check code")
        ->check(CLI::Range(0, 1000000))
        ->group(group);
    app.add_option("--can-late", can.lateMs, "The last module answers this many milliseconds late")
        ->check(CLI::Range(0, 600000))
        ->group(group);
    app.add_option("--can-reply-ms", can.replyMs, "Time a module takes to answer")
        ->capture_default_str()
        ->check(CLI::Range(0, 60000))
        ->group(group);
    // Maps the word to a fault, with "ok" giving None; IsMember limits the words to the three
    // shown.
    app.add_option_function<std::string>(
           "--can-change",
           [&can](const std::string& s) {
               can.changeFault = s == "fail" ? CanChangeFault::Fail
                                 : s == "silent" ? CanChangeFault::Silent
                                                 : CanChangeFault::None;
           },
           "Panel, index and sub-type changes: ok, fail (answered FF) or silent (never answered)")
        ->check(CLI::IsMember({"ok", "fail", "silent"}))
        ->group(group);
    app.add_option("--can-key-press", can.keyPressMs, "Every keypad module presses its first key every MS milliseconds")
        ->check(CLI::Range(0, 600000))
        ->group(group);
    app.add_option("--dtag-press-ms", can.dtagPressMs,
                   "A display tag takes the offer this many milliseconds after it was made (0: never)")
        ->capture_default_str()
        ->check(CLI::Range(0, 600000))
        ->group(group);
    // 0 leaves every tag pressable; pollDtags compares this number with tagNumber, counted from 1
    // in bus order.
    app.add_option("--dtag-unpressed", can.dtagUnpressed, "The N-th display tag of the bus is never pressed")
        ->check(CLI::Range(0, 1000))
        ->group(group);
    // With the default 0 the DIN boards answer every scan.
    app.add_option("--can-din-from-entry", can.dinFromEntry,
                   "DIN relay boards (15/34) answer no scan until the pass-through was entered N times")
        ->check(CLI::Range(0, 1000))
        ->group(group);
    app.add_flag("--dtag-no-return", can.dtagNoReturn,
                 "The first module told to reboot (LCD mode switch, satellite move) never comes back")
        ->group(group);
}

}  // namespace kr::sim

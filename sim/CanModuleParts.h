#pragma once
// What a simulated CAN module does beyond its identity and filters: the lights of keypads,
// button panels and displays (levels by channel, a display's contrast), the audio router's
// switches, levels, tones and potentiometers, a relay board's slots and relays, and an RFID
// reader's registers. Each module type answers only its own messages, and some only from
// certain hardware versions or firmware revisions, as the modules do.
//
// Writes are counted (previews, keep writes, operations in order) so tests can see what
// reached the module.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kr::sim {

struct SimBoardRelay {
    std::uint8_t flags = 0;       // bit 0 normal state energised, 1 time override, 2 max latch retrigger
    std::uint8_t contact = 0x01;  // low 4 bits kind, high 4 bits value
    int pulseTime = 5;            // seconds
    int latchTime = 0;            // minutes
    bool latched = false;
};

struct SimBoardSlot {
    std::uint8_t type = 0;  // as the board reports it (tests may set any byte)
    std::array<SimBoardRelay, 2> relay{};
};

struct CanModuleParts {
    // Test knob: the module answers reads but takes no write (a worn-out memory, a module
    // that refuses silently).
    bool ignoreWrites = false;

    // Lights: levels of channels 0..58, and how often each was previewed and kept.
    std::array<std::uint8_t, 59> level{};
    std::array<int, 59> previews{}, keeps{};
    int contrast = 40;
    int contrastPreviews = 0, contrastKeeps = 0;

    // Audio router.
    bool route = false, mic = true;
    int micLevel = 5;
    std::array<int, 3> pot{0, 600, 1200};  // [1] speaker, [2] microphone
    int tone = 0, toneLevel = 0;
    int potsDone = 0;  // 39 26 A5 p 01 02 seen

    // Relay board: the count it reports (may exceed the slots it has) and its slots.
    int slotCountReported = 0;
    std::vector<SimBoardSlot> slots;
    // Operations in order: "pulse 0 A", "latch 2 B", ...
    std::vector<std::string> operations;

    // RFID reader registers (read codes) and its analogue test output.
    int page0 = 0x05, page1 = 0x00, lowField = 7, stop = 695, logic0 = 368, logic1 = 511, manualSampling = 255;
    int phase = 21, sampling = 18, antenna = 1;
    bool testOutput = false;
};

// The parts a module of that type, hardware version and firmware revision starts with.
CanModuleParts makeModuleParts(std::uint8_t type, std::uint8_t hw);

struct CanModule;
// A frame to one of the module's filters F2..F5 that is not a list command. Fills `replies`
// with what the module answers (from its own identifier); false when it does not take it.
bool answerModuleFrame(CanModule& m, const std::vector<std::uint8_t>& d, std::vector<std::vector<std::uint8_t>>& replies);

}  // namespace kr::sim

/*
 * Simulates keypad and button modules (type 13) answering frames on the CAN bus. keyModuleState
 * builds a module's state the first time it is wanted, from its hardware version through the
 * hardware table: call-input codes, the key matrix, touch ranges and gains. keyModuleMessage then
 * sorts each frame by its first byte, stores writes into that state and sends answers through
 * bus.reply. pressKey and pollKeyPresses make modules report key presses on their own, the latter
 * on a per-module schedule kept in nextPressMs. Every entry point calls keyModuleState first, so
 * the state exists before any frame or press reads it.
 */
#include "CanModuleKeys.h"

#include <algorithm>

namespace kr::sim {

namespace {

// The byte a write message must carry (61, 62, 3A 1x, 3A 15 and 0B writes); frames without it are
// ignored.
constexpr std::uint8_t kKey = 0xA5;

// The keypad hardware a version has: rows (the first at startRow), columns, call buttons,
// whether the buttons sit in the matrix, touch ranges, LEDs, beeper.
struct Hardware {
    int rows = 0, startRow = 1, cols = 0, buttons = 0;
    bool inMatrix = false, touch6 = false, touch12 = false, leds = false, beeper = false;
};

// Versions not listed fall to default and get no keys, buttons or fittings, so such a module
// answers no input, matrix, touch or LED read. Version 45 has six rows starting at row 2, so its
// keys occupy matrix rows 1..5.
Hardware hardware(int hw) {
    Hardware h;
    auto keys = [&](int r, int c, int b) {
        h.rows = r;
        h.cols = c;
        h.buttons = b;
    };
    switch (hw) {
        case 1: case 38: keys(6, 3, 8); break;
        case 2: keys(6, 4, 0); break;
        case 3: case 8: case 9: case 10: case 13: case 24: case 36: case 49: case 51: case 53: keys(6, 3, 0); break;
        case 4: case 50: keys(0, 0, 8); break;
        case 5: keys(5, 4, 12); break;
        case 6: keys(7, 3, 0); h.touch6 = true; break;
        case 7: keys(5, 3, 8); break;
        case 11: keys(4, 3, 10); break;
        case 12: keys(0, 0, 1); h.touch12 = true; break;
        case 14: keys(5, 4, 4); break;
        case 15: case 23: keys(5, 4, 0); break;
        case 19: case 20: case 21: case 43: keys(0, 0, 1); break;
        case 31: keys(5, 3, 1); break;
        case 22: keys(0, 0, 9); break;
        case 25: keys(0, 0, 5); break;
        case 26: keys(0, 0, 4); break;
        case 27: keys(4, 3, 8); h.leds = true; break;
        case 28: case 33: keys(0, 0, 6); h.leds = true; break;
        case 29: keys(5, 3, 0); h.beeper = true; break;
        case 30: case 32: keys(4, 3, 4); h.leds = true; break;
        case 45: keys(6, 3, 0); h.startRow = 2; h.beeper = true; break;
        case 48: case 52: keys(6, 3, 10); h.inMatrix = true; break;
        default: break;
    }
    return h;
}

// A keypad's face, key by key from its first row: 1..9, CLEAR, 0, CALL, then empty keys.
SimKeyCode padKey(int i) {
    if (i < 9) return {2, static_cast<std::uint8_t>('1' + i)};
    if (i == 9) return {16, 0};
    if (i == 10) return {2, '0'};
    if (i == 11) return {16, 4};
    return {};
}

std::uint8_t hi(int v) { return static_cast<std::uint8_t>((v >> 8) & 0xFF); }
std::uint8_t lo(int v) { return static_cast<std::uint8_t>(v & 0xFF); }

// Rows start at startRow-1, so on a version-45 pad row 0 is refused; the caps of 9 keep indices
// inside the 9x9 array.
bool inMatrix(const CanKeyModuleState& s, int r, int c) {
    return r >= s.startRow - 1 && r < s.rows && r < 9 && c >= 0 && c < s.cols && c < 9;
}

// Only touch versions get nonzero maxima in keyModuleState. Version 12 has no separation range,
// but its sensitivity maximum still marks it as a touch module.
bool hasTouch(const CanKeyModuleState& s) { return s.sensMax != 0 || s.debMax != 0 || s.sepMax != 0; }

void answerMatrix(CanBus& bus, CanModule& m, const CanKeyModuleState& s, int r, int c, std::int64_t now) {
    const SimKeyCode k = s.matrix[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
    bus.reply(m, {0x52, static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(c), k.opc, k.num}, now);
}

void touchMessage(CanBus& bus, CanModule& m, CanKeyModuleState& s, const std::vector<std::uint8_t>& d, std::int64_t now) {
    if (!hasTouch(s)) return;
    // Big-endian 16-bit value from two data bytes: 00 C8 gives 200.
    auto value = [&](std::size_t at) { return static_cast<std::uint16_t>(d[at] * 256 + d[at + 1]); };
    if (d.size() == 4 && (d[1] == 1 || d[1] == 3 || d[1] == 4)) {
        const std::uint16_t v = d[1] == 1 ? s.sensitivity : d[1] == 3 ? s.separation : s.debounce;
        bus.reply(m, {0x3A, d[1], hi(v), lo(v)}, now);
    } else if (d.size() == 5 && d[2] == kKey && d[1] >= 0x11 && d[1] <= 0x14) {
        const std::uint16_t v = value(3);
        // Writes are clamped, not refused: a sensitivity of 200 becomes 150. On version 12 the
        // separation range is 0..0, so separation stays 0.
        if (d[1] == 0x11 || d[1] == 0x12) s.sensitivity = std::clamp(v, s.sensMin, s.sensMax);
        if (d[1] == 0x13) s.separation = std::clamp(v, s.sepMin, s.sepMax);
        if (d[1] == 0x14) s.debounce = std::clamp(v, s.debMin, s.debMax);
    } else if (d.size() == 6 && d[1] == 0x05 && d[2] < s.rows && d[3] < s.cols && (m.fwVer > 1 || m.fwRev > 1)) {
        const std::uint16_t g = s.gains[d[2]][d[3]];
        bus.reply(m, {0x3A, 0x05, d[2], d[3], hi(g), lo(g)}, now);
    } else if (d.size() == 7 && d[1] == 0x15 && d[2] == kKey && d[3] < s.rows && d[4] < s.cols) {
        const std::uint16_t g = value(5);
        // A gain above 999 is dropped rather than clamped, so the previous gain stays.
        if (g <= 999) s.gains[d[3]][d[4]] = g;
    }
}

void ledMessage(CanBus& bus, CanModule& m, CanKeyModuleState& s, const std::vector<std::uint8_t>& d, std::int64_t now) {
    // LED numbers on the wire run 1..4 and map to array indices 0..3.
    if (!s.leds || d.size() != 6 || d[2] < 1 || d[2] > 4) return;
    const std::size_t led = d[2] - 1u;
    if (d[1] == 0x01) {
        bus.reply(m, {0x0B, 0x01, d[2], s.ledMode[led], 0, 0}, now);
    } else if (d[1] == 0x02) {
        // Only mode 2 reports unlit; modes 1 and 10 both read as lit.
        bus.reply(m, {0x0B, 0x02, d[2], static_cast<std::uint8_t>(s.ledMode[led] == 2 ? 0 : 1), 0, 0}, now);
    } else if (d[1] == kKey && (d[3] == 1 || d[3] == 2 || d[3] == 10)) {
        s.ledMode[led] = d[3];
        s.ledPeriod[led] = static_cast<std::uint16_t>(d[4] * 256 + d[5]);
    }
}

}  // namespace

// The state is made once and kept behind the module's shared pointer, so later calls, including
// pollKeyPresses, see the same state.
CanKeyModuleState& keyModuleState(CanModule& m) {
    if (m.keys) return *m.keys;
    m.keys = std::make_shared<CanKeyModuleState>();
    CanKeyModuleState& s = *m.keys;
    // Other module types keep an all-zero state, so every key message to them goes unanswered.
    if (m.type != 13) return s;  // only switch-input modules have keys
    const Hardware h = hardware(m.hw);
    s.rows = h.rows;
    s.startRow = h.startRow;
    s.cols = h.cols;
    s.buttons = h.buttons;
    s.buttonsInMatrix = h.inMatrix;
    s.leds = h.leds;
    s.beeper = h.beeper;
    // Both touch kinds share the sensitivity and debounce ranges; only the six-key kind gets a
    // separation range and a nonzero starting separation.
    if (h.touch6 || h.touch12) {
        s.sensMin = 5, s.sensMax = 150, s.debMin = 0, s.debMax = 10;
        if (h.touch6) s.sepMin = 1, s.sepMax = 50;
        s.sensitivity = 40, s.separation = h.touch6 ? 10 : 0, s.debounce = 3;
    }
    for (auto& row : s.gains) row.fill(100);
    // Call inputs send CALL n; the last one is a door input (INPUT 1).
    for (int n = 1; n <= s.buttons && !s.buttonsInMatrix; ++n)
        s.inputs[static_cast<std::size_t>(n)] = n == s.buttons && n > 1 ? SimKeyCode{4, 1} : SimKeyCode{1, static_cast<std::uint8_t>(n)};
    // Matrix buttons are laid out row by row from startRow-1. Version 48 puts 10 buttons in 3
    // columns, filling rows 0..2 and row 3 column 0 with codes {1,1}..{1,10}. The rest stays empty
    // and no call inputs are set.
    if (s.buttonsInMatrix) {
        for (int b = 0; b < s.buttons && s.cols > 0; ++b)
            s.matrix[static_cast<std::size_t>(s.startRow - 1 + b / s.cols)][static_cast<std::size_t>(b % s.cols)] = {
                1, static_cast<std::uint8_t>(b + 1)};
    } else {
        // i runs on across rows, so the pad face continues from one row to the next.
        int i = 0;
        for (int r = s.startRow - 1; r < s.rows && r < 9; ++r)
            for (int c = 0; c < s.cols && c < 9; ++c) s.matrix[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = padKey(i++);
    }
    return s;
}

// The state is fetched before the type check, so a non-keypad module also gets an empty state
// attached.
void keyModuleMessage(CanBus& bus, CanModule& m, const CanBusFrame& f, std::int64_t now) {
    CanKeyModuleState& s = keyModuleState(m);
    if (m.type != 13) return;
    const auto& d = f.data;
    if (d.empty()) return;
    // Call inputs exist only when the buttons are separate from the matrix; otherwise 51 and 61
    // frames go unanswered.
    const bool buttons = s.buttons > 0 && !s.buttonsInMatrix;
    switch (d[0]) {
        case 0x51:
            if (d.size() == 4 && buttons && d[1] >= 1 && d[1] <= s.buttons)
                bus.reply(m, {0x51, d[1], s.inputs[d[1]].opc, s.inputs[d[1]].num}, now);
            break;
        case 0x61:
            if (d.size() == 5 && d[1] == kKey && buttons && d[2] >= 1 && d[2] <= s.buttons) {
                s.inputs[d[2]] = {d[3], d[4]};
                bus.reply(m, {0x51, d[2], d[3], d[4]}, now);
            }
            break;
        case 0x52:
            if (d.size() == 5 && inMatrix(s, d[1], d[2])) answerMatrix(bus, m, s, d[1], d[2], now);
            break;
        case 0x62:
            if (d.size() == 6 && d[1] == kKey && inMatrix(s, d[2], d[3])) {
                s.matrix[d[2]][d[3]] = {d[4], d[5]};
                answerMatrix(bus, m, s, d[2], d[3], now);
            }
            break;
        case 0x04:
            // 04 frames are only recorded, in arrival order and with duplicates; nothing is
            // answered.
            if (d.size() == 2) s.inputsMet.push_back(d[1]);
            break;
        case 0x3A: touchMessage(bus, m, s, d, now); break;
        case 0x0B: ledMessage(bus, m, s, d, now); break;
        case 0x39:
            // Only this exact four-byte frame counts a beep, and only on a version with a beeper.
            if (d.size() == 4 && d[1] == 0x10 && d[2] == 0x00 && d[3] == 0xFA && s.beeper) ++s.beeps;
            break;
        default: break;
    }
}

void pressKey(CanBus& bus, CanModule& m, std::uint8_t opc, std::uint8_t num, std::int64_t now) {
    bus.reply(m, {opc, num}, now);
    // The release code is the press code with its top bit set, so 02 35 is followed 100 ms later
    // by 82 35.
    bus.reply(m, {static_cast<std::uint8_t>(opc | 0x80), num}, now, 100);
}

void pollKeyPresses(CanBus& bus, std::int64_t now) {
    // Example with an interval of 500: the first poll at 1000 only schedules 1500, and the poll at
    // 1500 presses and schedules 2000. Zero or less disables presses.
    const int every = bus.config().keyPressMs;
    if (every <= 0) return;
    for (CanModule& m : bus.modules()) {
        if (m.type != 13) continue;
        CanKeyModuleState& s = keyModuleState(m);
        if (s.nextPressMs < 0) s.nextPressMs = now + every;
        if (now < s.nextPressMs) continue;
        // The next press is counted from this poll, not from the scheduled time, so late polls
        // push later presses back.
        s.nextPressMs = now + every;
        SimKeyCode k = s.buttons > 0 && !s.buttonsInMatrix ? s.inputs[1]
                                                            : s.matrix[static_cast<std::size_t>(s.startRow - 1)][0];
        // The key pressed is the first separate call input if there is one, otherwise the first
        // key of the pad's first row. A key whose opcode is FF is skipped.
        if (k.opc != 0xFF) pressKey(bus, m, k.opc, k.num, now);
    }
}

}  // namespace kr::sim

/*
 * Reads and writes a switch-input module's key codes, touch parameters, piezo gains and LEDs, all
 * through filter 2 of a CanModuleChannel. Each write sends the value, reads it back with the same
 * request a read uses and compares the two. A mismatch becomes a CanOutcome error naming the
 * module; a failed exchange copies the channel's error. Key positions come from a ModuleLayout:
 * call inputs unless the buttons sit in the matrix, then matrix positions. Reads, file loads and
 * writes all build the same lists, so their orders agree. Every multi-step read or write stops at
 * the first failed exchange.
 */
#include "can/CanKeys.h"

#include <fmt/format.h>

#include <cmath>

namespace kr::can {

namespace {

constexpr int kF2 = 2;
// Placed in every write command below; read requests leave it out.
constexpr std::uint8_t kKey = 0xA5;
constexpr std::uint8_t kReadInput = 0x51, kReadMatrix = 0x52, kWriteInput = 0x61, kWriteMatrix = 0x62;
constexpr std::uint8_t kInputMet = 0x04;
constexpr std::uint8_t kTouch = 0x3A, kGainRead = 0x05, kGainWrite = 0x15;
constexpr std::uint8_t kLed = 0x0B, kLedMode = 0x01, kLedState = 0x02;

std::uint8_t u8(int v) { return static_cast<std::uint8_t>(v); }
std::uint8_t hi(int v) { return static_cast<std::uint8_t>((v >> 8) & 0xFF); }
std::uint8_t lo(int v) { return static_cast<std::uint8_t>(v & 0xFF); }
// Big-endian: bytes 0x01, 0x2C at `at` give 300.
int word(const KYRENpassMsg& m, int at) { return m.DATA[static_cast<std::size_t>(at)] * 256 + m.DATA[static_cast<std::size_t>(at) + 1]; }

// ok stays false; the message is whatever the channel last reported.
CanOutcome failed(const CanModuleChannel& ch) {
    CanOutcome o;
    o.error = ch.error();
    return o;
}

CanOutcome ok() {
    CanOutcome o;
    o.ok = true;
    return o;
}

// A matrix reply's code: an op code or number with bit 7 set is an empty key.
TKeyCode matrixCode(std::uint8_t opc, std::uint8_t opn) {
    // The same empty form loadedKeys produces, so empty keys from the module and from a file look
    // alike.
    if ((opc & 0x80) || (opn & 0x80)) return {255, 255, ""};
    return {opc, opn, KCgetKeyName(opc, opn, true)};
}

// With no key name the text is just the codes, such as "(04, 1a)".
std::string codeText(const TKeyCode& k) {
    std::string n = KCgetKeyName(k.cKCopcode, k.cKCopnum, false);
    return fmt::format("{}{}({:02x}, {:02x})", n, n.empty() ? "" : " ", k.cKCopcode, k.cKCopnum);
}

// Asks for one key; the reply must name that very key.
std::optional<TKeyCode> askKey(CanModuleChannel& ch, const CanKey& k, bool write) {
    // Names the exchange in the channel's error text.
    const std::string what = fmt::format("the {} of {}", write ? "write" : "read", keyPlace(k));
    if (!k.matrix) {
        const std::uint8_t n = u8(k.input);
        auto match = [n](const KYRENpassMsg& m) { return m.LEN == 4 && m.DATA[0] == kReadInput && m.DATA[1] == n; };
        // A write expects the same reply as a read, so the returned code is what the module holds
        // after the write.
        const auto r = write ? ch.ask(kF2, {kWriteInput, kKey, n, k.code.cKCopcode, k.code.cKCopnum}, match, what)
                             : ch.ask(kF2, {kReadInput, n, 0, 0}, match, what);
        if (!r) return std::nullopt;
        // Input replies skip matrixCode, so a code with bit 7 set is kept as read.
        return TKeyCode{r->DATA[2], r->DATA[3], KCgetKeyName(r->DATA[2], r->DATA[3], true)};
    }
    const std::uint8_t row = u8(k.row), col = u8(k.col);
    auto match = [row, col](const KYRENpassMsg& m) {
        return m.LEN == 5 && m.DATA[0] == kReadMatrix && m.DATA[1] == row && m.DATA[2] == col;
    };
    // The matcher checks that the reply names the same row and column.
    const auto r = write ? ch.ask(kF2, {kWriteMatrix, kKey, row, col, k.code.cKCopcode, k.code.cKCopnum}, match, what)
                         : ch.ask(kF2, {kReadMatrix, row, col, 0, 0}, match, what);
    if (!r) return std::nullopt;
    return matrixCode(r->DATA[3], r->DATA[4]);
}

}  // namespace

const std::array<const char*, kLedCount> kLedNames = {"calling", "door open", "audio on", "engaged"};

// Rows and columns are shown from 1; a positive input marks a matrix key that is a numbered
// button.
std::string keyPlace(const CanKey& key) {
    if (!key.matrix) return fmt::format("call input {}", key.input);
    if (key.input > 0) return fmt::format("button {} (matrix row {} column {})", key.input, key.row + 1, key.col + 1);
    return fmt::format("matrix key row {} column {}", key.row + 1, key.col + 1);
}

// Buttons fill the matrix row by row from nStartRow. With nStartRow 2 and nCols 3, button b = 4 is
// input 5 at row 2, column 1 (both counted from 0). With nCols 0 every button goes to column 0 of
// the start row.
CanKey buttonInMatrix(const ModuleLayout& l, int b) {
    CanKey k;
    k.matrix = true;
    k.input = b + 1;
    k.row = l.nStartRow - 1 + (l.nCols > 0 ? b / l.nCols : 0);
    k.col = l.nCols > 0 ? b % l.nCols : 0;
    return k;
}

// With buttons in the matrix, one entry per button; otherwise every cell from row nStartRow - 1 to
// nRows - 1, row by row. A layout with no columns gives none.
std::vector<CanKey> matrixPositions(const ModuleLayout& l) {
    std::vector<CanKey> out;
    if (l.nCols <= 0) return out;
    if (l.bBtnsInMatrix) {
        for (int b = 0; b < l.nButtons; ++b) out.push_back(buttonInMatrix(l, b));
        return out;
    }
    for (int r = l.nStartRow - 1; r < l.nRows; ++r)
        for (int c = 0; c < l.nCols; ++c) {
            CanKey k;
            k.matrix = true;
            k.row = r;
            k.col = c;
            out.push_back(k);
        }
    return out;
}

// Inputs are numbered from 1; there are none when the buttons sit in the matrix.
std::vector<CanKey> inputPositions(const ModuleLayout& l) {
    std::vector<CanKey> out;
    if (l.bBtnsInMatrix) return out;
    for (int n = 1; n <= l.nButtons; ++n) {
        CanKey k;
        k.input = n;
        out.push_back(k);
    }
    return out;
}

// out is cleared first, so after a failure it holds only the keys read before it.
CanOutcome readKeyCodes(CanModuleChannel& ch, const ModuleLayout& l, CanKeySet& out) {
    out = {};
    for (CanKey k : inputPositions(l)) {
        const auto code = askKey(ch, k, false);
        if (!code) return failed(ch);
        k.code = *code;
        out.inputs.push_back(k);
        // After an input whose code has opcode 4, a follow-up message carrying its opnum is sent,
        // and a failure to send ends the read.
        if (code->cKCopcode == 4 && !ch.send(kF2, {kInputMet, code->cKCopnum}, "the input code message"))
            return failed(ch);
    }
    // Buttons held in the matrix go to inputs, so inputs always lists the buttons.
    for (CanKey k : matrixPositions(l)) {
        const auto code = askKey(ch, k, false);
        if (!code) return failed(ch);
        k.code = *code;
        (l.bBtnsInMatrix ? out.inputs : out.matrix).push_back(k);
    }
    return ok();
}

CanOutcome writeKey(CanModuleChannel& ch, const CanKey& key) {
    const auto got = askKey(ch, key, true);
    if (!got) return failed(ch);
    if (got->cKCopcode != key.code.cKCopcode || got->cKCopnum != key.code.cKCopnum) {
        CanOutcome o;
        o.error = fmt::format("{} of module {} reads back {}, not {}", keyPlace(key), ch.name(), codeText(*got),
                              codeText(key.code));
        return o;
    }
    return ok();
}

// Keys come in the same order as readKeyCodes and writeKeys use. Input n takes kcDVcall[n]; a
// matrix position outside the file's 9 by 9 grid keeps CanKey's default code.
std::vector<CanKey> loadedKeys(const ModuleLayout& l, const TDeviceInfo& loaded) {
    std::vector<CanKey> out = inputPositions(l);
    for (CanKey& k : out) k.code = loaded.kcDVcall[static_cast<std::size_t>(k.input)];
    for (CanKey k : matrixPositions(l)) {
        // The file's code for this very position: its rows are the module's own rows.
        if (k.row >= 0 && k.row < 9 && k.col >= 0 && k.col < 9)
            k.code = loaded.kcDVMatrix[static_cast<std::size_t>(k.row)][static_cast<std::size_t>(k.col)];
        out.push_back(k);
    }
    for (CanKey& k : out) {
        // Either byte at 255 makes the whole code the empty form.
        if (k.code.cKCopcode == 255 || k.code.cKCopnum == 255) k.code = {255, 255, ""};
    }
    return out;
}

// written counts the keys that were confirmed, so after a failure the caller knows how far the
// write went.
CanOutcome writeKeys(CanModuleChannel& ch, const std::vector<CanKey>& keys, int& written) {
    written = 0;
    for (const CanKey& k : keys) {
        CanOutcome o = writeKey(ch, k);
        if (!o.ok) return o;
        ++written;
    }
    return ok();
}

// ---- touch --------------------------------------------------------------------------------

TouchLimits touchLimits(const ModuleLayout& l, TouchParam p) {
    // Limits come straight from the layout; a parameter whose limits are both zero counts as
    // absent in hasTouch.
    switch (p) {
        case TouchParam::Sensitivity: return {l.sensMin, l.sensMax};
        case TouchParam::Separation: return {l.sepMin, l.sepMax};
        case TouchParam::Debounce: return {l.debMin, l.debMax};
    }
    return {};
}

// Any nonzero limit means the module has touch buttons.
bool hasTouch(const ModuleLayout& l) {
    return l.sensMin || l.sensMax || l.sepMin || l.sepMax || l.debMin || l.debMax;
}

// Gains also need a matrix and firmware past 1.01: firmware 1.01 has none, 1.02 and 2.00 have
// them.
bool hasPiezoGains(const ModuleLayout& l, const TDeviceInfo& dv) {
    return hasTouch(l) && l.nRows > 0 && l.nCols > 0 && (dv.cDVfwVer > 1 || dv.cDVfwRev > 1);
}

const char* touchName(TouchParam p) {
    switch (p) {
        case TouchParam::Sensitivity: return "sensitivity";
        case TouchParam::Separation: return "separation";
        case TouchParam::Debounce: return "debounce";
    }
    return "";
}

namespace {

// The request carries the enum value as the parameter number; the reply holds the value as a
// 16-bit word at bytes 2 and 3.
std::optional<int> askTouch(CanModuleChannel& ch, TouchParam p) {
    const std::uint8_t n = static_cast<std::uint8_t>(p);
    const auto r = ch.ask(kF2, {kTouch, n, 0, 0},
                          [n](const KYRENpassMsg& m) { return m.LEN == 4 && m.DATA[0] == kTouch && m.DATA[1] == n; },
                          fmt::format("the read of the touch {}", touchName(p)));
    if (!r) return std::nullopt;
    return word(*r, 2);
}

// Row and column are counted from 0 on the wire and shown from 1; the gain is the word at bytes 4
// and 5.
std::optional<int> askGain(CanModuleChannel& ch, int row, int col) {
    const std::uint8_t r8 = u8(row), c8 = u8(col);
    const auto r = ch.ask(kF2, {kTouch, kGainRead, r8, c8, 0, 0},
                          [r8, c8](const KYRENpassMsg& m) {
                              return m.LEN == 6 && m.DATA[0] == kTouch && m.DATA[1] == kGainRead && m.DATA[2] == r8 &&
                                     m.DATA[3] == c8;
                          },
                          fmt::format("the read of the piezo gain at row {} column {}", row + 1, col + 1));
    if (!r) return std::nullopt;
    return word(*r, 4);
}

}  // namespace

// Each value is clamped into the layout's limits, so with limits 10 to 50 a reading of 70 shows as
// 50. The gain grid is zero-filled before it is read.
CanOutcome readTouch(CanModuleChannel& ch, const ModuleLayout& l, CanTouch& out) {
    out = {};
    if (!hasTouch(l)) return ok();
    for (TouchParam p : {TouchParam::Sensitivity, TouchParam::Separation, TouchParam::Debounce}) {
        const auto v = askTouch(ch, p);
        if (!v) return failed(ch);
        const TouchLimits lim = touchLimits(l, p);
        const auto clamped = static_cast<std::uint16_t>(std::clamp<int>(*v, lim.min, lim.max));
        (p == TouchParam::Sensitivity ? out.sensitivity : p == TouchParam::Separation ? out.separation : out.debounce) =
            clamped;
    }
    if (!hasPiezoGains(l, ch.module())) return ok();
    out.gains.assign(static_cast<std::size_t>(l.nRows), std::vector<int>(static_cast<std::size_t>(l.nCols), 0));
    for (int r = 0; r < l.nRows; ++r)
        for (int c = 0; c < l.nCols; ++c) {
            const auto g = askGain(ch, r, c);
            if (!g) return failed(ch);
            out.gains[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = *g;
        }
    return ok();
}

// The range is checked before anything is sent. Sensitivity needs two commands with the same
// value, and both must go out before the read-back.
CanOutcome writeTouch(CanModuleChannel& ch, const ModuleLayout& l, TouchParam p, std::uint16_t value) {
    const TouchLimits lim = touchLimits(l, p);
    if (!lim.settable() || value < lim.min || value > lim.max) {
        CanOutcome o;
        o.error = lim.settable() ? fmt::format("the touch {} of module {} is {} to {}", touchName(p), ch.name(), lim.min, lim.max)
                                 : fmt::format("module {} has no touch {} to set", ch.name(), touchName(p));
        return o;
    }
    const std::string what = fmt::format("the touch {}", touchName(p));
    bool sent = false;
    switch (p) {
        case TouchParam::Sensitivity:
            sent = ch.send(kF2, {kTouch, 0x11, kKey, hi(value), lo(value)}, what) &&
                   ch.send(kF2, {kTouch, 0x12, kKey, hi(value), lo(value)}, what);
            break;
        case TouchParam::Separation: sent = ch.send(kF2, {kTouch, 0x13, kKey, hi(value), lo(value)}, what); break;
        case TouchParam::Debounce: sent = ch.send(kF2, {kTouch, 0x14, kKey, hi(value), lo(value)}, what); break;
    }
    if (!sent) return failed(ch);
    const auto back = askTouch(ch, p);
    if (!back) return failed(ch);
    if (*back != value) {
        CanOutcome o;
        o.error = fmt::format("the touch {} of module {} reads back {}, not {}", touchName(p), ch.name(), *back, value);
        return o;
    }
    return ok();
}

// gain100 is hundredths, so 0 to 999 covers 0 to 9.99. A gain of 1.25 is sent as 125, the bytes
// 0x00, 0x7D.
CanOutcome writeGain(CanModuleChannel& ch, const ModuleLayout& l, int row, int col, int gain100) {
    if (!hasPiezoGains(l, ch.module()) || row < 0 || row >= l.nRows || col < 0 || col >= l.nCols || gain100 < 0 ||
        gain100 > 999) {
        CanOutcome o;
        o.error = hasPiezoGains(l, ch.module())
                      ? fmt::format("module {} takes piezo gains 0 to 9.99 at rows 1 to {}, columns 1 to {}", ch.name(),
                                    l.nRows, l.nCols)
                      : fmt::format("module {} has no piezo gains", ch.name());
        return o;
    }
    if (!ch.send(kF2, {kTouch, kGainWrite, kKey, u8(row), u8(col), hi(gain100), lo(gain100)},
                 fmt::format("the piezo gain at row {} column {}", row + 1, col + 1)))
        return failed(ch);
    const auto back = askGain(ch, row, col);
    if (!back) return failed(ch);
    if (*back != gain100) {
        CanOutcome o;
        o.error = fmt::format("the piezo gain at row {} column {} of module {} reads back {:.2f}, not {:.2f}", row + 1,
                              col + 1, ch.name(), *back / 100.0, gain100 / 100.0);
        return o;
    }
    return ok();
}

// ---- LEDs and beeper ------------------------------------------------------------------------

namespace {

// led must be 1 to kLedCount, since it picks its name from kLedNames.
std::optional<KYRENpassMsg> askLed(CanModuleChannel& ch, std::uint8_t what, int led) {
    const std::uint8_t n = u8(led);
    return ch.ask(kF2, {kLed, what, n, 0, 0, 0},
                  [what, n](const KYRENpassMsg& m) {
                      return m.LEN == 6 && m.DATA[0] == kLed && m.DATA[1] == what && m.DATA[2] == n;
                  },
                  fmt::format("the read of the {} of LED {} ({})", what == kLedMode ? "mode" : "state", led,
                              kLedNames[static_cast<std::size_t>(led - 1)]));
}

// Any value other than 1 or 10 reads as Off.
LedMode modeOf(std::uint8_t v) { return v == 1 ? LedMode::On : v == 10 ? LedMode::Blink : LedMode::Off; }

const char* modeName(LedMode m) { return m == LedMode::On ? "on" : m == LedMode::Blink ? "blinking" : "off"; }

}  // namespace

// All modes are read first, then all states; an LED counts as lit only when its state byte is 1.
CanOutcome readLeds(CanModuleChannel& ch, std::array<CanLed, kLedCount>& out) {
    for (int led = 1; led <= kLedCount; ++led) {
        const auto r = askLed(ch, kLedMode, led);
        if (!r) return failed(ch);
        out[static_cast<std::size_t>(led - 1)].mode = modeOf(r->DATA[3]);
    }
    for (int led = 1; led <= kLedCount; ++led) {
        const auto r = askLed(ch, kLedState, led);
        if (!r) return failed(ch);
        out[static_cast<std::size_t>(led - 1)].lit = r->DATA[3] == 1;
    }
    return ok();
}

// The period is checked and sent only for blinking and is sent as 0 otherwise. The read-back
// compares only the mode.
CanOutcome setLed(CanModuleChannel& ch, int led, LedMode mode, int period) {
    if (led < 1 || led > kLedCount || (mode == LedMode::Blink && (period < kLedPeriodMin || period > kLedPeriodMax))) {
        CanOutcome o;
        o.error = fmt::format("LEDs are 1 to {} and blink periods {} to {}", kLedCount, kLedPeriodMin, kLedPeriodMax);
        return o;
    }
    const int p = mode == LedMode::Blink ? period : 0;
    if (!ch.send(kF2, {kLed, kKey, u8(led), static_cast<std::uint8_t>(mode), hi(p), lo(p)},
                 fmt::format("the setting of LED {}", led)))
        return failed(ch);
    const auto r = askLed(ch, kLedMode, led);
    if (!r) return failed(ch);
    if (modeOf(r->DATA[3]) != mode) {
        CanOutcome o;
        o.error = fmt::format("LED {} ({}) of module {} reads back {}, not {}", led,
                              kLedNames[static_cast<std::size_t>(led - 1)], ch.name(), modeName(modeOf(r->DATA[3])),
                              modeName(mode));
        return o;
    }
    return ok();
}

CanOutcome beep(CanModuleChannel& ch) {
    // flush follows the send so the beep has left the PC before success is reported.
    if (!ch.send(kF2, {0x39, 0x10, 0x00, 0xFA}, "the beep") || !ch.flush("the beep")) return failed(ch);
    return ok();
}

}  // namespace kr::can

/*
 * Reads and writes the registers of an RFID module's reader chip through filter F5, one question
 * and reply each. The stop, logic-0 and logic-1 registers hold 16-bit words and use a 4-byte reply
 * with the word from byte 2. The rest use a 3-byte reply with the value in byte 2. readRfidConfig
 * and readRfidReadout gather several registers and give nothing on the first lost reply. Each
 * write function bounds its value before writeReg sends it and compares the echo.
 */
#include "can/CanRfid.h"

#include <fmt/format.h>

namespace kr::can {

namespace {

constexpr int kRfidFilter = 5;
constexpr std::uint8_t kRfid = 0x32, kWrite = 0x20, kKey = 0xA5, kTest = 0x2D;

// Label for a register in messages; any other code reads as "reader value".
const char* regName(std::uint8_t v) {
    switch (v) {
        case RFID_ANTENNA: return "antenna status";
        case RFID_SAMPLING: return "sampling";
        case RFID_PHASE: return "phase";
        case RFID_PAGE0: return "configuration page 0";
        case RFID_PAGE1: return "configuration page 1";
        case RFID_STOP: return "stop time";
        case RFID_LOGIC0: return "logic-0 time";
        case RFID_LOGIC1: return "logic-1 time";
        case RFID_LOWFIELD: return "low-field time";
        case RFID_MANUAL_SAMPLING: return "manual sampling";
    }
    return "reader value";
}

bool isWord(std::uint8_t v) { return v == RFID_STOP || v == RFID_LOGIC0 || v == RFID_LOGIC1; }

std::optional<int> readReg(CanModuleChannel& io, std::uint8_t v) {
    if (isWord(v)) {
        const auto r = io.ask(kRfidFilter, {kRfid, v, 0, 0}, 4, {kRfid, v}, regName(v));
        if (!r) return std::nullopt;
        return canWord(*r, 2);
    }
    const auto r = io.ask(kRfidFilter, {kRfid, v, 0}, 3, {kRfid, v}, regName(v));
    if (!r) return std::nullopt;
    return r->DATA[2];
}

// A write goes to the register's write code (read code + 0x20) and is answered by an echo.
bool writeReg(CanModuleChannel& io, std::uint8_t v, int value) {
    // Example: page 0 (0x40) is written with code 0x60, the key byte preceding the value.
    const auto w = static_cast<std::uint8_t>(v + kWrite);
    std::optional<KYRENpassMsg> r;
    int echoed = 0;
    if (isWord(v)) {
        r = io.ask(kRfidFilter, {kRfid, w, kKey, canHi(value), canLo(value)}, 4, {kRfid, w}, regName(v));
        if (r) echoed = canWord(*r, 2);
    } else {
        r = io.ask(kRfidFilter, {kRfid, w, kKey, static_cast<std::uint8_t>(value)}, 3, {kRfid, w}, regName(v));
        if (r) echoed = r->DATA[2];
    }
    if (!r) return false;
    // A byte register's value is sent cut to 8 bits, so the callers' range checks keep the echo
    // comparable with what was asked.
    if (echoed != value)
        return io.fail(fmt::format("module {} answered {} {} after {} was written", io.name(), regName(v), echoed, value));
    return true;
}

}  // namespace

int RfidConfig::gain() const {
    // Bits 3-2 of page 0 select the entry: page0 = 0x0B gives (11 >> 2) & 3 = 2, so 500.
    static constexpr int gains[] = {100, 200, 500, 1000};
    return gains[(page0 >> 2) & 3];
}
const char* RfidConfig::highPass() const { return (page0 & 2) ? "160Hz" : "40Hz"; }
const char* RfidConfig::lowPass() const { return (page0 & 1) ? "6kHz" : "3kHz"; }

std::optional<RfidConfig> readRfidConfig(CanModuleChannel& io) {
    RfidConfig c;
    // Each entry names a register, the RfidConfig member it fills through a member pointer, and
    // the mask applied to the value read.
    struct Field {
        std::uint8_t reg;
        int RfidConfig::*to;
        int mask;
    };
    const Field fields[] = {
        {RFID_PAGE0, &RfidConfig::page0, 0x0F},       {RFID_PAGE1, &RfidConfig::page1, 0x0F},
        {RFID_STOP, &RfidConfig::stopTime, 0xFFFF},   {RFID_LOGIC0, &RfidConfig::logic0Time, 0xFFFF},
        {RFID_LOGIC1, &RfidConfig::logic1Time, 0xFFFF}, {RFID_LOWFIELD, &RfidConfig::lowFieldTime, 0x0F},
        {RFID_MANUAL_SAMPLING, &RfidConfig::manualSampling, 0xFF},
    };
    for (const Field& f : fields) {
        const auto v = readReg(io, f.reg);
        if (!v) return std::nullopt;
        // Masks keep 4 bits for the pages and low-field time, 16 for the times and 8 for manual
        // sampling, so 255 (automatic) survives.
        c.*f.to = *v & f.mask;
    }
    return c;
}

// Reads phase, sampling, then antenna; phase and sampling keep 6 bits, the antenna only bit 0.
std::optional<RfidReadout> readRfidReadout(CanModuleChannel& io) {
    RfidReadout r;
    const auto phase = readReg(io, RFID_PHASE);
    if (!phase) return std::nullopt;
    const auto sampling = readReg(io, RFID_SAMPLING);
    if (!sampling) return std::nullopt;
    const auto antenna = readReg(io, RFID_ANTENNA);
    if (!antenna) return std::nullopt;
    r.phase = *phase & 0x3F;
    r.sampling = *sampling & 0x3F;
    r.antennaOk = (*antenna & 1) != 0;
    return r;
}

bool writeRfidPage(CanModuleChannel& io, int page, int value) {
    if (page != 0 && page != 1) return io.fail("the reader has configuration pages 0 and 1");
    if (value < 0 || value > 15) return io.fail(fmt::format("a configuration page holds 0 to 15, not {}", value));
    return writeReg(io, page == 0 ? RFID_PAGE0 : RFID_PAGE1, value);
}

bool writeRfidLowField(CanModuleChannel& io, int value) {
    if (value < 0 || value > 15) return io.fail(fmt::format("the low-field time is 0 to 15, not {}", value));
    return writeReg(io, RFID_LOWFIELD, value);
}

bool writeRfidSampling(CanModuleChannel& io, int value) {
    // 255 is allowed beside 0..63 as the automatic setting.
    if ((value < 0 || value > 63) && value != kRfidAutoSampling)
        return io.fail(fmt::format("the manual sampling is 0 to 63 or automatic, not {}", value));
    return writeReg(io, RFID_MANUAL_SAMPLING, value);
}

bool writeRfidTime(CanModuleChannel& io, RfidReg which, int value) {
    // Only the three word registers pass; any other RfidReg is refused before sending.
    if (!isWord(which)) return io.fail("not a reader time");
    if (value < 0 || value > 0xFFFF) return io.fail(fmt::format("a reader time is 0 to 65535, not {}", value));
    return writeReg(io, which, value);
}

bool setRfidTestOutput(CanModuleChannel& io, bool on) {
    // Switching on sends the key and 0x01; switching off sends 0 without the key. The antenna
    // value read afterwards is discarded; only its arrival counts.
    const bool sent = on ? io.send(kRfidFilter, {kRfid, kTest, kKey, 0x01}) : io.send(kRfidFilter, {kRfid, kTest, 0});
    return sent && readReg(io, RFID_ANTENNA).has_value();
}

}  // namespace kr::can

#pragma once
// The reader chip of an RFID module (type 5, filter F5): its two configuration pages, the
// low-field time, the three 16-bit times, the manual sampling, and the live read-out of
// phase, sampling and antenna status.
#include <cstdint>
#include <optional>
#include <string>

#include "can/CanModule.h"

namespace kr::can {

inline constexpr int kRfidAutoSampling = 255;

struct RfidConfig {
    int page0 = 0, page1 = 0;  // 4 bits each
    int lowFieldTime = 7;      // 4 bits
    int stopTime = 695, logic0Time = 368, logic1Time = 511;
    int manualSampling = kRfidAutoSampling;  // 255 = automatic

    // Page 0: demodulator gain in bits 3-2, high-pass filter bit 1, low-pass filter bit 0.
    int gain() const;                // 100, 200, 500 or 1000
    const char* highPass() const;    // "40Hz" / "160Hz"
    const char* lowPass() const;     // "3kHz" / "6kHz"
    // Page 1: hysteresis bit 1; transmitter off in bit 0 (RF enabled when it is clear).
    bool hysteresis() const { return (page1 & 2) != 0; }
    bool rfEnabled() const { return (page1 & 1) == 0; }
};

struct RfidReadout {
    int phase = 0;     // 0..63
    int sampling = 0;  // 0..63
    bool antennaOk = false;
    double phaseDegrees() const { return phase * 5.625; }
};

// The register values of the reader chip.
enum RfidReg : std::uint8_t {
    RFID_ANTENNA = 0x01, RFID_SAMPLING = 0x08, RFID_PHASE = 0x0A,
    RFID_PAGE0 = 0x40, RFID_PAGE1 = 0x41, RFID_STOP = 0x47, RFID_LOGIC0 = 0x48, RFID_LOGIC1 = 0x49,
    RFID_LOWFIELD = 0x4A, RFID_MANUAL_SAMPLING = 0x4C,
};

std::optional<RfidConfig> readRfidConfig(CanModuleChannel& io);
std::optional<RfidReadout> readRfidReadout(CanModuleChannel& io);

// Writes a page (0 or 1, 4 bits), the low-field time (4 bits) or the manual sampling
// (0..63, or 255 automatic) and checks the module's echo.
bool writeRfidPage(CanModuleChannel& io, int page, int value);
bool writeRfidLowField(CanModuleChannel& io, int value);
bool writeRfidSampling(CanModuleChannel& io, int value);
// Writes the stop (0x47), logic-0 (0x48) or logic-1 (0x49) time and checks the echo.
bool writeRfidTime(CanModuleChannel& io, RfidReg which, int value);
// Switches the chip's analogue test output; the module does not answer, so the antenna
// status is read afterwards to see that it is still there.
bool setRfidTestOutput(CanModuleChannel& io, bool on);

}  // namespace kr::can

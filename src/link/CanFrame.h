#pragma once
// The frames of the CAN pass-through channel, the same in both directions:
//
//   02 | ID[15:8] | ID[7:0] | LEN (0..8) | DATA[0..LEN-1] | CRC hi | CRC lo
//
// CRC-16/XMODEM over the LEN + 4 bytes from the start byte to the last data byte. There
// is no escaping: the start byte is the only framing, so after a lost byte the assembler
// reads on misaligned until a check code fails, and a 0x02 inside a frame is data.
//
// CanFrameAssembler is a pure byte-fed lexer, independent of ports and of what the frames
// mean, so it is tested with byte tables (split frames, junk, bad check codes).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kr {

// One CAN message of the pass-through channel and of the engine's two rings. When the
// check code has been computed, DATA[LEN] holds its high byte and DATA[LEN+1] its low byte.
struct KYRENpassMsg {
    std::uint8_t START = 0;
    std::uint32_t ID = 0;
    std::uint8_t LEN = 0;
    std::array<std::uint8_t, 10> DATA{};

    bool operator==(const KYRENpassMsg&) const = default;
};

inline constexpr std::uint8_t kCanFrameStart = 0x02;
inline constexpr std::uint8_t kCanMaxLen = 8;
inline constexpr std::size_t kCanMaxFrame = kCanMaxLen + 6;

// Computes the check code of m (START, ID bits 15..0, LEN, DATA[0..LEN-1]).
std::uint16_t canFrameCrc(const KYRENpassMsg& m);

// Sets START to 0x02, stores the check code after the data and returns the wire bytes.
// m.LEN must be 8 or less (callers check it before a message is queued).
std::string encodeCanFrame(KYRENpassMsg& m);

// "CAN_Rx = " / "CAN_Tx = " log text of a frame whose check code is in DATA[LEN..LEN+1].
std::string canFrameLogText(const KYRENpassMsg& m, bool received);

class CanFrameAssembler {
public:
    enum class Result { None, Frame, BadCrc };

    // Takes one received byte. Frame: `out` holds the message, check code included.
    // BadCrc: a complete frame whose check code did not match (dropped).
    Result feed(std::uint8_t b, KYRENpassMsg& out);
    void reset() { idx_ = 0; }
    int index() const { return idx_; }

private:
    std::array<std::uint8_t, 18> buf_{};  // ucCANpassBuf: at most 14 bytes are used
    int idx_ = 0;                         // nCANpassIdx
};

}  // namespace kr

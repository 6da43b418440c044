/*
 * Computes CRC-16/XMODEM one byte at a time from a 256-entry table built at compile time. Each
 * table entry is the CRC of its index byte shifted eight bits into the register.
 */
#include "common/Crc16.h"

#include <array>

namespace kr {
namespace {

constexpr std::array<std::uint16_t, 256> makeTable() {
    std::array<std::uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t c = static_cast<std::uint16_t>(i << 8);
        for (int b = 0; b < 8; ++b)
            c = static_cast<std::uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : (c << 1));
        t[i] = c;
    }
    return t;
}

constexpr auto kTable = makeTable();

}  // namespace

std::uint16_t crc16Xmodem(const std::uint8_t* data, std::size_t len, std::uint16_t crc) {
    // The top byte of the running CRC, XORed with the next data byte, picks the table entry, and
    // the low byte moves up. So feeding the bytes in two calls gives the same result as one call.
    for (std::size_t i = 0; i < len; ++i)
        crc = static_cast<std::uint16_t>((crc << 8) ^ kTable[((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}

}  // namespace kr

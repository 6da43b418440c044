#pragma once
// CRC-16/XMODEM: polynomial 0x1021, initial value 0, no reflection, no final XOR,
// most significant bit first. The check code of CAN frames, KRFS pages and flash regions.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kr {

// Continues a CRC over more bytes; start with crc = 0.
std::uint16_t crc16Xmodem(const std::uint8_t* data, std::size_t len, std::uint16_t crc = 0);

inline std::uint16_t crc16Xmodem(std::string_view s, std::uint16_t crc = 0) {
    return crc16Xmodem(reinterpret_cast<const std::uint8_t*>(s.data()), s.size(), crc);
}

}  // namespace kr

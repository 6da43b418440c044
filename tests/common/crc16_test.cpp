/*
 * Checks the XMODEM CRC-16 against known answers. It also checks that passing one chunk's CRC as
 * the next call's start value gives the CRC of the joined data.
 */
#include <gtest/gtest.h>

#include "common/Crc16.h"

namespace {

TEST(Crc16Xmodem, KnownAnswers) {
    // The standard check value for this algorithm; it is repeated below by continuing across two
    // chunks.
    EXPECT_EQ(kr::crc16Xmodem("123456789"), 0x31C3);
    EXPECT_EQ(kr::crc16Xmodem(""), 0x0000);
    const std::uint8_t zero[1] = {0};
    EXPECT_EQ(kr::crc16Xmodem(zero, 1), 0x0000);
    const std::uint8_t ff[2] = {0xFF, 0xFF};
    EXPECT_EQ(kr::crc16Xmodem(ff, 2), 0x1D0F);
}

TEST(Crc16Xmodem, ContinuesAcrossChunks) {
    const std::uint16_t part = kr::crc16Xmodem("12345");
    EXPECT_EQ(kr::crc16Xmodem("6789", part), 0x31C3);
}

}  // namespace

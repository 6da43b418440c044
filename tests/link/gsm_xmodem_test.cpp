// The XMODEM receiver as a table of packet scripts: what the sender puts on the line, the
// replies the receiver asks for, and what it ends with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Crc16.h"
#include "link/LinkGsmModuleXmodem.h"

namespace kr {
namespace {

std::string block(int n, char fill) { return std::string(128, static_cast<char>(fill + n)); }

// One packet; `damage` spoils it the way its name says.
enum class Damage { None, Crc, Complement, Short };
std::string packet(int n, const std::string& data, Damage damage = Damage::None) {
    std::string p;
    p += static_cast<char>(kXmodemSoh);
    p += static_cast<char>(n);
    p += static_cast<char>(damage == Damage::Complement ? n : ~n);
    p += data;
    const std::uint16_t crc = crc16Xmodem(data) ^ (damage == Damage::Crc ? 0x0100 : 0);
    p += static_cast<char>(crc >> 8);
    p += static_cast<char>(crc & 0xFF);
    if (damage == Damage::Short) p.resize(100);
    return p;
}

const std::string kEot(1, static_cast<char>(kXmodemEot));
const std::string kCan(1, static_cast<char>(kXmodemCan));
constexpr char kSilence = '\xEE';  // in a script: the line goes quiet here (not a byte)

struct Script {
    const char* name;
    std::vector<std::string> pieces;
    std::string replies;  // A ACK, N NAK, C CAN
    XmodemReceiver::Status end;
    std::string data;     // what the receiver holds at the end
};

std::string replyText(int r) {
    switch (r) {
        case kXmodemAck: return "A";
        case kXmodemNak: return "N";
        case kXmodemCan: return "C";
        default: return "";
    }
}

TEST(GsmXmodem, PacketScripts) {
    using S = XmodemReceiver::Status;
    const std::string b1 = block(1, 'a'), b2 = block(2, 'a');
    std::string padded = "tail";
    padded.resize(128, static_cast<char>(kXmodemSub));
    const Script scripts[] = {
        {"good", {packet(1, b1), packet(2, b2), kEot}, "AAA", S::Complete, b1 + b2},
        {"padding removed, last data byte kept", {packet(1, padded), kEot}, "AA", S::Complete, "tail"},
        {"bad CRC refused, then retried", {packet(1, b1), packet(2, b2, Damage::Crc), packet(2, b2), kEot},
         "ANAA", S::Complete, b1 + b2},
        {"wrong complement refused", {packet(1, b1, Damage::Complement), packet(1, b1), kEot}, "NAA", S::Complete, b1},
        {"duplicate acknowledged, not appended", {packet(1, b1), packet(1, b1), packet(2, b2), kEot}, "AAAA",
         S::Complete, b1 + b2},
        {"short packet refused after silence", {packet(1, b1, Damage::Short), std::string(1, kSilence), packet(1, b1), kEot},
         "NAA", S::Complete, b1},
        {"noise between packets skipped", {"\x00\xFFzz", packet(1, b1), kEot}, "AA", S::Complete, b1},
        {"sender cancels: nothing kept", {packet(1, b1), kCan}, "A", S::SenderCancelled, ""},
        {"out of sequence cancels", {packet(1, b1), packet(3, b2)}, "AC", S::OutOfSequence, ""},
        {"ten damaged in a row cancel", std::vector<std::string>(10, packet(1, b1, Damage::Crc)), "NNNNNNNNNC",
         S::TooManyErrors, ""},
    };
    for (const Script& s : scripts) {
        SCOPED_TRACE(s.name);
        XmodemReceiver rx;
        std::string replies;
        for (const std::string& piece : s.pieces) {
            if (piece == std::string(1, kSilence)) {
                replies += replyText(rx.silence().reply);
                continue;
            }
            for (char c : piece) replies += replyText(rx.feed(static_cast<std::uint8_t>(c)).reply);
        }
        EXPECT_EQ(replies, s.replies);
        EXPECT_EQ(rx.status(), s.end);
        EXPECT_EQ(std::string(rx.data().begin(), rx.data().end()), s.data);
    }
}

// 511 packets fill the picture buffer; the 512th is cancelled and nothing is kept.
TEST(GsmXmodem, BufferLimit) {
    XmodemReceiver rx;
    std::string replies;
    for (int n = 1; n <= 512; ++n)
        for (char c : packet(n & 0xFF, block(n, 'a'))) replies += replyText(rx.feed(static_cast<std::uint8_t>(c)).reply);
    EXPECT_EQ(replies, std::string(511, 'A') + "C");
    EXPECT_EQ(rx.status(), XmodemReceiver::Status::TooBig);
    EXPECT_TRUE(rx.data().empty());
}

}  // namespace
}  // namespace kr

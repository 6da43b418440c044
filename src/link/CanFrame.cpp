/*
 * Builds, checks, logs and reassembles pass-through CAN frames. headerAndData lays the start byte,
 * the ID's high and low bytes, LEN and the data out in one buffer, so the check code is computed
 * the same way when encodeCanFrame sends a frame and when feed checks a received one. The check
 * code travels in DATA right after the data bytes, which is where canFrameLogText reads it.
 */
#include "link/CanFrame.h"

#include <fmt/format.h>

#include "common/Crc16.h"

namespace kr {

namespace {
std::array<std::uint8_t, 12> headerAndData(const KYRENpassMsg& m, std::size_t& n) {
    std::array<std::uint8_t, 12> b{};
    b[0] = kCanFrameStart;
    b[1] = static_cast<std::uint8_t>((m.ID >> 8) & 0xFF);
    b[2] = static_cast<std::uint8_t>(m.ID & 0xFF);
    b[3] = m.LEN;
    // LEN goes into the header as given, but at most 8 data bytes are copied, so n stays within
    // 4..12 and inside the buffer.
    const std::size_t len = m.LEN <= kCanMaxLen ? m.LEN : kCanMaxLen;
    for (std::size_t i = 0; i < len; ++i) b[4 + i] = m.DATA[i];
    n = 4 + len;
    return b;
}
}  // namespace

std::uint16_t canFrameCrc(const KYRENpassMsg& m) {
    std::size_t n = 0;
    const auto b = headerAndData(m, n);
    return crc16Xmodem(b.data(), n);
}

std::string encodeCanFrame(KYRENpassMsg& m) {
    m.START = kCanFrameStart;
    std::size_t n = 0;
    const auto b = headerAndData(m, n);
    const std::uint16_t crc = crc16Xmodem(b.data(), n);
    const std::size_t len = n - 4;
    // The check code goes right after the data: with LEN 8 that is DATA[8] and DATA[9], the
    // array's last two slots.
    m.DATA[len] = static_cast<std::uint8_t>(crc >> 8);
    m.DATA[len + 1] = static_cast<std::uint8_t>(crc & 0xFF);
    std::string wire(reinterpret_cast<const char*>(b.data()), n);
    wire += static_cast<char>(m.DATA[len]);
    wire += static_cast<char>(m.DATA[len + 1]);
    return wire;
}

std::string canFrameLogText(const KYRENpassMsg& m, bool received) {
    std::string s = fmt::format("{}  STX:{:02X}  ID:{:04X}  LEN:{:02X}  DATA:", received ? "CAN_Rx = " : "CAN_Tx = ",
                                m.START, m.ID & 0xFFFF, m.LEN);
    const std::size_t len = m.LEN <= kCanMaxLen ? m.LEN : kCanMaxLen;
    for (std::size_t i = 0; i < len; ++i) s += fmt::format("{:02X} ", m.DATA[i]);
    s += fmt::format(" CRC:{:02X}{:02X}", m.DATA[len], m.DATA[len + 1]);
    return s;
}

CanFrameAssembler::Result CanFrameAssembler::feed(std::uint8_t b, KYRENpassMsg& out) {
    if (idx_ == 0) {
        if (b == kCanFrameStart) buf_[idx_++] = b;
        return Result::None;
    }
    if (idx_ < 1 || idx_ > static_cast<int>(kCanMaxFrame)) {
        idx_ = 0;
        return Result::None;
    }
    buf_[idx_++] = b;
    // A restart does not look at the offending byte again as a possible start byte.
    if (idx_ == 3 && buf_[1] > 0x0F) {
        idx_ = 0;
        return Result::None;
    }
    if (idx_ == 4 && buf_[3] > kCanMaxLen) {
        idx_ = 0;
        return Result::None;
    }
    // A frame is complete once 4 header bytes, LEN data bytes and 2 check bytes are in. For
    // example, LEN 3 completes at idx_ 9.
    if (idx_ <= 4 || idx_ != buf_[3] + 6) return Result::None;

    KYRENpassMsg m;
    m.START = buf_[0];
    m.ID = static_cast<std::uint32_t>(buf_[1]) << 8 | buf_[2];
    m.LEN = buf_[3];
    for (int i = 0; i < m.LEN + 2; ++i) m.DATA[i] = buf_[4 + i];
    idx_ = 0;
    const std::uint16_t crc = canFrameCrc(m);
    if (m.DATA[m.LEN] != (crc >> 8) || m.DATA[m.LEN + 1] != (crc & 0xFF)) return Result::BadCrc;
    out = m;
    return Result::Frame;
}

}  // namespace kr

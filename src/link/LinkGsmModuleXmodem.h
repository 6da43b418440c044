#pragma once
// The receiving end of an XMODEM-CRC transfer, fed one byte at a time and knowing nothing
// of ports or ticks: the caller sends the reply a byte asks for (at once, in the tick the
// packet completed, so the sender is never kept waiting) and reports line silence.
//
// A packet is SOH, block number, its complement, 128 data bytes and the CRC-16/XMODEM of
// the data, high byte first (133 bytes). It is taken only when all of that checks out:
//  - the expected block is appended and acknowledged;
//  - the previous block again (the sender missed our ACK) is acknowledged, not appended;
//  - a damaged packet (bad CRC or complement), or one cut short by silence, is refused
//    with NAK; after kXmodemMaxErrors refusals in a row the transfer is cancelled;
//  - a block out of sequence cannot be recovered: the transfer is cancelled;
//  - CAN from the sender between packets ends the transfer at once;
//  - EOT between packets ends it: ACK, and the data without the trailing SUB padding;
//  - data beyond the buffer's limit cancels the transfer.
// Bytes between packets that are none of SOH, EOT or CAN are line noise and are skipped.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kr {

inline constexpr std::uint8_t kXmodemSoh = 0x01, kXmodemEot = 0x04, kXmodemAck = 0x06, kXmodemNak = 0x15,
                              kXmodemCan = 0x18, kXmodemSub = 0x1A, kXmodemCrcRequest = 'C';
inline constexpr std::size_t kXmodemPacketBytes = 133;
inline constexpr std::size_t kXmodemDataBytes = 128;
inline constexpr int kXmodemMaxErrors = 10;
// The picture buffer: 511 packets; with that much held the next data packet cancels.
inline constexpr std::size_t kXmodemPictureMax = 511 * kXmodemDataBytes;

class XmodemReceiver {
public:
    enum class Status : std::uint8_t {
        Receiving,
        Complete,       // EOT received; data() is the file
        SenderCancelled,
        TooManyErrors,  // kXmodemMaxErrors damaged packets in a row
        OutOfSequence,
        TooBig,         // more data than the buffer takes
    };
    // What feeding a byte (or a silence) asks of the caller: the byte to send, if any.
    struct Step {
        int reply = -1;  // kXmodemAck, kXmodemNak, kXmodemCan or -1 for nothing
        Status status = Status::Receiving;
    };

    explicit XmodemReceiver(std::size_t maxBytes = kXmodemPictureMax) : max_(maxBytes) {}

    Step feed(std::uint8_t b);
    // The line went quiet: a packet cut short is dropped and refused with NAK.
    Step silence();

    Status status() const { return status_; }
    bool inPacket() const { return n_ > 0; }
    const std::vector<std::uint8_t>& data() const { return data_; }
    int packets() const { return packets_; }       // blocks appended
    int duplicates() const { return duplicates_; }
    int refused() const { return refused_; }       // NAKs sent in all

private:
    Step refuse();
    Step end(Status s, int reply);
    Step packetComplete();

    std::size_t max_;
    std::uint8_t buf_[kXmodemPacketBytes]{};
    std::size_t n_ = 0;
    std::uint8_t expected_ = 1;
    int errorsInRow_ = 0;
    int packets_ = 0, duplicates_ = 0, refused_ = 0;
    Status status_ = Status::Receiving;
    std::vector<std::uint8_t> data_;
};

}  // namespace kr

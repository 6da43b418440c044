/*
 * Receives an XMODEM-CRC transfer one byte at a time. feed stores bytes into buf_, and when a full
 * 133-byte packet has arrived, packetComplete checks it and appends its data. refuse counts NAKs
 * and cancels after too many in a row, while end records the final status. Once the status is no
 * longer Receiving, feed and silence both answer -1.
 */
#include "link/LinkGsmModuleXmodem.h"

#include "common/Crc16.h"

namespace kr {

XmodemReceiver::Step XmodemReceiver::end(Status s, int reply) {
    status_ = s;
    n_ = 0;
    if (s != Status::Complete) data_.clear();  // nothing of a failed transfer is kept
    return {reply, s};
}

XmodemReceiver::Step XmodemReceiver::refuse() {
    n_ = 0;
    ++refused_;
    // Only an intact packet resets errorsInRow_, so the tenth refusal in a row sends CAN instead
    // of NAK.
    if (++errorsInRow_ >= kXmodemMaxErrors) return end(Status::TooManyErrors, kXmodemCan);
    return {kXmodemNak, status_};
}

XmodemReceiver::Step XmodemReceiver::feed(std::uint8_t b) {
    if (status_ != Status::Receiving) return {-1, status_};
    if (n_ == 0) {
        switch (b) {
            // SOH is stored, so the block number sits at 1, its complement at 2 and the data from
            // 3.
            case kXmodemSoh: buf_[n_++] = b; return {};
            case kXmodemCan: return end(Status::SenderCancelled, -1);
            case kXmodemEot:
                // The last packet's padding is no part of the file.
                while (!data_.empty() && data_.back() == kXmodemSub) data_.pop_back();
                return end(Status::Complete, kXmodemAck);
            default: return {};
        }
    }
    buf_[n_++] = b;
    return n_ == kXmodemPacketBytes ? packetComplete() : Step{};
}

XmodemReceiver::Step XmodemReceiver::packetComplete() {
    n_ = 0;
    const std::uint8_t block = buf_[1];
    const std::uint16_t crc = crc16Xmodem(buf_ + 3, kXmodemDataBytes);
    // For block 3, the complement must be 0xFC, since 3 ^ 0xFC == 0xFF.
    const bool intact = static_cast<std::uint8_t>(block ^ buf_[2]) == 0xFF && buf_[131] == (crc >> 8) &&
                        buf_[132] == (crc & 0xFF);
    if (!intact) return refuse();
    errorsInRow_ = 0;
    // The uint8_t cast wraps, so after block 255 expected_ is 0 and a resent 255 still counts as a
    // duplicate.
    if (block == static_cast<std::uint8_t>(expected_ - 1) && packets_ > 0) {
        ++duplicates_;
        return {kXmodemAck, status_};
    }
    if (block != expected_) return end(Status::OutOfSequence, kXmodemCan);
    // With the default limit of 511 blocks, a 512th block is cancelled here.
    if (data_.size() + kXmodemDataBytes > max_) return end(Status::TooBig, kXmodemCan);
    data_.insert(data_.end(), buf_ + 3, buf_ + 3 + kXmodemDataBytes);
    ++expected_;
    ++packets_;
    return {kXmodemAck, status_};
}

XmodemReceiver::Step XmodemReceiver::silence() {
    // Silence between packets is not refused.
    if (status_ != Status::Receiving || n_ == 0) return {-1, status_};
    return refuse();
}

}  // namespace kr

#pragma once
// CAN pass-through: the controller bridges the link to its CAN bus and the engine trades
// binary frames (CanFrame.h) instead of menu text.
//
// Entering: LINKCMND_CANPASSON (logged in) queues LINKMACH_PCMENUMAINTOCAN, which leaves
// the PC menu for the main menu ("\r990\r", wait for "MAIN MENU"); ENTERCANPASSTHROUGH
// then sends "14784\r" and the engine is in CANPASSTHROUGH without waiting for an answer.
// Leaving: LINKCMND_CANPASSOFF writes the exit frame 02 00 00 01 7F F8 CA, waits for
// "MAIN MENU" and logs in to the PC menu again.
//
// Two rings of 1023 slots (numbered 1..1023, so each holds at most 1022 frames) carry the
// messages: the caller queues with SendCANmessage and drains with GetCANmessage; the
// engine sends one queued frame at a time and publishes each good received frame.
//
// Where this channel departs from the plain reading, for safety:
//  - a message longer than 8 bytes is refused, never framed;
//  - a full receive ring drops the new frame and counts it, with one log line per burst,
//    instead of wrapping onto the unread frames (which would make them all vanish);
//  - only the engine resets the rings (on entering, on leaving, in IDLE); a ring call made
//    outside pass-through just returns false, so a caller can never wipe the exit frame;
//  - the exit frame is written by the engine straight to the port, not through the ring;
//  - the 30 ms pace between queued frames is kept but counted by the engine in ticks, so
//    the caller's thread is never put to sleep;
//  - every ring index moves under one lock, so a reset can never race a reader.
#include <array>
#include <cstdint>

#include "link/CanFrame.h"

namespace kr {

class TKrLink;

// Ticks between two frames taken from the transmit ring (30 ms).
inline constexpr int kCanTxPaceTicks = 3;
// Frames a ring holds at most.
inline constexpr int kCanRingFrames = 1022;

// Queues one message for the bus. False when pass-through is not active (CANPASSTHROUGH
// or CANPASSOFF), when ucLen is above 8 or when the transmit ring is full.
bool SendCANmessage(TKrLink& link, std::uint32_t lwID, std::uint8_t ucLen, const std::array<std::uint8_t, 8>& data);
// Takes the oldest received message (check code bytes included). False when the ring is
// empty or the engine is not in CANPASSTHROUGH.
bool GetCANmessage(TKrLink& link, KYRENpassMsg& hcpm);

// What the channel has counted since the engine was made (any thread).
struct CanPassCounters {
    std::uint64_t queued = 0;     // messages taken by SendCANmessage
    std::uint64_t onWire = 0;     // of those, how many have left the PC (sent and drained from the port)
    std::uint64_t received = 0;   // good frames published
    std::uint64_t badCrc = 0;     // complete frames dropped for a wrong check code
    std::uint64_t overruns = 0;   // good frames dropped because the receive ring was full
};
CanPassCounters canPassCounters(TKrLink& link);

}  // namespace kr

#pragma once
// A relay board on the CAN bus (module type 15): its slots, the relays of each slot, and
// what can be done with them. Everything goes to the board's filter F3.
//
// The board is read as a chain, one value per reply: the slot count, then per slot its
// type and, for slots with relays, each relay's state and (from firmware revision 7) its
// latch time. At most 16 slots are read, whatever count the board gives; a report for a
// slot beyond them, or for a relay other than A or B, is not taken.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "can/CanModule.h"

namespace kr::can {

inline constexpr int kRelaySlots = 16;
inline constexpr int kRelaySlotTypes = 15;  // 0..14

// The slot type's name as the board's table shows it ("Dual opto relay " keeps its
// trailing blank); "Slot fault" outside 0..14.
const char* relaySlotTypeName(int type);
// Relays of a slot type: 0, 1 (A) or 2 (A and B).
int relaysOfSlotType(int type);

struct RelayRecord {
    bool read = false;          // its state was read
    std::uint8_t flags = 0;     // bit 0 normal state energised, 1 time override, 2 max latch retrigger
    int contactKind = 0;        // 0..10
    int contactValue = 0;       // 0..11
    int pulseTime = 0;          // seconds
    std::optional<int> latchTime;  // minutes, from firmware revision 7
    bool energised() const { return flags & 1; }
    bool override() const { return flags & 2; }
    bool retrigger() const { return flags & 4; }
};
struct RelaySlot {
    int type = 2;  // "Unknown" until read
    std::array<RelayRecord, 2> relay{};
};
struct RelayBoard {
    int slotCount = 0;        // as read, at most 16
    int reportedCount = 0;    // as the board gave it
    bool latchTimes = false;  // firmware revision 7 or later
    std::vector<RelaySlot> slotRecords;
};

// Clears and reads the whole board. Reports (pulse time, flags) that come meanwhile are
// stored too. Empty, with io.error(), when a reply was lost.
std::optional<RelayBoard> readRelayBoard(CanModuleChannel& io);
// The pulse-time (38 05) and flag (38 08, 38 0D) reports; false for any other message.
bool takeRelayReport(RelayBoard& board, const KYRENpassMsg& m);

enum class RelayOp : std::uint8_t { Latch = 1, Unlatch = 2, Pulse = 3, Toggle = 4 };
const char* relayOpName(RelayOp op);
enum class RelayAction : std::uint8_t { Operate, PulseTime, Override, NormalState, LatchTime, Retrigger };

inline constexpr int kPulseTimeMax = 6500;   // seconds, from 1
inline constexpr int kLatchTimeMax = 65000;  // minutes, from 0

// Why relay r (0 A, 1 B) of the slot cannot do this ("" when it can): no such slot or
// relay, a slot without relays, pulse and toggle and times on a latching relay, latch time
// and retrigger before firmware revision 7.
std::string relayRefusal(const RelayBoard& board, int slot, int r, RelayAction action,
                         std::optional<RelayOp> op = std::nullopt);

// Each sends its message, then reads the relay back (state or latch time) and fails when
// the board does not show what was asked. The board's record is updated.
bool operateRelay(CanModuleChannel& io, RelayBoard& board, int slot, int r, RelayOp op);
bool setPulseTime(CanModuleChannel& io, RelayBoard& board, int slot, int r, int seconds);
// Time override: on with a pulse time, or off (pulse time 0).
bool setOverride(CanModuleChannel& io, RelayBoard& board, int slot, int r, std::optional<int> seconds);
bool setNormalState(CanModuleChannel& io, RelayBoard& board, int slot, int r, bool energised);
bool setLatchTime(CanModuleChannel& io, RelayBoard& board, int slot, int r, int minutes);
bool setRetrigger(CanModuleChannel& io, RelayBoard& board, int slot, int r, bool on);

// The DIN relay board's factory test: only a relay board of hardware version 34.
bool isDinRelayBoard(const TDeviceInfo& dv);
// The relays the test pulses, in order: slot (from 0) and relay.
inline constexpr std::array<std::pair<int, int>, 5> kDinTestPulses{{{0, 0}, {1, 0}, {2, 0}, {2, 1}, {3, 0}}};
// Reads the board, waits 3 s, then pulses the five relays 2 s apart, each read back.
// onStep is told each step ("Pulse slot 1 relay A"). Refused (false, nothing sent) for any
// module but a DIN relay board.
bool runDinRelayTest(CanModuleChannel& io, const std::function<void(const std::string&)>& onStep);

}  // namespace kr::can

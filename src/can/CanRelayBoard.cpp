/*
 * Talks to a relay board through filter F3, and every message it sends or asks for begins with
 * 0x38 and a command code. readRelayBoard builds a RelayBoard from a chain of replies. The chain
 * reads the slot count, then each slot's type, then each relay's state and latch time. The operate
 * and set functions each check relayRefusal first, send one command, then ask the relay back into
 * the same record. While a read or command runs, Reports routes the board's unasked pulse-time and
 * flag reports into that RelayBoard through takeRelayReport, so the board object must outlive the
 * call.
 */
#include "can/CanRelayBoard.h"

#include <fmt/format.h>

namespace kr::can {

namespace {

constexpr int kRelayFilter = 3;
// First byte of every message to and from the board; takeRelayReport ignores any message that does
// not start with it.
constexpr std::uint8_t kRelay = 0x38;
// Second byte of each message, naming the command or report; questions are matched to replies
// carrying the same code.
constexpr std::uint8_t kCount = 0x01, kType = 0x02, kState = 0x03, kOperate = 0x04, kPulseReport = 0x05,
                       kSetPulse = 0x06, kSetNormal = 0x07, kFlagsReport = 0x08, kLatch = 0x09, kSetLatch = 0x0A,
                       kSetRetrigger = 0x0C, kFlagsReport2 = 0x0D;
// Fourth byte of every setting message (pulse, normal state, latch, retrigger); operate messages
// go without it.
constexpr std::uint8_t kKey = 0xA5;
// Firmware revision from which readRelayBoard asks each relay's latch time and relayRefusal allows
// latch time and retrigger.
constexpr int kLatchFromRevision = 7;
constexpr int kDinStartTicks = 300;  // 3 s after the board was read
constexpr int kDinPulseTicks = 200;  // 2 s between pulses

// Indexed by slot type 0..14; relaySlotTypeName maps any other type to entry 1.
const char* const kSlotTypeNames[kRelaySlotTypes] = {
    "Empty",           "Slot fault",       "Unknown",          "Dual opto relay ",  "Indicator driver",
    "Latching relay",  "Gate relay",       "Power relay",      "Solenoid/maglock",  "Input module",
    "Mic water pump",  "Single opto relay", "Door time adjust", "Dual power relay ", "Opto assisted relay"};

// Slot shown from 1, relay as A for 0 and B for any other value: slot 0, r 1 gives "slot 1 relay
// B".
std::string relayWord(int slot, int r) { return fmt::format("slot {} relay {}", slot + 1, r == 0 ? 'A' : 'B'); }

// Both slotCount and the vector size bound the slot, so an index never passes the records actually
// held even if the two disagree.
bool validRelay(const RelayBoard& b, int slot, int r) {
    return slot >= 0 && slot < b.slotCount && slot < static_cast<int>(b.slotRecords.size()) && (r == 0 || r == 1);
}

// State reply: byte 4 the flags, byte 5 the contact kind in its low nibble and contact value in
// its high nibble, the pulse time the word from byte 6. Out-of-range nibbles become 0: byte 5 =
// 0x3B gives kind 11, above 10, so 0, and value 3.
void takeState(RelayRecord& rec, const KYRENpassMsg& m) {
    rec.read = true;
    rec.flags = m.DATA[4];
    const int kind = m.DATA[5] & 0x0F, value = m.DATA[5] >> 4;
    rec.contactKind = kind > 10 ? 0 : kind;
    rec.contactValue = value > 11 ? 0 : value;
    rec.pulseTime = canWord(m, 6);
}

// The request's four bytes double as the prefix a reply must carry; takeState reads the reply's
// bytes 4 to 7.
std::optional<KYRENpassMsg> askState(CanModuleChannel& io, int slot, int r) {
    const auto s = static_cast<std::uint8_t>(slot), rr = static_cast<std::uint8_t>(r);
    return io.ask(kRelayFilter, {kRelay, kState, s, rr}, 8, {kRelay, kState, s, rr}, relayWord(slot, r) + " state");
}

std::optional<KYRENpassMsg> askLatch(CanModuleChannel& io, int slot, int r) {
    const auto s = static_cast<std::uint8_t>(slot), rr = static_cast<std::uint8_t>(r);
    return io.ask(kRelayFilter, {kRelay, kLatch, s, rr}, 7, {kRelay, kLatch, s, rr}, relayWord(slot, r) + " latch time");
}

// Reads the state, then, only when the board has latch times, the latch reply too, whose byte 4
// overwrites the flags just taken from the state. A lost reply gives false and can leave the
// record partly filled.
bool readRelay(CanModuleChannel& io, RelayBoard& b, int slot, int r) {
    const auto st = askState(io, slot, r);
    if (!st) return false;
    // Only readRelayBoard calls this, with slot below slotCount and r below the slot's relay
    // count, so the index is within the records.
    RelayRecord& rec = b.slotRecords[static_cast<std::size_t>(slot)].relay[static_cast<std::size_t>(r)];
    takeState(rec, *st);
    if (!b.latchTimes) return true;
    const auto lt = askLatch(io, slot, r);
    if (!lt) return false;
    rec.flags = lt->DATA[4];
    rec.latchTime = canWord(*lt, 5);
    return true;
}

// Installs the board's report handler for the time of one operation.
struct Reports {
    // The handler holds the board by reference, so the board must live as long as this object; any
    // handler set before is replaced.
    Reports(CanModuleChannel& io, RelayBoard& b) : io_(io) {
        io.onReport = [&b](const KYRENpassMsg& m) { takeRelayReport(b, m); };
    }
    // Clears the handler instead of restoring an earlier one, so reports arriving after the
    // operation reach no board.
    ~Reports() { io_.onReport = nullptr; }
    CanModuleChannel& io_;
};

// True when relayRefusal gives no reason; otherwise the reason goes to io.fail and its result is
// returned, so callers stop before anything is sent.
bool checkRefusal(CanModuleChannel& io, const RelayBoard& b, int slot, int r, RelayAction a,
                  std::optional<RelayOp> op = std::nullopt) {
    const std::string why = relayRefusal(b, slot, r, a, op);
    return why.empty() || io.fail(why);
}

}  // namespace

// Any type outside 0..14, such as -1 or 15, reads as "Slot fault".
const char* relaySlotTypeName(int type) { return kSlotTypeNames[type >= 0 && type < kRelaySlotTypes ? type : 1]; }

// Types 0, 1, 2, 9, 12 and any unknown type have no relay; this count decides both which relays
// are read and whether relay B is refused.
int relaysOfSlotType(int type) {
    switch (type) {
        case 3:
        case 4:
        case 13: return 2;
        case 5:
        case 6:
        case 7:
        case 8:
        case 10:
        case 11:
        case 14: return 1;
        default: return 0;
    }
}

// A RelayOp value outside the four named ones gives an empty name.
const char* relayOpName(RelayOp op) {
    switch (op) {
        case RelayOp::Latch: return "latch";
        case RelayOp::Unlatch: return "unlatch";
        case RelayOp::Pulse: return "pulse";
        case RelayOp::Toggle: return "toggle";
    }
    return "";
}

// Takes a pulse report (code 0x05, length 7, pulse word from byte 5) or a flag report (0x08 or
// 0x0D, length 5). True means the message was one of these, even when its slot or relay is not on
// the board and nothing is stored.
bool takeRelayReport(RelayBoard& b, const KYRENpassMsg& m) {
    if (m.DATA[0] != kRelay) return false;
    const bool pulse = m.LEN == 7 && m.DATA[1] == kPulseReport;
    const bool flags = m.LEN == 5 && (m.DATA[1] == kFlagsReport || m.DATA[1] == kFlagsReport2);
    if (!pulse && !flags) return false;
    if (!validRelay(b, m.DATA[2], m.DATA[3])) return true;  // a slot or relay the board does not have
    RelayRecord& rec = b.slotRecords[m.DATA[2]].relay[m.DATA[3]];
    rec.flags = m.DATA[4];
    if (pulse) rec.pulseTime = canWord(m, 5);
    return true;
}

// The firmware revision decides once whether latch times are read. Reports is installed before the
// first question, so reports arriving during the chain update b. A count of 20 gives slotCount 16
// and reportedCount 20, and slots 17 to 20 are never asked.
std::optional<RelayBoard> readRelayBoard(CanModuleChannel& io) {
    RelayBoard b;
    b.latchTimes = io.module().cDVfwRev >= kLatchFromRevision;
    Reports reports(io, b);
    const auto count = io.ask(kRelayFilter, {kRelay, kCount, 0}, 3, {kRelay, kCount}, "slot count");
    if (!count) return std::nullopt;
    b.reportedCount = count->DATA[2];
    b.slotCount = std::min(b.reportedCount, kRelaySlots);
    // Records start as default slots before any type is read, so a lost type reply leaves nothing
    // half-typed in a returned board.
    b.slotRecords.assign(static_cast<std::size_t>(b.slotCount), RelaySlot{});
    for (int s = 0; s < b.slotCount; ++s) {
        const auto ss = static_cast<std::uint8_t>(s);
        const auto t = io.ask(kRelayFilter, {kRelay, kType, ss, 0}, 4, {kRelay, kType, ss},
                              fmt::format("slot {} type", s + 1));
        if (!t) return std::nullopt;
        RelaySlot& slot = b.slotRecords[static_cast<std::size_t>(s)];
        // A type byte of 15 or more is stored as 1, Slot fault, which has no relay, so no relay
        // question follows for that slot.
        slot.type = t->DATA[3] < kRelaySlotTypes ? t->DATA[3] : 1;
        for (int r = 0; r < relaysOfSlotType(slot.type); ++r)
            if (!readRelay(io, b, s, r)) return std::nullopt;
    }
    return b;
}

// Checks run in order: the slot exists, its type has relays, the relay index fits the type, then
// the action against a latching slot (type 5) and the firmware. Example: type 5 with Operate and
// Pulse is refused, with Latch allowed; NormalState is allowed on any existing relay.
std::string relayRefusal(const RelayBoard& b, int slot, int r, RelayAction a, std::optional<RelayOp> op) {
    if (slot < 0 || slot >= b.slotCount)
        return b.slotCount == 0 ? "the board has no slots"
                                : fmt::format("slot {} is not on the board (slots 1 to {})", slot + 1, b.slotCount);
    const int type = b.slotRecords[static_cast<std::size_t>(slot)].type;
    const int relays = relaysOfSlotType(type);
    if (relays == 0) return fmt::format("slot {} ({}) has no relay", slot + 1, relaySlotTypeName(type));
    if (r < 0 || r >= relays)
        return fmt::format("slot {} ({}) has relay A only", slot + 1, relaySlotTypeName(type));
    const bool latching = type == 5;
    switch (a) {
        case RelayAction::Operate:
            // Operate without an op is allowed even on a latching relay.
            if (latching && op && (*op == RelayOp::Pulse || *op == RelayOp::Toggle))
                return fmt::format("slot {} is a latching relay: it cannot {}", slot + 1, relayOpName(*op));
            return "";
        case RelayAction::NormalState: return "";
        case RelayAction::PulseTime:
        case RelayAction::Override:
            if (latching) return fmt::format("slot {} is a latching relay: it has no pulse time", slot + 1);
            return "";
        case RelayAction::LatchTime:
        case RelayAction::Retrigger:
            if (latching) return fmt::format("slot {} is a latching relay: it has no latch time", slot + 1);
            if (!b.latchTimes) return "the board's firmware (revision below 7) has no latch time";
            return "";
    }
    return "";
}

// Sends the op's enum value as byte 4, then asks the state back and stores it; unlike the setters
// it does not compare the result with the op.
bool operateRelay(CanModuleChannel& io, RelayBoard& b, int slot, int r, RelayOp op) {
    if (!checkRefusal(io, b, slot, r, RelayAction::Operate, op)) return false;
    Reports reports(io, b);
    const auto s = static_cast<std::uint8_t>(slot), rr = static_cast<std::uint8_t>(r);
    if (!io.send(kRelayFilter, {kRelay, kOperate, s, rr, static_cast<std::uint8_t>(op)})) return false;
    const auto st = askState(io, slot, r);
    if (!st) return false;
    // relayRefusal has bounded slot and r, so s and rr index existing records.
    takeState(b.slotRecords[s].relay[rr], *st);
    return true;
}

// The range is checked after the refusal; the send and check-back are left to setOverride, whose
// Override refusal applies the same latching rule.
bool setPulseTime(CanModuleChannel& io, RelayBoard& b, int slot, int r, int seconds) {
    if (!checkRefusal(io, b, slot, r, RelayAction::PulseTime)) return false;
    if (seconds < 1 || seconds > kPulseTimeMax)
        return io.fail(fmt::format("a pulse time is 1 to {} seconds, not {}", kPulseTimeMax, seconds));
    return setOverride(io, b, slot, r, seconds);
}

// No seconds switches the override off by sending pulse time 0; 1..6500 turns it on. Example: 30
// goes as canHi(30), canLo(30) after the key, and the read-back must show pulse time 30 with flag
// bit 1 set.
bool setOverride(CanModuleChannel& io, RelayBoard& b, int slot, int r, std::optional<int> seconds) {
    if (!checkRefusal(io, b, slot, r, RelayAction::Override)) return false;
    const int v = seconds.value_or(0);
    if (seconds && (v < 1 || v > kPulseTimeMax))
        return io.fail(fmt::format("a pulse time is 1 to {} seconds, not {}", kPulseTimeMax, v));
    Reports reports(io, b);
    const auto s = static_cast<std::uint8_t>(slot), rr = static_cast<std::uint8_t>(r);
    if (!io.send(kRelayFilter, {kRelay, kSetPulse, s, rr, kKey, canHi(v), canLo(v)})) return false;
    const auto st = askState(io, slot, r);
    if (!st) return false;
    RelayRecord& rec = b.slotRecords[s].relay[rr];
    takeState(rec, *st);
    if (seconds && (rec.pulseTime != v || !rec.override()))
        return io.fail(fmt::format("module {} shows pulse time {} s{} for {} after {} s was set", io.name(),
                                   rec.pulseTime, rec.override() ? "" : " without time override", relayWord(slot, r), v));
    if (!seconds && rec.override())
        return io.fail(fmt::format("module {} still shows the time override of {}", io.name(), relayWord(slot, r)));
    return true;
}

// The read-back state's flag bit 0 must equal the asked normal state.
bool setNormalState(CanModuleChannel& io, RelayBoard& b, int slot, int r, bool energised) {
    if (!checkRefusal(io, b, slot, r, RelayAction::NormalState)) return false;
    Reports reports(io, b);
    const auto s = static_cast<std::uint8_t>(slot), rr = static_cast<std::uint8_t>(r);
    if (!io.send(kRelayFilter, {kRelay, kSetNormal, s, rr, kKey, static_cast<std::uint8_t>(energised ? 1 : 0)}))
        return false;
    const auto st = askState(io, slot, r);
    if (!st) return false;
    RelayRecord& rec = b.slotRecords[s].relay[rr];
    takeState(rec, *st);
    if (rec.energised() != energised)
        return io.fail(fmt::format("module {} did not make the normal state of {} {}", io.name(), relayWord(slot, r),
                                   energised ? "energised" : "de-energised"));
    return true;
}

// The latch reply replaces both the flags and the latch time in the record before the comparison,
// so the record shows what the board holds even on failure.
bool setLatchTime(CanModuleChannel& io, RelayBoard& b, int slot, int r, int minutes) {
    if (!checkRefusal(io, b, slot, r, RelayAction::LatchTime)) return false;
    if (minutes < 0 || minutes > kLatchTimeMax)
        return io.fail(fmt::format("a latch time is 0 to {} minutes, not {}", kLatchTimeMax, minutes));
    Reports reports(io, b);
    const auto s = static_cast<std::uint8_t>(slot), rr = static_cast<std::uint8_t>(r);
    if (!io.send(kRelayFilter, {kRelay, kSetLatch, s, rr, kKey, canHi(minutes), canLo(minutes)})) return false;
    const auto lt = askLatch(io, slot, r);
    if (!lt) return false;
    RelayRecord& rec = b.slotRecords[s].relay[rr];
    rec.flags = lt->DATA[4];
    rec.latchTime = canWord(*lt, 5);
    // latchTime was assigned just above, so dereferencing it is defined.
    if (*rec.latchTime != minutes)
        return io.fail(fmt::format("module {} shows latch time {} min for {} after {} min was set", io.name(),
                                   *rec.latchTime, relayWord(slot, r), minutes));
    return true;
}

// Sends 1 or 0 and compares flag bit 2 of the latch reply.
bool setRetrigger(CanModuleChannel& io, RelayBoard& b, int slot, int r, bool on) {
    if (!checkRefusal(io, b, slot, r, RelayAction::Retrigger)) return false;
    Reports reports(io, b);
    const auto s = static_cast<std::uint8_t>(slot), rr = static_cast<std::uint8_t>(r);
    if (!io.send(kRelayFilter, {kRelay, kSetRetrigger, s, rr, kKey, static_cast<std::uint8_t>(on ? 1 : 0)})) return false;
    const auto lt = askLatch(io, slot, r);
    if (!lt) return false;
    RelayRecord& rec = b.slotRecords[s].relay[rr];
    rec.flags = lt->DATA[4];
    rec.latchTime = canWord(*lt, 5);
    if (rec.retrigger() != on)
        return io.fail(fmt::format("module {} did not switch the maximum latch retrigger of {} {}", io.name(),
                                   relayWord(slot, r), on ? "on" : "off"));
    return true;
}

// Type 15 with hardware version 34 qualifies only when the device info is not marked as from a
// file.
bool isDinRelayBoard(const TDeviceInfo& dv) { return dv.cDVtype == 15 && dv.cDVhwVer == 34 && !dv.bDVfromFile; }

// Nothing is sent before the board check passes. Pulses are sent directly rather than through
// operateRelay, so relayRefusal is not consulted; only the relay's presence on the freshly read
// board is checked. The pauses fall outside any Reports scope, so reports arriving during them are
// not stored.
bool runDinRelayTest(CanModuleChannel& io, const std::function<void(const std::string&)>& onStep) {
    auto say = [&](const std::string& s) {
        if (onStep) onStep(s);
    };
    if (!isDinRelayBoard(io.module()))
        return io.fail(fmt::format("module {} is not a DIN relay board (relay board of version 34): nothing was pulsed",
                                   io.name()));
    say(fmt::format("Reading the relay board {}", io.name()));
    auto board = readRelayBoard(io);
    if (!board) return false;
    say(fmt::format("{} slot{} read", board->slotCount, board->slotCount == 1 ? "" : "s"));
    if (!io.pause(kDinStartTicks)) return false;
    // Skips the 2 s gap before the first pulse, which already follows the 3 s start wait.
    bool first = true;
    for (const auto& [slot, r] : kDinTestPulses) {
        if (!first && !io.pause(kDinPulseTicks)) return false;
        first = false;
        // Stops at the first listed relay the board lacks; pulses already sent stay done. Example:
        // if slot 3 reads as a single-relay type, the entry (2, 1) is missing.
        if (slot >= board->slotCount || r >= relaysOfSlotType(board->slotRecords[static_cast<std::size_t>(slot)].type))
            return io.fail(fmt::format("the board has no {}: the test stopped", relayWord(slot, r)));
        say(fmt::format("Pulse {}", relayWord(slot, r)));
        Reports reports(io, *board);
        const auto s = static_cast<std::uint8_t>(slot), rr = static_cast<std::uint8_t>(r);
        if (!io.send(kRelayFilter, {kRelay, kOperate, s, rr, static_cast<std::uint8_t>(RelayOp::Pulse)})) return false;
        const auto st = askState(io, slot, r);
        if (!st) return false;
        takeState(board->slotRecords[s].relay[rr], *st);
    }
    say("DIN relay test done");
    return true;
}

}  // namespace kr::can

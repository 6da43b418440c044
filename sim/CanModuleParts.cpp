/*
 * Answers the frames that keypads, displays, audio routers, relay boards and RFID readers take
 * besides key messages. answerModuleFrame offers each frame in turn to the relay, audio, RFID,
 * contrast and lights handlers. Each handler checks the module type and first byte, and the first
 * to claim a frame fills the replies and changes the module's CanModuleParts. makeModuleParts
 * builds the starting state that these handlers then read and change. With ignoreWrites set,
 * frames that isRead does not class as reads are claimed with no reply and no change.
 */
#include "CanModuleParts.h"

#include "CanBus.h"

namespace kr::sim {

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint8_t hi(int v) { return static_cast<std::uint8_t>((v >> 8) & 0xFF); }
std::uint8_t lo(int v) { return static_cast<std::uint8_t>(v & 0xFF); }
// Big-endian value from two bytes, 0..65535: 02 58 gives 600.
int word(const Bytes& d, std::size_t at) { return d[at] * 256 + d[at + 1]; }

// ---- lights: any module with lights takes 28 (read) and 20 / 21 (keep / preview) ----
bool lights(CanModuleParts& p, const Bytes& d, std::vector<Bytes>& out) {
    // A read of a channel past the 59 levels is not claimed and gets no answer.
    if (d.size() == 3 && d[0] == 0x28 && d[1] < p.level.size()) {
        out.push_back({0x28, d[1], p.level[d[1]]});
        return true;
    }
    if (d.size() == 6 && (d[0] == 0x20 || d[0] == 0x21) && d[1] < p.level.size()) {
        if (d[2] == 0x05 && d[3] == 0xFF) return true;  // the second frame of a write: applies it
        p.level[d[1]] = d[4];
        // 20 counts as a keep and 21 as a preview, for each channel.
        ++(d[0] == 0x20 ? p.keeps : p.previews)[d[1]];
        return true;
    }
    return false;
}

// ---- display contrast (displays of versions 46 and 47) ----
bool contrast(const CanModule& m, CanModuleParts& p, const Bytes& d, std::vector<Bytes>& out) {
    // Any 0A frame to a version-46 or version-47 display is claimed, even with an unknown
    // sub-code, so it never reaches the lights handler.
    if (m.type != 9 || (m.hw != 46 && m.hw != 47) || d.empty() || d[0] != 0x0A) return false;
    if (d.size() == 3 && d[1] == 0x0B) {
        out.push_back({0x0A, 0x0B, static_cast<std::uint8_t>(p.contrast)});
    } else if (d.size() == 3 && d[1] == 0x09) {
        p.contrast = d[2];
        ++p.contrastPreviews;
    } else if (d.size() == 4 && d[1] == 0x0A && d[2] == 0xA5) {
        p.contrast = d[3];
        ++p.contrastKeeps;
    }
    return true;
}

// ---- audio router (type 7) ----
bool audio(const CanModule& m, CanModuleParts& p, const Bytes& d, std::vector<Bytes>& out) {
    if (m.type != 7 || d.size() < 3 || d[0] != 0x39) return false;
    // Versions 4, 14 and 28 lack the microphone: their microphone frames are claimed but neither
    // answered nor stored.
    const bool micFitted = m.hw != 4 && m.hw != 14 && m.hw != 28;
    const bool pots = m.hw == 26 || m.hw == 27;
    const std::uint8_t on = 1, off = 2;
    switch (d[1]) {
        // Switch reads report 1 for on and 2 for off; a switch write turns it on only for the
        // value 1.
        case 0x01: out.push_back({0x39, 0x01, p.route ? on : off, 0, 0}); break;
        case 0x02: p.route = d[2] == 1; break;
        case 0x03:
            if (micFitted) out.push_back({0x39, 0x03, p.mic ? on : off, 0, 0});
            break;
        case 0x04:
            if (micFitted) p.mic = d[2] == 1;
            break;
        case 0x05:
            if (micFitted) p.micLevel = d[2];
            break;
        case 0x06:
            if (micFitted) out.push_back({0x39, 0x06, static_cast<std::uint8_t>(p.micLevel)});
            break;
        case 0x08:
            if (d.size() != 7) break;
            // A tone number of zero stops the tone and reports the tone that was playing; any
            // other number starts that tone at the level from the last byte.
            if (d[3] == 0) {
                // Stopping: the module reports that the tone has ended.
                out.push_back({0x39, 0x08, static_cast<std::uint8_t>(p.tone), 0x00});
                p.tone = 0;
            } else {
                p.tone = d[3];
                p.toneLevel = d[6];
            }
            break;
        case 0x23:
            if (pots && (d[2] == 1 || d[2] == 2)) out.push_back({0x39, 0x23, d[2], hi(p.pot[d[2]]), lo(p.pot[d[2]])});
            break;
        case 0x26:
            // Only counted; the pot values do not change.
            if (d.size() == 6 && d[2] == 0xA5) ++p.potsDone;
            break;
        default: break;
    }
    return true;
}

// ---- relay board (type 15) ----
int relaysOf(std::uint8_t type) {
    // With the default board {3,5,0,13,9,8}, slots 2 and 4 have no relays, so frames for them are
    // claimed and ignored.
    if (type == 3 || type == 4 || type == 13) return 2;
    if ((type >= 5 && type <= 8) || type == 10 || type == 11 || type == 14) return 1;
    return 0;
}

bool relays(const CanModule& m, CanModuleParts& p, const Bytes& d, std::vector<Bytes>& out) {
    if (m.type != 15 || d.size() < 3 || d[0] != 0x38) return false;
    // The latch-time frames 09, 0A and 0C are taken only from firmware revision 7 on.
    const bool latchTimes = m.fwRev >= 7;
    if (d[1] == 0x01) {
        out.push_back({0x38, 0x01, static_cast<std::uint8_t>(p.slotCountReported)});
        return true;
    }
    if (d.size() < 4) return true;
    const std::uint8_t s = d[2];
    if (d[1] == 0x02) {
        const std::uint8_t type = s < p.slots.size() ? p.slots[s].type : 0;
        // Only the slot's low four bits are echoed, and a slot past the end reports type 0.
        out.push_back({0x38, 0x02, static_cast<std::uint8_t>(s & 0x0F), type});
        return true;
    }
    const std::uint8_t r = d[3];
    // r above 1 is refused before the two-element relay array is indexed.
    if (s >= p.slots.size() || r > 1 || r >= relaysOf(p.slots[s].type)) return true;
    SimBoardRelay& rl = p.slots[s].relay[r];
    const char ab = r == 0 ? 'A' : 'B';
    auto latch = [&](bool on) {
        rl.latched = on;
        // Latching keeps the contact's high nibble and sets the low nibble to 2 when latched and 1
        // when released.
        rl.contact = static_cast<std::uint8_t>((rl.contact & 0xF0) | (on ? 2 : 1));
    };
    auto state = [&] {
        out.push_back({0x38, 0x03, s, r, rl.flags, rl.contact, hi(rl.pulseTime), lo(rl.pulseTime)});
    };
    switch (d[1]) {
        case 0x03: state(); break;
        case 0x04:
            if (d.size() != 5) break;
            switch (d[4]) {
                case 1: latch(true); p.operations.push_back(std::string("latch ") + std::to_string(s) + " " + ab); break;
                case 2: latch(false); p.operations.push_back(std::string("unlatch ") + std::to_string(s) + " " + ab); break;
                case 3: p.operations.push_back(std::string("pulse ") + std::to_string(s) + " " + ab); break;
                // A toggle flips the latched flag; a pulse only records the operation.
                case 4: latch(!rl.latched); p.operations.push_back(std::string("toggle ") + std::to_string(s) + " " + ab); break;
                default: break;
            }
            break;
        case 0x06:
            if (d.size() != 7 || d[4] != 0xA5) break;
            // A zero time keeps the old pulse time but clears flag bit 1, while 00 0A sets 10 s
            // and sets bit 1. The answer uses code 05.
            rl.pulseTime = word(d, 5) == 0 ? rl.pulseTime : word(d, 5);
            rl.flags = static_cast<std::uint8_t>(word(d, 5) != 0 ? rl.flags | 2 : rl.flags & ~2);
            out.push_back({0x38, 0x05, s, r, rl.flags, hi(rl.pulseTime), lo(rl.pulseTime)});
            break;
        case 0x07:
            if (d.size() != 6 || d[4] != 0xA5) break;
            rl.flags = static_cast<std::uint8_t>(d[5] ? rl.flags | 1 : rl.flags & ~1);
            out.push_back({0x38, 0x08, s, r, rl.flags});
            break;
        case 0x09:
            if (latchTimes) out.push_back({0x38, 0x09, s, r, rl.flags, hi(rl.latchTime), lo(rl.latchTime)});
            break;
        case 0x0A:
            if (latchTimes && d.size() == 7 && d[4] == 0xA5) rl.latchTime = word(d, 5);
            break;
        case 0x0C:
            if (latchTimes && d.size() == 6 && d[4] == 0xA5) {
                rl.flags = static_cast<std::uint8_t>(d[5] ? rl.flags | 4 : rl.flags & ~4);
                out.push_back({0x38, 0x0D, s, r, rl.flags});
            }
            break;
        default: break;
    }
    return true;
}

// ---- RFID reader (type 5) ----
int* rfidReg(CanModuleParts& p, std::uint8_t v) {
    switch (v) {
        case 0x40: return &p.page0;
        case 0x41: return &p.page1;
        case 0x47: return &p.stop;
        case 0x48: return &p.logic0;
        case 0x49: return &p.logic1;
        case 0x4A: return &p.lowField;
        case 0x4C: return &p.manualSampling;
        case 0x0A: return &p.phase;
        case 0x08: return &p.sampling;
        case 0x01: return &p.antenna;
        default: return nullptr;
    }
}

bool rfid(const CanModule& m, CanModuleParts& p, const Bytes& d, std::vector<Bytes>& out) {
    if (m.type != 5 || d.size() < 3 || d[0] != 0x32) return false;
    const std::uint8_t v = d[1];
    // Registers 47..49, written as 67..69, are 16-bit and the rest are one byte, so the frame
    // length a read or write needs depends on this.
    const bool isWord = v == 0x47 || v == 0x48 || v == 0x49 || v == 0x67 || v == 0x68 || v == 0x69;
    if (v == 0x2D) {
        // Anything other than exactly 2D A5 01 turns the test output off.
        p.testOutput = d.size() == 4 && d[2] == 0xA5 && d[3] == 1;
        return true;
    }
    if (v >= 0x60 && v <= 0x6F) {  // a write: set and echo
        // A write code is the read code plus 20: 32 61 A5 07 sets page1 to 7 and echoes 32 61 07.
        // Unknown codes and writes without A5 are claimed silently.
        int* reg = rfidReg(p, static_cast<std::uint8_t>(v - 0x20));
        if (!reg || d[2] != 0xA5) return true;
        if (isWord && d.size() == 5) {
            *reg = word(d, 3);
            out.push_back({0x32, v, hi(*reg), lo(*reg)});
        } else if (!isWord && d.size() == 4) {
            *reg = d[3];
            // Writing a manual sampling value other than 255 also sets sampling to its low six
            // bits: 0x52 gives 0x12.
            if (v == 0x6C && *reg != 255) p.sampling = *reg & 0x3F;
            out.push_back({0x32, v, static_cast<std::uint8_t>(*reg)});
        }
        return true;
    }
    int* reg = rfidReg(p, v);
    if (!reg) return true;
    // A read with the wrong length for its register width gets no answer, yet a phase read still
    // advances the phase.
    if (isWord && d.size() == 4)
        out.push_back({0x32, v, hi(*reg), lo(*reg)});
    else if (!isWord && d.size() == 3)
        out.push_back({0x32, v, static_cast<std::uint8_t>(*reg)});
    // The mask keeps the phase in 0..63, so 63 becomes 0.
    if (v == 0x0A) p.phase = (p.phase + 1) & 0x3F;  // the phase wanders a little between reads
    return true;
}

}  // namespace

CanModuleParts makeModuleParts(std::uint8_t type, std::uint8_t hw) {
    CanModuleParts p;
    // Channels 0..4 start at level 128 and the rest at 0.
    for (int ch = 0; ch <= 4; ++ch) p.level[static_cast<std::size_t>(ch)] = 128;
    if (type == 15) {
        // The DIN board has four slots; the others a mix of every kind of slot.
        const std::vector<std::uint8_t> types =
            hw == 34 ? std::vector<std::uint8_t>{7, 6, 3, 11} : std::vector<std::uint8_t>{3, 5, 0, 13, 9, 8};
        for (std::uint8_t t : types) p.slots.push_back({t, {}});
        // Every relay board starts reporting exactly the slots it has; tests may raise the count
        // afterwards.
        p.slotCountReported = static_cast<int>(p.slots.size());
    }
    return p;
}

// The frames that read (or stop a tone) and change nothing a read shows.
bool isRead(const Bytes& d) {
    // Frames under two bytes count as reads, so ignoreWrites lets them through to the handlers.
    if (d.size() < 2) return true;
    switch (d[0]) {
        case 0x28: return true;
        case 0x0A: return d[1] == 0x0B;
        case 0x39: return d[1] == 0x01 || d[1] == 0x03 || d[1] == 0x06 || d[1] == 0x08 || d[1] == 0x23 || d[1] == 0x26;
        case 0x38: return d[1] == 0x01 || d[1] == 0x02 || d[1] == 0x03 || d[1] == 0x04 || d[1] == 0x09;
        // RFID codes below 60 are reads except 2D: 32 41 is a read and 32 61 a write.
        case 0x32: return d[1] < 0x60 && d[1] != 0x2D;
        default: return false;
    }
}

bool answerModuleFrame(CanModule& m, const Bytes& d, std::vector<Bytes>& replies) {
    CanModuleParts& p = m.parts;
    // A refused write is still reported as taken, with no reply.
    if (p.ignoreWrites && !isRead(d)) return true;
    // Lights checks no module type, so it comes last as the fallback for every module.
    return relays(m, p, d, replies) || audio(m, p, d, replies) || rfid(m, p, d, replies) || contrast(m, p, d, replies) ||
           lights(p, d, replies);
}

}  // namespace kr::sim

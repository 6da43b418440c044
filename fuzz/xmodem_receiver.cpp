// libFuzzer target over the XMODEM receiver. The bytes are a script of what the line
// brings: whole packets built here (a block number, a fill, perhaps one flipped bit in
// the complement, data or CRC), packets cut short by silence, EOT, CAN and stray bytes,
// against a small buffer limit so that the "too big" end is reached too. Random bytes
// alone would almost never carry a right CRC, so the script builds the packets.
//
// At every step the receiver must keep its promises: a reply is only ACK, NAK, CAN or
// nothing; once ended it stays ended and answers nothing; while receiving, its data is
// exactly the blocks it acknowledged as new, in order; a completed file is those blocks
// without the trailing SUB padding; a failed transfer keeps nothing; the limit is never
// exceeded; refusals in a row up to the limit cancel, and only they; a packet fed from a
// clean start is refused exactly when it was damaged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/Crc16.h"
#include "link/LinkGsmModuleXmodem.h"

namespace {

using kr::XmodemReceiver;
using Status = XmodemReceiver::Status;
using Step = XmodemReceiver::Step;

void check(bool ok) {
    if (!ok) std::abort();
}

struct Script {
    const std::uint8_t* p;
    std::size_t left;
    std::uint8_t next() {
        if (left == 0) return 0;
        --left;
        return *p++;
    }
};

struct Harness {
    XmodemReceiver rx;
    std::size_t max;
    std::vector<std::uint8_t> accepted;  // what the receiver should hold while receiving
    int errorsInRow = 0;
    int refused = 0, packets = 0;
    Status last = Status::Receiving;

    explicit Harness(std::size_t limit) : rx(limit), max(limit) {}

    // Checks one step; `pk` is the packet just fed, when it was fed from a clean start.
    void after(const Step& s, const std::uint8_t* pk = nullptr) {
        check(s.reply == -1 || s.reply == kr::kXmodemAck || s.reply == kr::kXmodemNak || s.reply == kr::kXmodemCan);
        check(s.status == rx.status());
        const bool wasReceiving = last == Status::Receiving;
        if (!wasReceiving) check(s.reply == -1 && s.status == last);
        last = s.status;
        if (rx.refused() != refused) {
            check(rx.refused() == refused + 1);
            ++errorsInRow;
            check(s.reply == (errorsInRow >= kr::kXmodemMaxErrors ? kr::kXmodemCan : kr::kXmodemNak));
        } else if (wasReceiving) {
            check(s.status != Status::TooManyErrors);
        }
        refused = rx.refused();
        if (s.reply == kr::kXmodemAck) errorsInRow = 0;
        if (rx.packets() != packets) {
            check(rx.packets() == packets + 1 && s.reply == kr::kXmodemAck && s.status == Status::Receiving);
            check(rx.data().size() == accepted.size() + kr::kXmodemDataBytes);
            // A packet that began inside another can, rarely, check out; its data is then unknown here.
            const std::uint8_t* block = pk ? pk + 3 : rx.data().data() + accepted.size();
            accepted.insert(accepted.end(), block, block + kr::kXmodemDataBytes);
        }
        packets = rx.packets();
        switch (s.status) {
            case Status::Receiving: check(rx.data() == accepted); break;
            case Status::Complete: {
                std::vector<std::uint8_t> file = accepted;
                while (!file.empty() && file.back() == kr::kXmodemSub) file.pop_back();
                check(rx.data() == file);
                break;
            }
            default: check(rx.data().empty() && !rx.inPacket());
        }
        check(rx.data().size() <= max);
    }

    void packet(std::uint8_t block, std::uint8_t fill, std::uint8_t flaw) {
        std::uint8_t pk[kr::kXmodemPacketBytes];
        pk[0] = kr::kXmodemSoh;
        pk[1] = block;
        pk[2] = static_cast<std::uint8_t>(~block);
        for (std::size_t i = 0; i < kr::kXmodemDataBytes; ++i)
            pk[3 + i] = (fill & 1) && i >= fill / 2 ? kr::kXmodemSub : static_cast<std::uint8_t>(fill + i);
        const std::uint16_t crc = kr::crc16Xmodem(pk + 3, kr::kXmodemDataBytes);
        pk[131] = static_cast<std::uint8_t>(crc >> 8);
        pk[132] = static_cast<std::uint8_t>(crc & 0xFF);
        const bool damaged = (flaw & 3) == 1;
        if (damaged) pk[2 + (flaw >> 2) % 131] ^= 0x40;

        const bool clean = rx.status() == Status::Receiving && !rx.inPacket();
        const int refusedBefore = rx.refused(), dupBefore = rx.duplicates(), packetsBefore = rx.packets();
        for (std::size_t i = 0; i < kr::kXmodemPacketBytes; ++i) {
            const Step s = rx.feed(pk[i]);
            if (clean && i + 1 < kr::kXmodemPacketBytes) check(s.reply == -1 && s.status == Status::Receiving);
            after(s, clean ? pk : nullptr);
        }
        if (!clean) return;
        if (damaged) {
            check(rx.refused() == refusedBefore + 1);
        } else {
            check(rx.refused() == refusedBefore);
            const bool taken = rx.packets() == packetsBefore + 1, again = rx.duplicates() == dupBefore + 1;
            check(taken || again || rx.status() == Status::OutOfSequence || rx.status() == Status::TooBig);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Script sc{data, size};
    Harness h((1 + sc.next() % 8) * kr::kXmodemDataBytes);
    while (sc.left > 0) {
        const std::uint8_t op = sc.next();
        switch (op % 6) {
            case 0: {  // mostly the next block, sometimes the previous one again or one ahead
                const int delta = (op >> 3) % 3 - 1;
                h.packet(static_cast<std::uint8_t>(h.rx.packets() + 1 + delta), sc.next(), sc.next());
                break;
            }
            case 1: {
                const std::uint8_t block = sc.next(), fill = sc.next();
                h.packet(block, fill, sc.next());
                break;
            }
            case 2: {  // a packet's beginning, then the line goes quiet
                const std::size_t n = 1 + sc.next() % (kr::kXmodemPacketBytes - 1);
                h.after(h.rx.feed(kr::kXmodemSoh));
                for (std::size_t i = 1; i < n; ++i) h.after(h.rx.feed(sc.next()));
                const bool open = h.rx.status() == Status::Receiving && h.rx.inPacket();
                const int refusedBefore = h.rx.refused();
                h.after(h.rx.silence());
                check(h.rx.refused() == refusedBefore + (open ? 1 : 0));
                break;
            }
            case 3: h.after(h.rx.silence()); break;
            case 4: h.after(h.rx.feed((op >> 3) & 1 ? kr::kXmodemEot : kr::kXmodemCan)); break;
            default: h.after(h.rx.feed(sc.next())); break;
        }
    }
    return 0;
}

// Flash regions tick by tick against a scripted controller: the wire texts of the erase,
// the raw streams both ways, the counts the controller is told, and the CRC and serial
// number replies.
#include <gtest/gtest.h>

#include <string>

#include "common/Crc16.h"
#include "link/LinkFlash.h"
#include "link/LinkLogin.h"
#include "transfer_bench.h"

namespace kr::test {
namespace {

// The controller's side of the flash entries: parameter entries get their prompt, "2001"
// takes `count` raw bytes, "2002" streams `region` right behind its echo line, "2007"
// answers `crcReply`.
struct FlashScript {
    std::string region;
    // The default CRC reply carries 4660, the value the write test expects to find in FnFlCRC.
    std::string crcReply = "\r\nQFCRC:4660,0]\r\nPC[";
    std::size_t count = 0;
    std::string written;  // raw bytes received after "2001"
    bool writing = false;

    // Each call gets the whole of one tick's output, and the commands are matched against it
    // whole, so "2001\r" only counts when it went out alone. An empty result means the controller
    // stays silent.
    std::string feed(const std::string& bytes) {
        if (bytes.empty()) return {};
        // While a write is under way, every byte counts as data even if it looks like a command.
        // The prompt comes only once count bytes have arrived.
        if (writing) {
            written += bytes;
            if (written.size() < count) return {};
            writing = false;
            return "\r\nPC[";
        }
        // stoul stops at the trailing CR, so "2006\r1000\r" sets count to 1000.
        if (bytes.rfind("2006\r", 0) == 0) count = std::stoul(bytes.substr(5));
        if (bytes == "2001\r") {
            writing = true;
            written.clear();
            return "\r\n2001\r\n";
        }
        if (bytes == "2002\r") return "\r\n2002\r\n" + region + "\r\nPC[";
        if (bytes == "2007\r") return crcReply;
        if (bytes == "13\r") return "\r\nT:12:30 S:4455;\r\nPC[";
        return "\r\nVA[\r\nPC[";
    }
};

struct FlashBench : TransferBench {
    FlashScript flash;
    // writing is checked before feed sees the bytes, so the tick that completes the write is
    // counted too.
    int streamTicks = 0;  // ticks in which raw bytes of a write went out

    LinkFlashPart& fl() { return linkFlash(*link); }
    // Each tick runs in this order: the link runs, its output is added to wire and passed to the
    // script, and any reply is injected for the link to read on a later tick.
    void tick() {
        link->tick();
        const std::string w = port.takeWritten();
        if (flash.writing && !w.empty()) ++streamTicks;
        wire += w;
        const std::string reply = flash.feed(w);
        if (!reply.empty()) port.inject(reply);
    }
    // Stops as soon as the progress equals p, and gives up after n ticks.
    bool runUntilProgress(TLinkProg p, int n = 20000) {
        for (int i = 0; i < n; ++i) {
            tick();
            if (link->DataProgress() == p) return true;
        }
        return false;
    }
    void setRegion(int slave, int address, int count) {
        fl().FnFlslvAddr = slave;
        fl().FnFlStartAddr = address;
        fl().FnFlTransBytes = count;
    }
};

// 37 is odd, so the bytes run through all 256 values in every 256-byte stretch, starting 11, 48,
// 85.
std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 37 + 11) & 0xFF);
    return s;
}

TEST(FlashEngine, EraseSendsTheLowByteOfEachSectorAndTheUnlockCode) {
    FlashBench b;
    b.fl().FnFlStartSect = 5;
    // 0x10C goes out as "0xFF0C" and start sector 5 goes out as "0xFF05".
    b.fl().FnFlEndSect = 0x10C;  // only the low byte travels
    b.link->AddLinkCommand(LINKCMND_QFERASE);
    ASSERT_TRUE(b.runUntilProgress(LINKPROG_FLASHSECERASECOMPLETED));
    EXPECT_EQ(b.wire, "2003\r0xFF05\r2004\r0xFF0C\r2011\r0x3C6B\r");
    EXPECT_EQ(b.notify.lastStatus(), "Flash sector erase...");
}

TEST(FlashEngine, ReadTakesEveryByteBehindTheEchoEvenInTheSameRead) {
    // NUL, LF, CR, XON, XOFF and a prompt inside the region are data; the region starts
    // with an LF right behind the echo's own line end.
    const std::string region = std::string("\n\0\r\n\x11\x13PC[", 10) + pattern(3000) + "2002\r";
    FlashBench b;
    b.flash.region = region;
    // 3015 is the region's size: 10 leading bytes, 3000 from the pattern and 5 for "2002\r". The
    // real CRC lets crcValid and FnFlCRC be checked.
    b.flash.crcReply = "\r\nQFCRC:" + std::to_string(crc16Xmodem(region)) + ",3015]\r\nPC[";
    b.setRegion(1, 4096, static_cast<int>(region.size()));
    b.link->AddLinkCommand(LINKCMND_QFRECEIVE);
    ASSERT_TRUE(b.runUntilProgress(LINKPROG_FLASHREADCOMPLETED));
    // The slave goes after "2003", the address after "2005" and the count after "2006". Then
    // "2002" reads the region and "2007" asks for the CRC.
    EXPECT_EQ(b.wire, "2003\r1\r2005\r4096\r2006\r" + std::to_string(region.size()) + "\r2002\r2007\r");
    ASSERT_EQ(b.fl().FnFlashSectorIdx, static_cast<int>(region.size()));
    EXPECT_EQ(std::string(b.fl().ucFlashSectorBuf.begin(), b.fl().ucFlashSectorBuf.begin() + region.size()), region);
    EXPECT_TRUE(b.fl().crcValid());
    EXPECT_EQ(b.fl().FnFlCRC, crc16Xmodem(region));
}

TEST(FlashEngine, WriteTellsTheCountItSendsInPacedPacketsAndAsksForTheCrcAfterTheLastByte) {
    const std::string data = pattern(1000);
    FlashBench b;
    // The index is reset so that WriteNextSectorByte fills the buffer from its start.
    b.setRegion(2, 0, 1000);
    b.fl().FnFlPacketSize = 64;
    b.fl().FnFlashSectorIdx = 0;
    for (char c : data) b.fl().WriteNextSectorByte(static_cast<std::uint8_t>(c));
    b.link->AddLinkCommand(LINKCMND_QFSEND);
    ASSERT_TRUE(b.runUntilProgress(LINKPROG_FLASHWRITECOMPLETED));
    EXPECT_EQ(b.flash.written, data);
    EXPECT_EQ(b.streamTicks, 16);  // 15 packets of 64 and one of 40
    // The data sits with no framing between "2001\r" and "2007\r", which shows the CRC request
    // left only after the last byte.
    EXPECT_EQ(b.wire, "2003\r2\r2005\r0\r2006\r1000\r2001\r" + data + "2007\r");
    EXPECT_EQ(b.fl().FnFlCRC, 4660);
}

TEST(FlashEngine, CountsOutsideOneRegionAreRefusedWithNothingSent) {
    // 67585 is one past kFlashMaxBytes, which the check at the end shows is 67584. Zero and
    // negative counts are refused as well.
    for (int count : {0, -1, 67585, 70000}) {
        for (auto [cmnd, refused] : {std::pair{LINKCMND_QFSEND, LINKPROG_FLASHUPLOADFAILED},
                                     std::pair{LINKCMND_QFRECEIVE, LINKPROG_FLASHDOWNLOADFAILED}}) {
            SCOPED_TRACE(count);
            FlashBench b;
            b.setRegion(1, 0, count);
            b.link->AddLinkCommand(cmnd);
            // 50 ticks would be enough for any entry to go out, so an empty wire means nothing was
            // sent at all.
            for (int i = 0; i < 50; ++i) b.tick();
            EXPECT_EQ(b.link->DataProgress(), refused);
            EXPECT_EQ(b.wire, "");
            EXPECT_NE(b.fl().lastFailure().find("byte count"), std::string::npos);
        }
    }
    FlashBench b;
    b.setRegion(1, 0, kFlashMaxBytes);
    b.flash.region = pattern(kFlashMaxBytes);
    b.link->AddLinkCommand(LINKCMND_QFRECEIVE);
    ASSERT_TRUE(b.runUntilProgress(LINKPROG_FLASHREADCOMPLETED));
    EXPECT_NE(b.wire.find("2006\r67584\r"), std::string::npos);
}

// The value must lie in 0 to 65535 and may have spaces around it. A reply with no value, or no
// colon, is rejected.
TEST(FlashEngine, CrcAndSerialRepliesDecodeOnlyWhatTheyHold) {
    const struct {
        const char* reply;
        bool valid;
        int crc;
    } crcs[] = {
        {"\r\nQFCRC:4660,12]", true, 4660},  {"QFCRC: 65535 ,1]", true, 65535}, {"QFCRC:0,1]", true, 0},
        {"QFCRC:65536,1]", false, 0},        {"QFCRC:123456,1]", false, 0},     {"QFCRC:,1]", false, 0},
        {"QFCRC 4660,1]", false, 0},
    };
    for (const auto& c : crcs) {
        SCOPED_TRACE(c.reply);
        int crc = -1;
        EXPECT_EQ(decodeFlashCrc(c.reply, crc), c.valid);
        if (c.valid) {
            EXPECT_EQ(crc, c.crc);
        }
    }
    EXPECT_EQ(decodeFlashSerial("\r\nT:12:30 S:4455;x:9;"), "4455");
    // Dashes are dropped, so "12-34" gives "1234". A reply with no "S:" gives an empty serial.
    EXPECT_EQ(decodeFlashSerial("S:12-34;"), "1234");
    EXPECT_EQ(decodeFlashSerial("T:12:30;"), "");

    // The serial number becomes the passcode; a later ":" before "S:" is not read.
    FlashBench b;
    b.link->AddLinkCommand(LINKCMND_GETFLASHSERIAL);
    // The script answers "13\r" with "T:12:30 S:4455;", so the colons in the time must be skipped
    // to reach the serial.
    for (int i = 0; i < 20 && b.fl().serialAnswers() == 0; ++i) b.tick();
    EXPECT_EQ(b.fl().flashSerial(), "4455");
    EXPECT_EQ(linkLogin(*b.link).Passcode(), "4455");
}

TEST(FlashEngine, ACrcReplyWithoutAValueLeavesNoCrc) {
    FlashBench b;
    // 99999 is above 65535, so decoding fails. The read still completes, but crcValid is false and
    // FnFlCRC stays 0.
    b.flash.crcReply = "\r\nQFCRC:99999,1]\r\nPC[";
    b.flash.region = "ab";
    b.setRegion(1, 0, 2);
    b.link->AddLinkCommand(LINKCMND_QFRECEIVE);
    ASSERT_TRUE(b.runUntilProgress(LINKPROG_FLASHREADCOMPLETED));
    EXPECT_FALSE(b.fl().crcValid());
    EXPECT_EQ(b.fl().FnFlCRC, 0);
}

}  // namespace
}  // namespace kr::test

// The file system operations against the simulated controller in-process, tick by tick:
// lists, uploads that must land byte for byte (also through corrupted pages), failures
// that are reported as such and leave the link usable, and the format.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>

#include "common/Crc16.h"
#include "link/KrLink.h"
#include "shell/Krfs.h"
#include "sim/Controller.h"
#include "sim/SimPort.h"
#include "support/BorrowedPort.h"
#include "support/RecordingNotify.h"
#include "support/TestFiles.h"
#include "support/EngineStates.h"

namespace kr::test {
namespace {

using shell::KrfsRunner;

// An engine logged in at the simulated controller's PC menu.
struct KrfsBench {
    // Builds a link over the simulated port that is already open, logged in with firmware 3, 82
    // and resting at the PC menu, so each runner call starts from the same idle state. The
    // optional krfs settings inject faults into the simulated file system.
    explicit KrfsBench(sim::SimKrfsConfig k = {}) : ctl(config(k)), port(ctl) {
        TKrLink::Options o;
        o.portFactory = borrowing(port);
        o.notify = &notify;
        link = std::make_unique<TKrLink>(std::move(o));
        link->setPortName("/dev/ttySIM");
        link->setBaudRate(9);  // 115200
        link->tick();
        link->openSerialPort(false, false);
        markPortOpen(*link);
        markFirmware(*link, 3, 82);
        link->setNoKrTransferOn(true);
        restAtPcMenu(*link);
    }
    // The controller starts at its PC menu, and the krfs fault settings are passed through
    // unchanged, so a default-constructed bench has no faults.
    static sim::SimConfig config(sim::SimKrfsConfig k) {
        sim::SimConfig cfg;
        cfg.start = "pc";
        cfg.krfs = k;
        return cfg;
    }
    // Each wait step ticks the link once and then moves simulated time on by 10 ms. Time passes
    // only through these steps, so a reply delay of 400 ms takes 40 of them.
    shell::KrfsWait wait() {
        shell::KrfsWait w;
        w.waitStep = [this] {
            link->tick();
            port.advance(10);
        };
        return w;
    }
    // Reaches into the controller's own state, so tests can seed files and check results without
    // going through the link.
    sim::KrfsPartition& partition(int n) { return ctl.state().krfs.partitions[n]; }
    // Looks for an exact text among the level-1 log lines. Commands appear there with their
    // carriage returns, as in "66\r512\r".
    bool sent(const std::string& text) const {
        const auto lines = notify.logLines(1);
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
    // Every call overwrites the same file.bin in the temporary folder before uploading it. The
    // defaults store it as number 7, named tone.wav.
    shell::KrfsOutcome upload(const std::string& bytes, int number = 7, const std::string& name = "tone.wav") {
        writeBytes(dir.path / "file.bin", bytes);
        return KrfsRunner(*link).upload({(dir.path / "file.bin").string(), number, name}, wait());
    }

    TempDir dir;
    sim::Controller ctl;
    sim::SimPort port;
    RecordingNotify notify;
    std::unique_ptr<TKrLink> link;
};

// Seeded mt19937, so the same seed always gives the same bytes and expected contents can be
// rebuilt. Only the low byte of each draw is kept.
std::string randomBytes(std::size_t n, unsigned seed = 7) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

// File i gets number i, name "fi" and 100 + i bytes seeded with i, along with version 2 and time
// 1700000000. The list test expects that time to read back as 2023-11-14 22:13.
void holdFiles(sim::KrfsPartition& p, int count) {
    for (int i = 1; i <= count; ++i)
        p.files[i] = sim::KrfsStoredFile{"f" + std::to_string(i), randomBytes(100 + i, i), 2, 1700000000};
}

// nodeMs 0 sends every node and the prompt in a single tick, while 40 spreads the reply out, so
// the parser is checked both ways.
TEST(KrfsRunner, ListsWhatTheControllerHolds) {
    // At once (every node and the prompt in one tick) and node by node.
    for (int nodeMs : {0, 40}) {
        SCOPED_TRACE(nodeMs);
        KrfsBench b({.nodeMs = nodeMs});
        holdFiles(b.partition(1), 3);
        const auto r = KrfsRunner(*b.link).list(b.wait());
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.files.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            const auto& held = b.partition(1).files[i + 1];
            EXPECT_EQ(r.files[i].nKrfsNumName, i + 1);
            EXPECT_EQ(r.files[i].sKrfsTextName, held.name);
            EXPECT_EQ(r.files[i].nKrfsLength, static_cast<std::int64_t>(held.bytes.size()));
            // The listed CRC is compared with CRC-16/XMODEM over the bytes the controller holds.
            EXPECT_EQ(r.files[i].wKrfsCRC, crc16Xmodem(held.bytes));
            EXPECT_EQ(r.files[i].nKrfsVersion, 2);
            EXPECT_EQ(r.files[i].KrfsTime, (KrfsDateTime{2023, 11, 14, 22, 13}));
        }
        EXPECT_FALSE(r.truncated);
    }
}

TEST(KrfsRunner, AnEmptyPartitionAndAFullOne) {
    KrfsBench empty;
    const auto none = KrfsRunner(*empty.link).list(empty.wait());
    ASSERT_TRUE(none.ok) << none.error;
    EXPECT_TRUE(none.files.empty());

    // More files than a list holds: the first 510, a completed list, and word of the rest.
    KrfsBench full;
    holdFiles(full.partition(1), 515);
    const auto r = KrfsRunner(*full.link).list(full.wait());
    ASSERT_TRUE(r.ok) << r.error;
    // Of 515 held files, only numbers 1 to 510 come back.
    EXPECT_EQ(r.files.size(), 510u);
    EXPECT_EQ(r.files.back().nKrfsNumName, 510);
    EXPECT_TRUE(r.truncated);
    EXPECT_TRUE(full.notify.logged("krfs file list truncated at 510 files", 0));
    // The rest of the reply was read: the next list starts clean.
    EXPECT_EQ(KrfsRunner(*full.link).list(full.wait()).files.size(), 510u);
}

TEST(KrfsRunner, UploadPutsTheFileOnTheControllerByteForByte) {
    // Sizes 0, 1, 512, 513 and 5000 cover an empty file, a single byte, exactly 512 bytes, one
    // byte past 512, and many chunks.
    for (std::size_t size : {0u, 1u, 512u, 513u, 5000u}) {
        SCOPED_TRACE(size);
        KrfsBench b;
        const std::string bytes = randomBytes(size);
        const auto r = b.upload(bytes, 12, "door.wav");
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_TRUE(b.partition(1).files.contains(12));
        EXPECT_EQ(b.partition(1).files[12].bytes, bytes);
        EXPECT_EQ(b.partition(1).files[12].name, "door.wav");
        const auto listed = KrfsRunner(*b.link).list(b.wait());
        ASSERT_EQ(listed.files.size(), 1u);
        EXPECT_EQ(listed.files[0].nKrfsLength, static_cast<std::int64_t>(size));
        EXPECT_EQ(listed.files[0].wKrfsCRC, crc16Xmodem(bytes));
        // 513 bytes go out as a 512-byte chunk followed by a 1-byte chunk. Both length commands
        // must show up in the log.
        if (size == 513) {
            EXPECT_TRUE(b.sent("66\r512\r"));
            EXPECT_TRUE(b.sent("66\r1\r"));
        }
    }
}

TEST(KrfsRunner, CorruptedPagesAreSentAgainAtTheirOffset) {
    // Page 3 (256 bytes) stored wrongly once, then twice: the third send still counts.
    for (int times : {1, 2}) {
        SCOPED_TRACE(times);
        KrfsBench b({.corruptPage = 3, .corruptTimes = times});
        // 1792 bytes: pages 0 to 2 hold 512 bytes each, and page 3 starts at offset 1536 with 256
        // bytes. That is why the re-send is logged as "67\r1536\r256\r".
        const std::string bytes = randomBytes(3 * 512 + 256);
        const auto r = b.upload(bytes);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(b.partition(1).files[7].bytes, bytes);
        EXPECT_TRUE(b.sent("67\r1536\r256\r"));
        EXPECT_TRUE(b.notify.logged("krfs begin re-upload from page: 3", 0));
    }
}

// In each case the expected text only has to occur somewhere in the error, not match it whole.
TEST(KrfsRunner, FailuresAreReportedAndLeaveTheLinkUsable) {
    const struct {
        const char* name;
        sim::SimKrfsConfig k;
        const char* error;
    } cases[] = {
        {"page never matches", {.corruptPage = 2, .corruptTimes = 3}, "page 2 CRC mismatch after 3 sends"},
        {"page never answered", {.noReplyPage = 1}, "missing CRCs"},
        {"open refused", {.refuseOpen = true}, "did not open"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KrfsBench b(c.k);
        const auto r = b.upload(randomBytes(2000));
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
        // The file is closed and the next operation works.
        const auto after = KrfsRunner(*b.link).list(b.wait());
        EXPECT_TRUE(after.ok) << after.error;
        // The "68\r" close command is logged even though the upload failed.
        EXPECT_TRUE(b.sent("68\r"));
    }
}

// Each reply arrives 400 ms late, which is 40 wait steps. The upload must wait them out rather
// than fail.
TEST(KrfsRunner, ASlowControllerStillGetsTheWholeFile) {
    KrfsBench b({.replyDelayMs = 400});
    const std::string bytes = randomBytes(4000);
    const auto r = b.upload(bytes);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(b.partition(1).files[7].bytes, bytes);
}

// The link drops after two pages, and no partial file is left under number 7.
TEST(KrfsRunner, ADroppedLinkFailsTheUpload) {
    KrfsBench b({.dropAfterPages = 2});
    const auto r = b.upload(randomBytes(3000));
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(b.partition(1).files.contains(7));
}

// Names containing ';', '~', CR or LF are refused, as are a file one byte over the limit and a
// missing source file. Since the level-1 log stays empty, none of these sent a command.
TEST(KrfsRunner, WhatCannotBeSentIsRefusedBeforeAnythingIsSent) {
    KrfsBench b;
    for (const char* name : {"a;b", "a~b", "a\rb", "a\nb"}) EXPECT_FALSE(b.upload("x", 7, name).ok) << name;
    EXPECT_FALSE(b.upload(std::string(kKrfsMaxFileBytes + 1, 'x')).ok);
    EXPECT_FALSE(KrfsRunner(*b.link).upload({(b.dir.path / "none").string(), 7, "none"}, b.wait()).ok);
    EXPECT_TRUE(b.notify.logLines(1).empty());
    // Exactly the largest file is taken.
    EXPECT_TRUE(b.upload(randomBytes(kKrfsMaxFileBytes)).ok);
}

// Four files are placed on partition 2 first, to show the format removes them. With 40 pages,
// "Formatting remote krfs... 39" must be among the status lines.
TEST(KrfsRunner, FormatEmptiesThePartitionAndReportsEveryPage) {
    KrfsBench b;
    holdFiles(b.partition(2), 4);
    shell::KrfsFormatRequest req{.partition = 2, .name = "Voice", .pages = 40, .maxFiles = 20};
    const auto r = KrfsRunner(*b.link).format(req, b.wait());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(b.partition(2).files.empty());
    EXPECT_EQ(b.partition(2).name, "Voice");
    EXPECT_EQ(b.partition(2).maxFiles, 20);
    const auto status = b.notify.statusLines();
    EXPECT_NE(std::find(status.begin(), status.end(), "Formatting remote krfs... 39"), status.end());
    EXPECT_EQ(b.notify.lastStatus().empty(), false);
    EXPECT_TRUE(b.sent("60\r"));
    EXPECT_TRUE(b.sent("0x3C6B\r"));
    EXPECT_TRUE(b.sent("0x2E9B\r"));
}

// The download command is queued directly and given five wait steps (50 ms simulated). Afterwards
// the link must still be logged in and able to list.
TEST(KrfsRunner, TheDownloadCommandKeepsTheLink) {
    KrfsBench b;
    b.link->AddLinkCommand(LINKCMND_KRFSDOWNLOADFILE);
    for (int i = 0; i < 5; ++i) b.wait().waitStep();
    EXPECT_TRUE(b.link->isLoggedIn());
    EXPECT_TRUE(KrfsRunner(*b.link).list(b.wait()).ok);
}

// Only valid controller entries take part. PC files with number -1 are paired by name, and others
// by number.
TEST(KrfsRunner, ComparePairsByNumberOrName) {
    std::vector<TkrfsFile> controller(3);
    controller[0].bKrfsValid = true, controller[0].nKrfsNumName = 4, controller[0].sKrfsTextName = "a.wav";
    controller[0].nKrfsLength = 3, controller[0].wKrfsCRC = crc16Xmodem("abc");
    controller[1].bKrfsValid = true, controller[1].nKrfsNumName = 5, controller[1].sKrfsTextName = "b.wav";
    controller[1].nKrfsLength = 3, controller[1].wKrfsCRC = crc16Xmodem("xyz");
    controller[2].bKrfsValid = true, controller[2].nKrfsNumName = 6, controller[2].sKrfsTextName = "c.wav";
    const std::vector<shell::KrfsPcFile> pc = {
        {"/p/a.wav", -1, "a.wav", 3, crc16Xmodem("abc")},      // same, by name
        {"/p/5_other.wav", 5, "other.wav", 3, crc16Xmodem("xyw")},  // by number: CRC differs
        {"/p/d.wav", -1, "d.wav", 1, 0},                        // not on the controller
    };
    // One row per PC file, in PC order, followed by a row for controller file 6, which no PC file
    // matched.
    const auto rows = shell::compareKrfsFiles(pc, controller);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].tDiff, KRFSDIFF_EQUAL);
    // "5_other.wav" pairs with controller file 5 by number despite the different name. Its CRC
    // differs, so the PC copy is marked to go to the controller.
    EXPECT_EQ(rows[1].tDiff, KRFSDIFF_PCTOKYREN);
    EXPECT_EQ(rows[1].nKrfsNumName, 5);
    EXPECT_EQ(rows[2].tDiff, KRFSDIFF_PCTOKYREN);
    // d.wav has no controller partner, so its row keeps an invalid controller side.
    EXPECT_FALSE(rows[2].bKrfsValid);
    EXPECT_EQ(rows[3].tDiff, KRFSDIFF_KYRENTOPC);
    EXPECT_EQ(rows[3].nKrfsNumName, 6);
}

}  // namespace
}  // namespace kr::test

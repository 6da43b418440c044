// `kyrenctl flash` against `kyren-sim` on a pseudo-terminal: the real programs and real
// time. A run is one simulated controller and kyrenctl commands against it, in order;
// every run starts at once and each test waits for its own.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/Crc16.h"
#include "support/SimScenario.h"

using namespace kr::test;

namespace {

const std::string kPass = "24680";

using Command = CtlRun;

// The sizes match the table's byte counts (20000 for region.bin, 3000 for small.bin) and the
// 4000-byte reads of the image loaded by --flash-image.
const std::string kRegion = randomBytes(20000, 1);
const std::string kSmall = randomBytes(3000, 2);
const std::string kImage = randomBytes(4000, 3);

// Row 2 erases sectors 0-4 of slave 1 and writes region.bin there; row 3 writes small.bin
// at 8192 of slave 2 without an erase (that memory starts erased); row 4 is not ticked.
const std::string kTable =
    "ENA- BLE\tERA- SE\tS- FILE\tLCDP SIZE\tFLSLV ADDR\tSTART SECT\tEND SECT\tSTART ADDR\tNo. OF BYTES\t"
    "FILE NAME\tPACK- ETSIZE\n"
    "1\t1\t0\t\t1\t0\t4\t0\t20000\tregion.bin\t512\n"
    "1\t0\t0\t\t2\t\t\t8192\t3000\tsmall.bin\t256\n"
    "0\t0\t0\t\t1\t\t\t0\t10\tnone.bin\t64\n";

// A run's folder holds the PC's files and the table; what a read saved into back.bin is
// appended to that command's log, for the test to compare.
std::vector<Command> scenario(const SimScenario& s) {
    // Every file a command names with @/ is written here first; the folder lives until
    // runAgainstSim returns.
    TempDir dir;
    writeBytes(dir.path / "region.bin", kRegion);
    writeBytes(dir.path / "small.bin", kSmall);
    writeBytes(dir.path / "image.bin", kImage);
    writeBytes(dir.path / "table.txt", kTable);
    std::vector<std::string> simArgs = s.simArgs;
    // Put in front of each scenario's own arguments; the "flash serial" command expects 778899
    // back.
    simArgs.insert(simArgs.begin(), {"--flash-serial", "778899"});
    const auto back = dir.path / "back.bin";
    // After each command, whatever a read saved is appended to that command's log behind a marker.
    // The file is then removed so the next command cannot pick up a stale copy.
    return runAgainstSim(dir.path.string(), kPass, simArgs, s.commands, [&back](Command& c) {
        if (std::filesystem::exists(back)) c.log += "\n@BACK@" + readBytes(back);
        std::filesystem::remove(back);
    });
}

const std::map<std::string, SimScenario> kScenarios = {
        {"table, read back, serial",
         {{},
          {{"flash", "run", "@/table.txt"},
           {"flash", "read", "-o", "@/back.bin", "--slave", "1", "--start-address", "0", "--count", "20000"},
           {"flash", "read", "-o", "@/back.bin", "--slave", "2", "--start-address", "8192", "--count", "3000"},
           {"flash", "serial"}}}},
        {"lost byte",
         {{"--flash-lose-byte", "100", "--flash-image", "1:0:@/image.bin"},
          {{"flash", "read", "-o", "@/back.bin", "--slave", "1", "--start-address", "0", "--count", "4000"}}}},
        {"refused counts",
         {{},
          {{"flash", "read", "-o", "@/back.bin", "--slave", "1", "--start-address", "0", "--count", "70000"},
           {"flash", "read", "-o", "@/back.bin", "--slave", "1", "--start-address", "0", "--count", "0"},
           {"flash", "write", "@/small.bin", "--slave", "1", "--start-address", "-4"}}}},
        {"write without erase",
         {{"--flash-image", "1:0:@/image.bin"},
          {{"flash", "write", "@/small.bin", "--slave", "1", "--start-address", "0"},
           {"flash", "write", "@/small.bin", "--slave", "1", "--start-address", "0", "--erase", "0-0"}}}},
};

// A function-local static, so the runs are built once on first use, whichever of the two callers
// comes first.
ScenarioRuns<std::vector<Command>>& runs() {
    static ScenarioRuns<std::vector<Command>> r(kScenarios, scenario);
    return r;
}
const auto* const kStartAll = startBeforeTheFirstTest([] { runs().startAll(); });

// 7 is the length of "\n@BACK@". A command that saved nothing gives an empty string.
std::string saved(const Command& c) {
    const std::size_t at = c.log.find("\n@BACK@");
    return at == std::string::npos ? std::string() : c.log.substr(at + 7);
}

TEST(FlashE2E, TableWritesEachRegionAndReadsBackTheSameBytes) {
    const auto& c = runs().get("table, read back, serial");
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[0].code, 0) << c[0].err << c[0].out;
    // The expected CRC is computed here over the same bytes the table wrote, as four uppercase hex
    // digits.
    EXPECT_NE(c[0].out.find(fmt::format("row 2\tregion.bin\twrote 20000 bytes, CRC {:04X} matches",
                                        kr::crc16Xmodem(kRegion))),
              std::string::npos)
        << c[0].out;
    EXPECT_NE(c[0].out.find("row 3\tsmall.bin\twrote 3000 bytes"), std::string::npos) << c[0].out;
    EXPECT_EQ(c[0].out.find("row 4"), std::string::npos) << c[0].out;
    // The command log must hold this exact sequence.
    EXPECT_NE(c[0].log.find("2011<0D>0x3C6B<0D>"), std::string::npos);

    EXPECT_EQ(c[1].code, 0) << c[1].err;
    // With EXPECT_TRUE, a failure reports only the comparison instead of printing both 20000-byte
    // buffers.
    EXPECT_TRUE(saved(c[1]) == kRegion);
    EXPECT_EQ(c[2].code, 0) << c[2].err;
    EXPECT_TRUE(saved(c[2]) == kSmall);
    EXPECT_EQ(c[3].code, 0) << c[3].err;
    EXPECT_EQ(c[3].out, "778899\n");
}

TEST(FlashE2E, AByteLostOnTheWayIsCaughtByTheCrc) {
    const auto& c = runs().get("lost byte");
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].code, 1);
    // The PC's CRC is taken over the bytes actually saved, the controller's over the original
    // image; with a byte lost they must differ.
    EXPECT_NE(c[0].out.find(fmt::format("CRC mismatch: PC {:04X}, controller {:04X}",
                                        kr::crc16Xmodem(saved(c[0])), kr::crc16Xmodem(kImage))),
              std::string::npos)
        << c[0].out << c[0].err;
    // The saved file still has the full 4000 bytes, yet its contents differ from the image.
    EXPECT_EQ(saved(c[0]).size(), 4000u);
    EXPECT_NE(saved(c[0]), kImage);
}

TEST(FlashE2E, CountsAndAddressesOutsideARegionAreRefusedWithNothingSent) {
    const auto& c = runs().get("refused counts");
    ASSERT_EQ(c.size(), 3u);
    for (const Command& x : c) {
        EXPECT_EQ(x.code, 2) << x.err;
        // An empty log shows the command stopped before opening any connection.
        EXPECT_EQ(x.log, "");  // no connection was even opened
    }
    EXPECT_NE(c[0].err.find("67584"), std::string::npos) << c[0].err;
}

TEST(FlashE2E, AWriteIntoUnerasedFlashDiffersAndTheErasedOneMatches) {
    const auto& c = runs().get("write without erase");
    ASSERT_EQ(c.size(), 2u);
    // The write into unerased flash must fail its CRC check and exit 1.
    EXPECT_EQ(c[0].code, 1);
    EXPECT_NE(c[0].out.find("CRC mismatch"), std::string::npos) << c[0].out << c[0].err;
    EXPECT_EQ(c[1].code, 0) << c[1].out << c[1].err;
    EXPECT_NE(c[1].out.find("matches"), std::string::npos) << c[1].out;
}

}  // namespace

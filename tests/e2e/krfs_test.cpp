// `kyrenctl krfs` against `kyren-sim` on a pseudo-terminal: the real programs and real
// time. Each test waits for its own run. A run is one simulated
// controller and kyrenctl commands against it, in order.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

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

// The files of a run: what the controller holds at the start, and the PC's files.
const std::string kHeld = randomBytes(3000, 1);
const std::string kUpload = randomBytes(5000, 2);

// Starts a simulated controller holding two files, runs each kyrenctl command line in turn
// against it (at 115200 baud, with an empty settings folder), then stops the controller.
// "@" in a command stands for the run's folder.
std::vector<Command> scenario(const SimScenario& s) {
    TempDir dir;
    std::filesystem::create_directories(dir.path / "held");
    std::filesystem::create_directories(dir.path / "pc");
    writeBytes(dir.path / "held" / "5_tone.wav", kHeld);
    writeBytes(dir.path / "held" / "6_note.txt", "hello\n");
    writeBytes(dir.path / "up.bin", kUpload);
    writeBytes(dir.path / "pc" / "5_tone.wav", kHeld);
    writeBytes(dir.path / "pc" / "6_note.txt", "hello!\n");
    std::vector<std::string> simArgs = s.simArgs;
    simArgs.insert(simArgs.begin(), {"--krfs", "@/held"});
    return runAgainstSim(dir.path.string(), kPass, simArgs, s.commands);
}

const std::map<std::string, SimScenario> kScenarios = {
        {"list, upload, list, compare",
         {{},
          {{"krfs", "list"},
           {"krfs", "upload", "@/up.bin", "--file", "9"},
           {"krfs", "list", "--json"},
           {"krfs", "compare", "@/pc"}}}},
        {"corrupted page", {{"--krfs-corrupt-page", "4"}, {{"krfs", "upload", "@/up.bin", "--file", "9"}, {"krfs", "list"}}}},
        {"page never matches",
         {{"--krfs-corrupt-page", "1", "--krfs-corrupt-times", "3"},
          {{"krfs", "upload", "@/up.bin", "--file", "9"}, {"krfs", "list"}}}},
        {"format",
         {{},
          {{"krfs", "format", "--partition", "1"},
           {"krfs", "format", "--partition", "1", "--pages", "30", "--yes"},
           {"krfs", "list"}}}},
};

ScenarioRuns<std::vector<Command>>& runs() {
    static ScenarioRuns<std::vector<Command>> r(kScenarios, scenario);
    return r;
}
const auto* const kStartAll = startBeforeTheFirstTest([] { runs().startAll(); });

TEST(KrfsE2E, UploadThenListShowsTheFileAndCompareFindsTheDifference) {
    const auto& c = runs().get("list, upload, list, compare");
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[0].code, 0) << c[0].err;
    EXPECT_NE(c[0].out.find(fmt::format("5\ttone.wav\t3000\t0x{:04X}\t", kr::crc16Xmodem(kHeld))), std::string::npos)
        << c[0].out;
    EXPECT_NE(c[0].out.find("6\tnote.txt\t6\t"), std::string::npos) << c[0].out;

    EXPECT_EQ(c[1].code, 0) << c[1].err;
    ASSERT_EQ(c[2].code, 0) << c[2].err;
    const auto listed = nlohmann::json::parse(c[2].out);
    bool found = false;
    for (const auto& f : listed["files"])
        if (f["number"] == 9) {
            found = true;
            EXPECT_EQ(f["name"], "up.bin");
            EXPECT_EQ(f["length"], 5000);
            EXPECT_EQ(f["crc"], kr::crc16Xmodem(kUpload));
        }
    EXPECT_TRUE(found) << c[2].out;

    EXPECT_EQ(c[3].code, 3) << c[3].err;
    EXPECT_NE(c[3].out.find("same\t5\t"), std::string::npos) << c[3].out;
    EXPECT_NE(c[3].out.find("differs\t6\t"), std::string::npos) << c[3].out;
    EXPECT_NE(c[3].out.find("controller only\t9\tup.bin"), std::string::npos) << c[3].out;
}

TEST(KrfsE2E, ACorruptedPageIsSentAgainAndTheFileArrivesWhole) {
    const auto& c = runs().get("corrupted page");
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].code, 0) << c[0].err;
    EXPECT_NE(c[0].log.find("67<0D>2048<0D>512<0D>"), std::string::npos);
    EXPECT_NE(c[1].out.find(fmt::format("9\tup.bin\t5000\t0x{:04X}\t", kr::crc16Xmodem(kUpload))), std::string::npos)
        << c[1].out;
}

TEST(KrfsE2E, APageThatNeverMatchesFailsTheUploadNamingThePage) {
    const auto& c = runs().get("page never matches");
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].code, 1);
    EXPECT_NE(c[0].err.find("page 1 CRC mismatch"), std::string::npos) << c[0].err;
    EXPECT_EQ(c[1].code, 0) << c[1].err;
    // The controller keeps what it stored when the file is closed: not the file that was sent.
    EXPECT_EQ(c[1].out.find(fmt::format("\tup.bin\t5000\t0x{:04X}\t", kr::crc16Xmodem(kUpload))), std::string::npos)
        << c[1].out;
}

TEST(KrfsE2E, FormatNeedsYesAndEmptiesThePartition) {
    const auto& c = runs().get("format");
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].code, 2);
    EXPECT_EQ(c[0].log, "");  // nothing was sent: no connection was even opened
    EXPECT_EQ(c[1].code, 0) << c[1].err;
    EXPECT_NE(c[1].log.find("OK: finished remote krfs formatting"), std::string::npos) << c[1].log;
    EXPECT_EQ(c[2].code, 0) << c[2].err;
    EXPECT_EQ(c[2].out, "");
}

}  // namespace

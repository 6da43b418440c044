// Entry codes and a unit before firmware revision 94, which reads a field holding only "*" as
// empty and writes "*" for an empty field, with the PC's files using "#" as their lone blank
// character: kyrenctl against `kyren-sim --firmware 3.90`.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/SimScenario.h"

namespace kr::test {
namespace {

namespace fs = std::filesystem;

const std::string kPass = "24680";

// Two entry codes; the first is a lone "*", which such a unit would take for an empty field.
const std::string kStarCodes =
    "KY-REN\tSER:102345\tERASE\tMain Street\r\n"
    "TONE\tCODE\tSPECIAL\tNAME\tMATCH\tALERT\tTIMES\tP0S1RA\tP0S1RB\tKEYPAD\r\n"
    "\t*\t\tStar gate\t\t0\tALL\tP\t\tALL\r\n"
    "\t5678\t\tSide gate\t\t0\tALL\t\tL\tALL\r\n"
    "END\r\n";

// A settings home whose files use "#" as the lone blank character.
void hashBlankSettings(const fs::path& dir) {
    fs::create_directories(dir / "Brevanta");
    writeBytes(dir / "Brevanta" / "kyRENlink.ini", "[Storage]\nLoneBlankChar=\"#\"\n");
}

TEST(LoneBlankEndToEnd, StarCodeIsSentOnlyWithYesAndAnUnreadableDownloadWritesNothing) {
    TempDir dir;
    hashBlankSettings(dir.path);
    writeBytes(dir.path / "star.txt", kStarCodes);
    const auto runs = runAgainstSim(dir.path.string(), kPass, {"--firmware", "3.90"},
                                    {{"upload", "entrycodes", "-i", "@/star.txt"},
                                     {"upload", "entrycodes", "-i", "@/star.txt", "--yes"},
                                     {"download", "entrycodes", "-o", "@/back.txt"}});
    ASSERT_EQ(runs.size(), 3u);
    // Asked and refused: nothing was sent.
    EXPECT_EQ(runs[0].code, 2) << runs[0].err;
    EXPECT_NE(runs[0].err.find("lone *"), std::string::npos) << runs[0].err;
    EXPECT_NE(runs[0].err.find("--yes"), std::string::npos) << runs[0].err;
    EXPECT_EQ(runs[0].out.find("Uploaded"), std::string::npos) << runs[0].out;
    EXPECT_EQ(runs[0].log.find("Send file now"), std::string::npos) << runs[0].log;
    // Confirmed: both records go, and the unit loses the first one's code.
    EXPECT_EQ(runs[1].code, 0) << runs[1].err;
    EXPECT_NE(runs[1].out.find("Uploaded 2 entry codes"), std::string::npos) << runs[1].out;
    // The unit now holds a record without a code: the download fails and writes no file.
    EXPECT_EQ(runs[2].code, 1) << runs[2].out << runs[2].err;
    EXPECT_NE(runs[2].err.find("could not be read"), std::string::npos) << runs[2].err;
    EXPECT_EQ(runs[2].out.find("Downloaded"), std::string::npos) << runs[2].out;
    EXPECT_FALSE(fs::exists(dir.path / "back.txt"));
}

// The unit's "*" is its empty field, whatever the PC's files use.
TEST(LoneBlankEndToEnd, OldUnitsStarFieldsReadAsEmpty) {
    TempDir dir;
    hashBlankSettings(dir.path);
    const auto runs = runAgainstSim(dir.path.string(), kPass,
                                    {"--firmware", "3.90", "--entry-codes", KR_TEST_DATA_DIR "/entrycodes/golden.txt"},
                                    {{"download", "entrycodes", "-o", "@/back.txt"}});
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].code, 0) << runs[0].err;
    EXPECT_NE(runs[0].out.find("Downloaded 6 entry codes"), std::string::npos) << runs[0].out << runs[0].err;
    const std::string back = readBytes(dir.path / "back.txt");
    EXPECT_NE(back.find("\t5678\t\tSide gate\t"), std::string::npos) << back;
    EXPECT_EQ(back.find('*'), std::string::npos) << back;
}

}  // namespace
}  // namespace kr::test

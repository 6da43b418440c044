// The key-code file gallery: which files of a folder are offered, in which cells, with the
// description and picture their own section names.
#include <gtest/gtest.h>

#include "shell/KeyCodeGallery.h"
#include "support/TestFiles.h"

namespace kr::test {
namespace {

using namespace kr::shell;

constexpr const char* kHead = "KY-REN\tSER:102345\t\tMain Street\r\nDEVICE\tKEYIN\tKEYROW\tKEYCOL\tOPCODE\tOPNUM\tKEYNAME\r\n";

TEST(KeyCodeGallery, OffersKeyCodeFilesWithTheirDescriptions) {
    TempDir dir;
    std::filesystem::create_directory(dir.path / "ButtonPictures");
    writeBytes(dir.path / "ButtonPictures" / "pad.png", "png");
    writeBytes(dir.path / "a.txt", std::string(kHead) + "END\r\n[Descriptions]\r\nText=12 way keypad\r\nPicture=pad.png\r\n");
    writeBytes(dir.path / "b.txt", std::string(kHead) + "END\r\n[descriptions]\r\npicture=../secret.png\r\n");
    // Titles before the SER: line do not count; another extension is not offered.
    writeBytes(dir.path / "c.txt", "KEYIN KEYROW KEYCOL OPCODE OPNUM\r\nKY-REN SER:1\r\n");
    writeBytes(dir.path / "d.TXT", kHead);
    writeBytes(dir.path / "e.txt.bak", kHead);
    for (int i = 0; i < 3; ++i) writeBytes(dir.path / ("f" + std::to_string(i) + ".txt"), kHead);

    const auto g = keyCodeGallery(dir.path);
    ASSERT_EQ(g.size(), 5u);
    EXPECT_EQ(std::filesystem::path(g[0].sLayoutFileName).filename(), "a.txt");
    EXPECT_EQ(g[0].sDescriptionText, "12 way keypad");
    EXPECT_EQ(g[0].sPictureFile, (dir.path / "ButtonPictures" / "pad.png").string());
    EXPECT_EQ(g[1].sDescriptionText, "No description");
    EXPECT_EQ(g[1].sPictureFile, "") << "a picture outside the picture folder is not taken";
    EXPECT_EQ((std::vector<int>{g[3].nStartRow, g[3].nCol, g[4].nStartRow, g[4].nCol}), (std::vector<int>{1, 0, 1, 1}));
    EXPECT_TRUE(keyCodeGallery(dir.path / "missing").empty());
}

}  // namespace
}  // namespace kr::test

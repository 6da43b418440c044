// kyrenctl download-all -d DIR: a folder that does not exist yet is made (with the folders
// above it); one that cannot be made is refused before anything is downloaded.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/SimScenario.h"

namespace kr::test {
namespace {

namespace fs = std::filesystem;

TEST(DownloadAllFolderEndToEnd, MadeWhenMissingRefusedWhenItCannotBe) {
    TempDir dir;
    writeBytes(dir.path / "plain", "a file, not a folder");
    const auto runs = runAgainstSim(dir.path.string(), "24680", {"--serial", "102345"},
                                    {{"download-all", "-d", "@/site/backups"}, {"download-all", "-d", "@/plain/backups"}});
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].code, 0) << runs[0].err;
    EXPECT_TRUE(fs::exists(dir.path / "site" / "backups" / "102345t.txt")) << runs[0].out << runs[0].err;
    EXPECT_EQ(runs[1].code, 2) << runs[1].err;
    EXPECT_NE(runs[1].err.find("cannot be made"), std::string::npos) << runs[1].err;
    EXPECT_EQ(runs[1].out.find("Downloaded"), std::string::npos) << runs[1].out;
}

}  // namespace
}  // namespace kr::test

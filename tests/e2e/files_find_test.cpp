// kyrenctl files find: the file set of a serial number under the base folders of the
// settings, one line per data set, exit 3 when no base folder holds it.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/Process.h"
#include "support/TestFiles.h"

namespace kr::test {
namespace {

namespace fs = std::filesystem;

TEST(FilesFindEndToEnd, ListsTheSetOrExitsThree) {
    TempDir dir;
    const fs::path a = dir.path / "A", b = dir.path / "B";
    fs::create_directories(a);
    fs::create_directories(b / "12345" / "Details");
    writeBytes(b / "12345" / "12345tp.txt", "x");
    writeBytes(b / "12345" / "Details" / "12345hist.txt", "x");
    fs::create_directories(dir.path / "Brevanta");
    writeBytes(dir.path / "Brevanta" / "kyRENlink.ini",
               "[Storage\\BasePaths]\n1=\"" + a.string() + "\"\n2=\"" + b.string() + "\"\n");
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + dir.path.string(), "HOME=" + dir.path.string()};

    const RunResult r = run({kCtlProgram, "files", "find", "12345"}, ProcessOptions().withEnv(env));
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("folder " + (b / "12345").string() + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("timeperiods " + (b / "12345" / "12345tp.txt").string() + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("callpoints none\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("journal " + (b / "12345" / "Details" / "12345hist.txt").string() + "\n"), std::string::npos)
        << r.out;

    EXPECT_EQ(run({kCtlProgram, "files", "find", "777"}, ProcessOptions().withEnv(env)).code, 3);
    EXPECT_EQ(run({kCtlProgram, "files", "find", "../B"}, ProcessOptions().withEnv(env)).code, 2);
    EXPECT_EQ(run({kCtlProgram, "files", "find", "12345", "--base", a.string()}, ProcessOptions().withEnv(env)).code, 3);
}

}  // namespace
}  // namespace kr::test

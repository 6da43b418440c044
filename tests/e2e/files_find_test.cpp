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

// download-all and upload-all without -d: the serial number's folder under the base folders.
TEST(FilesFindEndToEnd, AllSetsWithoutAFolderUseTheBaseFolders) {
    TempDir dir;
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + dir.path.string(), "HOME=" + dir.path.string()};
    SimProcess sim(kSimProgram, {"--passcode", "24680", "--serial", "102345"}, ProcessOptions().withEnv(env));
    ASSERT_FALSE(sim.path().empty());
    auto ctl = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {kCtlProgram, "-p", sim.path(), "-c", "24680"});
        return run(args, ProcessOptions().withEnv(env).withInput(""));
    };
    // No base folders: nothing to upload from.
    EXPECT_EQ(ctl({"upload-all"}).code, 3);

    const fs::path a = dir.path / "A", b = dir.path / "B";
    fs::create_directories(a);
    fs::create_directories(b);
    fs::create_directories(dir.path / "Brevanta");
    writeBytes(dir.path / "Brevanta" / "kyRENlink.ini",
               "[Storage\\BasePaths]\n1=\"" + (dir.path / "missing").string() + "\"\n2=\"" + a.string() + "\"\n3=\"" +
                   b.string() + "\"\n");
    RunResult r = ctl({"download-all"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(fs::exists(a / "102345" / "102345t.txt")) << r.out;  // made in the first base folder that exists
    // The only file left differs in letter case from the name the settings form: still found.
    for (const char* f : {"102345t.txt", "102345i.txt", "102345p.txt"}) fs::remove(a / "102345" / f);
    fs::rename(a / "102345" / "102345tp.txt", a / "102345" / "102345TP.TXT");
    r = ctl({"upload-all"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.err.find("holds no data set files"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kr::test

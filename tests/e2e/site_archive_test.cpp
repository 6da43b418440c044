// kyrenctl archive against kyren-sim: two downloads of a site's incoming numbers with a change on the
// controller between them are two visits, the change shown record by record; restore
// brings the first visit's bytes back; diff --controller shows what an upload would change.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "support/Process.h"
#include "support/TestFiles.h"

namespace kr::test {
namespace {

namespace fs = std::filesystem;

TEST(SiteArchiveEndToEnd, TwoDownloadsAChangeDiffRestore) {
    TempDir dir;
    const fs::path base = dir.path / "sites", site = base / "102345";
    fs::create_directories(site);
    fs::create_directories(dir.path / "Brevanta");
    writeBytes(dir.path / "Brevanta" / "kyRENlink.ini", "[Storage\\BasePaths]\n1=\"" + base.string() + "\"\n");
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + dir.path.string(), "HOME=" + dir.path.string()};
    SimProcess sim(kSimProgram,
                   {"--passcode", "24680", "--serial", "102345", "--incoming-numbers",
                    KR_SOURCE_DIR "/share/kyren-sim/incoming.txt"},
                   ProcessOptions().withEnv(env));
    ASSERT_FALSE(sim.path().empty());
    // With `link` set, port and passcode are put at the front first and the program name before
    // them, giving `kyrenctl -p <pty> -c 24680 <args>`; the archive commands run without them.
    // Input is empty, so any prompt reads end of input.
    auto ctl = [&](std::vector<std::string> args, bool link = false) {
        if (link) args.insert(args.begin(), {"-p", sim.path(), "-c", "24680"});
        args.insert(args.begin(), kCtlProgram);
        return run(args, ProcessOptions().withEnv(env).withInput(""));
    };

    RunResult r = ctl({"download", "incoming", "-o", (site / "102345i.txt").string()}, true);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const std::string first = readBytes(site / "102345i.txt");
    ASSERT_NE(first.find("\tOwner\t"), std::string::npos) << first;
    EXPECT_TRUE(fs::exists(base / ".git"));

    // The controller's owner is renamed by someone else.
    std::string changed = first;
    // Only the first "\tOwner\t" (7 characters) is replaced, so exactly one record differs from
    // the controller.
    changed.replace(changed.find("\tOwner\t"), 7, "\tOwner (flat 2)\t");
    writeBytes(dir.path / "changed.txt", changed);
    r = ctl({"upload", "incoming", "-i", (dir.path / "changed.txt").string()}, true);
    ASSERT_EQ(r.code, 0) << r.out << r.err;

    // Before downloading: the saved set against the controller now.
    r = ctl({"archive", "diff", "102345", "--controller", "--set", "incoming"}, true);
    // Exit 3 means differences were found; the change is named by the record's number and field.
    EXPECT_EQ(r.code, 3) << r.out << r.err;
    EXPECT_NE(r.out.find("changed +441234567890: NAME: \"Owner\" -> \"Owner (flat 2)\""), std::string::npos) << r.out;

    r = ctl({"download", "incoming", "-o", (site / "102345i.txt").string()}, true);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("1 change since the visit of"), std::string::npos) << r.err;

    r = ctl({"archive", "log", "102345"});
    ASSERT_EQ(r.code, 0) << r.err;
    // Two lines, one per download visit.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
    EXPECT_NE(r.out.find("Download of incoming numbers from 102345"), std::string::npos) << r.out;
    // The id is the first seven characters of the last line. For output "aaaaaaa x\nbbbbbbb y\n",
    // searching back from size-2 skips the final newline and finds the first one, giving
    // "bbbbbbb". That id is then restored as the first visit.
    const std::string firstId = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1, 7);

    r = ctl({"archive", "diff", "102345"});
    EXPECT_EQ(r.code, 3) << r.out << r.err;
    EXPECT_NE(r.out.find("102345i.txt"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("changed +441234567890: NAME"), std::string::npos) << r.out;
    // No callpoints file was ever saved, so nothing differs and the exit is 0; an unknown visit or
    // site exits 2.
    EXPECT_EQ(ctl({"archive", "diff", "102345", "--set", "callpoints"}).code, 0);
    EXPECT_EQ(ctl({"archive", "diff", "102345", "nosuchvisit"}).code, 2);
    EXPECT_EQ(ctl({"archive", "log", "999999"}).code, 2);

    r = ctl({"archive", "restore", "102345", firstId, "--set", "incoming"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    // Restore gives back the first download's exact bytes, not a re-encoding.
    EXPECT_EQ(readBytes(site / "102345i.txt"), first);
    r = ctl({"archive", "log", "102345", "--json"});
    EXPECT_EQ(r.code, 0);
    // The restore is itself recorded in the log.
    EXPECT_NE(r.out.find("Restore of incoming numbers"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace kr::test

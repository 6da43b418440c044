// What a verify shows: the record-level report kyrenctl prints and the window shows, and
// the argument vector of the compare program the settings name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/Compare.h"
#include "support/TestFiles.h"

namespace kr::test {
namespace {

// The sets are tab-separated: a title line, a header, two call points and END. Entry 3 is the row
// the second half of the test changes.
const std::vector<std::string> kPcCallPoints = {"KY-REN\tSER:102345\t\tMain Street", "GROUP\tID\tNAME\tSMS\tMATCH\tALERT",
                                                "1\t101\tFlat 1\t0\t0\t0", "1\t102\tFlat 2\t0\t0\t0", "END"};

TEST(VerifyReport, NamesEachDifferenceOrSaysTheSetsMatch) {
    TKrData pc, controller;
    // Both sides are parsed from the same lines, so they should match.
    ASSERT_TRUE(pc.cp.InterpretCpToKrData(kPcCallPoints).ok);
    ASSERT_TRUE(controller.cp.InterpretCpToKrData(kPcCallPoints).ok);
    const shell::DataSetDesc& set = shell::dataSet(TransferSet::CallPoints);
    const shell::VerifyReport same = shell::verifyReport(set, pc, controller, "cp.txt");
    EXPECT_TRUE(same.same());
    EXPECT_EQ(same.text, "The controller holds the same call points as cp.txt\n");

    std::vector<std::string> changed = kPcCallPoints;
    changed[3] = "1\t102\tFlat 2B\t0\t0\t0";
    // The controller side is parsed again from the edited lines. The report keys the difference as
    // group/id "1/102" and names the NAME column with both values.
    ASSERT_TRUE(controller.cp.InterpretCpToKrData(changed).ok);
    const shell::VerifyReport differs = shell::verifyReport(set, pc, controller, "cp.txt");
    EXPECT_EQ(differs.differences, 1u);
    EXPECT_EQ(differs.text,
              "1 difference between cp.txt and the controller's call points:\n"
              "1/102\tNAME\tfile: Flat 2\tcontroller: Flat 2B\n");
}

TEST(VerifyReport, CompareProgramGetsBothFilesAsArguments) {
    TempDir dir;
    // The tool path contains a space, and the file is written so that it exists. The two
    // missing-program cases differ from the others only because their path does not exist or is
    // empty.
    const std::string tool = (dir.path / "compare tool").string();
    writeBytes(tool, "#!/bin/sh\n");
    const std::string local = "/tmp/my local.txt", remote = "/tmp/remote.txt";
    const struct {
        std::string program, options;
        // LOCAL and REMOTE are replaced even inside an option such as "--left=LOCAL". The double
        // space yields no empty argument. A local path containing a space stays one argument. A
        // program that does not exist, or an empty path, yields no vector at all.
        std::optional<std::vector<std::string>> argv;
    } cases[] = {
        {tool, "LOCAL REMOTE", std::vector<std::string>{tool, local, remote}},
        {tool, "--diff --left=LOCAL  --right=REMOTE", std::vector<std::string>{tool, "--diff", "--left=" + local, "--right=" + remote}},
        {tool, "-u", std::vector<std::string>{tool, "-u", local, remote}},  // neither named: both appended
        {tool, "", std::vector<std::string>{tool, local, remote}},
        {(dir.path / "missing").string(), "LOCAL REMOTE", std::nullopt},
        {"", "LOCAL REMOTE", std::nullopt},
    };
    for (const auto& c : cases) {
        data::TKyRen k;
        k.sKRcommCompareToolPathFile = c.program;
        k.sKRcommCompareToolSwitches = c.options;
        EXPECT_EQ(shell::compareProgramArgv(k, local, remote), c.argv) << c.program << " " << c.options;
    }
}

}  // namespace
}  // namespace kr::test

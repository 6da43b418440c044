// `kyrenctl manf report` on the logs that real `manf run`s wrote: boards run against
// kyren-sim with the stand-in chip programmer (two pass, one fails at its E file's
// programming, one in its D image), then the report's counts, yield and failing steps.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/Process.h"
#include "support/TestFiles.h"

using namespace kr::test;

namespace {

bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

TEST(ManfReportE2E, TheReportCountsTheBoardsThatRealRunsLogged) {
    TempDir dir;
    const auto product = dir.path / "root" / "Demo";
    std::filesystem::create_directories(product);
    // Each run takes the next number after 120041 from this shared serial file.
    writeBytes(product / "serial.ini", "[Quantities]\nSerial=120041\nSerialWasUsed=1\nLength=6\n");
    // One board image path shared by every run; the simulator gets it both as --board-control and
    // through KYREN_SIM_BOARD_CONTROL in the environment.
    const std::string control = (dir.path / "board.img").string();
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + dir.path.string(), "HOME=" + dir.path.string(),
                                          "KYREN_SIM_BOARD_CONTROL=" + control};
    // efile is the command file's ProgEfile value, sim holds extra simulator arguments, and exit
    // is the code kyrenctl must return.
    struct Board {
        std::string efile;
        std::vector<std::string> sim;
        int exit;
    };
    // Boards one and four pass, board two fails when its programmer exits with 3 at the E step,
    // and board three fails its D image through --board-result detect: four started, two passed,
    // two failed.
    const Board boards[] = {{"--image e", {}, 0},
                            {"--exit 3", {}, 1},
                            {"--image e", {"--board-result", "detect"}, 1},
                            {"--image e", {}, 0}};
    for (const Board& b : boards) {
        // Command.ini is rewritten before each board, so only ProgEfile changes between runs; all
        // four runs log into the same log folder, which the report reads.
        writeBytes(product / "Command.ini", "[Programmer]\nProgCommand=" + kFakeProgrammer +
                                                "\nProgDfile=--image d\nProgEfile=" + b.efile +
                                                "\nProgRUNfile=--image run-blank\n[Quantities]\nSerialFile=serial.ini\n"
                                                "[Logging]\nLogFolder=log\n[Models]\nStandard=3\n");
        std::vector<std::string> simArgs = {"--board", "none", "--board-control", control, "--init-dot-ms", "2"};
        simArgs.insert(simArgs.end(), b.sim.begin(), b.sim.end());
        SimProcess sim(kSimProgram, simArgs, ProcessOptions().withEnv(env));
        ASSERT_FALSE(sim.path().empty()) << sim.process().err();
        const RunResult r = run({kCtlProgram, "manf", "run", "--root", (dir.path / "root").string(), "--product", "Demo",
                                 "--model", "Standard", "--no-labels", "-p", sim.path()},
                                ProcessOptions().withEnv(env).withDeadline(std::chrono::seconds(120)));
        // ASSERT ends the test at the first board with the wrong exit code, so the report is never
        // checked on a log that is incomplete.
        ASSERT_EQ(r.code, b.exit) << r.out << r.err;
    }

    const std::string root = (dir.path / "root").string();
    const RunResult text = run({kCtlProgram, "manf", "report", "--logs", root});
    EXPECT_EQ(text.code, 0) << text.out << text.err;
    // Two of four passed, so the yield is 50.0 %; 20 and 100 are the codes logged by the failing E
    // step and the failing D step.
    for (const char* part : {"Boards started 4: passed 2, failed 2, stopped 0", "Yield: 50.0 %",
                             "20  STOP: E programming error, operation failed (E file)",
                             "100  STOP: D file could not detect ISD chip (D file)", "(2 passed)"})
        EXPECT_TRUE(has(text.out, part)) << part << "\n" << text.out;
    // The report must not have skipped any log file as unusable.
    EXPECT_FALSE(has(text.out, "could not be used")) << text.out;

    // Per product and model, from the product's command file; as CSV and JSON.
    const RunResult csv = run({kCtlProgram, "manf", "report", "--logs", root, "--by", "model", "--csv"});
    EXPECT_EQ(csv.code, 0) << csv.err;
    // Standard is the model from the command file's [Models] section; 0.5000 is the yield of 2 out
    // of 4.
    EXPECT_TRUE(has(csv.out, "\nStandard,4,2,2,0,0,0,0.5000,")) << csv.out;
    const RunResult json = run({kCtlProgram, "manf", "report", "--logs", root, "--product", "Demo", "--json"});
    EXPECT_EQ(json.code, 0) << json.err;
    EXPECT_TRUE(has(json.out, "\"passed\": 2")) << json.out;

    // Nothing for another product (3); bad input (2).
    EXPECT_EQ(run({kCtlProgram, "manf", "report", "--logs", root, "--product", "Other"}).code, 3);
    EXPECT_EQ(run({kCtlProgram, "manf", "report", "--logs", root, "--since", "2025-02-30"}).code, 2);
    EXPECT_EQ(run({kCtlProgram, "manf", "report", "--logs", (dir.path / "nowhere").string()}).code, 2);
    EXPECT_EQ(run({kCtlProgram, "manf", "report", "--logs", root, "--by", "week"}).code, 2);
}

}  // namespace

// `kyrenctl manf run` against `kyren-sim` with a blank board and the stand-in chip
// programmer, which writes each image onto the simulated board: a whole board to PASS with
// its serial number given and logged, and a failure of the programmer and of the D image,
// each ending with its production log code.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/Process.h"
#include "support/TestFiles.h"

using namespace kr::test;

namespace {

struct BoardRun {
    RunResult r;
    std::string serialFile, commandFile, log;
};

// One board: the product "P" (its programmer steps as given) on a simulated board that
// starts with nothing on it.
BoardRun runBoard(const std::string& efileStep, const std::vector<std::string>& simExtra) {
    TempDir dir;
    const auto product = dir.path / "root" / "P";
    std::filesystem::create_directories(product);
    writeBytes(product / "Command.ini", "[Programmer]\nProgCommand=" + kFakeProgrammer +
                                            "\nProgDfile=--image d\nProgEfile=" + efileStep +
                                            "\nProgRUNfile=--image run-blank\n"
                                            "[Quantities]\nSerialFile=serial.ini\nCount=4\n[Logging]\nLogFolder=log\n"
                                            "[Models]\nStandard=3\n");
    writeBytes(product / "serial.ini", "[Quantities]\nSerial=120041\nSerialWasUsed=1\nLength=6\n");
    const std::string control = (dir.path / "board.img").string();
    std::vector<std::string> simArgs = {"--board", "none", "--board-control", control, "--init-dot-ms", "2"};
    simArgs.insert(simArgs.end(), simExtra.begin(), simExtra.end());
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + dir.path.string(), "HOME=" + dir.path.string(),
                                          "KYREN_SIM_BOARD_CONTROL=" + control};
    SimProcess sim(kSimProgram, simArgs, ProcessOptions().withEnv(env));
    BoardRun b;
    if (sim.path().empty()) {
        ADD_FAILURE() << "kyren-sim did not start: " << sim.process().err();
        return b;
    }
    b.r = run({kCtlProgram, "manf", "run", "--root", (dir.path / "root").string(), "--product", "P", "--model",
               "Standard", "-p", sim.path()},
              ProcessOptions().withEnv(env).withDeadline(std::chrono::seconds(120)));
    sim.stop();
    b.serialFile = readBytes(product / "serial.ini");
    b.commandFile = readBytes(product / "Command.ini");
    for (const auto& e : std::filesystem::directory_iterator(product / "log")) b.log += readBytes(e.path());
    return b;
}

bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

TEST(ManfRunE2E, ABlankBoardIsTakenToPassAndEveryStepIsLogged) {
    const BoardRun b = runBoard("--image e", {});
    EXPECT_EQ(b.r.code, 0) << b.r.out << b.r.err;
    EXPECT_TRUE(has(b.r.out, "PASS 120042\n")) << b.r.out;
    EXPECT_TRUE(has(b.serialFile, "Serial=120042")) << b.serialFile;
    EXPECT_TRUE(has(b.serialFile, "SerialWasUsed=1")) << b.serialFile;
    EXPECT_TRUE(has(b.commandFile, "Count=5")) << b.commandFile;
    for (const char* line :
         {"START: manufacturer", "Increment to next serial number: 120042", "D file successfully loaded ISD chip",
          "E file run completed successfully", "RUN file diagnostics reported Ok",
          "RUN file setting serial number: 120042", "RUN file set serial number and memory initialisation complete",
          "Device machine menu set Time/Date completed", "Device machine menu product model set to: 3",
          "PASS: all initialisation steps successfully completed. Serial: 120042"}) {
        EXPECT_TRUE(has(b.log, line)) << line << "\n" << b.log;
    }
}

TEST(ManfRunE2E, AProgrammerOrDImageFailureEndsTheBoardWithItsCode) {
    struct Case {
        const char* name;
        std::string efileStep;
        std::vector<std::string> sim;
        std::string fail;  // kyrenctl's line
        std::string log;   // the production log's line
    };
    const Case cases[] = {
        {"programmer",
         "--exit 3",
         {},
         "FAIL D/E: E file prog op failure (20 ",
         "STOP: E programming error, operation failed"},
        {"D image",
         "--image e",
         {"--board-result", "detect"},
         "FAIL D/E: ISD chip detect fail (100 ",
         "STOP: D file could not detect ISD chip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BoardRun b = runBoard(c.efileStep, c.sim);
        EXPECT_EQ(b.r.code, 1) << b.r.out << b.r.err;
        EXPECT_TRUE(has(b.r.out, c.fail)) << b.r.out;
        EXPECT_TRUE(has(b.log, c.log)) << b.log;
        EXPECT_TRUE(has(b.serialFile, "SerialWasUsed=0")) << b.serialFile;  // the number is given again
        EXPECT_TRUE(has(b.commandFile, "Count=4")) << b.commandFile;
    }
}

}  // namespace

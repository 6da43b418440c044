// `kyrenctl manf run` against `kyren-sim` with a blank board and the stand-in chip
// programmer, which writes each image onto the simulated board: a whole board to PASS with
// its serial number given and logged, and a failure of the programmer and of the D image,
// each ending with its production log code.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/PtyPair.h"
#include "support/PrivateCups.h"
#include "support/Process.h"
#include "support/QrDecode.h"
#include "support/TestFiles.h"

using namespace kr::test;

namespace {

struct BoardRun {
    RunResult r;
    std::string serialFile, commandFile, log;
};

// What a board's run changes: the station's settings, the command line, the product.
struct Extras {
    std::string programmer = kFakeProgrammer;
    std::vector<std::string> ctl;  // more kyrenctl options
    std::string settings;          // the user's settings file
    std::vector<std::string> env;
    std::string command;           // more command file lines
    bool relativeRoot = false;     // --root given from kyrenctl's working folder
};

// One board: the product "P" (its programmer steps as given) on a simulated board that
// starts with nothing on it.
BoardRun runBoard(const std::string& efileStep, const std::vector<std::string>& simExtra, const Extras& x = {}) {
    TempDir dir;
    const auto product = dir.path / "root" / "P";
    std::filesystem::create_directories(product);
    writeBytes(product / "Command.ini", "[Programmer]\nProgCommand=" + x.programmer +
                                            "\nProgDfile=--image d\nProgEfile=" + efileStep +
                                            "\nProgRUNfile=--image run-blank\n"
                                            "[Quantities]\nSerialFile=serial.ini\nCount=4\n[Logging]\nLogFolder=log\n"
                                            "[Models]\nStandard=3\n" + x.command);
    writeBytes(product / "serial.ini", "[Quantities]\nSerial=120041\nSerialWasUsed=1\nLength=6\n");
    if (x.programmer.find('/') == std::string::npos) {  // a programmer kept beside the command file
        writeBytes(product / x.programmer, "#!/bin/sh\nexec '" + kFakeProgrammer + "' \"$@\"\n");
        std::filesystem::permissions(product / x.programmer, std::filesystem::perms::owner_all);
    }
    if (!x.settings.empty()) {
        std::filesystem::create_directories(dir.path / "Brevanta");
        writeBytes(dir.path / "Brevanta" / "kyRENlink.ini", x.settings);
    }
    const std::string control = (dir.path / "board.img").string();
    std::vector<std::string> simArgs = {"--board", "none", "--board-control", control, "--init-dot-ms", "2"};
    simArgs.insert(simArgs.end(), simExtra.begin(), simExtra.end());
    std::vector<std::string> env = {"XDG_CONFIG_HOME=" + dir.path.string(), "HOME=" + dir.path.string(),
                                    "KYREN_SIM_BOARD_CONTROL=" + control};
    SimProcess sim(kSimProgram, simArgs, ProcessOptions().withEnv(env));
    BoardRun b;
    if (sim.path().empty()) {
        ADD_FAILURE() << "kyren-sim did not start: " << sim.process().err();
        return b;
    }
    env.insert(env.end(), x.env.begin(), x.env.end());
    const std::string root = x.relativeRoot ? "root" : (dir.path / "root").string();
    std::vector<std::string> args = {kCtlProgram, "manf", "run", "--root", root, "--product", "P",
                                     "--model", "Standard", "-p", sim.path()};
    args.insert(args.end(), x.ctl.begin(), x.ctl.end());
    b.r = run(args, ProcessOptions().withEnv(env).withCwd(dir.path.string()).withDeadline(std::chrono::seconds(120)));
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

// A product folder named from the working folder, with its programmer beside the command
// file (as the example station keeps it): the programmer is found, not looked for twice
// inside the product folder.
TEST(ManfRunE2E, ARootGivenRelativeToTheWorkingFolderFindsTheProductsProgrammer) {
    Extras x;
    x.programmer = "programmer";
    x.relativeRoot = true;
    const BoardRun b = runBoard("--image e", {}, x);
    EXPECT_EQ(b.r.code, 0) << b.r.out << b.r.err;
    EXPECT_TRUE(has(b.r.out, "PASS 120042\n")) << b.r.out;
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

// The production log says what the programmer did: a step with no arguments is the command
// file's fault (nothing was programmed), a program that cannot start says why, and one that
// ran and ended with 100 logs that code rather than another programmer running.
TEST(ManfRunE2E, TheLogSaysWhatTheProgrammerDid) {
    TempDir plain;
    const std::string notExecutable = (plain.path / "programmer").string();
    writeBytes(notExecutable, "#!/bin/sh\nexit 0\n");
    struct Case {
        const char* name;
        std::string efileStep, programmer;
        std::string fail;  // kyrenctl's line
        std::vector<std::string> log, notLogged;
    };
    const Case cases[] = {
        {"empty E line", "", kFakeProgrammer, "FAIL D/E: Command file error (9 ",
         {"STOP: command file error", "ProgEfile is empty"},
         {"E file programming successful", "Increment to next serial number"}},
        {"missing program", "--image e", "/nonexistent/programmer", "(94 ",
         {"End device programmer (code): -1 (cannot start the programmer: ", "/nonexistent/programmer"},
         {"4294967295", "D file programming successful"}},
        {"not executable", "--image e", notExecutable, "(94 ", {"cannot start the programmer: "}, {"4294967295"}},
        {"exit 100", "--exit 100", kFakeProgrammer, "FAIL D/E: E file prog duplicate process (21 ",
         {"End device programmer (code): 100"},
         {"Duplicate device programmer already running", "E file programming successful"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Extras x;
        x.programmer = c.programmer;
        const BoardRun b = runBoard(c.efileStep, {}, x);
        EXPECT_EQ(b.r.code, 1) << b.r.out << b.r.err;
        EXPECT_TRUE(has(b.r.out, c.fail)) << b.r.out;
        for (const auto& line : c.log) EXPECT_TRUE(has(b.log, line)) << line << "\n" << b.log;
        for (const auto& line : c.notLogged) EXPECT_FALSE(has(b.log, line)) << line << "\n" << b.log;
        EXPECT_TRUE(has(b.serialFile, "Serial=120041") || has(b.serialFile, "SerialWasUsed=0")) << b.serialFile;
    }
}

// An NMEA sentence with its checksum.
std::string nmea(const std::string& body) {
    unsigned char sum = 0;
    for (char c : body) sum ^= static_cast<unsigned char>(c);
    return fmt::format("${}*{:02X}\r\n", body, sum);
}

// `manf run` reads the GPS receiver (here a pseudo-terminal fed with the PC's own UTC time,
// a fix and eight satellites) and sets the board's clock from it as the settings say.
TEST(ManfRunE2E, TheBoardsClockComesFromTheGpsReceiver) {
    kr::PtyPair pty;
    ASSERT_TRUE(pty.ok()) << pty.error();
    std::atomic<bool> stop{false};
    std::thread receiver([&] {
        while (!stop) {
            const std::time_t now = std::time(nullptr);
            std::tm t{};
            gmtime_r(&now, &t);
            const std::string hhmmss = fmt::format("{:02}{:02}{:02}", t.tm_hour, t.tm_min, t.tm_sec);
            const std::string text =
                nmea(fmt::format("GPRMC,{},A,4807.038,N,01131.000,E,022.4,084.4,{:02}{:02}{:02},003.1,W", hhmmss,
                                 t.tm_mday, t.tm_mon + 1, t.tm_year % 100)) +
                nmea("GPGGA," + hhmmss + ",4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
            (void)!::write(pty.master(), text.data(), text.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    Extras x;
    x.ctl = {"--gps-port", pty.slavePath(), "--no-labels"};
    x.settings = "[Engineering]\nManufacturingGPSalwaysUse=1\nManufacturingGPSUTCtoBST=0\nManufacturingGPSbaud=4\n";
    const BoardRun b = runBoard("--image e", {}, x);
    stop = true;
    receiver.join();
    EXPECT_EQ(b.r.code, 0) << b.r.out << b.r.err;
    EXPECT_TRUE(has(b.log, "Using GPS clock for Time/Date setting. Device time/date:")) << b.log;
}

// A product with a QR label prints it from `manf run` on the queue --printer names: the code
// on the page reads back as the board's text. Without a printer that is ready the board is
// not started (--no-labels runs without labels).
TEST(ManfRunE2E, TheQrLabelIsPrintedForThePassingBoard) {
    PrivateCups cups;
    if (!cups.ok()) GTEST_SKIP() << cups.why();
    ASSERT_TRUE(cups.addQueue("lab"));
    Extras x;
    x.env = {cups.env(), labelLeakSuppressions()};
    x.command = "[Versions]\nFirmwareVersion=3.82\n[Labels]\nCOMautomationServer=nosuch\nLabelTemplateFileQR=" KR_SOURCE_DIR
                "/share/labels/QRlabel.svg\nLabelTemplateObjectQR=qr\nLabelModelNameQR=Alpha\n";
    x.ctl = {"--printer", "lab"};
    const BoardRun b = runBoard("--image e", {}, x);
    EXPECT_EQ(b.r.code, 0) << b.r.out << b.r.err;
    EXPECT_TRUE(has(b.log, "LABEL PRINT: QR code label printed Alpha, 120042, 3.82")) << b.log;
    std::filesystem::path pdf;
    for (int i = 0; i < 200 && pdf.empty(); ++i) {
        for (const auto& e : std::filesystem::directory_iterator(cups.jobs()))
            if (e.path().extension() == ".pdf") pdf = e.path();
        if (pdf.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(pdf.empty()) << "no job reached the queue's backend";
    const std::string qr = decodeQrPdf(pdf.string());
    EXPECT_TRUE(has(qr, "\"product\": \"Alpha\",\r\n\"serial\": \"120042\",\r\n\"firmware\": \"3.82\"")) << qr;

    // The product's own queue does not exist: the board is not started, and says why.
    x.ctl.clear();
    const BoardRun refused = runBoard("--image e", {}, x);
    EXPECT_EQ(refused.r.code, 1);
    EXPECT_TRUE(has(refused.r.err, "the label printer is not ready")) << refused.r.err;
    EXPECT_TRUE(has(refused.log, "STOP: user cancelled because label printer was not ready")) << refused.log;
    x.ctl = {"--no-labels"};
    const BoardRun without = runBoard("--image e", {}, x);
    EXPECT_EQ(without.r.code, 0) << without.r.out << without.r.err;
    EXPECT_TRUE(has(without.log, "LABEL PRINT: printing not enabled")) << without.log;
}

// Two stations running the same product at once, each with its own board: every board
// gets a number of its own and every pass is counted.
TEST(ManfRunE2E, TwoStationsAtOnceNeverShareANumberAndCountEveryBoard) {
    TempDir dir;
    const auto product = dir.path / "root" / "P";
    std::filesystem::create_directories(product);
    writeBytes(product / "Command.ini", "[Programmer]\nProgCommand=" + kFakeProgrammer +
                                            "\nProgDfile=--image d\nProgEfile=--image e\nProgRUNfile=--image run-blank\n"
                                            "[Quantities]\nSerialFile=serial.ini\nCount=4\n[Logging]\nLogFolder=log\n");
    writeBytes(product / "serial.ini", "[Quantities]\nSerial=130000\nSerialWasUsed=1\nLength=6\n");
    constexpr int kRounds = 2;
    std::vector<std::string> passes;
    int fails = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::unique_ptr<SimProcess>> sims;
        std::vector<std::vector<std::string>> envs;
        for (int s = 0; s < 2; ++s) {
            const std::string control = (dir.path / ("board" + std::to_string(s) + ".img")).string();
            envs.push_back({"XDG_CONFIG_HOME=" + dir.path.string(), "HOME=" + dir.path.string(),
                            "KYREN_SIM_BOARD_CONTROL=" + control});
            sims.push_back(std::make_unique<SimProcess>(
                kSimProgram, std::vector<std::string>{"--board", "none", "--board-control", control, "--init-dot-ms", "2"},
                ProcessOptions().withEnv(envs.back())));
            ASSERT_FALSE(sims.back()->path().empty()) << sims.back()->process().err();
        }
        RunResult results[2];
        std::vector<std::thread> stations;
        for (int s = 0; s < 2; ++s)
            stations.emplace_back([&, s] {
                results[s] = run({kCtlProgram, "manf", "run", "--root", (dir.path / "root").string(), "--product", "P",
                                  "-p", sims[static_cast<std::size_t>(s)]->path()},
                                 ProcessOptions().withEnv(envs[static_cast<std::size_t>(s)]).withDeadline(std::chrono::seconds(120)));
            });
        for (auto& t : stations) t.join();
        for (auto& sim : sims) sim->stop();
        for (const RunResult& r : results) {
            const auto at = r.out.find("PASS ");
            if (at == std::string::npos) {
                ++fails;
                ADD_FAILURE() << r.out << r.err;
                continue;
            }
            passes.push_back(r.out.substr(at + 5, 6));
        }
    }
    std::set<std::string> distinct(passes.begin(), passes.end());
    EXPECT_EQ(distinct.size(), passes.size()) << "a serial number was given twice";
    EXPECT_EQ(fails, 0);
    EXPECT_TRUE(has(readBytes(product / "Command.ini"), "Count=" + std::to_string(4 + passes.size())))
        << readBytes(product / "Command.ini");
    EXPECT_TRUE(has(readBytes(product / "serial.ini"), "Serial=" + std::to_string(130000 + passes.size())));
}

}  // namespace

// The shell's chains through kyrenctl against kyren-sim on a pseudo-terminal: download-all,
// upload-all of the same folder, verify; every command leaves the controller logged out
// with "991" and logs no "ERR:" line.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/Process.h"
#include "support/TestFiles.h"

using namespace kr::test;

namespace {

const std::string kCallPoints = KR_SOURCE_DIR "/tests/shell/files/callpoints.txt";
const std::string kData = KR_TEST_DATA_DIR;
const std::string kPass = "24680";
const std::string kSerial = "102345";

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct Bench {
    Bench()
        : env{"XDG_CONFIG_HOME=" + dir.path.string(), "HOME=" + dir.path.string(), kFastEngineClock},
          sim(kSimProgram, {"--passcode", kPass, "--serial", kSerial, "--firmware", "3.120", "-v"},
              ProcessOptions().withEnv(env)) {}

    // Runs kyrenctl; afterwards the simulator must have said "Goodbye" once more.
    RunResult ctl(std::vector<std::string> args) {
        std::vector<std::string> argv = {kCtlProgram, "-v", "-p", sim.path(), "-b", "115200", "-c", kPass};
        argv.insert(argv.end(), args.begin(), args.end());
        RunResult r = run(argv, ProcessOptions().withEnv(env));
        ++commands;
        EXPECT_EQ(r.err.find("ERR:"), std::string::npos) << r.err;
        return r;
    }
    // Every command so far logged out by "991" (the simulator says "Goodbye" to it).
    void expectLoggedOutEveryTime() {
        sim.stop();
        const std::string log = sim.process().err();
        const std::string tail = log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
        // What the simulator received, as one stream (the log shows it in the reads it came in).
        std::string received;
        std::istringstream lines(log);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("kyren-sim <- ", 0) == 0) received += line.substr(13);
        EXPECT_EQ(count(received, "991<0D>"), commands) << tail;
        EXPECT_EQ(count(log, "Goodbye"), commands) << tail;
        // Never the manual menu's way out (a run of CRs).
        EXPECT_EQ(log.find("<0D><0D><0D><0D>"), std::string::npos) << tail;
    }

    TempDir dir;
    std::vector<std::string> env;
    SimProcess sim;
    int commands = 0;
};

TEST(SessionEndToEnd, UploadAllDownloadAllAndVerify) {
    Bench b;
    ASSERT_FALSE(b.sim.path().empty());
    const auto up = b.dir.path / "up", down = b.dir.path / "down";
    std::filesystem::create_directories(up);
    std::filesystem::create_directories(down);
    std::filesystem::copy_file(kCallPoints, up / (kSerial + "t.txt"));
    std::filesystem::copy_file(kData + "/incoming/golden.txt", up / (kSerial + "i.txt"));
    std::filesystem::copy_file(kData + "/timeperiods/golden.txt", up / (kSerial + "tp.txt"));

    RunResult r = b.ctl({"upload-all", "-d", up.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("Uploaded 5 call points"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("entry codes"), std::string::npos) << "a set without a file is not sent";

    r = b.ctl({"download-all", "-d", down.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    for (const char* suffix : {"t", "i", "p", "tp"})
        EXPECT_TRUE(std::filesystem::exists(down / (kSerial + suffix + ".txt"))) << suffix;

    // What came down goes up again unchanged, and verifies.
    r = b.ctl({"upload-all", "-d", down.string()});
    EXPECT_EQ(r.code, 0) << r.err;
    for (const char* set : {"callpoints", "incoming"}) {
        const std::string file = (up / (kSerial + (std::string(set) == "callpoints" ? "t" : "i") + ".txt")).string();
        r = b.ctl({"verify", set, "-i", file});
        EXPECT_EQ(r.code, 0) << set << "\n" << r.out << r.err;
    }

    // One record changed on the controller: verify names it and exits 3.
    std::string text = readBytes(up / (kSerial + "t.txt"));
    const std::string changed = (b.dir.path / "changed.txt").string();
    const auto at = text.find("Flat 1");
    ASSERT_NE(at, std::string::npos);
    writeBytes(changed, text.substr(0, at) + "Flat 9" + text.substr(at + 6));
    ASSERT_EQ(b.ctl({"upload", "callpoints", "-i", changed}).code, 0);
    r = b.ctl({"verify", "callpoints", "-i", (up / (kSerial + "t.txt")).string()});
    EXPECT_EQ(r.code, 3) << r.out << r.err;
    EXPECT_NE(r.out.find("1/101\tNAME\tfile: Flat 1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("controller: Flat 9"), std::string::npos) << r.out;

    b.expectLoggedOutEveryTime();
}

// Single transfers and the information commands log out the same way.
TEST(SessionEndToEnd, EveryKindOfCommandLogsOut) {
    Bench b;
    ASSERT_FALSE(b.sim.path().empty());
    const std::string tp = (b.dir.path / "tp.txt").string();
    EXPECT_EQ(b.ctl({"download", "timeperiods", "-o", tp}).code, 0);
    EXPECT_EQ(b.ctl({"upload", "timeperiods", "-i", kData + "/timeperiods/golden.txt"}).code, 0);
    // Erasing asks for --yes; with it the controller's set is empty afterwards.
    EXPECT_EQ(run({kCtlProgram, "-p", b.sim.path(), "-c", kPass, "erase", "timeperiods"}, ProcessOptions().withEnv(b.env)).code, 2);
    EXPECT_EQ(b.ctl({"erase", "timeperiods", "--yes"}).code, 0);
    RunResult r = b.ctl({"download", "timeperiods", "-o", tp});
    EXPECT_NE(r.out.find("Downloaded 0 time periods"), std::string::npos) << r.out << r.err;
    EXPECT_NE(readBytes(tp).find("SER:" + kSerial), std::string::npos) << "the file names its controller";
    EXPECT_EQ(b.ctl({"info"}).code, 0);
    EXPECT_EQ(b.ctl({"connect"}).code, 0);
    // The passcode from the environment instead of the command line.
    std::vector<std::string> env = b.env;
    env.push_back("KYREN_PASSCODE=" + kPass);
    r = run({kCtlProgram, "-p", b.sim.path(), "-b", "115200", "connect"}, ProcessOptions().withEnv(env));
    EXPECT_EQ(r.code, 0) << r.err;
    ++b.commands;
    // A folder that cannot be made (under a plain file) is bad input: exit 2, nothing sent.
    EXPECT_EQ(b.ctl({"download-all", "-d", tp + "/folder"}).code, 2);
    --b.commands;  // a usage error never connects
    b.expectLoggedOutEveryTime();
}

}  // namespace

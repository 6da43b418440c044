// `kyrenctl gsm` against `kyren-sim` on a pseudo-terminal: each command logs in, enters the
// module pass-through, works, leaves (a silent line for the break, then CRs) and logs out.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/SimScenario.h"

using namespace kr::test;

namespace {

// Passcode given both to the simulator and to each kyrenctl command by runAgainstSim.
const std::string kPass = "24680";

using Command = CtlRun;

// Result of one scenario: each command's outcome in order, and the run folder's regular files read
// back after the last command, keyed by file name.
struct ModuleRun {
    std::vector<Command> commands;
    std::map<std::string, std::string> files;  // the run's files afterwards, by name
};

// The upload payload; its 2000-byte length is what the upload test expects in the module's
// AT+CFTRANRX command.
const std::string kWav = randomBytes(2000, 7);

// "@" in an argument stands for the run's folder; the run's files are kept for the test.
ModuleRun scenario(const SimScenario& s) {
    ModuleRun done;
    // The folder is removed when scenario returns, so its files are copied into done.files before
    // that.
    TempDir dir;
    writeBytes(dir.path / "hello.wav", kWav);
    done.commands = runAgainstSim(dir.path.string(), kPass, s.simArgs, s.commands);
    // Only regular files are kept; subfolders are skipped.
    for (const auto& e : std::filesystem::directory_iterator(dir.path))
        if (e.is_regular_file()) done.files[e.path().filename().string()] = readBytes(e.path());
    return done;
}

// Scenario name to simulator options and command list; the first asks for one damaged and one
// repeated packet, which the picture test reads back as "1 repeated, 1 refused".
const std::map<std::string, SimScenario> kScenarios = {
    {"picture, upload, list",
     {{"--gsm-picture-bytes", "3000", "--gsm-picture-copy", "@/camera.jpg", "--gsm-corrupt-packet", "3",
       "--gsm-duplicate-packet", "5"},
      {{"gsm", "ls"},
       {"gsm", "picture", "-o", "@/door.jpg", "--quality", "70"},
       {"gsm", "upload", "@/hello.wav", "--as", "hello.wav"},
       {"gsm", "ls", "C:"},
       {"info"}}}},
    {"module refuses", {{"--gsm-error-command", "AT+CFTRANRX"}, {{"gsm", "upload", "@/hello.wav"}, {"gsm", "ls"}}}},
    {"damaged beyond repair",
     {{"--gsm-corrupt-packet", "2", "--gsm-corrupt-times", "50"}, {{"gsm", "picture", "-o", "@/door.jpg"}, {"gsm", "ls", "C:/Picture"}}}},
};

// A function-local static built on first call, so every test reads the same runs.
ScenarioRuns<ModuleRun>& runs() {
    static ScenarioRuns<ModuleRun> r(kScenarios, scenario);
    return r;
}
// Starts every scenario before the first test so they run side by side; each test then waits in
// get for its own.
const auto* const kStartAll = startBeforeTheFirstTest([] { runs().startAll(); });

TEST(GsmE2E, PictureArrivesByteForByteThroughDamageAndUploadIsListed) {
    const ModuleRun& r = runs().get("picture, upload, list");
    ASSERT_EQ(r.commands.size(), 5u);
    const auto& c = r.commands;
    EXPECT_EQ(c[0].code, 0) << c[0].err;
    EXPECT_EQ(c[0].out, "Audio/\nPicture/\n");
    EXPECT_NE(c[0].log.find("OK: machine menu responding"), std::string::npos);

    EXPECT_EQ(c[1].code, 0) << c[1].err << c[1].log;
    ASSERT_TRUE(r.files.count("camera.jpg"));
    EXPECT_EQ(r.files.at("camera.jpg").size(), 3000u);
    // A missing door.jpg compares "" against the camera's bytes and fails, instead of throwing
    // from at().
    EXPECT_EQ(r.files.count("door.jpg") ? r.files.at("door.jpg") : "", r.files.at("camera.jpg"));
    EXPECT_NE(c[1].log.find("AT+CCAMTPEXT=70"), std::string::npos);
    EXPECT_NE(c[1].log.find("1 repeated, 1 refused"), std::string::npos) << c[1].log;
    EXPECT_NE(c[1].log.find("AT+FSDEL=IMG0001.jpg"), std::string::npos);

    EXPECT_EQ(c[2].code, 0) << c[2].err;
    EXPECT_NE(c[2].log.find("AT+CFTRANRX=\"C:/hello.wav\",2000"), std::string::npos);
    EXPECT_EQ(c[3].code, 0) << c[3].err;
    EXPECT_EQ(c[3].out, "Audio/\nPicture/\nhello.wav\n");
    // Back in the controller's PC menu, at the configured speed.
    EXPECT_EQ(c[4].code, 0) << c[4].err;
}

TEST(GsmE2E, ModuleErrorIsAFailureWithTheModulesWords) {
    const ModuleRun& r = runs().get("module refuses");
    ASSERT_EQ(r.commands.size(), 2u);
    EXPECT_EQ(r.commands[0].code, 1);
    EXPECT_NE(r.commands[0].err.find("\"ERROR\""), std::string::npos) << r.commands[0].err;
    EXPECT_EQ(r.commands[1].code, 0) << r.commands[1].err;
    EXPECT_EQ(r.commands[1].out.find("hello.wav"), std::string::npos);
}

TEST(GsmE2E, ATransferThatCannotCompleteSavesNothing) {
    const ModuleRun& r = runs().get("damaged beyond repair");
    ASSERT_EQ(r.commands.size(), 2u);
    EXPECT_EQ(r.commands[0].code, 1);
    EXPECT_EQ(r.files.count("door.jpg"), 0u);
    // No leftover ".part" file either.
    EXPECT_EQ(r.files.count("door.jpg.part"), 0u);
    // The picture is deleted on the module all the same.
    EXPECT_EQ(r.commands[1].code, 0) << r.commands[1].err;
    // An empty listing shows the picture was deleted on the module.
    EXPECT_EQ(r.commands[1].out, "");
}

}  // namespace

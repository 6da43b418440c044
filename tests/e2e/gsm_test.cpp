// `kyrenctl gsm` against `kyren-sim` on a pseudo-terminal: each command logs in, enters the
// module pass-through, works, leaves (a silent line for the break, then CRs) and logs out.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/Process.h"
#include "support/TestFiles.h"

using namespace kr::test;

namespace {

const std::string kPass = "24680";

struct Command {
    int code = -1;
    std::string out, err, log;
};

struct ModuleRun {
    std::vector<Command> commands;
    std::map<std::string, std::string> files;  // the run's files afterwards, by name
};

std::string randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

const std::string kWav = randomBytes(2000, 7);

// "@" in an argument stands for the run's folder.
std::string expand(std::string a, const std::string& d) {
    if (const auto at = a.find('@'); at != std::string::npos) a.replace(at, 1, d);
    return a;
}

ModuleRun scenario(std::vector<std::string> simArgs, const std::vector<std::vector<std::string>>& commands) {
    ModuleRun done;
    TempDir dir;
    const std::string d = dir.path.string();
    writeBytes(dir.path / "hello.wav", kWav);
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + d, "HOME=" + d};
    for (std::string& a : simArgs) a = expand(a, d);
    simArgs.insert(simArgs.begin(), {"--passcode", kPass});
    SimProcess sim(kSimProgram, simArgs, ProcessOptions().withEnv(env));
    if (sim.path().empty()) {
        ADD_FAILURE() << "kyren-sim did not start: " << sim.process().err();
        return done;
    }
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const std::string log = d + "/ctl" + std::to_string(i) + ".log";
        std::vector<std::string> args = {kCtlProgram, "--log-file", log, "-p", sim.path(), "-b", "115200", "-c", kPass};
        for (const std::string& a : commands[i]) args.push_back(expand(a, d));
        const RunResult r = run(args, ProcessOptions().withEnv(env).withDeadline(std::chrono::seconds(90)));
        done.commands.push_back({r.code, r.out, r.err, readBytes(log)});
    }
    sim.stop();
    for (const auto& e : std::filesystem::directory_iterator(dir.path))
        if (e.is_regular_file()) done.files[e.path().filename().string()] = readBytes(e.path());
    return done;
}

const std::map<std::string, std::pair<std::vector<std::string>, std::vector<std::vector<std::string>>>> kScenarios = {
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

std::shared_future<ModuleRun>& runOf(const std::string& name) {
    static std::map<std::string, std::shared_future<ModuleRun>> runs = [] {
        std::map<std::string, std::shared_future<ModuleRun>> m;
        for (const auto& [n, s] : kScenarios)
            m[n] = std::async(std::launch::async, [s] { return scenario(s.first, s.second); }).share();
        return m;
    }();
    return runs.at(name);
}

struct StartAll : ::testing::Environment {
    void SetUp() override {
        if (::testing::GTEST_FLAG(filter) == "*") runOf(kScenarios.begin()->first);
    }
};
const auto* const kStartAll = ::testing::AddGlobalTestEnvironment(new StartAll);

TEST(GsmE2E, PictureArrivesByteForByteThroughDamageAndUploadIsListed) {
    const ModuleRun& r = runOf("picture, upload, list").get();
    ASSERT_EQ(r.commands.size(), 5u);
    const auto& c = r.commands;
    EXPECT_EQ(c[0].code, 0) << c[0].err;
    EXPECT_EQ(c[0].out, "Audio/\nPicture/\n");
    EXPECT_NE(c[0].log.find("OK: machine menu responding"), std::string::npos);

    EXPECT_EQ(c[1].code, 0) << c[1].err << c[1].log;
    ASSERT_TRUE(r.files.count("camera.jpg"));
    EXPECT_EQ(r.files.at("camera.jpg").size(), 3000u);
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
    const ModuleRun& r = runOf("module refuses").get();
    ASSERT_EQ(r.commands.size(), 2u);
    EXPECT_EQ(r.commands[0].code, 1);
    EXPECT_NE(r.commands[0].err.find("\"ERROR\""), std::string::npos) << r.commands[0].err;
    EXPECT_EQ(r.commands[1].code, 0) << r.commands[1].err;
    EXPECT_EQ(r.commands[1].out.find("hello.wav"), std::string::npos);
}

TEST(GsmE2E, ATransferThatCannotCompleteSavesNothing) {
    const ModuleRun& r = runOf("damaged beyond repair").get();
    ASSERT_EQ(r.commands.size(), 2u);
    EXPECT_EQ(r.commands[0].code, 1);
    EXPECT_EQ(r.files.count("door.jpg"), 0u);
    EXPECT_EQ(r.files.count("door.jpg.part"), 0u);
    // The picture is deleted on the module all the same.
    EXPECT_EQ(r.commands[1].code, 0) << r.commands[1].err;
    EXPECT_EQ(r.commands[1].out, "");
}

}  // namespace

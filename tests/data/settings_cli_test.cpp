// `kyrenctl settings` end to end: the built program run against a settings folder of
// its own (XDG_CONFIG_HOME in a temporary folder).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "support/Process.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;

using namespace kr::test;

namespace {

// Fixture that gives each test its own temporary folder and points every run of the program at it
// through XDG variables, so the user's real settings are never read or written.
class SettingsCli : public ::testing::Test {
protected:
    // Made by mkdtemp in SetUp and removed with everything in it by TearDown.
    fs::path dir;
    // Passed as XDG_CONFIG_HOME. It is not created here, so the first test can check that reading
    // alone never creates the settings file.
    fs::path config;
    void SetUp() override {
        // mkdtemp replaces the six X's in place, so the template must be a writable array and not
        // a string literal.
        char tmpl[] = "/tmp/kr_settings_cli_XXXXXX";
        dir = mkdtemp(tmpl);
        config = dir / "cfg";
        // Stops the test with a clear message when the program has not been built, instead of
        // letting each run fail with an unhelpful exit code.
        ASSERT_TRUE(fs::exists(binary())) << "build kyrenctl first: " << binary();
    }
    void TearDown() override { fs::remove_all(dir); }
    // KR_BINARY_DIR is a compile-time definition that names the build output folder.
    static fs::path binary() { return fs::path(KR_BINARY_DIR) / "kyrenctl"; }

    struct Result {
        int code;
        std::string out, err;
    };
    // Runs the program with "settings" followed by args and returns its exit code and both output
    // streams. XDG_CONFIG_DIRS and XDG_DOCUMENTS_DIR point at subfolders of dir that are never
    // created, so no system-wide file takes part. The 30-second deadline stops a hung run from
    // stalling the suite.
    Result run(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {binary().string(), "settings"};
        argv.insert(argv.end(), args.begin(), args.end());
        const RunResult r = kr::test::run(argv, ProcessOptions()
                                                    .withEnv({"XDG_CONFIG_HOME=" + config.string(),
                                                              "XDG_CONFIG_DIRS=" + (dir / "sys").string(),
                                                              "XDG_DOCUMENTS_DIR=" + (dir / "docs").string()})
                                                    .withDeadline(std::chrono::seconds(30)));
        return {r.code, r.out, r.err};
    }
    // Where the user's settings file is expected to appear under config.
    fs::path userFile() const { return config / "Brevanta/kyRENlink.ini"; }
};

}  // namespace

// Each step is a separate process, so a value set in one step can only reach the next step through
// the file on disk.
TEST_F(SettingsCli, GetSetListRoundTrip) {
    auto r = run({"get", "Communication/J1/Baud"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "5\n");  // the default, nothing stored yet
    // Reading a default must not create the file.
    EXPECT_FALSE(fs::exists(userFile()));

    r = run({"set", "Communication/J1/Baud", "9"});
    ASSERT_EQ(r.code, 0) << r.err;
    // Names are accepted with either kind of slash and without regard to case.
    EXPECT_EQ(run({"get", "communication\\j1\\BAUD"}).out, "9\n");
    struct stat sb {};
    ASSERT_EQ(::stat(userFile().c_str(), &sb), 0);
    // The file can hold logins, so only its owner may read or write it.
    EXPECT_EQ(sb.st_mode & 0777, 0600u);

    // The quote characters are part of the value, and get prints them back unchanged.
    ASSERT_EQ(run({"set", "Communication/TCPserver/GSMNactivation", "\"TCP\""}).code, 0);
    EXPECT_EQ(run({"get", "Communication/TCPserver/GSMNactivation"}).out, "\"TCP\"\n");
    ASSERT_EQ(run({"set", "Communication/Interface", "-1"}).code, 0);
    ASSERT_EQ(run({"set", "Topic/Manufacturing", "yes"}).code, 0);
    // A date given without seconds is accepted and is shown with zero seconds.
    ASSERT_EQ(run({"set", "Time/LogStartDate", "2024-02-29 10:11"}).code, 0);
    EXPECT_EQ(run({"get", "Time/LogStartDate"}).out, "2024-02-29 10:11:00\n");

    r = run({"list"});
    ASSERT_EQ(r.code, 0) << r.err;
    // list prints each stored value as Folder/Name=value. The Boolean given as "yes" above is
    // stored as 1.
    EXPECT_NE(r.out.find("Communication/J1/Baud=9\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Topic/Manufacturing=1\n"), std::string::npos) << r.out;
    // Values switched on by the installation's read-only layer are tagged as such.
    EXPECT_NE(r.out.find("Topic/Connect=1  (installation)"), std::string::npos) << r.out;
    // Without --all, defaults that were never stored are left out. With --all they appear tagged
    // "(default)".
    EXPECT_EQ(r.out.find("Window/Top"), std::string::npos);
    r = run({"list", "--all"});
    EXPECT_NE(r.out.find("Window/Top=16  (default)"), std::string::npos);

    // After unset the default comes back, while the other stored values stay in the file.
    ASSERT_EQ(run({"unset", "Communication/J1/Baud"}).code, 0);
    EXPECT_EQ(run({"get", "Communication/J1/Baud"}).out, "5\n");
    EXPECT_NE(readBytes(userFile()).find("Manufacturing=1"), std::string::npos);
}

// Every rejected command must exit with 2, name the problem on standard error and leave the file
// byte for byte as it was.
TEST_F(SettingsCli, BadUsageGivesCode2AndChangesNothing) {
    // Stores a value first so there is an existing file to compare against.
    ASSERT_EQ(run({"set", "Window/Top", "20"}).code, 0);
    const std::string before = readBytes(userFile());
    // Each case pairs the arguments with text expected somewhere on standard error. The empty
    // message of the last case is found in any output, so that case only checks the exit code.
    struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"set", "Window/Top", "abc"}, "whole number"},
        {{"set", "Window/Top", "99999999999"}, "whole number"},
        {{"set", "Topic/ShowSplash", "maybe"}, "Boolean"},
        {{"set", "Time/LogEndDate", "2023-02-29"}, "not a date"},
        {{"set", "No/Such", "1"}, "unknown setting"},
        {{"get", "No/Such"}, "unknown setting"},
        {{"get", "JustAName"}, "Folder/Name"},
        {{"set", "Window/Top"}, "VALUE"},
        {{"frobnicate"}, ""},
    };
    for (const auto& c : cases) {
        // Labels failures with the command and its first argument, if there is one.
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        auto r = run(c.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // No rejected command may have written to the file.
    EXPECT_EQ(readBytes(userFile()), before);
    EXPECT_EQ(run({"get", "Window/Top"}).out, "20\n");
}

// A plain file sits where the settings folder must be created. The write therefore fails at run
// time, which gives exit code 1 and an error that names the blocking path.
TEST_F(SettingsCli, WriteFailureGivesCode1) {
    fs::create_directories(config);
    std::ofstream(config / "Brevanta") << "not a folder";
    auto r = run({"set", "Window/Top", "20"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("Brevanta"), std::string::npos) << r.err;
}

// An integer setting stored as text is still printed as stored, with exit code 0, and standard
// error carries a warning that mentions the default.
TEST_F(SettingsCli, WrongKindStoredIsShownWithWarning) {
    fs::create_directories(userFile().parent_path());
    std::ofstream(userFile()) << "[Window]\nTop=\"high\"\n";
    auto r = run({"get", "Window/Top"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "high\n");
    EXPECT_NE(r.err.find("default"), std::string::npos);
}

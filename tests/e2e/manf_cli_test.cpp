// kyrenctl manf: product files from the command line, with exit codes a script can trust
// and every change in the production log.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/Process.h"
#include "support/TestFiles.h"

namespace kr::test {
namespace {

namespace fs = std::filesystem;

TEST(ManfCliEndToEnd, SerialAndCounterChangesAreCheckedAndLogged) {
    TempDir dir;
    fs::create_directories(dir.path / "P");
    writeBytes(dir.path / "P" / "Command.ini",
               "[Quantities]\nSerialFile=serial.ini\nCount=2\n[Logging]\nLogFolder=log\n");
    writeBytes(dir.path / "P" / "serial.ini", "[Quantities]\nEnforceDigits=12\nLength=6\nSerial=120009\n");
    const std::string root = dir.path.string();
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + root, "HOME=" + root};
    auto manf = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {kCtlProgram, "manf"});
        args.insert(args.end(), {"--root", root});
        if (args[2] != "products") args.insert(args.end(), {"--product", "P"});
        return run(args, ProcessOptions().withEnv(env));
    };

    RunResult r = manf({"products"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "P\n");
    r = manf({"show"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("Next board gets: 120010\n"), std::string::npos) << r.out;

    r = manf({"serial", "--next"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "120010\n");
    // A number against the rules: exit 2, nothing written.
    const std::string before = readBytes(dir.path / "P" / "serial.ini");
    EXPECT_EQ(manf({"serial", "--set", "990001"}).code, 2);
    EXPECT_EQ(manf({"serial", "--set", "12x001"}).code, 2);
    EXPECT_EQ(readBytes(dir.path / "P" / "serial.ini"), before);
    EXPECT_EQ(manf({"serial", "--set", "120500"}).code, 0);

    r = manf({"counter", "--zero", "--total", "40"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Counter: 0\nTotal: 40\n");

    std::string log;
    for (const auto& e : fs::directory_iterator(dir.path / "P" / "log")) log += readBytes(e.path());
    for (const char* line : {"  Increment to next serial number: 120010\n", "  Serial number changed to: 120500\n",
                             "  Counter reset to zero\n", "  Total altered to: 40\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;

    // A product with problems: each with its file and line, exit 2.
    writeBytes(dir.path / "P" / "Command.ini", "[Quantities]\nSerialFile=serial.ini\nTotal=lots\n");
    r = manf({"show"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("Command.ini: line 3: Total=lots"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kr::test

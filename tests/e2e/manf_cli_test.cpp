// kyrenctl manf: product files from the command line, with exit codes a script can trust
// and every change in the production log.
#include <gtest/gtest.h>

#include <algorithm>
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
    // Settings and home both point at the temporary folder, so no user settings can affect the
    // run.
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + root, "HOME=" + root};
    // Appends --root to every call, and also --product P unless the subcommand (args[2], after the
    // program and "manf") is "products", which lists products rather than taking one.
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
    // serial.ini holds 120009, so show reports 120010 as the next number.
    EXPECT_NE(r.out.find("Next board gets: 120010\n"), std::string::npos) << r.out;

    // --next prints 120010 and writes it to the production log, as the log check below confirms.
    r = manf({"serial", "--next"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "120010\n");
    // A number against the rules: exit 2, nothing written.
    const std::string before = readBytes(dir.path / "P" / "serial.ini");
    EXPECT_EQ(manf({"serial", "--set", "990001"}).code, 2);
    EXPECT_EQ(manf({"serial", "--set", "12x001"}).code, 2);
    EXPECT_EQ(readBytes(dir.path / "P" / "serial.ini"), before);
    // 120500 is accepted; the log check later finds it recorded as the changed number.
    EXPECT_EQ(manf({"serial", "--set", "120500"}).code, 0);

    r = manf({"counter", "--zero", "--total", "40"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Counter: 0\nTotal: 40\n");

    std::string log;
    // Every file under P/log is read and joined, so the check does not depend on the log files'
    // names.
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

// A unit's file set made from the example information folder, saved by serial number
// with its history, and uploaded to the connected unit: downloading it back gives the
// generated call points.
TEST(ManfCliEndToEnd, GenerateSavesAndUploadsTheUnitsFiles) {
    TempDir dir;
    const std::string root = dir.path.string();
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + root, "HOME=" + root};
    fs::create_directories(dir.path / "base");
    // The simulator is started with serial 120006, the same number that generate is given below.
    SimProcess sim(kSimProgram, {"--passcode", "24680", "--serial", "120006"}, ProcessOptions().withEnv(env));
    ASSERT_FALSE(sim.path().empty());
    const std::vector<std::string> gen = {kCtlProgram, "-p", sim.path(), "-c", "24680", "manf", "generate",
                                          "--info", KR_SOURCE_DIR "/share/manufacturing-info", "--base",
                                          (dir.path / "base").string(), "--serial", "120006", "--model", "Alpha",
                                          "--site", "Main Street", "--call-points", "3", "--who", "Line three (L3)",
                                          "--upload"};
    // An empty standard input means that anything kyrenctl reads from it sees end of input at
    // once.
    RunResult r = run(gen, ProcessOptions().withEnv(env).withInput(""));
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Call Points file generated\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Upload complete...\n"), std::string::npos) << r.out;
    // The files are saved under base/120006/, with the history under Details; --call-points 3
    // produces rows Flat 1 to Flat 3.
    const std::string saved = readBytes(dir.path / "base" / "120006" / "120006t.txt");
    EXPECT_NE(saved.find("\r\n1\t3\tFlat 3\t"), std::string::npos) << saved;
    EXPECT_NE(readBytes(dir.path / "base" / "120006" / "Details" / "120006hist.txt").find("\tFiles created (L3)"),
              std::string::npos);

    const std::string back = (dir.path / "back.txt").string();
    // Downloading the call points back from the simulator shows that the upload actually reached
    // it.
    r = run({kCtlProgram, "-p", sim.path(), "-c", "24680", "download", "callpoints", "-o", back},
            ProcessOptions().withEnv(env).withInput(""));
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string got = readBytes(back);
    for (const char* row : {"\r\n1\t1\tFlat 1\t", "\r\n1\t2\tFlat 2\t", "\r\n1\t3\tFlat 3\t"})
        EXPECT_NE(got.find(row), std::string::npos) << row << " in\n" << got;

    // A serial number that would leave the base folder: refused before the unit is touched.
    std::vector<std::string> bad = gen;
    // Replaces the first "120006" in the list, the --serial value, with "../120006", which would
    // point to a folder next to base.
    bad[std::find(bad.begin(), bad.end(), "120006") - bad.begin()] = "../120006";
    EXPECT_EQ(run(bad, ProcessOptions().withEnv(env).withInput("")).code, 2);
    // The run must exit with 2 before it creates dir/120006, which is base/../120006.
    EXPECT_FALSE(fs::exists(dir.path / "120006"));
}

}  // namespace
}  // namespace kr::test

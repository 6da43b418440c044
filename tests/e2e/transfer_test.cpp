// `kyrenctl upload` and `kyrenctl download` against `kyren-sim` on a pseudo-terminal: the
// real programs and real time. Every run starts when the suite starts, side by side; each
// test waits for its own. A run is one simulated controller and kyrenctl commands against
// it, in order, in a folder of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/LoopbackPort.h"
#include "support/Process.h"
#include "support/TestFiles.h"

using namespace kr::test;

namespace {

const std::string kSim = kSimProgram;
const std::string kCtl = kCtlProgram;
const std::string kData = KR_TEST_DATA_DIR;
const std::string kCallPoints = KR_SOURCE_DIR "/tests/shell/files/callpoints.txt";
const std::string kPass = "24680";

struct Command {
    int code = -1;
    std::string out, err;
    std::map<std::string, std::string> files;  // written files, by the name used in the command
};

// "@name" in a command line is a file in the run's folder.
struct Scenario {
    std::vector<std::string> sim;
    std::string firmware = "3.120";
    std::vector<std::vector<std::string>> commands;
    std::map<std::string, std::string> inputs;  // files to put in the folder first
    bool fastClock = false;                      // the run ends in a time-out: kFastEngineClock
};

std::vector<Command> run(const Scenario& sc) {
    std::vector<Command> done;
    TempDir dir;
    std::vector<std::string> env = {"XDG_CONFIG_HOME=" + dir.path.string(), "HOME=" + dir.path.string()};
    if (sc.fastClock) env.push_back(kFastEngineClock);
    for (const auto& [name, text] : sc.inputs) writeBytes(dir.path / name, text);
    std::vector<std::string> simArgs = {"--passcode", kPass, "--firmware", sc.firmware};
    simArgs.insert(simArgs.end(), sc.sim.begin(), sc.sim.end());
    SimProcess sim(kSim, simArgs, ProcessOptions().withEnv(env));
    if (sim.path().empty()) return done;

    for (const auto& command : sc.commands) {
        std::vector<std::string> args = {kCtl, "-p", sim.path(), "-b", "115200", "-c", kPass};
        std::vector<std::string> outputs;
        for (auto a : command) {
            if (!a.empty() && a[0] == '@') {
                outputs.push_back(a.substr(1));
                a = (dir.path / a.substr(1)).string();
            }
            args.push_back(a);
        }
        const RunResult r = kr::test::run(args, ProcessOptions().withEnv(env));
        Command c{r.code, r.out, r.err, {}};
        for (const auto& o : outputs)
            if (std::filesystem::exists(dir.path / o)) c.files[o] = readBytes(dir.path / o);
        done.push_back(std::move(c));
    }
    sim.stop();
    return done;
}

// A call point file at the controller's capacity.
std::string fullCallPoints() {
    std::string s = "KY-REN\tSER:102345\tERASE\tTower\r\nGROUP\tID\tNAME\tSMS\tMATCH\tALERT\tDIAL1\tRING1\tTIMES1\tMEDIA1\r\n";
    for (int i = 1; i <= 2000; ++i)
        s += std::to_string(1 + i / 100) + "\t" + std::to_string(1000 + i) + "\tFlat " + std::to_string(i) +
             " Resident\t0\t0\t0\t0161" + std::to_string(4960000 + i) + "\t30\tALL\tA\r\n";
    return s + "END\r\n";
}

const std::map<std::string, std::string> kSetFiles = {
    {"callpoints", kCallPoints},
    {"incoming", kData + "/incoming/golden.txt"},
    {"entrycodes", kData + "/entrycodes/golden.txt"},
    {"timeperiods", kData + "/timeperiods/golden.txt"},
    {"messages", kData + "/messages/golden.txt"},
};

Scenario scenario(std::vector<std::string> sim, std::vector<std::vector<std::string>> commands,
                  std::map<std::string, std::string> inputs = {}) {
    Scenario s;
    s.sim = std::move(sim);
    s.commands = std::move(commands);
    s.inputs = std::move(inputs);
    return s;
}

const std::map<std::string, Scenario>& scenarios() {
    static const std::map<std::string, Scenario> all = [] {
        std::map<std::string, Scenario> m;
        for (const auto& [set, file] : kSetFiles) {
            std::vector<std::string> upload = {"upload", set, "-i", file};
            // The message file holds a page name of its own, which reading warns about.
            if (set == "messages") upload.push_back("--accept-warnings");
            m["round " + set] = scenario(
                {}, {upload, {"download", set, "-o", "@back.txt"}, {"download", set, "-o", "@again.txt"}});
        }
        // Firmware before the display-message bank: the download has no bank to select.
        m["round messages old"] = scenario({}, {{"upload", "messages", "-i", kSetFiles.at("messages"), "--accept-warnings"},
                                                {"download", "messages", "-o", "@back.txt"}});
        m["round messages old"].firmware = "1.52";
        m["full"] = scenario({}, {{"upload", "callpoints", "-i", "@full.txt"}, {"download", "callpoints", "-o", "@back.txt"}},
                             {{"full.txt", fullCallPoints()}});
        const std::vector<std::string> up = {"upload", "callpoints", "-i", kCallPoints, "--response-time", "3"};
        const std::vector<std::string> down = {"download", "callpoints", "-o", "@out.txt", "--response-time", "3"};
        m["early prompt"] = scenario({"--early-prompt-after-lines", "3"}, {up});
        m["carrier loss"] = scenario({"--carrier-loss-after-lines", "3"}, {up});
        m["hang"] = scenario({"--stop-after-lines", "3"}, {up});
        m["no end"] = scenario({"--no-end", "--call-points", kCallPoints}, {down});
        m["stall"] = scenario({"--stall-after-lines", "3", "--call-points", kCallPoints}, {down});
        // (The early prompt must come while lines are still leaving, so that run keeps real time.)
        for (const char* fault : {"carrier loss", "hang", "no end", "stall"}) m[fault].fastClock = true;
        m["full"].fastClock = true;  // 2000 rows, one line a tick: capacity is the subject, not pace
        m["prompt in data"] = scenario({"--pc-prompt-in-data", "--call-points", kCallPoints}, {down});
        m["bad file"] = scenario({}, {{"upload", "callpoints", "-i", kData + "/callpoints/bad_digits.txt"}});
        m["log"] = scenario({"--log-entries", "30"}, {{"download", "summary-log", "-o", "@log.txt", "--from", "1", "--to", "30"}});
        return m;
    }();
    return all;
}

// Each test program process runs only the scenarios its test asks for (ctest runs every
// test in a process of its own); start() them together, then take each result().
std::shared_future<std::vector<Command>> start(const std::string& name) {
    static std::map<std::string, std::shared_future<std::vector<Command>>> runs;
    auto it = runs.find(name);
    if (it == runs.end())
        it = runs.emplace(name, std::async(std::launch::async, run, scenarios().at(name)).share()).first;
    return it->second;
}

void start(std::initializer_list<std::string> names) {
    for (const auto& n : names) start(n);
}

// The shared state stays alive in start()'s map, so the reference stays valid.
const std::vector<Command>& result(const std::string& name) { return start(name).get(); }

TEST(TransferEndToEnd, EverySetComesBackAsItWasSent) {
    for (const auto& [set, file] : kSetFiles) start("round " + set);
    for (const auto& [set, file] : kSetFiles) {
        SCOPED_TRACE(set);
        const auto& r = result("round " + set);
        ASSERT_EQ(r.size(), 3u);
        for (const auto& c : r) ASSERT_EQ(c.code, 0) << c.err;
        EXPECT_NE(r[0].out.find("Uploaded"), std::string::npos);
        ASSERT_TRUE(r[1].files.count("back.txt"));
        // What came back reads the same again; it is what was sent, row for row.
        EXPECT_EQ(rowsAfterTitle(r[1].files.at("back.txt")), rowsAfterTitle(r[2].files.at("again.txt")));
        // The fixtures are written as the program writes them, so each comes back whole.
        EXPECT_EQ(rowsAfterTitle(r[1].files.at("back.txt")), rowsAfterTitle(readBytes(file)));
    }
}

TEST(TransferEndToEnd, DisplayMessagesBeforeTheBankFirmware) {
    const auto& r = result("round messages old");
    ASSERT_EQ(r.size(), 2u);
    for (const auto& c : r) ASSERT_EQ(c.code, 0) << c.err;
    EXPECT_EQ(rowsAfterTitle(r[1].files.at("back.txt")), rowsAfterTitle(readBytes(kSetFiles.at("messages"))));
}

TEST(TransferEndToEnd, FullCapacityCallPointsUpload) {
    const auto& r = result("full");
    ASSERT_EQ(r.size(), 2u);
    ASSERT_EQ(r[0].code, 0) << r[0].err;
    EXPECT_NE(r[0].out.find("Uploaded 2000 call points"), std::string::npos) << r[0].out;
    ASSERT_EQ(r[1].code, 0) << r[1].err;
    EXPECT_EQ(rowsAfterTitle(r[1].files.at("back.txt")).size(), 2002u);  // titles, 2000 rows, END
}

TEST(TransferEndToEnd, FaultsEndInReportedFailure) {
    start({"early prompt", "carrier loss", "hang", "no end", "stall"});
    for (const char* name : {"early prompt", "carrier loss", "hang", "no end", "stall"}) {
        SCOPED_TRACE(name);
        const auto& r = result(name);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].code, 1) << r[0].out << r[0].err;
        EXPECT_NE(r[0].err.find("failed"), std::string::npos) << r[0].err;
        EXPECT_EQ(r[0].out.find("Uploaded"), std::string::npos);
        EXPECT_TRUE(r[0].files.empty());  // no file from a failed download
    }
}

TEST(TransferEndToEnd, PromptInsideDataIsKept) {
    const auto& r = result("prompt in data");
    ASSERT_EQ(r[0].code, 0) << r[0].err;
    const auto rows = rowsAfterTitle(r[0].files.at("out.txt"));
    EXPECT_EQ(rows.size(), rowsAfterTitle(readBytes(kCallPoints)).size());
    EXPECT_NE(r[0].files.at("out.txt").find("PC["), std::string::npos);
}

TEST(TransferEndToEnd, InvalidFileIsReportedAndNothingSent) {
    const auto& r = result("bad file");
    EXPECT_EQ(r[0].code, 2);
    EXPECT_NE(r[0].err.find("bad_digits.txt"), std::string::npos) << r[0].err;
    EXPECT_NE(r[0].err.find("line"), std::string::npos) << r[0].err;
    EXPECT_NE(r[0].err.find("nothing was sent"), std::string::npos);
}

TEST(TransferEndToEnd, ActivityLogIsSavedAsReceived) {
    const auto& r = result("log");
    ASSERT_EQ(r[0].code, 0) << r[0].err;
    const std::string& text = r[0].files.at("log.txt");
    int entries = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] >= '1' && line[0] <= '9') ++entries;
    EXPECT_EQ(entries, 30);
    EXPECT_NE(text.find("--- End of log ---"), std::string::npos);
}

}  // namespace

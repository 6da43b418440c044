// The chip programmer of a production run: what its exit codes mean, how a
// step's text becomes its arguments, and running, stopping and refusing a
// second one (against kyren-fake-programmer).
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "manufacturing/Programmer.h"
#include "support/Process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kr::manf::ProgrammerEvents;
using kr::manf::ProgrammerKind;
using kr::manf::ProgrammerOutcome;
using kr::manf::Tmanufacturing;

// Each row maps a kind and a nonzero exit code to its log code and message. A code with no row of
// its own falls to its kind's "programming failed" row: D 7 and D 0xFFFFFFFF both give 94, E 143
// gives 24, and Run 99 gives 37. D 100 shares log code 91 with D 4.
TEST(ProgrammerVerdict, ExitCodeTablePerKind) {
    using K = ProgrammerKind;
    const struct {
        K kind;
        std::uint32_t code;
        int log;
        const char* message;
    } rows[] = {
        {K::D, 1, 88, "D file prog bad command"},
        {K::D, 2, 89, "D file wrong/no chip detect"},
        {K::D, 3, 90, "D file prog op failure"},
        {K::D, 4, 91, "D file prog run failure"},
        {K::D, 5, 92, "D file prog could not connect"},
        {K::D, 6, 93, "D file prog SQTP fail"},
        {K::D, 100, 91, "D file prog duplicate process"},
        {K::D, 101, 113, "D file aborted manually"},
        {K::D, 7, 94, "D file programming failed"},
        {K::D, 0xFFFFFFFF, 94, "D file programming failed"},
        {K::E, 1, 18, "E file prog bad command"},
        {K::E, 6, 23, "E file prog SQTP fail"},
        {K::E, 100, 21, "E file prog duplicate process"},
        {K::E, 101, 114, "E file aborted manually"},
        {K::E, 143, 24, "E file programming failed"},
        {K::Run, 2, 32, "RUN file wrong/no chip detect"},
        {K::Run, 5, 35, "RUN file prog could not connect"},
        {K::Run, 100, 34, "RUN file prog duplicate process"},
        {K::Run, 101, 115, "RUN file aborted manually"},
        {K::Run, 99, 37, "RUN file programming failed"},
    };
    for (const auto& r : rows) {
        const auto v = kr::manf::programmerVerdict(r.kind, r.code);
        EXPECT_FALSE(v.ok) << r.message;
        EXPECT_EQ(v.logCode, r.log) << r.message;
        EXPECT_EQ(v.message, r.message);
    }
    // Zero is success for every kind, Init included, which has no rows in the table.
    for (K k : {K::Init, K::D, K::E, K::Run}) EXPECT_TRUE(kr::manf::programmerVerdict(k, 0).ok);
    const auto init = kr::manf::programmerVerdict(K::Init, 3);
    EXPECT_FALSE(init.ok);
    EXPECT_EQ(init.logCode, 0);  // retried, never logged
}

// Quotes group words and are dropped. Single quotes keep everything literally. Backslashes escape
// outside quotes, and inside double quotes only before a quote or another backslash.
TEST(ProgrammerArguments, SplitLikeAShellWithoutExpanding) {
    const struct {
        const char* text;
        std::vector<std::string> args;
    } ok[] = {
        {"", {}},
        {"  -p  PIC18F  -f D.hex ", {"-p", "PIC18F", "-f", "D.hex"}},
        {"-f \"my file.hex\" 'a  b'", {"-f", "my file.hex", "a  b"}},
        {"-x\"\" ''", {"-x", ""}},
        {"a\\ b \"q\\\"x\\\\\" \"\\n\"", {"a b", "q\"x\\", "\\n"}},
        {"$HOME `id` *.hex ~ '$(id)'", {"$HOME", "`id`", "*.hex", "~", "$(id)"}},
        {"'|;&' \"<>\"", {"|;&", "<>"}},
    };
    for (const auto& c : ok) {
        std::vector<std::string> args;
        std::string error;
        EXPECT_TRUE(kr::manf::splitProgrammerArguments(c.text, args, error)) << c.text << ": " << error;
        EXPECT_EQ(args, c.args) << c.text;
    }
    for (const char* bad :
         {"-f 'open", "-f \"open", "a \\", "x > log.txt", "a; rm -rf /", "a | b", "a && b", "$(id)", "a\nb"}) {
        std::vector<std::string> args;
        std::string error;
        EXPECT_FALSE(kr::manf::splitProgrammerArguments(bad, args, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

// Gives each test a fresh product folder, ending in "/", and points the programmer at the fake
// one.
class ProgrammerRun : public ::testing::Test {
protected:
    void SetUp() override {
        // The pid in the folder name keeps test processes running in parallel from sharing a
        // folder.
        dir_ = fs::temp_directory_path() / ("kr-programmer-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        m_.sProductFolder = dir_.string() + "/";
        m_.sProgrammer = kr::test::kFakeProgrammer;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string file(const std::string& name) const {
        std::ifstream in(dir_ / name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    ProgrammerOutcome run(ProgrammerKind kind, const ProgrammerEvents& ev = {}) {
        // Each call builds a new programmer. The only thing shared between runs is what
        // programmerRunning finds among live processes.
        return kr::manf::makeProgrammer(300ms)->run(m_, kind, ev);
    }

    fs::path dir_;
    Tmanufacturing m_;
};

// The fake programmer records its arguments to rec.txt and writes the image name into the
// --control file. The quoted 'board image' arriving as one name with a space shows the split. Both
// files land in the product folder, so that folder is the working directory.
TEST_F(ProgrammerRun, RunsTheStepInTheProductFolderWithLiveOutput) {
    m_.sPrgCmdD =
        "--record rec.txt --lines 3 --sleep-ms 150 --image d --control "
        "'board image' --exit 5";
    std::string output;
    int ticks = 0;
    ProgrammerEvents ev;
    ev.output = [&](std::string_view text) { output += text; };
    ev.tick = [&] { ++ticks; };
    const auto out = run(ProgrammerKind::D, ev);
    EXPECT_TRUE(out.started) << out.error;
    EXPECT_EQ(out.exitCode, 5u);
    // commandLine holds the raw step text as written, not the split arguments.
    EXPECT_EQ(out.commandLine, m_.sProgrammer + " " + m_.sPrgCmdD);
    EXPECT_NE(output.find("Programming... 3/3\n"), std::string::npos) << output;
    EXPECT_GE(ticks, 2);  // 450 ms of work, a tick every 200 ms
    EXPECT_EQ(file("rec.txt"),
              "--record rec.txt --lines 3 --sleep-ms 150 "
              "--image d --control \"board image\" --exit 5\n");
    EXPECT_EQ(file("board image"), "d\n");
    EXPECT_FALSE(kr::manf::programmerRunning("kyren-fake-programmer"));
}

// A step of only spaces is not started and returns 0, which every verdict treats as success.
TEST_F(ProgrammerRun, WhatRunsAndWhatCannotStart) {
    // No step text: nothing runs.
    m_.sPrgCmdE = "  ";
    auto out = run(ProgrammerKind::E);
    EXPECT_FALSE(out.started);
    EXPECT_EQ(out.exitCode, 0u);

    // A relative programmer path, written with "\", is taken from the product
    // folder.
    fs::create_directories(dir_ / "tools");
    fs::create_symlink(kr::test::kFakeProgrammer, dir_ / "tools" / "fake");
    // The backslash is read as a path separator, and the relative path is resolved from the
    // product folder.
    m_.sProgrammer = "tools\\fake";
    m_.sPrgCmdRUN = "--record rec.txt";
    out = run(ProgrammerKind::Run);
    EXPECT_TRUE(out.started) << out.error;
    EXPECT_EQ(out.exitCode, 0u);
    EXPECT_EQ(file("rec.txt"), "--record rec.txt\n");

    // Each case fails before a process exists. It gets a nonzero code that the D verdict rejects
    // and an error containing the given fragment. It also sends the "cannot create process" line
    // to the output stream.
    const struct {
        std::string programmer, text, error;
    } bad[] = {
        {"", "--exit 0", "ProgCommand"},
        {kr::test::kFakeProgrammer, "--exit 0 > log", "shell operator"},
        {(dir_ / "missing").string(), "--exit 0", "No such file"},
    };
    for (const auto& b : bad) {
        m_.sProgrammer = b.programmer;
        m_.sPrgCmdD = b.text;
        std::string output;
        ProgrammerEvents ev;
        ev.output = [&](std::string_view text) { output += text; };
        out = run(ProgrammerKind::D, ev);
        EXPECT_FALSE(out.started) << b.text;
        EXPECT_NE(out.exitCode, 0u) << b.text;
        EXPECT_FALSE(kr::manf::programmerVerdict(ProgrammerKind::D, out.exitCode).ok);
        EXPECT_NE(out.error.find(b.error), std::string::npos) << out.error;
        EXPECT_NE(output.find("ERROR: cannot create process..."), std::string::npos) << output;
    }
}

// The fake ignores SIGTERM and hangs after one line. stop turns true as soon as that line arrives,
// so the run has to force the child down and still return within 5 seconds.
TEST_F(ProgrammerRun, StopEndsEvenADeafProgrammer) {
    m_.sPrgCmdE = "--ignore-term --lines 1 --hang";
    ProgrammerEvents ev;
    std::string output;
    ev.output = [&](std::string_view text) { output += text; };
    ev.stop = [&] { return !output.empty(); };
    const auto t0 = std::chrono::steady_clock::now();
    const auto out = run(ProgrammerKind::E, ev);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    EXPECT_EQ(out.exitCode, kr::manf::kProgrammerAborted);
    // 114 is the log code the table gives for E code 101.
    EXPECT_EQ(kr::manf::programmerVerdict(ProgrammerKind::E, out.exitCode).logCode, 114);
    EXPECT_FALSE(kr::manf::programmerRunning("kyren-fake-programmer"));
}

// The first run hangs on a background thread. The loop waits up to 250 × 20 ms = 5 s for it.
// Querying in upper case shows the name match ignores case.
TEST_F(ProgrammerRun, ASecondProgrammerIsNotStartedAndMayEndTheFirst) {
    m_.sPrgCmdD = "--hang";
    m_.sPrgCmdE = "--record rec.txt";
    std::atomic<bool> stopFirst{false};
    auto first = std::async(std::launch::async, [&] {
        ProgrammerEvents ev;
        ev.stop = [&] { return stopFirst.load(); };
        return run(ProgrammerKind::D, ev);
    });
    for (int i = 0; i < 250 && !kr::manf::programmerRunning("KYREN-FAKE-PROGRAMMER"); ++i)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(kr::manf::programmerRunning("kyren-fake-programmer"));
    EXPECT_FALSE(kr::manf::programmerRunning("kyren-fake"));  // the whole name, not its beginning

    // Refused, and left running.
    bool asked = false;
    ProgrammerEvents no;
    // The comma expression records the question and answers false, declining to end the first run.
    no.terminateOther = [&] { return asked = true, false; };
    auto out = run(ProgrammerKind::E, no);
    EXPECT_TRUE(asked);
    // Under E this duplicate code is logged as 21, per the table.
    EXPECT_EQ(out.exitCode, kr::manf::kProgrammerDuplicate);
    EXPECT_FALSE(out.started);
    EXPECT_TRUE(kr::manf::programmerRunning("kyren-fake-programmer"));

    // Refused again, and the other one is ended this time.
    ProgrammerEvents yes;
    yes.terminateOther = [] { return true; };
    // Agreeing to end the other programmer still refuses this step; it only ends the first run.
    out = run(ProgrammerKind::E, yes);
    EXPECT_EQ(out.exitCode, kr::manf::kProgrammerDuplicate);
    // The first run is ready here even though stopFirst is still false. Its 128+SIGTERM exit below
    // shows the refused second run ended it, not its own stop callback.
    ASSERT_EQ(first.wait_for(5s), std::future_status::ready);
    stopFirst = true;
    EXPECT_EQ(first.get().exitCode, 128u + SIGTERM);
    EXPECT_EQ(file("rec.txt"), "");  // the second step never ran

    // With no programmer left running, the same E step starts normally.
    out = run(ProgrammerKind::E);  // now it runs
    EXPECT_EQ(out.exitCode, 0u);
    EXPECT_EQ(file("rec.txt"), "--record rec.txt\n");
}

}  // namespace

// A child program run step by step: its output through one pipe, its exit code,
// and stopping it ends its whole process group.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ChildProcess.h"
#include "support/Process.h"

namespace {

using namespace std::chrono_literals;
using kr::platform::ChildProcess;
using kr::platform::ChildLaunch;

// Runs to the end; the output of stdout and stderr together.
std::string runToEnd(ChildProcess& c) {
    std::string out;
    while (c.poll(200ms, out)) {
    }
    return out;
}

ChildLaunch shell(const std::string& script) { return {{"/bin/sh", "-c", script}, {}, {}}; }

// Gone for good: no such process, or only the zombie its new parent has not
// reaped yet.
bool gone(int pid) {
    for (int i = 0; i < 100; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        if (!std::getline(stat, text)) return true;
        const auto close = text.rfind(')');
        if (close != std::string::npos && text.compare(close + 2, 1, "Z") == 0) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(ChildProcess, ExitCodesAndSignals) {
    const struct {
        const char* script;
        int code;
    } cases[] = {
        {"exit 0", 0},
        {"exit 3", 3},
        {"exit 255", 255},
        {"kill -TERM $$", 128 + SIGTERM},
        {"kill -KILL $$", 128 + SIGKILL},
    };
    for (const auto& c : cases) {
        ChildProcess p;
        std::string error;
        ASSERT_TRUE(p.start(shell(c.script), error)) << error;
        runToEnd(p);
        EXPECT_TRUE(p.ended()) << c.script;
        EXPECT_EQ(p.exitCode(), c.code) << c.script;
    }
}

TEST(ChildProcess, FloodOfBothStreamsIsReadWithoutDeadlock) {
    ChildProcess p;
    std::string error;
    ASSERT_TRUE(p.start(shell("head -c 300000 /dev/zero | tr '\\0' x; echo oops >&2; exit 7"), error)) << error;
    const std::string out = runToEnd(p);
    EXPECT_EQ(p.exitCode(), 7);
    EXPECT_EQ(out, std::string(300000, 'x') + "oops\n");
}

TEST(ChildProcess, RunsInItsFolderWithNothingOfOursAndNoInput) {
    // A descriptor opened without close-on-exec (as a library may) must not reach
    // the child.
    const int leaky = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 3);
    ChildProcess p;
    std::string error;
    const std::string fd = "/proc/$$/fd/" + std::to_string(leaky);
    ChildLaunch launch = shell("pwd; cat; test -e " + fd + " && echo leaked || echo closed; echo \"$KR_CHILD_TEST\"");
    launch.workDir = "/tmp";
    launch.env = {"KR_CHILD_TEST=here"};
    ASSERT_TRUE(p.start(launch, error)) << error;
    const std::string out = runToEnd(p);
    ::close(leaky);
    EXPECT_EQ(out, "/tmp\nclosed\nhere\n");
    EXPECT_EQ(p.exitCode(), 0);
}

TEST(ChildProcess, StopEndsTheWholeGroup) {
    // SIGTERM reaches the grandchild too.
    ChildProcess p;
    std::string error, out;
    ASSERT_TRUE(p.start(shell("sleep 60 & echo $!; wait"), error)) << error;
    while (out.find('\n') == std::string::npos && p.poll(100ms, out)) {
    }
    const int grandchild = std::stoi(out);
    EXPECT_TRUE(p.stop(2s, out));
    EXPECT_EQ(p.exitCode(), 128 + SIGTERM);
    EXPECT_TRUE(gone(grandchild));

    // A program deaf to SIGTERM is killed once the grace has passed.
    ChildProcess deaf;
    ASSERT_TRUE(deaf.start({{kr::test::kFakeProgrammer, "--ignore-term", "--lines", "1", "--hang"}, {}, {}}, error))
        << error;
    out.clear();
    while (out.empty() && deaf.poll(100ms, out)) {
    }
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(deaf.stop(300ms, out));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 300ms);
    EXPECT_EQ(deaf.exitCode(), 128 + SIGKILL);
}

TEST(ChildProcess, WhatItLeavesBehindEndsWithIt) {
    // The child ends at once; its background sleeper holds the pipe but must
    // neither keep the caller waiting nor outlive it.
    ChildProcess p;
    std::string error, out;
    ASSERT_TRUE(p.start(shell("sleep 60 & echo $!"), error)) << error;
    const auto t0 = std::chrono::steady_clock::now();
    out = runToEnd(p);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(gone(std::stoi(out)));
}

// The run-to-the-end form: its input handed over on a pipe (never the command line), and a
// stop past the deadline or an interrupt reaches the child's whole group, so a grandchild
// the child started does not outlive it.
TEST(RunChild, InputOnAPipeAndStopsReachTheWholeGroup) {
    using kr::platform::ChildOptions;
    using kr::platform::runChild;
    std::vector<std::string> lines;
    ChildOptions o;
    o.onOutLine = [&](const std::string& l) { lines.push_back(l); };
    o.input = "body=1234.60743.839\nsecond line";
    auto r = runChild({"/bin/sh", "-c", "cat; echo; echo done"}, o);
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(lines, (std::vector<std::string>{"body=1234.60743.839", "second line", "done"}));

    o.input = std::string(kr::platform::kChildInputMax + 1, 'x');
    EXPECT_FALSE(runChild({"/bin/cat"}, o).started);

    struct Case {
        const char* name;
        bool deadline, interrupt;
    };
    for (const Case c : {Case{"deadline", true, false}, Case{"interrupt", false, true}}) {
        SCOPED_TRACE(c.name);
        ChildOptions stop;
        std::string grandchild;
        stop.onOutLine = [&](const std::string& l) { grandchild = l; };
        if (c.deadline) stop.deadline = 500ms;
        stop.grace = 2s;
        const auto t0 = std::chrono::steady_clock::now();
        if (c.interrupt) stop.interrupted = [t0] { return std::chrono::steady_clock::now() - t0 > 500ms; };
        // The sleeper (which says its id) is the child's child: only a signal to the group
        // reaches it, and while it lives the pipe stays open.
        r = runChild({"/bin/sh", "-c", "sh -c 'echo $$; exec sleep 60' | cat"}, stop);
        ASSERT_TRUE(r.started) << r.error;
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
        EXPECT_EQ(r.timedOut, c.deadline);
        ASSERT_FALSE(grandchild.empty());
        EXPECT_TRUE(gone(std::stoi(grandchild)));
    }
}

TEST(ChildProcess, NotStarted) {
    ChildProcess p;
    std::string error;
    EXPECT_FALSE(p.start({{"/nonexistent/programmer"}, {}, {}}, error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    EXPECT_FALSE(p.start({{"/bin/true"}, "/nonexistent/folder", {}}, error));
    EXPECT_NE(error.find("/nonexistent/folder"), std::string::npos) << error;
    EXPECT_FALSE(p.started());
}

}  // namespace

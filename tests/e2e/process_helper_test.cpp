// The test process helper: what a test relies on when a program misbehaves.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>

#include "support/Process.h"

using namespace kr::test;

TEST(TestProcess, CapturesOutputExitCodeInputAndEnvironment) {
    // The shell reads the given input, echoes it with the variable from the environment, writes to
    // stderr and exits 3, so every channel is checked on its own.
    const RunResult r = run({"/bin/sh", "-c", "read line; echo \"$line $KR_WORD\"; echo oops >&2; exit 3"},
                            ProcessOptions().withEnv({"KR_WORD=there"}).withInput("hello\n"));
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.out, "hello there\n");
    EXPECT_EQ(r.err, "oops\n");
    EXPECT_FALSE(r.timedOut);
}

TEST(TestProcess, HungProgramIsKilledAtItsDeadline) {
    const auto t0 = std::chrono::steady_clock::now();
    const RunResult r = run({"/bin/sleep", "60"}, ProcessOptions().withDeadline(std::chrono::milliseconds(300)));
    EXPECT_TRUE(r.timedOut);
    // 128 + 9 is the shell's code for a process ended by SIGKILL, which is how the deadline ends
    // it.
    EXPECT_EQ(r.code, 128 + 9);
    // A bound far below sleep's 60 seconds shows the wait stopped at the deadline.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
}

TEST(TestProcess, ProgramStillRunningAtScopeExitIsEnded) {
    pid_t pid = -1;
    {
        Process p({"/bin/sh", "-c", "echo first; echo second; exec sleep 60"});
        ASSERT_TRUE(p.started()) << p.error();
        EXPECT_EQ(p.readLine(), "first");
        EXPECT_EQ(p.readLine(), "second");
        // sleep writes nothing, so a short read times out and returns an empty string.
        EXPECT_EQ(p.readLine(std::chrono::milliseconds(50)), "");
        pid = p.pid();
    }
    // Reaped: the pid names no process of ours any more.
    EXPECT_NE(::kill(pid, 0), 0);
}

TEST(TestProcess, MissingProgramIsReportedNotRun) {
    Process p;
    // A program that cannot be started gives false, with its path in error(). run reports it as
    // code -1.
    EXPECT_FALSE(p.start({"/nonexistent/program"}));
    EXPECT_NE(p.error().find("/nonexistent/program"), std::string::npos);
    EXPECT_EQ(run({"/nonexistent/program"}).code, -1);
}

// A board's test image run through the shell, over an engine on its own thread and the
// simulated board in process: a stop, or the run's time bound, abandons the run and the
// engine logs out instead of waiting out the board.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "shell/Board.h"
#include "shell/Session.h"
#include "sim/SimBoard.h"
#include "support/BorrowedPort.h"

namespace kr::test {
namespace {

TEST(BoardImageRun, AStopOrTheTimeBoundAbandonsTheRunAndTheEngineLogsOut) {
    struct Case {
        const char* name;
        bool stopAfterDots;  // else the time bound ends it
        const char* error;
    };
    const Case cases[] = {
        {"stop", true, "cancelled"},
        {"time bound", false, "the D file run took more than 1 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimBoardConfig cfg;
        cfg.kind = sim::SimBoardConfig::Kind::DImage;
        cfg.dots = 100000;
        cfg.dotMs = 20;
        sim::TestImageBoard board(cfg);
        const auto t0 = std::chrono::steady_clock::now();
        sim::LinePort port(board, [t0] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        });
        shell::SessionSetup setup;
        setup.link.portName = "/dev/ttySIM";
        setup.portFactory = borrowing(port);
        setup.timeScale = 1;
        shell::Session session(setup);

        std::atomic<int> dots{0};
        shell::JobEvents ev;
        ev.onProgress = [&dots](const shell::JobProgress& p) { dots = p.done; };
        ev.cancelled = [&] { return c.stopAfterDots && dots >= 3; };
        const shell::BoardRunOutcome r =
            shell::runBoardImage(session, shell::BoardImage::D, ev, std::chrono::seconds(c.stopAfterDots ? 60 : 1));
        EXPECT_FALSE(r.passed);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.announced, 250);
        EXPECT_GE(r.dots, c.stopAfterDots ? 3 : 1);
        EXPECT_FALSE(board.finished());
        EXPECT_TRUE(session.link().isIdle());
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
    }
}

}  // namespace
}  // namespace kr::test

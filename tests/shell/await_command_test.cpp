// The one wait every shell runner uses for a posted command: each way it can end, and that
// a wait given up also gives the command up with the engine.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "shell/LinkEngine.h"
#include "../link/transfer_bench.h"

namespace kr::test {
namespace {

using End = shell::AwaitedCommand::End;
using namespace std::chrono_literals;

const std::string kCpData = "KY-REN\tSER:102345\r\nGROUP\tID\tNAME\r\n1\t101\tSmith\r\nEND";

TEST(AwaitCommand, EachEnd) {
    struct Case {
        const char* name;
        bool ticking;    // the engine is ticked while waiting
        bool posted;     // false: the engine's queue refused the command (id 0)
        shell::CommandWait wait;
        End end;
    };
    bool stop = false;
    Case cases[] = {
        {"answered", true, true, {}, End::Outcome},
        {"refused", true, false, {}, End::Refused},
        {"stopped by the caller", true, true, {.cancelled = [&] { return stop; }}, End::Cancelled},
        {"no outcome within its bound", false, true, {.most = 200ms}, End::TimedOut},
        {"never taken by the engine", false, true, {.startWithin = 200ms}, End::NotStarted},
        {"what it needed went", true, true, {.holds = [] { return false; }}, End::Lost},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        TransferBench b;
        b.script.replies["701\r"] = "\r\nIn use 1\r\nPC[";
        b.script.downloads["102\r"] = kCpData;
        stop = c.end == End::Cancelled;
        const LinkCommandId id = c.posted ? b.link->postCommand(LINKCMND_GETCALLPOINTS) : 0;
        int paces = 0;
        c.wait.pace = [&] {
            ++paces;
            std::this_thread::sleep_for(1ms);
            if (c.ticking) b.tick();
        };
        const auto r = shell::awaitCommand(*b.link, id, c.wait);
        EXPECT_EQ(r.end, c.end);
        EXPECT_EQ(static_cast<bool>(r), c.end == End::Outcome);
        if (c.end == End::Outcome) {
            EXPECT_TRUE(r->done());
            EXPECT_EQ(r->lines.back(), "END");
            continue;
        }
        if (c.end == End::Refused) {
            EXPECT_EQ(paces, 0);
            continue;
        }
        // Given up with the engine: the command ends for nobody else, cancelled.
        std::optional<LinkOutcome> o;
        for (int i = 0; i < 50 && !(o = b.link->takeOutcome(id)); ++i) b.tick();
        ASSERT_TRUE(o);
        EXPECT_EQ(o->kind, LinkOutcome::Kind::Cancelled);
    }
}

}  // namespace
}  // namespace kr::test

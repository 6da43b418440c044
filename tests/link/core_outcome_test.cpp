// Command outcomes: a command posted with postCommand ends, for its poster, done, failed
// (with the engine's words) or cancelled, at whatever phase it ends; its list comes back.
#include <gtest/gtest.h>

#include <chrono>

#include "link/KrLink.h"
#include "transfer_bench.h"

namespace kr::test {
namespace {

using Kind = LinkOutcome::Kind;

const std::string kCpData = "KY-REN\tSER:102345\r\nGROUP\tID\tNAME\r\n1\t101\tSmith\r\nEND";

// Ticks until the posted command has its outcome (bounded).
std::optional<LinkOutcome> runToOutcome(TransferBench& b, int most = 3000) {
    b.runUntil([&] { return b.outcome.has_value(); }, most);
    return b.outcome;
}

TEST(LinkOutcome, DownloadEndsDoneWithItsLines) {
    TransferBench b;
    b.script.replies["701\r"] = "\r\nIn use 1\r\nPC[";
    b.script.downloads["102\r"] = kCpData;
    b.post(LINKCMND_GETCALLPOINTS, {"stale"});
    const auto o = runToOutcome(b);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->kind, Kind::Done);
    EXPECT_EQ(o->event, LINKPROG_GETCPCOMPLETE);
    EXPECT_EQ(o->lines, (std::vector<std::string>{"", "KY-REN\tSER:102345", "GROUP\tID\tNAME", "1\t101\tSmith", "END"}));
    // Handed over once.
    EXPECT_FALSE(b.link->takeOutcome(b.posted));
}

TEST(LinkOutcome, UploadEndsDoneWithTheListItSent) {
    TransferBench b;
    b.script.uploads["101\r"] = "CP: 1\r\nCP: 2\r\nEnd of file...\r\nPC[";
    const auto sent = uploadList(2);
    b.post(LINKCMND_SENDCALLPOINTS, sent);
    const auto o = runToOutcome(b);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->kind, Kind::Done);
    EXPECT_EQ(o->event, LINKPROG_SENDCPCOMPLETE);
    EXPECT_EQ(o->lines, sent);
}

// A failure at each phase: refused at the post, a preparatory query unanswered, the data
// cut short, the engine back at rest without a report.
TEST(LinkOutcome, FailureAtEachPhaseCarriesTheEnginesWords) {
    {
        SCOPED_TRACE("not logged in");
        TransferBench b;
        b.link->setState(LSTATE_WAITIDLE);
        b.post(LINKCMND_GETCALLPOINTS);
        const auto o = runToOutcome(b, 3);
        ASSERT_TRUE(o);
        EXPECT_EQ(o->kind, Kind::Failed);
        EXPECT_EQ(o->event, LINKPROG_IDLE);
        EXPECT_FALSE(o->stopped);
        EXPECT_EQ(b.part().lastFailure(), "not logged in");
    }
    const struct {
        const char* phase;
        const char* typed;  // what the controller answers as the script says
        const char* reply;
        const char* words;
        std::vector<std::string> lines;  // what came before the failure
    } cases[] = {
        {"preparatory query unanswered", "600\r9\r", "", "ERR: no response to set data separator", {}},
        {"data without END", "302\r", "\r\nKY-REN\r\nPERIOD\tSTART\r\n1\t08:00\r\nPC[",
         "ERR: time period data ended without END: the download is incomplete",
         {"", "KY-REN", "PERIOD\tSTART", "1\t08:00"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phase);
        TransferBench b;
        b.script.replies[c.typed] = c.reply;
        b.post(LINKCMND_GETTIMEPERIODS);
        const auto o = runToOutcome(b);
        ASSERT_TRUE(o);
        EXPECT_EQ(o->kind, Kind::Failed);
        EXPECT_EQ(o->words, c.words);
        EXPECT_EQ(o->lines, c.lines);
    }
}

// A command whose dialogue goes back to the PC menu's idle without any report ends failed
// ("stopped") on that tick: nobody has to guess from a quiet engine.
TEST(LinkOutcome, BackAtRestWithoutAReportIsStopped) {
    LinkBench b([](LinkRegistry& reg) {
        reg.addCommand(LINKCMND_ENABLETERMINALCLEAR, [](TKrLink& l, const std::string&) { l.setState(LSTATE_SETDEBUG); });
        reg.addState(LSTATE_SETDEBUG, [](TKrLink& l) { l.setState(LSTATE_DEBUG); });
        reg.addState(LSTATE_DEBUG, [](TKrLink& l) {
            l.fail("ERR: no response to the test", "ERR");
            l.setState(LSTATE_PCMENUIDLE);
        });
        reg.addState(LSTATE_PCMENUIDLE, [](TKrLink&) {});
    });
    b.ticks(1);
    restAtPcMenu(*b.link);
    const LinkCommandId id = b.link->postCommand(LINKCMND_ENABLETERMINALCLEAR);
    b.ticks(1);
    EXPECT_FALSE(b.link->takeOutcome(id)) << "still under way after its first tick";
    b.ticks(1);
    const auto o = b.link->takeOutcome(id);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->kind, Kind::Failed);
    EXPECT_TRUE(o->stopped);
    EXPECT_EQ(o->words, "ERR: no response to the test");
}

// A transfer posted while the engine, logged in, is still on its way back to the PC menu's
// idle waits at the head of the queue for the menu instead of being refused there.
TEST(LinkOutcome, ATransferPostedOnTheWayBackToThePcMenuWaitsForIt) {
    TransferBench b;
    b.script.replies["701\r"] = "\r\nIn use 1\r\nPC[";
    b.script.downloads["102\r"] = kCpData;
    b.link->FbKyRenLoggedIn = true;
    b.link->setState(LSTATE_PCMENUIDLEMSG);
    b.post(LINKCMND_GETCALLPOINTS);
    b.tick();
    EXPECT_EQ(b.link->pendingLinkCommands().size(), 1u) << "kept queued in the menu's way back";
    const auto o = runToOutcome(b);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->kind, Kind::Done);
    EXPECT_EQ(o->event, LINKPROG_GETCPCOMPLETE);
}

TEST(LinkOutcome, CancelBeforeAndDuringTheCommand) {
    {
        SCOPED_TRACE("still queued: never runs");
        TransferBench b;
        b.post(LINKCMND_GETCALLPOINTS);
        b.link->cancelCommand(b.posted);
        const auto o = runToOutcome(b, 3);
        ASSERT_TRUE(o);
        EXPECT_EQ(o->kind, Kind::Cancelled);
        EXPECT_EQ(b.wire, "");
    }
    {
        SCOPED_TRACE("running: ends for its poster, the list is dropped");
        TransferBench b;
        b.script.replies["701\r"] = "\r\nIn use 1\r\nPC[";
        b.script.replies["102\r"] = "\r\nKY-REN\r\n";
        b.post(LINKCMND_GETCALLPOINTS);
        ASSERT_TRUE(b.runUntilState(LSTATE_GETLISTRESP, 100));
        b.link->cancelCommand(b.posted);
        const auto o = runToOutcome(b, 1);
        ASSERT_TRUE(o);
        EXPECT_EQ(o->kind, Kind::Cancelled);
        EXPECT_EQ(b.link->DataList(), nullptr);
        // The engine's dialogue runs on without a list to fill.
        b.port.inject("1\t101\tSmith\r\n");
        b.runUntil([] { return false; }, 3);
        EXPECT_EQ(b.link->DataList(), nullptr);
    }
}

// Two transfers in flight: the second is refused with its own outcome, the first runs on
// to its end; each poster gets its own.
TEST(LinkOutcome, TwoCommandsInFlightEachGetTheirOwn) {
    TransferBench b;
    b.script.replies["701\r"] = "\r\nIn use 1\r\nPC[";
    b.script.downloads["102\r"] = kCpData;
    b.post(LINKCMND_GETCALLPOINTS);
    const LinkCommandId first = b.posted;
    const LinkCommandId second = b.link->postCommand(LINKCMND_GETINCOMINGNUMBERS);
    ASSERT_NE(first, second);
    ASSERT_TRUE(b.runUntil([&] { return b.outcome.has_value(); }, 3000));
    const auto refused = b.link->takeOutcome(second);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, Kind::Failed);
    EXPECT_EQ(refused->words, "another transfer is running on this link");
    EXPECT_EQ(b.outcome->kind, Kind::Done);
    EXPECT_EQ(b.outcome->lines.back(), "END");
}

// On the engine's own thread the poster blocks on the outcome instead of polling.
TEST(LinkOutcome, WaitOutcomeWakesWhenTheThreadEndsTheCommand) {
    LinkBench b([](LinkRegistry& reg) {
        reg.addCommand(LINKCMND_ENABLETERMINALCLEAR, [](TKrLink& l, const std::string&) { l.setState(LSTATE_DEBUG); });
        reg.addState(LSTATE_DEBUG, [](TKrLink& l) {
            l.DataList()->push_back("read");
            l.setDataProgress(LINKPROG_EEOPERATIONCOMPLETE);
            l.setState(LSTATE_PCMENUIDLE);
        });
        reg.addState(LSTATE_PCMENUIDLE, [](TKrLink&) {});
    });
    restAtPcMenu(*b.link);
    b.link->start();
    const LinkCommandId id = b.link->postCommand(LINKCMND_ENABLETERMINALCLEAR);
    const auto o = b.link->waitOutcome(id, std::chrono::seconds(10));
    b.link->stop();
    ASSERT_TRUE(o);
    EXPECT_EQ(o->kind, Kind::Done);
    EXPECT_EQ(o->event, LINKPROG_EEOPERATIONCOMPLETE);
    EXPECT_EQ(o->lines, std::vector<std::string>{"read"});
}

}  // namespace
}  // namespace kr::test

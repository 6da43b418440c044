// Uploads tick by tick against a scripted controller: the wire dialogue, the progress
// events, the processing echoes, erase lists, early prompts, silence and back-pressure.
#include <gtest/gtest.h>

#include <algorithm>

#include "transfer_bench.h"

namespace kr::test {
namespace {

// Each line is followed by CR, the form the engine sends; the list's last "\r" entry becomes
// "\r\r".
std::string wireOf(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\r";
    return s;
}

TEST(TransferUpload, CallPointsGoOutLineByLineAndCompleteOnEndOfFile) {
    TransferBench b;
    b.script.uploads["101\r"] = "CP: 1\r\nCP: 2\r\nEnd of file...\r\nPC[";
    // uploadList(2) has 6 lines (title, columns, two rows, END, the CR line). The maximum is 8,
    // while the raw position ends at 2 × 6 = 12, so the shown position is clipped to 8.
    b.part().setProgressMax(2 * 2 + 4);
    b.post(LINKCMND_SENDCALLPOINTS, uploadList(2));
    ASSERT_TRUE(b.runUntilProgress(LINKPROG_SENDCPCOMPLETE));

    // Separator, blank field (revision 94), the entry, the lines, the final CR line, CTRL-Z.
    EXPECT_EQ(b.wire, "600\r9\r204\r0\r101\r" + wireOf(b.list) + "\x1a");
    // The last three bytes are the CR line's own "\r", the CR that follows it, and CTRL-Z.
    EXPECT_EQ(b.wire.substr(b.wire.size() - 3), "\r\r\x1a");
    EXPECT_EQ(b.seen, (std::vector<TLinkProg>{LINKPROG_SENDCPPOSTED, LINKPROG_SENDCPREQUESTED, LINKPROG_SENDCPBEGUN,
                                              LINKPROG_SENDCPCOMPLETE}));
    EXPECT_EQ(b.notify.lastStatus(), "Call point upload completed");
    EXPECT_EQ(b.link->nKrProgPosition, 2 * static_cast<int>(b.list.size()));
    EXPECT_EQ(b.part().progress().position, b.part().progress().max);  // shown clipped to the maximum
    EXPECT_TRUE(b.notify.logged("OK: finished remote processing call point data", 0));
    // After completion, the engine is back at the PC menu prompt within five ticks.
    EXPECT_TRUE(b.runUntilState(LSTATE_PCMENUIDLE, 5));
}

// Per the cases: 3.93 types no 204 entry and 3.94 does; unknown firmware (-1) types none for
// incoming numbers; display messages get the bank (31, set below) from 1.53 and the 204 entry on
// 0.99.
TEST(TransferUpload, FirmwareDecidesBlankFieldAndDisplayBank) {
    const struct {
        int ver, rev;
        TLinkCmnd cmnd;
        const char* entry;
        const char* expectedPrefix;
    } cases[] = {
        {3, 93, LINKCMND_SENDCALLPOINTS, "101\r", "600\r9\r101\r"},
        {3, 94, LINKCMND_SENDCALLPOINTS, "101\r", "600\r9\r204\r0\r101\r"},
        {-1, -1, LINKCMND_SENDINCOMINGNUMBERS, "1101\r", "600\r9\r1101\r"},
        {1, 52, LINKCMND_SENDDISPLAYMESSAGES, "1001\r", "600\r9\r1001\r"},
        {1, 53, LINKCMND_SENDDISPLAYMESSAGES, "1001\r", "600\r9\r1000\r31\r1001\r"},
        {0, 99, LINKCMND_SENDDISPLAYMESSAGES, "1001\r", "600\r9\r204\r0\r1001\r"},
        {3, 94, LINKCMND_SENDENTRYCODES, "201\r", "600\r9\r204\r0\r201\r"},
        {3, 94, LINKCMND_SENDTIMEPERIODS, "301\r", "600\r9\r204\r0\r301\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry + std::to_string(c.rev));
        TransferBench b(c.ver, c.rev);
        b.part().FnDispMsgBank = 31;
        b.script.uploads[c.entry] = "End of file...\r\nPC[";
        b.post(c.cmnd, uploadList(1));
        // The script counts an upload once it has seen CTRL-Z, so the whole prefix has been
        // written by then.
        ASSERT_TRUE(b.runUntil([&] { return b.script.uploadsDone == 1; }));
        EXPECT_EQ(b.wire.substr(0, std::string(c.expectedPrefix).size()), c.expectedPrefix);
    }
}

// Erase lists are just a title with ERASE and END. The cases show the texts: call points, incoming
// calls and time periods say "erase", display messages say "upload" even with an erase list, and
// entry codes report as relay operations.
TEST(TransferUpload, ReportTextsForEraseListsAndEverySet) {
    const struct {
        TLinkCmnd cmnd;
        const char* entry;
        TLinkProg complete;
        bool erase;
        const char* status;
        int position;
    } cases[] = {
        {LINKCMND_SENDCALLPOINTS, "101\r", LINKPROG_SENDCPCOMPLETE, true, "Call point erase completed", 4},
        {LINKCMND_SENDINCOMINGNUMBERS, "1101\r", LINKPROG_SENDICCOMPLETE, true, "Incoming calls erase completed", 4},
        {LINKCMND_SENDENTRYCODES, "201\r", LINKPROG_SENDECCOMPLETE, false, "Relay operations upload completed", 10},
        {LINKCMND_SENDDISPLAYMESSAGES, "1001\r", LINKPROG_SENDDMCOMPLETE, true, "Display messages upload completed", 4},
        {LINKCMND_SENDTIMEPERIODS, "301\r", LINKPROG_SENDTPCOMPLETE, true, "Time periods erase completed", 8},
        {LINKCMND_SENDTIMEPERIODS, "301\r", LINKPROG_SENDTPCOMPLETE, false, "Time periods upload completed", 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        TransferBench b;
        b.script.uploads[c.entry] = "Begin erase...\r\nEnd of file...\r\nPC[";
        b.post(c.cmnd, c.erase ? std::vector<std::string>{"KY-REN\tSER:1\tERASE", "END"} : uploadList(1));
        ASSERT_TRUE(b.runUntilProgress(c.complete, 500));
        EXPECT_EQ(b.notify.lastStatus(), c.status);
        // progress() clips the position to the maximum, so the expected value is clipped the same
        // way.
        EXPECT_EQ(b.part().progress().position, std::min(c.position, b.part().progress().max));
    }
}

TEST(TransferUpload, EchoesAreCountedWhenCompleteAndMarkersDoNotHideTheNextAnswer) {
    TransferBench b;
    // With an empty processing reply, the script stays silent after CTRL-Z.
    b.script.uploads["101\r"] = "";  // the test speaks for the controller
    // 40 s is 4000 ticks, far more than this test runs, so only the end marker can finish the
    // upload.
    b.link->setUpDnldResponeTime(std::chrono::seconds(40));
    b.part().setProgressMax(100);
    b.post(LINKCMND_SENDCALLPOINTS, uploadList(3));
    ASSERT_TRUE(b.runUntil([&] { return b.script.uploadsDone == 1; }));
    const int afterList = b.link->nKrProgPosition;

    b.port.inject("Begin erase...\r\nCP: 12\r\nCP: 13\r\nCP: 1");  // the last echo is not ended yet
    for (int i = 0; i < 6; ++i) b.tick();
    // "CP: 1" has no line end yet, so only the echoes for 12 and 13 count: 2 steps.
    EXPECT_EQ(b.link->nKrProgPosition, afterList + 2);
    EXPECT_EQ(b.notify.lastStatus(), "Remote processing... 13");
    // "4\r\n" completes the pending echo as "CP: 14".
    b.port.inject("4\r\nEnd of file...\r\n");
    // Finished at once, not by the 40 s silence.
    ASSERT_TRUE(b.runUntilProgress(LINKPROG_SENDCPCOMPLETE, 10));
    const auto statuses = b.notify.statusLines();
    // The "Begin erase..." marker gave its own status, and the echoes after it were still read.
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Remote erasing..."), statuses.end());
}

TEST(TransferUpload, TimePeriodScanningAndEndInOneChunkFinishPromptly) {
    TransferBench b;
    b.script.uploads["301\r"] = "Scanning...\r\nEnd of file...\r\nPC[";
    b.post(LINKCMND_SENDTIMEPERIODS, uploadList(2, "TP"));
    ASSERT_TRUE(b.runUntilProgress(LINKPROG_SENDTPCOMPLETE, 30));
    EXPECT_EQ(b.part().progress().position, std::min(8, b.part().progress().max));
}

TEST(TransferUpload, EarlyPromptCompletesOnlyWhenEndWasSent) {
    // The controller returns to its menu after the second line: the rest never arrives.
    {
        TransferBench b;
        b.script.uploads["101\r"] = "";
        b.post(LINKCMND_SENDCALLPOINTS, uploadList(5));
        // Wait until two lines have gone out, then answer with the prompt.
        ASSERT_TRUE(b.runUntil([&] { return b.link->nKrLinkTxLine == 2; }));
        b.port.inject("\r\nPC[");
        ASSERT_TRUE(b.runUntilState(LSTATE_PCMENUIDLE, 10));
        // The prompt is seen before the next line would leave: nothing follows it.
        EXPECT_EQ(b.link->nKrLinkTxLine, 2);
        // The wire ends with the second line and its CR.
        EXPECT_EQ(b.wire.substr(b.wire.size() - b.list[1].size() - 1), b.list[1] + "\r");
        EXPECT_EQ(b.link->DataProgress(), LINKPROG_IDLE);
        EXPECT_NE(std::find(b.seen.begin(), b.seen.end(), LINKPROG_SENDCPBEGUN), b.seen.end());
        EXPECT_EQ(std::find(b.seen.begin(), b.seen.end(), LINKPROG_SENDCPCOMPLETE), b.seen.end());
        EXPECT_EQ(b.wire.find("\x1a"), std::string::npos);
        EXPECT_EQ(b.wire.find("END\r"), std::string::npos);
        EXPECT_NE(b.part().lastFailure().find("after 2 of"), std::string::npos) << b.part().lastFailure();
        EXPECT_NE(b.part().lastFailure().find("upload incomplete"), std::string::npos);
    }
    // After END (only the CR line left) the controller has the whole set.
    {
        TransferBench b;
        b.script.uploads["101\r"] = "";
        b.post(LINKCMND_SENDCALLPOINTS, uploadList(2));
        // At this point every line but the final CR line has gone out, END included.
        ASSERT_TRUE(b.runUntil([&] { return b.link->nKrLinkTxLine == static_cast<int>(b.list.size()) - 1; }));
        b.port.inject("\r\nPC[");
        EXPECT_TRUE(b.runUntilProgress(LINKPROG_SENDCPCOMPLETE, 10));
    }
}

TEST(TransferUpload, SilenceIsSuccessOnlyWhileTheCarrierIsUp) {
    const struct {
        const char* name;
        std::function<void(TransferBench&)> after;
        bool ok;
    } cases[] = {
        {"silent, then the prompt for a CR", [](TransferBench&) {}, true},
        {"silent and hung", [](TransferBench& b) { b.script.ignoreUnknown = true; }, false},
        {"carrier closed", [](TransferBench& b) { b.port.setOpen(false); }, false},
        {"NO CARRIER", [](TransferBench& b) { b.port.inject("\r\nNO CARRIER\r\n"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TransferBench b;
        // 3 s is 300 ticks of silence after CTRL-Z.
        b.link->setUpDnldResponeTime(std::chrono::seconds(3));
        b.script.uploads["101\r"] = "";
        b.post(LINKCMND_SENDCALLPOINTS, uploadList(2));
        ASSERT_TRUE(b.runUntil([&] { return b.script.uploadsDone == 1; }));
        // Cases: the script's prompt for an unknown text ends the first with success; the second
        // stays silent; the last two drop the carrier.
        c.after(b);
        // Stops when the engine is back at the menu or idle; 1500 ticks is five times the silence
        // limit.
        b.runUntil([&] { return b.link->state() == LSTATE_PCMENUIDLE || b.link->isIdle(); }, 1500);
        const bool complete = std::find(b.seen.begin(), b.seen.end(), LINKPROG_SENDCPCOMPLETE) != b.seen.end();
        EXPECT_EQ(complete, c.ok);
        if (!c.ok) {
            EXPECT_EQ(b.link->DataProgress(), LINKPROG_IDLE);
        }
    }
}

TEST(TransferUpload, NoAnswerToTheEntryLeavesThePcMenuWithFailure) {
    TransferBench b;
    // "101\r" is a plain reply here, not an upload entry, so "Send file now" never comes, and with
    // ignoreUnknown nothing else is answered.
    b.script.replies["101\r"] = "";
    b.script.ignoreUnknown = true;
    b.post(LINKCMND_SENDCALLPOINTS, uploadList(1));
    // WAITIDLE means the engine has left the PC menu.
    ASSERT_TRUE(b.runUntilState(LSTATE_WAITIDLE, 2000));
    EXPECT_EQ(b.link->DataProgress(), LINKPROG_IDLE);
    EXPECT_TRUE(b.notify.logged("ERR: no response to send call point data", 5));
}

TEST(TransferUpload, EmptyListIsNotSentAndSaysSo) {
    TransferBench b;
    b.post(LINKCMND_SENDCALLPOINTS, {});
    // An empty list ends at SENDCPEMPTY before the upload entry is typed.
    ASSERT_TRUE(b.runUntilProgress(LINKPROG_SENDCPEMPTY, 20));
    EXPECT_EQ(b.wire.find("101\r"), std::string::npos);
}

// The line carries 873 characters a second; a port that hides its queue (a pseudo-terminal)
// must not let the engine run ahead of the line, and CTRL-Z goes only when the list is out.
TEST(TransferUpload, TransmissionKeepsPaceWithTheLineEvenWhenThePortHidesItsQueue) {
    TransferBench b;
    b.link->setBaudRate(5);  // 9600
    b.link->setDataBits(3);  // 8
    b.link->setParity(0);
    b.link->setStopBits(2);  // 2 stop bits: 11 bits a character
    b.script.uploads["101\r"] = "End of file...\r\nPC[";
    b.post(LINKCMND_SENDCALLPOINTS, uploadList(400));
    // `bytes` counts what the engine wrote, added up tick by tick.
    std::size_t bytes = 0, worstAhead = 0;
    int ticks = 0, zTick = -1;
    const std::size_t total = wireOf(b.list).size();
    while (b.link->DataProgress() != LINKPROG_SENDCPCOMPLETE && ticks < 20000) {
        const std::size_t before = b.wire.size();
        b.tick();
        ++ticks;
        bytes += b.wire.size() - before;
        // At 9600 baud and 11 bits a character, 9600 / 11 ≈ 872.7 characters a second; at 100
        // ticks a second, that is 8.727 a tick.
        const double carried = ticks * 8.727;
        // This is how far the written bytes have run ahead of what the line could have carried so
        // far.
        if (bytes > carried) worstAhead = std::max(worstAhead, static_cast<std::size_t>(bytes - carried));
        if (zTick < 0 && b.wire.find('\x1a') != std::string::npos) zTick = ticks;
    }
    ASSERT_EQ(b.link->DataProgress(), LINKPROG_SENDCPCOMPLETE);
    EXPECT_LE(worstAhead, TKrLink::kListTxHighWater + 200);
    // CTRL-Z left no sooner than the line could have carried the list.
    EXPECT_GE(zTick, static_cast<int>(total / 8.727) - 5);
}

// A 2000-row upload through a port that really drains at 9600 baud 8N2 (8.7 characters a
// tick) succeeds: the 10 s transmission time-out and the controller's processing time-out
// only run while nothing moves.
TEST(TransferUpload, FullCapacityUploadAt9600BaudSucceeds) {
    TransferBench b;
    b.link->setStopBits(2);
    b.link->setUpDnldResponeTime(std::chrono::seconds(40));
    // A stalled port keeps written bytes pending until releaseTx lets them go.
    b.port.setStalled(true);
    b.script.uploads["101\r"] = "";
    b.post(LINKCMND_SENDCALLPOINTS, uploadList(2000));
    double credit = 0;
    int ticks = 0;
    std::size_t peak = 0;
    while (b.script.uploadsDone == 0 && ticks < 100000) {
        b.tick();
        ++ticks;
        peak = std::max(peak, b.port.txPending());
        // Fractions carry over: 8.727 releases 8 and keeps 0.727, then 9.454 releases 9, and so
        // on.
        credit += 8.727;
        const auto n = static_cast<std::size_t>(credit);
        credit -= n;
        b.port.releaseTx(n);
    }
    ASSERT_EQ(b.script.uploadsDone, 1) << "state " << linkStateName(b.link->state());
    EXPECT_LE(peak, TKrLink::kListTxHighWater + 300);
    // The controller saw every line exactly once and in order.
    EXPECT_EQ(b.script.received, wireOf(b.list));
    // The controller takes 30 s to store the records and then says so.
    b.port.setStalled(false);
    // 3000 ticks is 30 s, under the 40 s response time set above, so the wait does not time out.
    for (int i = 0; i < 3000; ++i) b.tick();
    b.port.inject("End of file...\r\nPC[");
    EXPECT_TRUE(b.runUntilProgress(LINKPROG_SENDCPCOMPLETE, 20));
}

TEST(TransferUpload, SecondTransferWhileOneRunsIsRefused) {
    TransferBench b;
    b.script.uploads["101\r"] = "CP: 1\r\nEnd of file...\r\nPC[";
    b.post(LINKCMND_SENDCALLPOINTS, uploadList(3));
    ASSERT_TRUE(b.runUntilProgress(LINKPROG_SENDCPBEGUN, 20));
    // The incoming-numbers download is added while the upload runs.
    b.link->AddLinkCommand(LINKCMND_GETINCOMINGNUMBERS);
    b.tick();
    EXPECT_EQ(b.part().refusedCommands(), 1);
    EXPECT_TRUE(b.runUntilProgress(LINKPROG_SENDCPCOMPLETE, 200));
    // The refused command never types its entry.
    EXPECT_EQ(b.wire.find("1102\r"), std::string::npos);
}

TEST(TransferUpload, CommandBeforeLoginReportsFailure) {
    TransferBench b;
    // WAITIDLE here stands for not being logged in at the PC menu.
    b.link->setState(LSTATE_WAITIDLE);
    b.post(LINKCMND_SENDCALLPOINTS, uploadList(1));
    b.tick();
    EXPECT_EQ(b.link->DataProgress(), LINKPROG_IDLE);
    // Nothing is written on the single tick after the post.
    EXPECT_TRUE(b.wire.empty());
}

}  // namespace
}  // namespace kr::test

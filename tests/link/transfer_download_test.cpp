// Downloads, activity logs and the blank-device initialisation, tick by tick against a
// scripted controller.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <type_traits>

#include "link/LinkLogin.h"
#include "link/LinkTransfer.h"
#include "transfer_bench.h"

namespace kr::test {
namespace {

using namespace std::chrono;

// The script wraps this as "\r\n" + data + "\r\nPC[", so the list it yields starts with an empty
// line, keeps the empty line between the rows, and ends with END, whose own line end comes from
// the script.
const std::string kCpData = "KY-REN\tSER:102345\r\nGROUP\tID\tNAME\r\n1\t101\tSmith\r\n\r\n2\t102\tJones\r\nEND";

TEST(TransferDownload, CallPointsAreCapturedToThePrompt) {
    TransferBench b;
    b.script.replies["701\r"] = "\r\nIn use 3\r\nFree 1997\r\nPC[";
    b.script.downloads["102\r"] = kCpData;
    // The "stale" line is what `list` holds before the command runs; the expected list below has
    // no "stale", so the outcome's lines replace it.
    b.post(LINKCMND_GETCALLPOINTS, {"stale"});
    ASSERT_TRUE(b.runUntilProgress(LINKPROG_GETCPCOMPLETE, 100));
    // The bench's script answers "600\r9\r" with the prompt, "701\r" gives the record count and
    // "102\r" gives the data, so each query is typed only after the previous prompt.
    EXPECT_EQ(b.wire, "600\r9\r701\r102\r");
    // The line end of the request is the controller's; the empty line stays in the set.
    EXPECT_EQ(b.list, (std::vector<std::string>{"", "KY-REN\tSER:102345", "GROUP\tID\tNAME", "1\t101\tSmith", "",
                                                 "2\t102\tJones", "END"}));
    EXPECT_EQ(b.seen, (std::vector<TLinkProg>{LINKPROG_GETCPPOSTED, LINKPROG_GETCPBEGUN, LINKPROG_GETCPCOMPLETE}));
    // The maximum comes from "In use 3" in the reply to 701, not from the number of rows
    // downloaded.
    EXPECT_EQ(b.part().progress().max, 3);  // the records in use
    EXPECT_TRUE(b.notify.logged("OK: call point data received", 0));
}

// Each set has its own entry; for display messages the bank and panel values set on the part are
// typed as answers, which is why 30 and 5 appear in that wire.
TEST(TransferDownload, EachSetSendsItsQueries) {
    const struct {
        TLinkCmnd cmnd;
        TLinkProg complete;
        const char* wire;
    } cases[] = {
        {LINKCMND_GETINCOMINGNUMBERS, LINKPROG_GETICCOMPLETE, "600\r9\r704\r1102\r"},
        {LINKCMND_GETENTRYCODES, LINKPROG_GETECCOMPLETE, "600\r9\r702\r202\r"},
        {LINKCMND_GETDISPLAYMESSAGES, LINKPROG_GETDMCOMPLETE, "600\r9\r1000\r30\r1010\r5\r1012\r1002\r"},
        {LINKCMND_GETTIMEPERIODS, LINKPROG_GETTPCOMPLETE, "600\r9\r302\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wire);
        // A fresh bench per case keeps `wire` and `seen` from carrying over between commands.
        TransferBench b;
        b.part().FnDispMsgBank = 30;
        b.part().FnDispMsgPanel = 5;
        // Every set's download entry returns the same data, so whichever entry a command types,
        // its download completes.
        for (const char* e : {"1102\r", "202\r", "1002\r", "302\r"}) b.script.downloads[e] = kCpData;
        b.post(c.cmnd);
        ASSERT_TRUE(b.runUntilProgress(c.complete, 100));
        EXPECT_EQ(b.wire, c.wire);
    }
}

TEST(TransferDownload, PromptInsideTheDataDoesNotEndIt) {
    TransferBench b;
    b.script.replies["701\r"] = "\r\nIn use 2\r\nPC[";
    // An empty reply to "102\r" leaves the data to the test, which injects it in pieces below.
    b.script.replies["102\r"] = "";
    b.post(LINKCMND_GETCALLPOINTS);
    // GETLISTRESP is reached once the request has gone out and the engine is reading the list.
    ASSERT_TRUE(b.runUntilState(LSTATE_GETLISTRESP, 50));
    // A name with "PC[" in it, the rest of its line a little later.
    b.port.inject("T\r\n1\t101\tPC[");
    // Two ticks pass with "PC[" at the end of the buffered text; the download must still be
    // running afterwards, since that "PC[" is not at the start of a line.
    b.tick();
    b.tick();
    b.port.inject(" Lab\r\n2\t102\tPC[");
    b.tick();
    b.port.inject("\r\nEND\r\nPC[");
    ASSERT_TRUE(b.runUntilProgress(LINKPROG_GETCPCOMPLETE, 20));
    // The first line is "T" with no empty line before it, because the injected text starts without
    // a line end; "PC[" stays part of both rows.
    EXPECT_EQ(b.list, (std::vector<std::string>{"T", "1\t101\tPC[ Lab", "2\t102\tPC[", "END"}));
}

TEST(TransferDownload, DataWithoutEndIsAFailedDownload) {
    TransferBench b;
    b.script.downloads["302\r"] = "KY-REN\r\nPERIOD\tSTART\r\n1\t08:00";
    b.post(LINKCMND_GETTIMEPERIODS);
    // The download has failed once progress is back to IDLE after at least two other values.
    ASSERT_TRUE(b.runUntil([&] { return b.seen.back() == LINKPROG_IDLE && b.seen.size() > 2; }, 100));
    EXPECT_EQ(std::find(b.seen.begin(), b.seen.end(), LINKPROG_GETTPCOMPLETE), b.seen.end());
    EXPECT_TRUE(b.runUntilState(LSTATE_PCMENUIDLE, 3));  // still logged in
}

// The response time is a duration: seconds convert exactly, a bare number does not compile.
static_assert(LinkTicks(std::chrono::seconds(40)).count() == 4000);
// A member-function pointer is checked as a call on TKrLink&; false means a plain int cannot be
// passed as the time.
static_assert(!std::is_invocable_v<decltype(&TKrLink::setUpDnldResponeTime), TKrLink&, int>);

// At 100 ticks a second (4000 ticks for 40 s), the 2 s limit is 200 ticks, well inside the
// 400-tick bound.
TEST(TransferDownload, SilenceEndsEveryDownloadInFailure) {
    const struct {
        TLinkCmnd cmnd;
        bool staysLoggedIn;
    } cases[] = {
        {LINKCMND_GETCALLPOINTS, false},
        {LINKCMND_GETDISPLAYMESSAGES, true},
        {LINKCMND_GETTIMEPERIODS, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(linkCmndName(c.cmnd));
        TransferBench b;
        b.link->setUpDnldResponeTime(std::chrono::seconds(2));
        // The chained assignment gives all three entries the same reply, an opening and then
        // silence.
        b.script.replies["102\r"] = b.script.replies["1002\r"] = b.script.replies["302\r"] = "\r\nKY-REN\r\n";
        b.post(c.cmnd);
        ASSERT_TRUE(b.runUntil([&] { return b.seen.size() > 2 && b.seen.back() == LINKPROG_IDLE; }, 400));
        // Three more ticks let the state settle after the progress value went back to IDLE.
        b.runUntil([] { return false; }, 3);
        EXPECT_EQ(b.link->state() == LSTATE_PCMENUIDLE, c.staysLoggedIn);
        EXPECT_EQ(b.link->DataProgress(), LINKPROG_IDLE);
        EXPECT_EQ(b.list, std::vector<std::string>({"", "KY-REN"}));  // what came stays
    }
}

// Records the activity log lines as the log view would.
class LogViewNotify : public RecordingNotify, public ILinkTransferNotify {
public:
    // The mutex guards lines_ between this and lines(), which returns a copy taken under the lock.
    void activityLogLine(const std::string& line) override {
        std::lock_guard lk(m_);
        lines_.push_back(line);
    }
    std::vector<std::string> lines() const {
        std::lock_guard lk(m_);
        return lines_;
    }

private:
    // It is mutable so that the const lines() can lock it.
    mutable std::mutex m_;
    std::vector<std::string> lines_;
};

TEST(TransferDownload, LogByDateTypesTheRangeAndMovesTheBarByDay) {
    TransferBench b;
    LogViewNotify view;
    // `view` is declared after `b`, so it is destroyed first; the notify target is set back to
    // b.notify at the end so the link never points at a destroyed view.
    b.link->setNotify(&view);
    LogRange r;
    // Both date flags are set, so the range is typed as dates rather than as indexes.
    r.startDate = r.endDate = true;
    r.startDay = sys_days(year(2022) / 1 / 30);
    r.endDay = sys_days(year(2022) / 2 / 10);
    b.part().setLogRange(r);
    // The prompt's default "01/01/2010" is ten characters, which the ten backspaces before each
    // typed date erase; "]" then closes the prompt.
    b.script.replies["501\r"] = b.script.replies["502\r"] = "\r\nEnter date (dd/mm/yyyy) [01/01/2010";
    b.script.replies["\b\b\b\b\b\b\b\b\b\b30/01/2022\r"] = "]\r\nPC[";
    b.script.replies["\b\b\b\b\b\b\b\b\b\b10/02/2022\r"] = "]\r\nPC[";
    b.script.downloads["504\r"] =
        "LOG\r\n5 IN  Tue, 01/Feb/2022 10:00 Door 1\r\n6a OUT Sat, 05/Feb/2022 11:00\r\nnot an entry\r\n";
    b.post(LINKCMND_GETDETAILEDLOG);
    ASSERT_TRUE(b.runUntilProgress(LINKPROG_GETLOGCOMPLETE, 200));
    EXPECT_EQ(b.wire, "501\r\b\b\b\b\b\b\b\b\b\b30/01/2022\r502\r\b\b\b\b\b\b\b\b\b\b10/02/2022\r504\r");
    // Every line is passed on, including "not an entry" and the empty lines from the line ends
    // around the data.
    EXPECT_EQ(view.lines(), (std::vector<std::string>{"", "LOG", "5 IN  Tue, 01/Feb/2022 10:00 Door 1",
                                                       "6a OUT Sat, 05/Feb/2022 11:00", "not an entry", ""}));
    EXPECT_EQ(b.part().nLogFirstIdx, 5);
    // "6a" still gives index 6, because only the leading digits are read.
    EXPECT_EQ(b.part().nLogCurIdx, 6);
    const auto p = b.part().progress();
    // The bar runs from the first entry's day (1 Feb, not the range start of 30 Jan) to the
    // range's end day, and sits at the last dated entry (5 Feb); all values are counts of days
    // since the epoch.
    EXPECT_EQ(p.min, sys_days(year(2022) / 2 / 1).time_since_epoch().count());
    EXPECT_EQ(p.max, r.endDay.time_since_epoch().count());
    EXPECT_EQ(p.position, sys_days(year(2022) / 2 / 5).time_since_epoch().count());
    // Log lines go to the log view, not to the connection log.
    EXPECT_FALSE(view.logged("5 IN  Tue, 01/Feb/2022 10:00 Door 1", 1));
    b.link->setNotify(&b.notify);
}

TEST(TransferDownload, LogByIndexLeavesTheBarStill) {
    TransferBench b;
    LogRange r;
    r.startIdx = 3;
    r.endIdx = 40;
    b.part().setLogRange(r);
    // The maximum is set so that a moving bar would show; with an index range the position stays
    // at 0.
    b.part().setProgressMax(100);
    b.script.replies["501\r"] = b.script.replies["502\r"] = "\r\nEnter date (dd/mm/yyyy) [";
    b.script.downloads["503\r"] = "3 IN  Tue, 01/Feb/2022\r\n4 IN  Tue, 01/Feb/2022";
    b.post(LINKCMND_GETSUMMARYLOG);
    ASSERT_TRUE(b.runUntilProgress(LINKPROG_GETLOGCOMPLETE, 200));
    // Without a default in the prompt, the engine still sends ten backspaces, then the index.
    EXPECT_NE(b.wire.find("501\r\b\b\b\b\b\b\b\b\b\b3\r502\r\b\b\b\b\b\b\b\b\b\b40\r503\r"), std::string::npos);
    EXPECT_EQ(b.part().progress().position, 0);
    // The last line, "4 IN ...", sets the current index even though only the script's "\r\nPC["
    // ends it.
    EXPECT_EQ(b.part().nLogCurIdx, 4);
}

TEST(TransferLogLines, IndexAndDateAreReadLeniently) {
    const struct {
        const char* line;
        std::optional<int> index;
        std::optional<sys_days> date;
    } cases[] = {
        {"5 IN  Tue, 01/Feb/2022 10:00", 5, sys_days(year(2022) / 2 / 1)},
        {"12a x, 9/Dec/2021 y", 12, sys_days(year(2021) / 12 / 9)},
        {"7 x, 03/Foo/2020 y", 7, sys_days(year(2020) / 1 / 3)},
        {"7 x, xx/Mar/yyyy y", 7, sys_days(year(2010) / 3 / 1)},
        {"7 x, 31/Feb/2022 y", 7, sys_days(year(2010) / 1 / 1)},
        {"8 no comma", 8, sys_days(year(2010) / 1 / 1)},
        {"99999999999999 x", std::nullopt, sys_days(year(2010) / 1 / 1)},
        {"IN 5", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // With true, both the index and the date are read. Leading digits give the index, so "12a"
        // gives 12, and an overflowing number gives none. The date follows the comma: an unknown
        // month becomes January, an unreadable day or year becomes 1 and 2010, and an impossible
        // date or a missing comma gives 1 Jan 2010. A line that does not start with a digit gives
        // neither.
        const LogLineInfo info = parseLogLine(c.line, true);
        EXPECT_EQ(info.index, c.index);
        EXPECT_EQ(info.date, c.date);
    }
    // With false, no date is read even from a well-formed line.
    EXPECT_FALSE(parseLogLine("5 IN  Tue, 01/Feb/2022", false).date);
    EXPECT_EQ(parseTypedDate("29/02/2024"), sys_days(year(2024) / 2 / 29));
    // A typed date must be a real day (29 Feb exists in 2024, not in 2023) and use two digits for
    // the day and month.
    EXPECT_FALSE(parseTypedDate("29/02/2023"));
    EXPECT_FALSE(parseTypedDate("1/2/2023"));
    EXPECT_EQ(typedDateText(sys_days(year(2023) / 3 / 7)), "07/03/2023");
}

TEST(TransferBlankInit, SerialNumberDotsAndRestart) {
    TransferBench b;
    // This passcode is what the engine types in answer to the "VA[" prompt.
    linkLogin(*b.link).setPasscode("102345");
    b.script.replies["87\r"] = "\r\nVA[";
    b.script.replies["102345\r"] = "\r\n0%|          |100%\r\n...";
    // Unlike the transfers, this command is added directly, not posted with a list.
    b.link->AddLinkCommand(LINKCMND_NOSERIAL);
    ASSERT_TRUE(b.runUntilProgress(LINKPROG_NOSBEGUN, 50));
    b.tick();
    EXPECT_EQ(b.notify.lastStatus(), "Remote initialising (10)...");
    b.port.inject("....");
    b.tick();
    // The three dots in the first reply plus these four make 7.
    EXPECT_EQ(b.link->nKrProgPosition, 7);
    b.port.inject("Restart...\r\n");
    ASSERT_TRUE(b.runUntilProgress(LINKPROG_GETNOSCOMPLETED, 20));
    EXPECT_EQ(b.link->nManfResult(), 12);
    // The initialisation starts with 87 at once, with no "600\r9\r" before it.
    EXPECT_EQ(b.wire.substr(0, 10), "87\r102345\r");
}

TEST(TransferBlankInit, ADeviceThatIsNotBlankSaysSo) {
    TransferBench b;
    // The PC prompt in place of "VA[" is what marks the device as not blank.
    b.script.replies["87\r"] = "\r\nPC[";
    b.link->AddLinkCommand(LINKCMND_NOSERIAL);
    ASSERT_TRUE(b.runUntilProgress(LINKPROG_NOSNONBLANK, 50));
    EXPECT_TRUE(b.notify.logged("ERR: Device is not blank", 0));
}

}  // namespace
}  // namespace kr::test

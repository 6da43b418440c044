// Send / expect / time-out and list transfers, driven tick by tick over a fake port.
#include <gtest/gtest.h>

#include "support/LinkBench.h"

namespace kr::test {
namespace {

// A test exchange is registered on the end-marker state, which no part uses.
constexpr TLinkState kTalk = LSTATE_LAST;

// Two answers whose wait-for texts can both appear in one reply, so matching can be told apart by
// table index. The timeout is short (5 ticks) and ends in WAITIDLE with its own message.
LinkExchange twoAnswers() {
    LinkExchange ex;
    ex.request = "OK: asking";
    ex.send = "7\r";
    ex.answers = {{"ERR", "answer 0", LSTATE_WAITIDLE}, {"PC[", "answer 1", LSTATE_WAITIDLE}};
    ex.timeoutTicks = 5;
    ex.timeoutState = LSTATE_WAITIDLE;
    ex.timeoutMessage = "ERR: no answer";
    return ex;
}

// Leaves the engine one tick into the exchange, already in GETRESPONSE. Written bytes and
// notifications from opening the port are cleared first, so later checks see only what the
// exchange did.
struct Talk : LinkBench {
    explicit Talk(LinkExchange ex)
        : LinkBench([ex](LinkRegistry& reg) { reg.addExchangeState(kTalk, ex); }) {
        ticks(1);  // IDLE's clean-up, then WAITIDLE
        openSerial();
        port.takeWritten();
        notify.clear();
        link->setState(kTalk);
        ticks(1);  // the exchange starts and its text goes out
    }
};

// The request text is logged at level 0 and the bytes sent at level 1. Only the exchange's send
// text reaches the port, because the constructor cleared what opening wrote.
TEST(LinkExchange, RequestIsLoggedTextSentAndStateWaits) {
    Talk t(twoAnswers());
    EXPECT_EQ(t.port.written(), "7\r");
    EXPECT_TRUE(t.notify.logged("OK: asking", 0));
    EXPECT_TRUE(t.notify.logged("7\r", 1));
    EXPECT_EQ(t.link->state(), LSTATE_GETRESPONSE);
}

// The winner is chosen by answer-table order, not by where the text stands in the buffer. For
// example, "PC[ then ERR" holds both, and index 0 ("ERR") wins. Text that only resembles a key ("P
// C [") or nothing at all leaves the exchange waiting.
TEST(LinkExchange, AnswerMatching) {
    struct Case {
        const char* received;
        const char* winner;  // nullptr: still waiting
    };
    const Case cases[] = {
        {"PC[", "answer 1"},
        {"xxERRxx", "answer 0"},
        {"PC[ then ERR", "answer 0"},  // the lower index wins wherever it stands
        {"ERR then PC[", "answer 0"},
        {"P C [", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.received);
        Talk t(twoAnswers());
        t.port.inject(c.received);
        t.ticks(1);
        if (c.winner) {
            EXPECT_EQ(t.link->state(), LSTATE_WAITIDLE);
            EXPECT_TRUE(t.notify.logged(c.winner, 0));
            // A match stops the response timer by setting it to -1.
            EXPECT_EQ(t.link->nKrLinkRespTmr, -1);
        } else {
            EXPECT_EQ(t.link->state(), LSTATE_GETRESPONSE);
        }
    }
}

// An empty wait-for would be found in any text, yet it is never taken.
TEST(LinkExchange, EmptyWaitForNeverMatchesAndEntriesBeyondCountAreIgnored) {
    LinkExchange ex = twoAnswers();
    ex.answers = {{"", "empty", LSTATE_WAITIDLE}, {"OK", "ok", LSTATE_WAITIDLE}};
    Talk t(ex);
    // Written straight into the table at index 2, past the two entries the exchange set. "X" then
    // leaves the state waiting because only the first two entries are searched.
    t.link->tKrLinkResp[2] = {"X", "beyond", LSTATE_WAITIDLE};  // stale entry past the count
    t.port.inject("X");
    t.ticks(1);
    EXPECT_EQ(t.link->state(), LSTATE_GETRESPONSE);
    t.port.inject("OK");
    t.ticks(1);
    EXPECT_TRUE(t.notify.logged("ok", 0));
    EXPECT_FALSE(t.notify.logged("empty", 0));
}

// With a timer of n ticks, n-1 ticks still wait and the nth expires. For n=1 that means zero extra
// ticks, then one. Expiry logs the message at level 5, puts it on the status line and lights the
// error lamp.
TEST(LinkExchange, TimerOfNTicksExpiresOnTheNthTick) {
    for (int n : {1, 2, 5, 300}) {
        SCOPED_TRACE(n);
        LinkExchange ex = twoAnswers();
        ex.timeoutTicks = n;
        Talk t(ex);
        t.ticks(n - 1);
        EXPECT_EQ(t.link->state(), LSTATE_GETRESPONSE);
        EXPECT_FALSE(t.notify.logged("ERR: no answer", 5));
        t.ticks(1);
        EXPECT_EQ(t.link->state(), LSTATE_WAITIDLE);
        EXPECT_TRUE(t.notify.logged("ERR: no answer", 5));
        EXPECT_EQ(t.notify.lastStatus(), "ERR: no answer");
        EXPECT_EQ(t.link->lampMode(), LINKLAMPMODE_ERR);
    }
}

// The answer's next state is GETRESPONSE itself, so the dialogue keeps waiting after a match.
// Twenty ticks, four times the 5-tick timeout, must pass without the timeout firing.
TEST(LinkExchange, MatchedWaitNeverTimesOutAfterwards) {
    LinkExchange ex = twoAnswers();
    ex.answers = {{"PC[", "answer", LSTATE_GETRESPONSE}};  // stays in the wait state
    Talk t(ex);
    t.port.inject("PC[");
    t.ticks(1);
    t.link->clearResponses();
    t.ticks(20);
    EXPECT_FALSE(t.notify.logged("ERR: no answer", 5));
    EXPECT_NE(t.link->lampMode(), LINKLAMPMODE_ERR);
}

// Built without Talk because the receive buffer has to hold "PC[" before the exchange starts. The
// NORXCLEAR wait keeps that text and matches answer 1 on its first tick; the plain wait clears it
// and keeps waiting.
TEST(LinkExchange, NoRxClearWaitKeepsEarlierText) {
    for (auto [wait, matches] : {std::pair{LSTATE_WAITRESPONSENORXCLEAR, true}, {LSTATE_WAITRESPONSE, false}}) {
        LinkExchange ex = twoAnswers();
        ex.waitState = wait;
        LinkBench b([ex](LinkRegistry& reg) { reg.addExchangeState(kTalk, ex); });
        b.ticks(1);
        b.openSerial();
        b.link->sKrLinkRxBuf = "PC[";
        b.link->setState(kTalk);
        b.ticks(1);
        EXPECT_EQ(b.link->state() == LSTATE_WAITIDLE, matches) << linkStateName(wait);
    }
}

// Index 2 is the pushed "never" entry, named as the answer to take when the JoIP carrier goes
// away. One tick with the port open still waits. Once it closes, that answer fires though its text
// never arrived, and the index is reset to -1.
TEST(LinkExchange, JoipDropRuleOfTheLoginWaitIsReachable) {
    FakePort joip;
    joip.setOpen(true);
    LinkExchange ex = twoAnswers();
    ex.waitState = LSTATE_WAITRESPONSEJOIPLOGIN;
    ex.answers.push_back({"never", "password rejected", LSTATE_IDLE});
    Talk t(ex);
    t.link->attachCarrier(LinkCarrier::JoIP, &joip);
    t.link->nKrLinkJoIPdisconnResp = 2;
    t.ticks(1);
    EXPECT_EQ(t.link->state(), LSTATE_GETRESPONSE);
    joip.setOpen(false);
    t.ticks(1);
    EXPECT_TRUE(t.notify.logged("password rejected", 0));
    EXPECT_EQ(t.link->nKrLinkJoIPdisconnResp, -1);
    t.link->attachCarrier(LinkCarrier::JoIP, nullptr);
}

// Abandoning the run while an exchange waits sends the engine to LOGOUT on the next tick rather
// than to any answer or timeout state.
TEST(LinkExchange, AbortedManufacturingRunLogsOut) {
    Talk t(twoAnswers());
    t.link->abandonRun();
    t.ticks(1);
    EXPECT_EQ(t.link->state(), LSTATE_LOGOUT);
}

// ---- lists -------------------------------------------------------------------------

// The list states work on the data list of the running command: a test command that does
// nothing else carries it in.
constexpr TLinkCmnd kListCarrier = LINKCMND_ENABLETERMINALCLEAR;

// The carrier command's handler does nothing, so posting it only installs its list as the engine's
// data list for the list states to use.
struct ListBench : LinkBench {
    ListBench()
        : LinkBench([](LinkRegistry& reg) { reg.addCommand(kListCarrier, [](TKrLink&, const std::string&) {}); }) {
        ticks(1);
        openSerial();
        port.takeWritten();
        notify.clear();
    }
    // Posts the carrier with the list; the next tick takes it before the state step.
    void attach(std::vector<std::string> list) { posted = link->postCommand(kListCarrier, {}, std::move(list)); }
    std::vector<std::string>& list() { return *link->DataList(); }
    // Id of the last posted carrier, kept so a test can take that command's outcome.
    LinkCommandId posted = 0;
};

// One list line, ending in "\r", is written per tick. The tick after the last line sends CTRL-Z,
// shows "Processing..." and moves to PCMENUSETIDLE. With three lines, that is ticks 1 to 3 for
// lines and tick 4 for CTRL-Z.
TEST(LinkList, TransmitsOneLinePerTickThenCtrlZ) {
    ListBench b;
    b.attach({"title", "a\tb", "END"});
    b.link->nKrLinkTxLine = 0;
    b.link->setState(LSTATE_WAITLISTTRANSMIT);
    b.ticks(1);
    EXPECT_EQ(b.port.written(), "title\r");
    b.ticks(2);
    EXPECT_EQ(b.port.written(), "title\ra\tb\rEND\r");
    EXPECT_EQ(b.link->state(), LSTATE_WAITLISTTRANSMIT);
    b.ticks(1);
    EXPECT_EQ(b.port.written(), "title\ra\tb\rEND\r\x1A");
    EXPECT_EQ(b.notify.lastStatus(), "Processing...");
    EXPECT_EQ(b.link->state(), LSTATE_PCMENUSETIDLE);
    EXPECT_TRUE(b.notify.logged("a\tb", 1));
}

// Each line is 1500 characters on a port that drains nothing. After two lines, 3000 are queued,
// above the high-water mark, so the third waits. Freeing 1500 lets it go. CTRL-Z then waits until
// the queue is fully empty.
TEST(LinkList, TransmitWaitsWhileTheLineCannotCarryMore) {
    ListBench b;
    b.attach(std::vector<std::string>(3, std::string(1500, 'x')));
    b.port.setStalled(true);
    b.link->setState(LSTATE_WAITLISTTRANSMIT);
    b.ticks(5);
    EXPECT_EQ(b.link->nKrLinkTxLine, 2);  // 3000 characters queued: above the high-water mark
    EXPECT_GT(b.link->txPending(), TKrLink::kListTxHighWater);
    b.port.releaseTx(1500);
    b.ticks(1);
    EXPECT_EQ(b.link->nKrLinkTxLine, 3);
    b.ticks(3);
    EXPECT_EQ(b.link->state(), LSTATE_WAITLISTTRANSMIT) << "CTRL-Z waits for an empty queue";
    b.port.setStalled(false);
    b.port.releaseTx();
    b.ticks(1);
    EXPECT_EQ(b.port.written().back(), '\x1A');
}

// With the port stalled, the transmit state falls to the timeout path within 1001 ticks. It uses
// the next state and message set here.
TEST(LinkList, StalledLineTimesOut) {
    ListBench b;
    b.attach(std::vector<std::string>(3, std::string(3000, 'x')));
    b.port.setStalled(true);
    b.link->tKrLinkTimeoutNext = LSTATE_WAITIDLE;
    b.link->sKrLinkTimeoutMsg = "ERR: no response";
    b.link->setState(LSTATE_WAITLISTTRANSMIT);
    b.ticks(1001);
    EXPECT_EQ(b.link->state(), LSTATE_WAITIDLE);
    EXPECT_TRUE(b.notify.logged("ERR: no response", 5));
}

// The pending transmit text goes out first, and the stale list is emptied. Each received line
// ("\r\n"-split) is appended. It reloads the response timer to 4000 and the idle countdown to the
// 1-second setting's 100 ticks. The line matching answer 0 ("END") is kept as the list's last
// line.
TEST(LinkList, ReceptionStoresLinesAndReloadsTimers) {
    ListBench b;
    b.attach({"stale"});
    b.link->setnIdleTimeout(1);
    b.link->sKrLinkTxBuf = "12\r";
    b.link->setResponse(0, "END", "OK: list received", LSTATE_WAITIDLE);
    b.link->nKrLinkRespTmr = 1000;
    b.link->setState(LSTATE_LISTRESPONSE);
    b.ticks(1);
    EXPECT_EQ(b.port.written(), "12\r");
    EXPECT_TRUE(b.list().empty());
    b.link->gnIdleTimeout = 5;
    b.port.inject("first\r\nsecond\r\n");
    b.ticks(1);
    ASSERT_EQ(b.list(), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(b.link->nKrLinkRespTmr, 4000);
    EXPECT_EQ(b.link->gnIdleTimeout, 100) << "a received list line is activity";
    b.port.inject("END\r\n");
    b.ticks(1);
    EXPECT_EQ(b.link->state(), LSTATE_WAITIDLE);
    // Back at rest the command has ended: its outcome hands the list back.
    const auto o = b.link->takeOutcome(b.posted);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->lines.back(), "END");
}

// No list is attached, so each list state finds no buffer. Both report an internal error at level
// 5, show a short status, light the error lamp and land in PCMENUIDLE.
TEST(LinkList, MissingListIsAnError) {
    for (auto [s, logText, status] :
         {std::tuple{LSTATE_LISTRESPONSE, "ERR: internal error, no receive buffer", "ERR: no Rx buffer"},
          std::tuple{LSTATE_WAITLISTTRANSMIT, "ERR: internal error, no transmit buffer", "ERR: no Tx buffer"}}) {
        ListBench b;
        b.link->setState(s);
        b.link->setnManfResult(0);
        b.ticks(1);
        EXPECT_TRUE(b.notify.logged(logText, 5));
        EXPECT_EQ(b.notify.lastStatus(), status);
        EXPECT_EQ(b.link->lampMode(), LINKLAMPMODE_ERR);
        // PCMENUIDLE takes over on the next tick.
        EXPECT_EQ(b.link->state(), LSTATE_PCMENUIDLE);
    }
}

}  // namespace
}  // namespace kr::test

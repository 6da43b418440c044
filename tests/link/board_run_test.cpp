// The D file and E file runs of a board, tick by tick against a fake port: what goes on the
// wire, the result left in nManfResult, and the engine back in IDLE.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "link/KrLink.h"
#include "link/LinkBoardRun.h"
#include "link/LinkLogin.h"
#include "support/EngineStates.h"
#include "support/LinkBench.h"

namespace kr::test {
namespace {

struct RunBench : LinkBench {
    explicit RunBench(bool dFile) {
        link->FbManufacturingMode = true;
        link->FbManfDFileRequired = dFile;
        link->AddLinkCommand(LINKCMND_CONNECT);
    }
    bool until(const std::function<bool()>& cond, int most) {
        for (int i = 0; i < most; ++i) {
            if (cond()) return true;
            link->tick();
        }
        return cond();
    }
    bool idle() const { return link->state() <= LSTATE_WAITIDLE; }
    // The board has been told to start (the start text is on the wire).
    bool started(const char* send) { return until([&] { return port.written().find(send) != std::string::npos; }, 200); }
};

TEST(BoardRun, EachResultOfTheTestImagesEndsTheRunWithItsCode) {
    struct Case {
        bool dFile;
        const char* answer;  // nullptr: the board goes silent after its dots
        int code;
        const char* logText;
        int logClass;
    };
    const Case cases[] = {
        {true, "F:3", MANFRESULT_RUNPASSED, "OK: D file passed", 0},
        {true, "F:4", MANFRESULT_RUNFAILED, "ERR: D file failed", 0},
        {true, "F:7", MANFRESULT_ISDDETECTFAIL, "ERR: D file ISD detect fail", 0},
        {true, "F:8", MANFRESULT_ISDERASEFAIL, "ERR: D file ISD erase fail", 0},
        {true, "F:9", MANFRESULT_ISDFLASHFAIL, "ERR: D file ISD flash fail", 0},
        {true, nullptr, MANFRESULT_RUNFAILED, "ERR: D file not responding (timeout)", 5},
        {false, "E:3", MANFRESULT_RUNPASSED, "OK: E file passed", 0},
        {false, "E:4", MANFRESULT_RUNFAILED, "ERR: E file failed", 0},
        {false, nullptr, MANFRESULT_RUNFAILED, "ERR: E file not responding", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer ? c.answer : c.logText);
        RunBench b(c.dFile);
        b.ticks(3);
        b.port.inject(c.dFile ? "\r\nK:250~;\r\n" : "\r\nM:120~;\r\n");
        ASSERT_TRUE(b.started(c.dFile ? "\rD:1\r" : "\rE:1\r"));
        EXPECT_EQ(b.port.written(), c.dFile ? "\rD:1\r" : "\rE:1\r");  // nothing before the announcement
        EXPECT_EQ(b.link->nManfResult(), MANFRESULT_RUNSTARTED);
        EXPECT_EQ(b.notify.lastStatus(), c.dFile ? "D file responding (250)..." : "E file responding (120)...");
        b.ticks(2);
        b.port.inject("...");
        b.ticks(2);
        EXPECT_EQ(b.link->nKrProgPosition, 3);
        EXPECT_EQ(linkBoardRun(*b.link).progress().position, 3);
        EXPECT_EQ(linkBoardRun(*b.link).progress().max, c.dFile ? 250 : 120);
        if (c.answer) b.port.inject(std::string("\r\n") + c.answer + "\r\n");
        // A dot re-arms the run's wait to 30 s; the silent board is given it in full.
        ASSERT_TRUE(b.until([&] { return b.idle(); }, 13000));
        EXPECT_EQ(b.link->nManfResult(), c.code);
        EXPECT_TRUE(b.notify.logged(c.logText, c.logClass));
        EXPECT_EQ(b.link->tCurrentLinkMach, LINKMACH_NONE);
    }
}

// The announcement may arrive in pieces, and what it announces is a progress maximum only:
// an announced 6 must not read as result 6 ("port not opened") to a caller polling meanwhile.
TEST(BoardRun, AnnouncementInPiecesIsKeptAndItsMaximumIsNoResult) {
    RunBench b(true);
    b.ticks(3);
    int seen = MANFRESULT_NONE;
    b.port.inject("~;\r\nK:");  // a stray end mark before the announcement is no part of it
    b.ticks(2);
    b.port.inject("6");
    b.ticks(2);
    b.port.inject("~;");
    ASSERT_TRUE(b.until(
        [&] {
            if (b.link->nManfResult() != MANFRESULT_NONE && seen == MANFRESULT_NONE) seen = b.link->nManfResult();
            return b.port.written().find("\rD:1\r") != std::string::npos;
        },
        200));
    EXPECT_EQ(seen, MANFRESULT_RUNSTARTED);
    EXPECT_EQ(b.notify.lastStatus(), "D file responding (6)...");
    EXPECT_EQ(b.link->nKrProgMax, 6);
}

// A board that announces itself once, the moment the lead opens, is heard: the
// announcement is waiting before the wait for it begins.
TEST(BoardRun, AnAnnouncementWaitingAtTheOpenIsHeard) {
    RunBench b(true);
    b.port.inject("\r\nK:250~;\r\n");
    EXPECT_TRUE(b.started("\rD:1\r"));
}

TEST(BoardRun, NoAnnouncementLeavesTheResultAndEndsTheLink) {
    RunBench b(false);
    ASSERT_TRUE(b.until([&] { return b.link->state() == LSTATE_GETRESPONSE; }, 50));
    ASSERT_TRUE(b.until([&] { return b.idle(); }, 6000 + 1000 + 500));
    EXPECT_TRUE(b.notify.logged("ERR: no response from E file", 5));
    EXPECT_EQ(b.link->nManfResult(), MANFRESULT_NONE);
    EXPECT_EQ(b.port.written().find("\rE:1\r"), std::string::npos);
}

TEST(BoardRun, AnAbandonedRunLogsOutAndKeepsTheCallersMark) {
    RunBench b(true);
    b.ticks(3);
    b.port.inject("K:250~;");
    ASSERT_TRUE(b.started("\rD:1\r"));
    b.link->abandonRun();
    ASSERT_TRUE(b.until([&] { return b.idle(); }, 20));
    // LOGOUT clears the abandonment and the result; the late answer changes nothing.
    b.port.inject("F:3");
    b.ticks(5);
    EXPECT_EQ(b.link->nManfResult(), MANFRESULT_NONE);
    EXPECT_FALSE(b.notify.logged("OK: D file passed", 0));
}

// A blank controller's memory initialisation as the production run starts it (result 17 set
// first): its end is kept although the logout after the board's restart resets the
// progress event and the result code.
TEST(BoardInit, TheEndOfAnInitialisationOutlastsTheLogout) {
    struct Case {
        const char* name;
        const char* toCheck;   // answer to "87\r"
        bool restarts;         // the board prints its dots and restarts
        TLinkProg event;
        int result;
    };
    const Case cases[] = {
        {"done", "\r\nVA[", true, LINKPROG_GETNOSCOMPLETED, MANFRESULT_NOSERIALDONE},
        {"stops half-way", "\r\nVA[", false, LINKPROG_GETNOSCOMPLETED, MANFRESULT_NOSERIALNOTDONE},
        {"not blank", "\r\nPC[", false, LINKPROG_NOSNONBLANK, MANFRESULT_NOSERIALRUNNING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkBench b;
        b.ticks(1);
        b.openSerial();
        restAtPcMenu(*b.link);
        b.link->setNoKrTransferOn(true);
        linkLogin(*b.link).setPasscode("120042");
        b.link->setnManfResult(MANFRESULT_NOSERIALRUNNING);
        b.link->AddLinkCommand(LINKCMND_NOSERIAL);
        b.ticks(3);
        ASSERT_EQ(b.port.takeWritten(), "87\r");
        b.port.inject(c.toCheck);
        b.ticks(3);
        if (c.event == LINKPROG_GETNOSCOMPLETED) {
            ASSERT_EQ(b.port.takeWritten(), "120042\r");
            b.port.inject("\r\n0%|     |100%\r\n..");
            b.ticks(3);
            if (c.restarts) b.port.inject("...\r\nRestart... \r\n");
        }
        for (int i = 0; i < 3100 && linkBoardRun(*b.link).initOutcome().event == LINKPROG_IDLE; ++i) b.ticks(1);
        b.ticks(2000);  // the logout that follows has run its course
        const auto end = linkBoardRun(*b.link).initOutcome();
        EXPECT_EQ(end.event, c.event);
        if (c.event == LINKPROG_GETNOSCOMPLETED) {
            EXPECT_EQ(end.result, c.result);
            EXPECT_EQ(linkBoardRun(*b.link).progress().max, 5);  // the width of the board's bar
        }
        if (c.restarts) EXPECT_EQ(b.link->nManfResult(), MANFRESULT_NONE);  // what the logout left
    }
}

TEST(BoardRun, ResultsHaveNamesAndMeanings) {
    EXPECT_STREQ(manfResultName(MANFRESULT_ISDERASEFAIL), "MANFRESULT_ISDERASEFAIL");
    EXPECT_STREQ(manfResultName(2), "MANFRESULT_?2");
    EXPECT_EQ(manfResultText(MANFRESULT_NOSERIALDONE),
              "the blank controller took its serial number and initialised its memory");
    EXPECT_EQ(manfResultText(99), "unknown result 99");
}

}  // namespace
}  // namespace kr::test

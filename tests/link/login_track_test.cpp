// Menu-location tracking from the received text, and the way the manual terminal and
// the PC menu hand over to each other.
#include <gtest/gtest.h>

#include "login_bench.h"
#include "support/LinkBench.h"

namespace kr::test {
namespace {

struct Tracking : LinkBench {
    explicit Tracking(const std::string& sysTitle = "KY-REN") {
        ticks(1);
        openSerial();
        linkLogin(*link).setKRlinkSysTitle(sysTitle);
    }
    int feed(int from, const std::string& text) {
        linkLogin(*link).FnLinkLocNum = from;
        port.inject(text);
        ticks(1);
        return linkLogin(*link).LinkLocNum();
    }
};

TEST(MenuTracking, TitlesMoveTheLocationOnlyWhereTheyCount) {
    struct Case {
        int from;
        const char* text;
        int to;
        const char* label;  // nullptr: no change shown
    };
    const Case cases[] = {
        {0, "\r\nMAIN MENU\r\n1 Call points\r\n[ ]", 3, "[Main]"},
        {3, "\r\nPC[", 3, nullptr},                       // "PC[" has no CR after it yet...
        {3, "\r\nPC[\r\n", 4, "[Link]"},                  // ...and counts at the next CR
        {3, "\r\nPANEL TEST MENU\r\n", 3, nullptr},       // test sub-menus only inside the test menu
        {11, "\r\nPANEL TEST MENU\r\n", 29, "[Test/panels]"},
        {11, "\r\nPanel: 0 Slot: 1\r\n", 28, "[Test/relays]"},
        {12, "\r\nSend file now...\r\n", 12, nullptr},    // only in the upload/download menu
        {13, "\r\nSend file now...\r\n", 15, "[Send]"},
        {13, "\r\nKY-REN\tSer:123456\r\n", 16, "[Rec]"},   // a data file is printed
        {14, "\r\nKY-REN\tSer:123456\r\n", 17, "[Rec]"},   // a log is printed
        {3, "\r\nKY-REN\tSer:123456\r\n", 3, nullptr},
        {11, "\r\nBREVANTA KY-REN\r\n", 18, "[Rec]"},      // the information report
        {3, "\r\nBREVANTA KY-REN\r\n", 3, nullptr},
        {12, "\r\nGoodbye\r\n", 0, "[Off]"},
        {5, "\r\nRestart... \r\n", 0, "[Off]"},
        {3, "\r\nLOGGING MENU\r\n", 14, "[Log]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Tracking t;
        EXPECT_EQ(t.feed(c.from, c.text), c.to);
        const auto labels = t.notify.events("menuLocation");
        if (c.label) {
            ASSERT_EQ(labels.size(), 1u);
            EXPECT_EQ(labels[0].text, c.label);
        } else {
            EXPECT_TRUE(labels.empty());
        }
    }
}

TEST(MenuTracking, BackCountsFollowTheMenuDepth) {
    Tracking t;
    t.feed(3, "\r\nLOGGING MENU\r\n");
    EXPECT_EQ(linkLogin(*t.link).LinkLocBack(), 2);
    t.feed(14, "\r\nKY-REN\tSer:1\r\n");  // a printout does not change the way back
    EXPECT_EQ(linkLogin(*t.link).LinkLocBack(), 2);
    t.feed(17, "\r\nTIME CLOCK MENU\r\n");
    EXPECT_EQ(linkLogin(*t.link).LinkLocBack(), 1);
    // IDLE forgets the way back, not the location.
    t.link->setState(LSTATE_IDLE);
    t.ticks(1);
    EXPECT_EQ(linkLogin(*t.link).LinkLocBack(), 0);
    EXPECT_EQ(linkLogin(*t.link).LinkLocNum(), 10);
}

TEST(MenuTracking, EmptySystemTitleStillMatchesTabAndSer) {
    Tracking t("");
    EXPECT_EQ(t.feed(13, "\r\n\tSer:99\r\n"), 16);
}

TEST(MenuTracking, UnchangedLocationKeepsTheBuffer) {
    Tracking t;
    auto& login = linkLogin(*t.link);
    login.FnLinkLocNum = 3;
    std::string buf = "\rMAIN MENU\r";
    EXPECT_EQ(TrackMenuLoc(*t.link, buf), -1);
    EXPECT_EQ(buf, "\rMAIN MENU\r");
    buf = "\rPANELS MENU\r";
    EXPECT_EQ(TrackMenuLoc(*t.link, buf), 7);
    EXPECT_TRUE(buf.empty());
}

// Switching the manual terminal on while logged in leaves the PC menu for the main menu;
// switching it off steps back in.
TEST(MenuHandover, TerminalModeOnAndOffWhileLoggedIn) {
    SimBench b;
    b.connect();
    ASSERT_TRUE(b.until([&] { return b.loggedInAndQuiet(); }));
    b.wire.clear();
    b.link->setbTerminalManualMode(true);
    ASSERT_TRUE(b.until([&] { return b.link->state() == LSTATE_MANUALTERMINALIDLE; }, 200));
    EXPECT_EQ(b.wire, "\r990\r");
    EXPECT_TRUE(b.notify.logged("OK: logged out to main menu", 0));
    EXPECT_EQ(b.link->lampMode(), LINKLAMPMODE_TERMINAL);

    b.wire.clear();
    b.link->setbTerminalManualMode(false);
    ASSERT_TRUE(b.until([&] { return b.inPcMenu(); }, 200));
    EXPECT_EQ(b.wire, "60743\r");
}

}  // namespace
}  // namespace kr::test

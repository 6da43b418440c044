// The login against the simulated controller, tick by tick: from the passcode prompt, from
// a sub-menu, with the PC menu already open, a blank controller; wrong passcode, silence
// and a lost carrier; logout.
#include <gtest/gtest.h>

#include <algorithm>

#include "login_bench.h"
#include "support/LinkBench.h"

namespace kr::test {
namespace {

const std::string kPass = "12123456";  // the simulated controller's default passcode

std::vector<std::string> errLines(const RecordingNotify& n) {
    std::vector<std::string> out;
    for (const auto& l : n.logLines(5))
        if (l.rfind("ERR: ", 0) == 0) out.push_back(l);
    return out;
}

bool anyLogContains(const RecordingNotify& n, const std::string& text) {
    for (const auto& l : n.logLines())
        if (l.find(text) != std::string::npos) return true;
    return false;
}

TEST(Login, FromPasscodePromptSendsExactBytesAndLogsOut) {
    SimBench b;
    b.connect();
    ASSERT_TRUE(b.until([&] { return b.loggedInAndQuiet(); }));
    // CR, the passcode without CR, the machine-menu code with CR; then the first query.
    EXPECT_EQ(b.wire.substr(0, 1 + kPass.size() + 6), "\r" + kPass + "60743\r");
    EXPECT_TRUE(b.notify.logged("OK: not logged in yet", 0));
    EXPECT_TRUE(b.notify.logged("OK: logged in (main menu)", 0));
    EXPECT_TRUE(b.notify.logged("OK: connected to machine menu", 0));
    // The passcode goes over the wire but never into the connection log.
    EXPECT_TRUE(b.notify.logged(kSentTextMask, 1));
    EXPECT_FALSE(anyLogContains(b.notify, kPass));
    EXPECT_EQ(b.link->lampMode(), LINKLAMPMODE_LOGGEDIN);
    const auto labels = b.notify.events("menuLocation");
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels.front().text, "[Main]");

    b.wire.clear();
    b.link->AddLinkCommand(LINKCMND_DISCONNECT);
    ASSERT_TRUE(b.until([&] { return !b.wire.empty(); }, 100));
    const std::uint64_t sentAt = b.link->tickCount();
    ASSERT_TRUE(b.until([&] { return b.idle(); }, 1000));
    EXPECT_EQ(b.wire, "991\r");
    // The controller gets the 4 s logout delay before the port closes.
    EXPECT_NEAR(static_cast<double>(b.link->tickCount() - sentAt), 401.0, 3.0);
    EXPECT_FALSE(b.simPort.isOpen());
    EXPECT_TRUE(b.notify.logged("OK: requesting logout", 0));
    const auto st = b.notify.statusLines();
    EXPECT_NE(std::find(st.begin(), st.end(), "Logging out..."), st.end());
    EXPECT_FALSE(b.link->FbKyRenLoggedIn.load());
}

TEST(Login, PcMenuAlreadyOpenSendsNoPasscode) {
    sim::SimConfig cfg;
    cfg.start = "pc";
    SimBench b(cfg);
    b.connect();
    ASSERT_TRUE(b.until([&] { return b.loggedInAndQuiet(); }));
    EXPECT_TRUE(b.notify.logged("OK: already logged in", 0));
    EXPECT_EQ(b.count(kPass), 0);
    EXPECT_EQ(b.count("60743"), 0);
    EXPECT_EQ(b.wire.substr(0, 3), "\r1\r");  // the CR, then the version query
}

TEST(Login, FromInsideSubMenuStepsBackToMainMenu) {
    sim::SimConfig cfg;
    cfg.start = "log";  // LOGGING MENU, two levels down
    SimBench b(cfg);
    b.connect();
    ASSERT_TRUE(b.until([&] { return b.loggedInAndQuiet(); }));
    // The CR takes the controller up to the data transfer menu (one ESC from the main
    // menu); the passcode typed there gets no answer, one ESC, then the code.
    EXPECT_TRUE(b.notify.logged("OK: logging in", 5));
    EXPECT_TRUE(b.notify.logged("ERR: no response to login", 5));
    EXPECT_TRUE(b.notify.logged("OK: backed out of menu by 1 step", 0));
    EXPECT_EQ(b.count("\x1b"), 1);
    EXPECT_EQ(b.count(kPass), 1);
    EXPECT_NE(b.wire.find("\x1b" "60743\r"), std::string::npos);
}

TEST(Login, BlankControllerUsesAccessCodeAndQueuesNothing) {
    sim::SimConfig cfg;
    cfg.blank = true;
    cfg.diagnostics = 4711;
    SimBench b(cfg);
    linkLogin(*b.link).setbUninitialised(true);
    b.connect();
    ASSERT_TRUE(b.until([&] { return b.inPcMenu(); }));
    EXPECT_EQ(b.wire, "\r3608159027461\r\r60743\r");
    EXPECT_EQ(linkLogin(*b.link).nManfRunDiag(), 4711);
    EXPECT_EQ(b.link->nManfResult(), 5);
    EXPECT_TRUE(b.link->pendingMachineCommands().empty());
    EXPECT_TRUE(b.notify.logged("OK: connected (uninitialised)", 0));
    EXPECT_TRUE(b.notify.logged("OK: connected (empty)", 0));
}

// Wrong passcode and silence wait out the login's time-outs: the passcode is tried twice,
// each try followed by the machine-menu code, and the link ends with nothing open.
TEST(Login, WrongPasscodeAndSilenceEndInTimeOuts) {
    struct Case {
        const char* name;
        bool silent;
        int ticks;  // from CONNECT to the closed port
    };
    for (const Case c : {Case{"wrong passcode", false, 4000}, Case{"silence", true, 4300}}) {
        SCOPED_TRACE(c.name);
        sim::SimConfig cfg;
        if (c.silent) cfg.silentAfter.kind = sim::FaultPoint::Kind::Start;
        SimBench b(cfg);
        const std::string pass = c.silent ? kPass : "99999999";
        linkLogin(*b.link).setPasscode(pass);
        const std::uint64_t start = b.link->tickCount();
        b.connect();
        ASSERT_TRUE(b.until([&] { return b.idle(); }, 6000));
        EXPECT_NEAR(static_cast<double>(b.link->tickCount() - start), c.ticks, 15.0);
        EXPECT_EQ(b.count(pass), 2);
        EXPECT_EQ(b.count("60743\r"), 2);
        const std::vector<std::string> expected = {"ERR: no response to login", "ERR: no response to machine menu",
                                                   "ERR: no response to login", "ERR: no response to machine menu"};
        EXPECT_EQ(errLines(b.notify), expected);
        EXPECT_EQ(b.notify.logged("OK: logging in", 5), c.silent);
        EXPECT_FALSE(b.simPort.isOpen());
        EXPECT_FALSE(b.link->FbKyRenLoggedIn.load());
        EXPECT_EQ(b.link->lampMode(), LINKLAMPMODE_ERR);
        EXPECT_EQ(b.count("991"), 0);  // never logged in, so no logout command
    }
}

TEST(Login, NoCarrierDuringLoginIsLostCarrier) {
    sim::SimConfig cfg;
    cfg.noCarrierAfter.kind = sim::FaultPoint::Kind::Passcode;
    SimBench b(cfg);
    b.connect();
    ASSERT_TRUE(b.until([&] { return b.idle(); }, 3000));
    EXPECT_TRUE(b.notify.logged("OK: connection lost", 0));
    const auto st = b.notify.statusLines();
    EXPECT_NE(std::find(st.begin(), st.end(), "Connection lost..."), st.end());
    EXPECT_EQ(b.link->lampMode(), LINKLAMPMODE_ERR);
    EXPECT_FALSE(b.simPort.isOpen());
}

// Posted with an outcome, the connection ends once the login's own queries are served (or
// the terminal is reached, or the link has failed and been cleaned up); a settle ends at the
// next rest; the disconnection once the port is closed, also when it is taken on the way back
// to the PC menu's idle, where it is still the PC menu's logout.
TEST(LoginOutcome, ConnectSettleAndDisconnectEachEndWhenTheirWorkIsDone) {
    const auto outcomeOf = [](SimBench& b, LinkCommandId id, int most) {
        std::optional<LinkOutcome> o;
        b.until([&] { return (o = b.link->takeOutcome(id)).has_value(); }, most);
        return o;
    };
    {
        SCOPED_TRACE("logged in");
        SimBench b;
        auto o = outcomeOf(b, b.link->postCommand(LINKCMND_CONNECT), 3000);
        ASSERT_TRUE(o);
        EXPECT_EQ(o->kind, LinkOutcome::Kind::Done);
        EXPECT_TRUE(b.loggedInAndQuiet());
        EXPECT_GT(b.link->FirmVer(), 0);  // the login's version query was answered first

        o = outcomeOf(b, b.link->postCommand(LINKCMND_SETTLE), 5);
        ASSERT_TRUE(o);
        EXPECT_EQ(o->kind, LinkOutcome::Kind::Done);

        b.wire.clear();
        b.link->setState(LSTATE_PCMENUSETIDLE);  // a query has just ended
        o = outcomeOf(b, b.link->postCommand(LINKCMND_DISCONNECT), 1000);
        ASSERT_TRUE(o);
        EXPECT_EQ(o->kind, LinkOutcome::Kind::Done);
        EXPECT_EQ(b.wire, "991\r");
        EXPECT_TRUE(b.idle());
        EXPECT_FALSE(b.simPort.isOpen());
    }
    {
        SCOPED_TRACE("terminal");
        SimBench b({}, true);
        const auto o = outcomeOf(b, b.link->postCommand(LINKCMND_CONNECT), 3000);
        ASSERT_TRUE(o);
        EXPECT_EQ(o->kind, LinkOutcome::Kind::Done);
        EXPECT_EQ(b.link->state(), LSTATE_MANUALTERMINALIDLE);
    }
    {
        SCOPED_TRACE("silent controller");
        sim::SimConfig cfg;
        cfg.silentAfter.kind = sim::FaultPoint::Kind::Start;
        SimBench b(cfg);
        const auto o = outcomeOf(b, b.link->postCommand(LINKCMND_CONNECT), 6000);
        ASSERT_TRUE(o);
        EXPECT_EQ(o->kind, LinkOutcome::Kind::Failed);
        EXPECT_TRUE(o->stopped);
        EXPECT_EQ(o->words, "ERR: no response to machine menu");
        // Ended after the clean-up: the port is closed and the disconnection told.
        EXPECT_FALSE(b.simPort.isOpen());
        EXPECT_EQ(b.notify.events("disconnected").size(), 2u);  // the first tick's, then this link's
        EXPECT_FALSE(outcomeOf(b, b.link->postCommand(LINKCMND_SETTLE), 5)->done());
        EXPECT_TRUE(outcomeOf(b, b.link->postCommand(LINKCMND_DISCONNECT), 5)->done());  // nothing to end
    }
}

TEST(Login, CheckLinkIsAnsweredFromThePcMenu) {
    SimBench b;
    b.connect();
    ASSERT_TRUE(b.until([&] { return b.loggedInAndQuiet(); }));
    linkLogin(*b.link).setCheckLink(false);
    b.wire.clear();
    b.link->AddMachineCommand(LINKMACH_CHECKLINK);
    ASSERT_TRUE(b.until([&] { return linkLogin(*b.link).CheckLink(); }, 200));
    EXPECT_EQ(b.wire, "\r");
    ASSERT_TRUE(b.until([&] { return b.inPcMenu(); }, 10));
}

// ---- scripted controller (fake port) ----------------------------------------------------

struct Scripted : LinkBench {
    Scripted() {
        ticks(1);
        openSerial();
        port.takeWritten();
        linkLogin(*link).setPasscode("4321");
    }
    // Runs until an ESC or the code went out, answering every ESC with `reply`.
    int stepBackWith(const std::string& reply, const std::string& finalReply, int lastUseful) {
        int escs = 0;
        for (int i = 0; i < 3000 && link->state() != LSTATE_WAITIDLE; ++i) {
            ticks(1);
            const std::string w = port.takeWritten();
            escs += static_cast<int>(std::count(w.begin(), w.end(), '\x1b'));
            if (w.find('\x1b') != std::string::npos) port.inject(escs >= lastUseful ? finalReply : reply);
            if (w.find("60743\r") != std::string::npos) break;
        }
        return escs;
    }
};

TEST(LoginStepBack, LoggingMenuTakesTwoEscapesThenOneMoreWhileStillInsideAMenu) {
    Scripted s;
    auto& login = linkLogin(*s.link);
    login.FnLinkLocNum = LINKLOC_LOGGING;
    login.FnLinkLocBack = 2;
    s.link->setState(LSTATE_LOGINPCMENU);
    // Both answers leave the controller in the data transfer menu; the third reaches the main menu.
    const int escs = s.stepBackWith("\r\nDATA TRANSFER MENU\r\n[ ]", "\r\nMAIN MENU\r\n[ ]", 3);
    EXPECT_EQ(escs, 3);
    EXPECT_EQ(login.FnLinkLocNum.load(), LINKLOC_MAIN);
    EXPECT_EQ(s.link->state(), LSTATE_GETRESPONSE);  // waiting for "PC[" after the code
}

TEST(LoginStepBack, ControllerThatNeverLeavesItsMenuEndsTheLinkAfterTheBudget) {
    Scripted s;
    auto& login = linkLogin(*s.link);
    login.FnLinkLocNum = LINKLOC_TRANSFER;
    login.FnLinkLocBack = 2;
    s.link->setState(LSTATE_LOGINPCMENU);
    const int escs = s.stepBackWith("\r\nUPLOAD/DOWNLOAD MENU\r\n[ ]", "\r\nUPLOAD/DOWNLOAD MENU\r\n[ ]", 99);
    EXPECT_EQ(escs, kStepBackBudget + 1);  // the last ESC is still sent before giving up
    EXPECT_EQ(s.link->state(), LSTATE_WAITIDLE);
    EXPECT_EQ(s.port.written().find("60743"), std::string::npos);
    EXPECT_TRUE(s.notify.logged("ERR: still inside a controller menu after 6 steps back", 5));
}

TEST(LoginPasscode, CrFollowsThePasscodeOnlyOnTcpIp) {
    for (bool tcp : {false, true}) {
        SCOPED_TRACE(tcp ? "TCP/IP" : "serial");
        Scripted s;
        FakePort socket;
        std::string err;
        socket.open({}, err);
        if (tcp) s.link->attachCarrier(LinkCarrier::TcpClient, &socket);
        s.link->setState(LSTATE_SENDPASSCODE);
        s.ticks(1);
        EXPECT_EQ(s.port.written(), tcp ? "4321\r" : "4321");
        EXPECT_EQ(s.link->nKrLinkRespTmr, tcp ? 1500 : 1000);
        s.link->attachCarrier(LinkCarrier::TcpClient, nullptr);
    }
}

// After a modem or TCP/IP connection the controller greets first. On TCP/IP the wait keeps
// what already arrived, so a greeting that came with the connection is not lost.
TEST(LoginAfterConnection, TcpIpKeepsAGreetingThatArrivedFirst) {
    for (bool tcp : {false, true}) {
        SCOPED_TRACE(tcp ? "TCP/IP" : "modem");
        Scripted s;
        FakePort socket;
        std::string err;
        socket.open({}, err);
        if (tcp) s.link->attachCarrier(LinkCarrier::TcpServer, &socket);
        (tcp ? socket : s.port).inject("\r\nPasscode:");  // the open socket is the one read
        s.ticks(1);
        s.link->setState(LSTATE_IPLOGINMAINMENU);
        s.ticks(4);
        if (tcp) {
            EXPECT_TRUE(s.notify.logged("OK: passcode prompt received", 0));
            EXPECT_EQ(socket.written(), "4321\r");
        } else {
            EXPECT_EQ(s.link->state(), LSTATE_GETRESPONSE);
            EXPECT_EQ(s.port.written(), "");
        }
        s.link->attachCarrier(LinkCarrier::TcpServer, nullptr);
    }
}

TEST(LoginDiagnostics, WordIsTakenAfterTheDMark) {
    struct Case {
        const char* rx;
        int diag;
    };
    const Case cases[] = {
        {"\rUNINITIALISED D:123\r[        ]", 123},
        {"\rUNINITIALISED\r[        ]", -1},              // no "D:"
        {"\rTIME 12:30 D:7\r[        ]", 7},               // an earlier ":" is not the mark
        {"\r[ ] then D:5", 5},                             // a "[" before the mark, none after
        {"\rD:\r[        ]", -1},                          // no digits
        {"\rD:1234567890123\r[        ]", -1},             // more than an int holds
        {"\rD:0 4 2[", 42},                                // digits only
    };
    for (const auto& c : cases) EXPECT_EQ(decodeRunDiag(c.rx), c.diag) << c.rx;
}

}  // namespace
}  // namespace kr::test

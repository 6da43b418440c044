// The simulated controller driven byte by byte, as the link engine would drive it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "sim/Controller.h"
#include "sim/SimPort.h"

namespace {

using kr::sim::Controller;
using kr::sim::FaultPoint;
using kr::sim::SimConfig;

const std::string kPass = "12123456";  // default prefix + default serial
const std::string kPcPrompt = "\r\nPC[";

// Feeds bytes and returns everything the controller said in reply.
std::string send(Controller& c, const std::string& bytes) {
    c.feed(bytes);
    return c.readAll();
}

// What the engine's receive step keeps: line feeds dropped.
std::string withoutLf(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), '\n'), s.end());
    return s;
}

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

SimConfig startingIn(const std::string& where) {
    SimConfig cfg;
    cfg.start = where;
    return cfg;
}

TEST(SimLogin, PasscodeWithoutCrOpensMainMenu) {
    Controller c;
    const std::string out = send(c, kPass);
    EXPECT_EQ(out.rfind("\r\nMAIN MENU\r\n", 0), 0u) << out;
    EXPECT_TRUE(endsWith(out, "\r\n[ ]")) << out;
    EXPECT_EQ(c.mode(), Controller::Mode::Menu);
    // The CR the TCP/IP links put after the passcode is not an empty line (which would log out).
    EXPECT_EQ(send(c, "\r"), "");
    EXPECT_EQ(c.mode(), Controller::Mode::Menu);
    EXPECT_EQ(send(c, "60743\r"), kPcPrompt);
}

TEST(SimLogin, InputThatIsNotThePasscodeDoesNotLogIn) {
    const std::vector<std::string> attempts = {
        "12123457",          // wrong digit
        "1212345",           // too short
        "60743\r",           // the machine-menu code is not a passcode
        "1212\r3456",        // CR clears what was typed
        "x" + kPass,         // the typed text must equal the passcode
        "1212\x1b" "3456",   // ESC clears too
    };
    for (const auto& attempt : attempts) {
        Controller c;
        const std::string out = send(c, attempt);
        EXPECT_EQ(out.find("MAIN MENU"), std::string::npos) << attempt;
        EXPECT_EQ(out.find("PC["), std::string::npos) << attempt;
        EXPECT_EQ(c.mode(), Controller::Mode::LoggedOut) << attempt;
    }
    // After a failed attempt and a CR, the right passcode still works.
    Controller c;
    send(c, "999\r");
    EXPECT_NE(send(c, kPass).find("MAIN MENU\r\n"), std::string::npos);
}

TEST(SimLogin, LoneCrAtPasscodePromptAnswersStarOrNothing) {
    Controller star;
    EXPECT_EQ(send(star, "\r"), "\r\n*");
    SimConfig cfg;
    cfg.passcodeCr = kr::sim::PasscodeCr::Silent;
    Controller silent(cfg);
    EXPECT_EQ(send(silent, "\r"), "");
}

TEST(SimLogin, PlainPasscodeReplacesPrefixAndSerial) {
    SimConfig cfg;
    cfg.passcode = "4321";
    Controller c(cfg);
    EXPECT_EQ(send(c, kPass).find("MAIN MENU"), std::string::npos);
    send(c, "\r");
    EXPECT_NE(send(c, "4321").find("MAIN MENU"), std::string::npos);
}

TEST(SimLogin, GreetsOnConnectOnlyWhenLoggedOut) {
    SimConfig cfg;
    cfg.greetOnConnect = true;
    Controller c(cfg);
    c.connect();
    EXPECT_EQ(c.readAll(), "\r\nPasscode:");
    send(c, kPass);
    c.disconnect();
    c.connect();
    EXPECT_EQ(c.readAll(), "");
}

TEST(SimPcMenu, PromptHasNoCrAfterItAndCommandsReturnToIt) {
    Controller c(startingIn("main"));
    EXPECT_EQ(send(c, "60743\r"), kPcPrompt);
    EXPECT_EQ(c.mode(), Controller::Mode::PcMenu);
    EXPECT_EQ(send(c, "\r"), kPcPrompt);                   // check-link probe
    // Numbers no command module handles are acknowledged.
    EXPECT_EQ(send(c, "9876\r"), "\r\nOK" + kPcPrompt);
    EXPECT_EQ(send(c, "98\b76\r"), "\r\nOK" + kPcPrompt);   // backspace edits the line
    EXPECT_EQ(send(c, "hello\r"), kPcPrompt);              // no number: just the prompt
    EXPECT_EQ(send(c, "99999999999\r"), kPcPrompt);        // too long to be a command
}

TEST(SimPcMenu, LeavingThePcMenu) {
    Controller c(startingIn("pc"));
    // 990 with CR before it (the engine sends CR, "990", CR): back to the main menu.
    std::string out = send(c, "\r990\r");
    EXPECT_NE(out.find("\r\nMAIN MENU\r\n"), std::string::npos) << out;
    EXPECT_TRUE(endsWith(out, "[ ]"));
    EXPECT_EQ(c.mode(), Controller::Mode::Menu);

    EXPECT_EQ(send(c, "60743\r"), kPcPrompt);
    EXPECT_EQ(send(c, "991\r"), "\r\nGoodbye\r\n");
    EXPECT_EQ(c.mode(), Controller::Mode::LoggedOut);
    EXPECT_EQ(send(c, "60743\r").find("PC["), std::string::npos);  // logged out for real

    SimConfig quiet = startingIn("pc");
    quiet.goodbyeOnLogout = false;
    Controller q(quiet);
    EXPECT_EQ(send(q, "991\r"), "");
    EXPECT_EQ(q.mode(), Controller::Mode::LoggedOut);

    Controller z(startingIn("pc"));
    EXPECT_EQ(send(z, "0\r"), "\r\nGoodbye\r\n");
    EXPECT_EQ(z.mode(), Controller::Mode::LoggedOut);
}

TEST(SimPcMenu, MachineMenuCodeOnlyWorksAtTheMainMenu) {
    Controller c(startingIn("log"));
    const std::string out = send(c, "60743\r");
    EXPECT_EQ(out.find("PC["), std::string::npos);
    EXPECT_NE(out.find("LOGGING MENU\r\n"), std::string::npos);  // not a choice: menu again
}

// Every menu title as the engine's location tracking finds it (after dropping LF),
// reached by typing choices from the main menu: found before the prompt that follows.
TEST(SimMenus, TitlesAreFramedForLocationTracking) {
    struct Case {
        std::string keys;
        std::string tracked;
        bool prompt;  // a menu prompt "[ ]" follows
    };
    const std::vector<Case> cases = {
        {"", "MAIN MENU\r", true},
        {"1\r", "Enter call point number (", true},
        {"2\r", "TONES/CODES/RELAYS\r", true},
        {"3\r", "PANELS MENU\r", true},
        {"4\r", "TELEPHONY MENU\r", true},
        {"5\r", "SYSTEM PARAMETERS MENU\r", true},
        {"6\r", "TIME CLOCK MENU\r", true},
        {"7\r", "SYSTEM TEST AND INFO MENU\r", true},
        {"8\r", "DATA TRANSFER MENU\r", true},
        {"8\r1\r", "UPLOAD/DOWNLOAD MENU\r", true},
        {"8\r2\r", "LOGGING MENU\r", true},
        {"8\r1\r1\r", "\rSend file now...\r", false},
        {"8\r1\r2\r", "KY-REN\tSer:123456\r", true},
        {"8\r2\r1\r", "KY-REN\tSer:123456\r", true},
        {"7\r1\r", "\rBREVANTA KY-REN\r", true},
        {"7\r6\r", "\rPanel: 0 Slot: 1", true},
        {"7\r2\r", "\rPANEL TEST MENU\r", true},
        {"7\r3\r", "\rAUDIO TEST MENU\r", true},
        {"7\r4\r", "\rTELEPHONY TEST MENU\r", true},
        {"7\r5\r", "\rMEMORY TEST MENU\r", true},
        {"7\r8\r", "Restart... \r", false},
        {"0\r", "Goodbye\r", false},
    };
    for (const auto& tc : cases) {
        Controller c;
        std::string out = send(c, kPass);
        if (!tc.keys.empty()) out = send(c, tc.keys);
        out = withoutLf(out);
        const auto at = out.rfind(tc.tracked);
        ASSERT_NE(at, std::string::npos) << tc.keys << " -> " << out;
        if (tc.prompt) {
            EXPECT_TRUE(endsWith(out, "\r[ ]")) << tc.keys;
        } else {
            EXPECT_EQ(out.find("[ ]", at), std::string::npos) << tc.keys;
        }
    }
}

TEST(SimMenus, EscAndEmptyCrStepBack) {
    Controller c(startingIn("log"));
    std::string out = send(c, "\x1b");
    EXPECT_NE(out.find("\r\nDATA TRANSFER MENU\r\n"), std::string::npos) << out;
    EXPECT_TRUE(endsWith(out, "[ ]"));
    EXPECT_NE(send(c, "\x1b").find("\r\nMAIN MENU\r\n"), std::string::npos);
    // ESC at the main menu prints it again and stays logged in.
    EXPECT_NE(send(c, "\x1b").find("\r\nMAIN MENU\r\n"), std::string::npos);
    EXPECT_EQ(c.mode(), Controller::Mode::Menu);
    // Characters typed before ESC are forgotten: "8" ESC "60743" CR opens the PC menu.
    EXPECT_TRUE(endsWith(send(c, "8\x1b" "60743\r"), kPcPrompt));

    Controller d(startingIn("test/mem"));
    EXPECT_NE(send(d, "\r").find("SYSTEM TEST AND INFO MENU\r\n"), std::string::npos);
    EXPECT_NE(send(d, "\r").find("MAIN MENU\r\n"), std::string::npos);
    EXPECT_EQ(send(d, "\r"), "\r\nGoodbye\r\n");
    EXPECT_EQ(d.mode(), Controller::Mode::LoggedOut);

    // The engine's menu exit: ten CRs from anywhere end in "Goodbye".
    Controller e(startingIn("test/relays"));
    EXPECT_NE(send(e, std::string(10, '\r')).find("Goodbye\r\n"), std::string::npos);
}

TEST(SimMenus, UploadTakesLinesUntilCtrlZ) {
    Controller c(startingIn("trans"));
    EXPECT_EQ(withoutLf(send(c, "1\r")), "\rSend file now...\r");
    EXPECT_TRUE(c.taskRunning());
    EXPECT_EQ(send(c, "KY-REN\tSER:123456\r\n1\tFlat 1\r\nEND\r"), "");
    const std::string out = send(c, "\x1a");
    EXPECT_EQ(out.rfind("\r\nEnd of file...\r\n\r\nUPLOAD/DOWNLOAD MENU\r\n", 0), 0u) << out;
    EXPECT_EQ(c.state().receivedFile, (std::vector<std::string>{"KY-REN\tSER:123456", "1\tFlat 1", "END"}));
    EXPECT_FALSE(c.taskRunning());
}

TEST(SimMenus, RestartFromTheTestMenuLogsOut) {
    Controller c(startingIn("test"));
    EXPECT_EQ(send(c, "8\r"), "\r\nRestart... \r\n");
    EXPECT_EQ(c.mode(), Controller::Mode::LoggedOut);
}

TEST(SimBlank, AccessCodeThenEmptyPromptThenPcMenu) {
    SimConfig cfg;
    cfg.blank = true;
    cfg.diagnostics = 4711;
    Controller c(cfg);
    EXPECT_EQ(send(c, kPass), "");  // a blank controller has no passcode
    send(c, "\r");
    const std::string greeting = send(c, std::string(kr::sim::kBlankAccessCode));
    EXPECT_TRUE(endsWith(greeting, "\r\n[        ]")) << greeting;
    // The engine reads the diagnostics from the first ":" up to the first "[".
    const auto colon = greeting.find(':');
    ASSERT_NE(colon, std::string::npos);
    EXPECT_EQ(greeting.substr(colon - 1, 2), "D:");
    EXPECT_EQ(greeting.substr(colon + 1, 4), "4711");
    EXPECT_NE(send(c, "\r\r").find("\r\n[ ]"), std::string::npos);
    EXPECT_EQ(send(c, "60743\r"), kPcPrompt);
    // 990 returns to the blank prompt, not to menus the blank controller lacks.
    EXPECT_EQ(send(c, "990\r"), "\r\n[ ]");
}

TEST(SimInput, XonXoffAreNeverData) {
    Controller c;
    EXPECT_NE(send(c, "1212\x11" "34\x13" "56").find("MAIN MENU"), std::string::npos);

    SimConfig cfg = startingIn("pc");
    cfg.honourXoff = true;
    Controller h(cfg);
    EXPECT_EQ(send(h, "\x13\r"), "");  // paused
    EXPECT_EQ(send(h, "\x11"), kPcPrompt);
}

// A command handler added the way a feature module adds its own: it takes over the
// input until CR, answers, and a second one prints over time.
TEST(SimPcCommands, HandlersTakeOverInputAndPrintOverTime) {
    class Readback final : public kr::sim::Task {
    public:
        void start(Controller& ctl) override { ctl.say("\r\nEnter value ["); }
        void input(Controller& ctl, std::uint8_t c) override {
            if (c != '\r') {
                value_ += static_cast<char>(c);
                return;
            }
            ctl.say("\r\nGOT " + value_);
            ctl.pcPrompt();
            finish();
        }

    private:
        std::string value_;
    };
    class Ticker final : public kr::sim::Task {
    public:
        void start(Controller& ctl) override { next_ = ctl.nowMs() + 100; }
        void poll(Controller& ctl) override {
            while (count_ < 3 && ctl.nowMs() >= next_) {
                ctl.say("\r\nLINE " + std::to_string(++count_));
                next_ += 100;
            }
            if (count_ == 3) {
                ctl.pcPrompt();
                finish();
            }
        }

    private:
        std::int64_t next_ = 0;
        int count_ = 0;
    };

    Controller c(startingIn("pc"));
    c.commands().add(42, [](Controller&) { return std::make_unique<Readback>(); });
    c.commands().add(43, [](Controller&) { return std::make_unique<Ticker>(); });
    c.commands().addAnswer(44, [](Controller& ctl) { return "\r\nSER: " + ctl.state().serial; });

    EXPECT_EQ(send(c, "42\r"), "\r\nEnter value [");
    EXPECT_EQ(send(c, "990"), "");  // the handler holds the input: 990 is its data
    EXPECT_EQ(send(c, "\r"), "\r\nGOT 990" + kPcPrompt);

    EXPECT_EQ(send(c, "43\r"), "");
    c.advance(150);
    EXPECT_EQ(c.readAll(), "\r\nLINE 1");
    c.advance(200);
    EXPECT_EQ(c.readAll(), "\r\nLINE 2\r\nLINE 3" + kPcPrompt);
    EXPECT_FALSE(c.taskRunning());

    EXPECT_EQ(send(c, "44\r"), "\r\nSER: 123456" + kPcPrompt);
    // The standard commands are still there.
    EXPECT_TRUE(c.commands().contains(990));
    EXPECT_TRUE(kr::sim::PcCommandTable::standard().contains(991));
}

TEST(SimFaults, SilenceFromAChosenPoint) {
    auto faulty = [](const std::string& point) {
        SimConfig cfg;
        cfg.silentAfter = *FaultPoint::parse(point);
        return cfg;
    };
    {
        Controller c(faulty("start"));
        EXPECT_EQ(send(c, "\r" + kPass), "");
    }
    {
        Controller c(faulty("passcode"));
        EXPECT_EQ(send(c, "\r"), "\r\n*");
        EXPECT_EQ(send(c, kPass), "");
        EXPECT_EQ(c.mode(), Controller::Mode::Menu);  // logged in, but says nothing
    }
    {
        Controller c(faulty("login"));
        EXPECT_NE(send(c, kPass).find("MAIN MENU"), std::string::npos);
        EXPECT_EQ(send(c, "60743\r"), "");
    }
    {
        Controller c(faulty("pcmenu"));
        send(c, kPass);
        EXPECT_EQ(send(c, "60743\r"), kPcPrompt);
        EXPECT_EQ(send(c, "1\r"), "");
    }
    {
        Controller c(faulty("2"));
        EXPECT_EQ(send(c, "\r"), "\r\n*");
        EXPECT_NE(send(c, kPass).find("MAIN MENU"), std::string::npos);
        EXPECT_EQ(send(c, "60743\r"), "");
        EXPECT_TRUE(c.silenced());
    }
}

TEST(SimFaults, NoCarrierOnceThenLoggedOut) {
    SimConfig cfg;
    cfg.noCarrierAfter = *FaultPoint::parse("pcmenu");
    Controller c(cfg);
    send(c, kPass);
    EXPECT_EQ(send(c, "60743\r"), kPcPrompt + "\r\nNO CARRIER\r\n");
    EXPECT_EQ(c.mode(), Controller::Mode::LoggedOut);
    send(c, kPass);
    EXPECT_EQ(send(c, "60743\r"), kPcPrompt);  // only once

    SimConfig atPass;
    atPass.noCarrierAfter = *FaultPoint::parse("passcode");
    Controller p(atPass);
    EXPECT_EQ(send(p, kPass), "\r\nNO CARRIER\r\n");
    EXPECT_EQ(p.mode(), Controller::Mode::LoggedOut);
}

TEST(SimFaults, GarbageGoesBetweenAnswersAndNeverFormsALineOrPrompt) {
    SimConfig cfg = startingIn("pc");
    cfg.garbageBytes = 500;
    cfg.seed = 7;
    Controller c(cfg);
    EXPECT_EQ(send(c, "\r"), kPcPrompt);  // the first answer is clean
    const std::string out = send(c, "\r");
    ASSERT_EQ(out.size(), 500 + kPcPrompt.size());
    EXPECT_TRUE(endsWith(out, kPcPrompt));
    const std::string noise = out.substr(0, 500);
    for (char bad : std::string("\r\n\x11\x13\x1b[]*:")) EXPECT_EQ(noise.find(bad), std::string::npos) << int(bad);
}

TEST(SimFaults, SlowAnswersAndLineRatePacing) {
    SimConfig delayed = startingIn("pc");
    delayed.answerDelayMs = 300;
    Controller d(delayed);
    EXPECT_EQ(send(d, "\r"), "");
    EXPECT_EQ(d.msUntilOutput(), 300);
    d.advance(299);
    EXPECT_EQ(d.readAll(), "");
    d.advance(1);
    EXPECT_EQ(d.readAll(), kPcPrompt);

    // 1000 characters per second: the main menu comes out one character per millisecond.
    SimConfig paced = startingIn("main");
    paced.lineRateCps = 1000;
    Controller p(paced);
    p.feed("\x1b");
    const std::size_t total = kr::sim::renderMenu(kr::sim::menuNode(kr::sim::MenuId::Main)).size();
    EXPECT_EQ(p.available(), 0u);
    p.advance(40);
    EXPECT_EQ(p.available(), 40u);
    p.advance(static_cast<std::int64_t>(total));
    EXPECT_EQ(p.readAll().size(), total);
    EXPECT_TRUE(p.outputDrained());
}

TEST(SimFaults, IgnoredEscNeitherAnswersNorStepsBack) {
    SimConfig cfg = startingIn("log");
    cfg.ignoreEsc = true;
    Controller c(cfg);
    EXPECT_EQ(send(c, "\x1b"), "");
    EXPECT_EQ(c.menu(), kr::sim::MenuId::Logging);
}

TEST(SimConfigText, FaultPointsAndFirmware) {
    EXPECT_EQ(FaultPoint::parse("login")->kind, FaultPoint::Kind::Login);
    EXPECT_EQ(FaultPoint::parse("12")->n, 12);
    for (const char* bad : {"", "0", "-1", "12x", "Login", "9999999999"}) EXPECT_FALSE(FaultPoint::parse(bad)) << bad;

    SimConfig cfg;
    EXPECT_TRUE(cfg.setFirmware("4.07"));
    EXPECT_EQ(cfg.firmwareVersion, 4);
    EXPECT_EQ(cfg.firmwareRevision, 7);
    EXPECT_EQ(cfg.firmwareText(), "4.07");
    for (const char* bad : {"4", "4.", ".07", "v4.07", "4.0a"}) EXPECT_FALSE(cfg.setFirmware(bad)) << bad;
    EXPECT_EQ(cfg.firmwareVersion, 4);  // unchanged by a bad text

    EXPECT_THROW(Controller(startingIn("nowhere")), std::invalid_argument);
}

TEST(SimClock, SetsAnOffsetFromTheHostClock) {
    Controller c;
    std::int64_t host = 1'000'000;
    c.state().clock.setHostClock([&] { return host; });
    c.state().clock.set(1'000'600);
    EXPECT_EQ(c.state().clock.offset(), 600);
    host += 60;
    EXPECT_EQ(c.state().clock.now(), 1'000'660);  // it keeps running
}

TEST(SimPort, FeedsTheControllerAndFollowsTheTestClock) {
    SimConfig cfg;
    cfg.greetOnConnect = true;
    cfg.answerDelayMs = 20;
    Controller ctl(cfg);
    std::int64_t now = 0;
    kr::sim::SimPort port(ctl, [&] { return now; });
    std::string err;
    ASSERT_TRUE(port.open({"sim"}, err)) << err;
    EXPECT_FALSE(port.open({"sim"}, err));
    EXPECT_EQ(port.rxCount(), 0u);  // the greeting is 20 ms away
    now = 20;
    std::string got;
    while (port.rxCount() > 0) got += static_cast<char>(port.getc());
    EXPECT_EQ(got, "\r\nPasscode:");
    for (char ch : kPass) ASSERT_TRUE(port.putc(static_cast<std::uint8_t>(ch)));
    EXPECT_EQ(port.getc(), -1);
    now = 40;
    EXPECT_GT(port.rxCount(), 0u);
    port.close();
    EXPECT_FALSE(port.putc('x'));
    EXPECT_EQ(port.getc(), -1);

    // Without a clock the test steps the port.
    Controller ctl2(startingIn("pc"));
    kr::sim::SimPort stepped(ctl2);
    ASSERT_TRUE(stepped.open({"sim"}, err));
    stepped.putc('\r');
    EXPECT_EQ(stepped.rxCount(), kPcPrompt.size());
    stepped.advance(10);
    stepped.withController([](Controller& c) { EXPECT_EQ(c.nowMs(), 10); });
}

}  // namespace

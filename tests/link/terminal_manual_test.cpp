// The manual terminal against the simulated controller (capture, send, leaving), the
// typed-line echo, the terminal screen model and the debug terminal.
#include <gtest/gtest.h>

#include <algorithm>

#include "link/LinkTerminalScreen.h"
#include "login_bench.h"
#include "support/LinkBench.h"

namespace kr::test {
namespace {

const std::string kPass = "12123456";

struct ManualTerminal : SimBench {
    ManualTerminal() : SimBench({}, true) {
        connect();
        EXPECT_TRUE(until([&] { return link->state() == LSTATE_MANUALTERMINALIDLE; }, 3000));
    }
    bool typed(const std::string& text, const std::function<bool()>& cond, int maxTicks = 300) {
        type(text);
        return until(cond, maxTicks);
    }
    bool transferred(TLinkTermEvent e) const {
        return std::find(notify.transfers.begin(), notify.transfers.end(), e) != notify.transfers.end();
    }
};

TEST(ManualTerminal, ConnectsWithPasscodeAndStaysInTheMainMenu) {
    ManualTerminal t;
    EXPECT_EQ(t.wire, kPass);  // no CR first, no machine-menu code
    EXPECT_EQ(linkLogin(*t.link).LinkLocNum(), LINKLOC_MAIN);
    EXPECT_EQ(t.link->lampMode(), LINKLAMPMODE_TERMINAL);
    // The emulator gets the controller's text with its line feeds.
    EXPECT_NE(t.notify.screenText.find("\r\nMAIN MENU\r\n"), std::string::npos);
    const auto st = t.notify.statusLines();
    EXPECT_NE(std::find(st.begin(), st.end(), "Manual terminal mode"), st.end());
}

TEST(ManualTerminal, CapturesAPrintedDataFile) {
    ManualTerminal t;
    std::vector<std::string> list = {"old content"};
    linkTerminal(*t.link).setTermSendList(&list);
    // Data transfer, upload/download, print the data file.
    ASSERT_TRUE(t.typed("8\r1\r2\r", [&] { return t.transferred(TLinkTermEvent::FileCaptured); }));
    linkTerminal(*t.link).setTermSendList(nullptr);
    ASSERT_GE(list.size(), 2u);
    EXPECT_EQ(list[0], "KY-REN\tSer:123456");
    EXPECT_EQ(list[1], "END");
    EXPECT_FALSE(linkTerminal(*t.link).TermReceiveFlag());
    EXPECT_TRUE(t.until([&] { return t.link->state() == LSTATE_MANUALTERMINALIDLE; }, 5));
    EXPECT_EQ(linkLogin(*t.link).LinkLocNum(), LINKLOC_TRANSFER);
}

TEST(ManualTerminal, SendsAFileWhenTheControllerWantsOne) {
    ManualTerminal t;
    std::vector<std::string> list;
    linkTerminal(*t.link).setTermSendList(&list);
    ASSERT_TRUE(t.typed("8\r1\r1\r", [&] { return t.transferred(TLinkTermEvent::FileWanted); }));
    EXPECT_EQ(linkLogin(*t.link).LinkLocNum(), LINKLOC_TRANSFER);
    list = {"first line", "second line"};
    t.wire.clear();
    linkTerminal(*t.link).setTermSendFlag(true);
    ASSERT_TRUE(t.until([&] { return t.wire.find('\x1a') != std::string::npos; }, 20));
    EXPECT_EQ(t.wire, "first line\rsecond line\r\x1a");
    std::vector<std::string> received;
    ASSERT_TRUE(t.until(
        [&] {
            t.simPort.withController([&](sim::Controller& c) { received = c.state().receivedFile; });
            return !received.empty();
        },
        20));
    EXPECT_EQ(received, list);
}

TEST(ManualTerminal, LeavingStepsOutOfTheMenusWithCarriageReturns) {
    ManualTerminal t;
    t.wire.clear();
    t.link->AddLinkCommand(LINKCMND_DISCONNECT);
    ASSERT_TRUE(t.until([&] { return t.idle(); }, 1000));
    EXPECT_EQ(t.wire, std::string(10, '\r'));
    EXPECT_TRUE(t.notify.logged("OK: menu exit", 0));
    EXPECT_FALSE(t.simPort.isOpen());
}

TEST(ManualTerminal, ControllerLogoutEndsTheSession) {
    ManualTerminal t;
    ASSERT_TRUE(t.typed("0\r", [&] { return t.idle(); }));
    EXPECT_EQ(linkLogin(*t.link).LinkLocNum(), LINKLOC_OFF);
}

// ---- typed-line echo ------------------------------------------------------------------

struct Echo {
    Echo() {
        TKrLink::Options o;
        o.notify = &notify;
        link = std::make_unique<TKrLink>(std::move(o));
        link->tick();
    }
    DialogueNotify notify;
    std::unique_ptr<TKrLink> link;
    // "r:" received text, "t:" typed text, applied in turn.
    std::string run(const std::vector<std::string>& steps) {
        for (const auto& s : steps)
            for (char c : s.substr(2)) AddTypedCharToTermString(*link, static_cast<std::uint8_t>(c), s[0] == 'r' ? 1 : 2);
        return linkTerminal(*link).sELtermString;
    }
};

TEST(TypedLineEcho, ShowsWhatIsTypedAfterThePrompt) {
    struct Case {
        std::vector<std::string> steps;
        std::string line;
    };
    const std::vector<Case> cases = {
        {{"r:MAIN MENU"}, ""},                       // received text waits for the prompt's "["
        {{"r:[ ]", "r:12"}, " ]12"},                 // after "[" the controller's text shows
        {{"r:[", "t:12", "r:12"}, "12"},             // its echo of typed keys does not double them
        {{"t:123\b"}, "12"},                         // BS takes a character back
        {{"t:ab\t"}, "ab      "},                    // TAB to the next multiple of 8
        {{"t:ab\nc"}, "abc"},                        // LF is ignored
        {{"t:12\r"}, ""},                            // CR ends the line
    };
    for (const auto& c : cases) {
        Echo e;
        EXPECT_EQ(e.run(c.steps), c.line) << c.steps.back();
    }
}

TEST(TypedLineEcho, ShownWithTheCursorOnlyWhenTheLineChanges) {
    Echo e;
    e.run({"t:ab"});
    ASSERT_EQ(e.notify.echoes.size(), 2u);
    EXPECT_EQ(e.notify.echoes.back(), std::string("ab") + kEchoCursor);
    e.run({"r:x", "t:\n"});
    EXPECT_EQ(e.notify.echoes.size(), 2u);
}

TEST(TypedLineEcho, RestartChoiceOfTheTestMenuLogsOut) {
    struct Case {
        int location;
        const char* typed;
        bool logout;
    };
    const Case cases[] = {{LINKLOC_TEST, "8\r", true},  {LINKLOC_TEST, "08\r", true}, {LINKLOC_TEST, "18\r", false},
                          {LINKLOC_TEST, "1\r", false}, {LINKLOC_MAIN, "8\r", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Echo e;
        e.link->setState(LSTATE_MANUALTERMINALIDLE);
        linkLogin(*e.link).FnLinkLocNum = c.location;
        e.run({std::string("t:") + c.typed});
        EXPECT_EQ(e.link->state() == LSTATE_LOGOUT, c.logout);
        EXPECT_TRUE(linkTerminal(*e.link).sELtermString.empty());
    }
}

// Typed keys are written and echoed by the link thread, which alone changes its state.
TEST(TypedLineEcho, RestartTypedThroughTheTerminalEndsTheLink) {
    ManualTerminal t;
    ASSERT_TRUE(t.typed("7\r", [&] { return linkLogin(*t.link).LinkLocNum() == LINKLOC_TEST; }));
    t.type("8\r");
    ASSERT_TRUE(t.until([&] { return t.idle(); }, 600));
}

// ---- terminal screen ----------------------------------------------------------------------

TEST(TerminalScreenModel, ControlCharactersMoveTheCaret) {
    struct Case {
        std::string in;
        std::string text;
        int row, col;
    };
    const std::vector<Case> cases = {
        {"abc", "abc", 0, 3},
        {"abc\rX", "Xbc", 0, 1},          // CR: back to column 0, overwrite
        {"ab\r\ncd", "ab\ncd", 1, 2},     // LF: next line
        {"abc\b\bX", "aXc", 0, 2},        // BS: one column left
        {"\bX", "X", 0, 1},               // never left of column 0
        {"a\tb", "a       b", 0, 9},      // TAB: next multiple of 8
        {"a\x7f\x80\x01" "b", "ab", 0, 2}, // DEL, high and other control characters are ignored
    };
    for (const auto& c : cases) {
        TerminalScreen s(4, 20);
        s.put(c.in);
        EXPECT_EQ(s.text(), c.text) << c.in;
        EXPECT_EQ(s.caretRow(), c.row) << c.in;
        EXPECT_EQ(s.caretColumn(), c.col) << c.in;
    }
}

TEST(TerminalScreenModel, ScrollsAtTheBottomAndWrapsLongLines) {
    TerminalScreen s(3, 8);
    s.put("1\r\n2\r\n3\r\n4");
    EXPECT_EQ(s.text(), "2\n3\n4");
    EXPECT_EQ(s.scrolled(), 1);
    TerminalScreen w(3, 8);
    w.put("abcdefghij");
    EXPECT_EQ(w.text(), "abcdefgh\nij");
}

// ---- debug terminal -------------------------------------------------------------------------

TEST(DebugTerminal, RawCharactersOnePerTickUntilDisconnect) {
    LinkBench b;
    b.ticks(1);
    b.link->setbDebug(true);
    b.link->AddLinkCommand(LINKCMND_CONNECT);
    b.ticks(2);
    ASSERT_EQ(b.link->state(), LSTATE_DEBUG);
    EXPECT_TRUE(b.link->bTerminalManualMode());
    b.port.inject("ab\xe9");
    b.ticks(1);
    EXPECT_EQ(b.notify.count("terminalChar"), 1);
    b.ticks(2);
    EXPECT_EQ(b.notify.count("terminalChar"), 2);  // 0xE9 is not shown
    EXPECT_EQ(b.port.written(), "");                // nothing is sent: no login
    b.link->AddLinkCommand(LINKCMND_DISCONNECT);
    b.ticks(3);
    EXPECT_EQ(b.link->state(), LSTATE_WAITIDLE);
    EXPECT_FALSE(b.link->bTerminalManualMode());  // the next connection is a normal one again
}

}  // namespace
}  // namespace kr::test

/*
 * Tests TSerParStr in both directions. It checks how "<XX>" hex escapes decode and encode, and how
 * the receive queue turns added lines into characters read one at a time while keeping an exact
 * pending count. It also checks how the send side builds typed characters into lines, cut at CR or
 * ESC, after a no-character time-out, or on manual request. A hand-moved clock passed to the
 * constructor lets the time-out tests run without sleeping. The last test adds lines from one
 * thread while another reads, and checks that order survives.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "link/SerParStr.h"

namespace {

using kr::TSerParStr;
using namespace std::chrono_literals;

// A clock the test moves by hand.
struct ManualClock {
    // Starts at the steady clock's epoch; the lambda from fn() captures this, so the ManualClock
    // must outlive any TSerParStr built with it.
    std::chrono::steady_clock::time_point t{};
    TSerParStr::Clock fn() {
        return [this] { return t; };
    }
};

// Reads the way the engine does: while the count says something is waiting.
std::string drain(TSerParStr& q) {
    std::string out;
    // Stops after 100000 reads, so a count that never falls cannot hang the test.
    int guard = 0;
    while (q.CharsToRead() > 0) {
        const int before = q.CharsToRead();
        const int c = q.ReadChar();
        EXPECT_GE(c, 0) << "count said " << before << " but nothing came";
        if (c < 0 || ++guard > 100000) break;
        // Each read must lower the count by exactly one; for example, the 4 pending after
        // "PC[<0D>" drop to 3.
        EXPECT_EQ(q.CharsToRead(), before - 1);
        out += static_cast<char>(c);
    }
    // Once the count is zero, a read must also report empty with -1, so count and reads agree at
    // both ends.
    EXPECT_EQ(q.ReadChar(), -1);
    return out;
}

TEST(SerParStrEscapes, Decoding) {
    // "<4\r1>" decodes to "<41>", not "A": the escape test sees "\r" where a hex digit should be,
    // keeps "<" literally, and only then drops the control character.
    const std::pair<std::string, std::string> cases[] = {
        {"<3C>", "<"},
        {"<3G>", "<3G>"},
        {"PC[<0d><0A>", "PC[\r\n"},
        {"AB<0D>", "AB\r"},
        {"<00>x<FF>", std::string("\0x\xFF", 3)},
        {"a\r\nb\tc", "abc"},            // raw control characters are dropped
        {"x<", "x<"},                    // "<" too near the end stays
        {"x<4", "x<4"},
        {"x<41", "x<41"},
        {"<<41>>", "<A>"},
        {"<41>>", "A>"},
        {"<4\r1>", "<41>"},               // control characters vanish after the escape test
        {"\xE9<E9>", "\xE9\xE9"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(TSerParStr::CRLFtoStr(in), out) << in;
}

TEST(SerParStrEscapes, Encoding) {
    EXPECT_EQ(TSerParStr::StrToCRLF("AB\r", false), "AB<0D>");
    EXPECT_EQ(TSerParStr::StrToCRLF("AB\r", true), "<41><42><0D>");
    EXPECT_EQ(TSerParStr::StrToCRLF("a<b>c", false), "a<3C>b<3E>c");
    // With translate-all off, only bytes below 0x20 and the angle brackets are escaped; 0x7F and
    // 0xFF pass unchanged.
    EXPECT_EQ(TSerParStr::StrToCRLF(std::string("\0\x1B\x7F\xFF", 4), false), "<00><1B>\x7F\xFF");
    // Decoding undoes encoding for every byte value, with and without translate-all.
    std::string all;
    // All 256 byte values, including NUL and "<", must survive an encode followed by a decode.
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(TSerParStr::CRLFtoStr(TSerParStr::StrToCRLF(all, false)), all);
    EXPECT_EQ(TSerParStr::CRLFtoStr(TSerParStr::StrToCRLF(all, true)), all);
}

TEST(SerParStrReceive, LinesBecomeCharactersAndCountIsExact) {
    TSerParStr q;
    EXPECT_EQ(q.AddString(""), TSerParStr::AddResult::Ignored);
    EXPECT_EQ(q.AddString("PC[<0D>"), TSerParStr::AddResult::Queued);
    EXPECT_EQ(q.CharsToRead(), 4);  // not the 7 raw characters
    EXPECT_EQ(q.ReadChar(), 'P');
    EXPECT_EQ(q.CharsToRead(), 3);
    EXPECT_EQ(q.AddString("ok"), TSerParStr::AddResult::Queued);
    EXPECT_EQ(drain(q), "C[\rok");
    // The monitor gives the raw lines, each prefixed "Rx: ", and empties on reading, so the second
    // call returns "".
    EXPECT_EQ(q.sRxMonitor(), "Rx: PC[<0D>Rx: ok");
    EXPECT_EQ(q.sRxMonitor(), "");
}

TEST(SerParStrReceive, LineThatDecodesToNothingBlocksNothing) {
    TSerParStr q;
    q.AddString("\r\n");      // only control characters
    EXPECT_EQ(q.CharsToRead(), 0);
    EXPECT_EQ(q.ReadChar(), -1);
    q.AddString("\r\n");
    q.AddString("A");
    q.AddString("\x01\x02");
    q.AddString("B");
    // Lines that decode to nothing take no place in the queue, so only A and B are counted.
    EXPECT_EQ(q.CharsToRead(), 2);
    EXPECT_EQ(drain(q), "AB");
}

TEST(SerParStrReceive, UntranslatedLinesAreReadRaw) {
    TSerParStr q;
    q.SetTranslateCR(false);
    q.AddString("a<0D>\r");
    // The flag applies when reading, not when adding: translated, "a<0D>\r" gives "a" and CR,
    // which is 2 characters; raw, it is 6.
    q.SetTranslateCR(true);   // queued lines follow the flag, and so does the count
    EXPECT_EQ(q.CharsToRead(), 2);
    q.SetTranslateCR(false);
    EXPECT_EQ(q.CharsToRead(), 6);
    EXPECT_EQ(drain(q), "a<0D>\r");
}

TEST(SerParStrReceive, QueueIsBounded) {
    // The second argument is the capacity, here 8, so a 9-character line is refused outright as
    // TooLong.
    TSerParStr q({}, 8);
    EXPECT_EQ(q.AddString("123456789"), TSerParStr::AddResult::TooLong);
    EXPECT_EQ(q.AddString("12345"), TSerParStr::AddResult::Queued);
    EXPECT_EQ(q.AddString("6789"), TSerParStr::AddResult::Full);
    EXPECT_EQ(q.ReadChar(), '1');
    // A line still being read counts in full; reading '1' and '2' frees no room, and only after
    // the drain does "6789" fit.
    EXPECT_EQ(q.AddString("6789"), TSerParStr::AddResult::Full);  // line still being read
    EXPECT_EQ(q.ReadChar(), '2');
    EXPECT_EQ(drain(q), "345");
    EXPECT_EQ(q.AddString("6789"), TSerParStr::AddResult::Queued);
    EXPECT_EQ(drain(q), "6789");
}

TEST(SerParStrSend, CutAtCrOrEscAtOnce) {
    TSerParStr q;
    q.SetNoCharTimeout(500);
    for (char c : std::string("AT\r")) q.AddChar(c);
    EXPECT_EQ(q.StringsToRead(), 1);
    EXPECT_EQ(q.GetString(), "AT<0D>");
    q.AddChar(27);
    EXPECT_EQ(q.GetString(), "<1B>");
    EXPECT_EQ(q.GetString(), "");
    EXPECT_EQ(q.sTxMonitor(), "Tx: AT<0D>Tx: <1B>");
}

TEST(SerParStrSend, NoCharacterTimeoutCutsThePartialLine) {
    ManualClock clk;
    TSerParStr q(clk.fn());
    q.AddChar('A');
    clk.t += 10s;
    EXPECT_EQ(q.StringsToRead(), 0) << "time-out off: waits for CR or ESC";

    q.Clear();
    q.SetNoCharTimeout(500);
    q.AddChar('A');
    clk.t += 400ms;
    // From 'A' the pause is 899 ms, but the wait restarts at 'T', so the cut comes only when 500
    // ms have passed since 'T'.
    q.AddChar('T');   // each character restarts the wait
    clk.t += 499ms;
    EXPECT_EQ(q.StringsToRead(), 0);
    clk.t += 1ms;
    EXPECT_EQ(q.StringsToRead(), 1);
    EXPECT_EQ(q.GetString(), "AT");
    clk.t += 10s;
    EXPECT_EQ(q.StringsToRead(), 0) << "the timer fires once";
}

TEST(SerParStrSend, ManualModeCutsOnlyOnRequest) {
    ManualClock clk;
    TSerParStr q(clk.fn());
    q.SetNoCharTimeout(500);
    // Manual mode ignores both CR and the time-out, so "A\rB" stays one build text until
    // SetManualToStrNow.
    q.SetManualCharToStrMode(true);
    for (char c : std::string("A\rB")) q.AddChar(c);
    clk.t += 1s;
    EXPECT_EQ(q.StringsToRead(), 0);
    q.SetManualToStrNow(true);
    EXPECT_EQ(q.GetString(), "A<0D>B");
    q.SetManualToStrNow(true);  // nothing built: no empty line
    EXPECT_EQ(q.StringsToRead(), 0);
}

TEST(SerParStrSend, EachLineKeepsItsTranslateAllFlag) {
    TSerParStr q;
    q.SetTranslateALL(true);
    q.AddLineToList("AB");
    q.SetTranslateALL(false);
    q.AddLineToList("AB");
    // The translate-all flag is taken when the line is added, not when it is read out.
    EXPECT_EQ(q.GetString(), "<41><42>");
    EXPECT_EQ(q.GetString(), "AB");
}

TEST(SerParStrSend, FullQueueRefusesCharactersUntilALineIsTaken) {
    TSerParStr q({}, 8);
    // "abc\r" becomes a 4-character line and "defg" a 4-character build text, which fills the 8
    // places, so 'h' is refused.
    for (char c : std::string("abc\rdefg")) EXPECT_TRUE(q.AddChar(c));
    EXPECT_FALSE(q.AddChar('h'));
    EXPECT_EQ(q.GetString(), "abc<0D>");
    EXPECT_TRUE(q.AddChar('h'));
    EXPECT_EQ(q.StringsToRead(), 1) << "a build text of half the queue is cut, so it can drain";
    EXPECT_EQ(q.GetString(), "defgh");
}

TEST(SerParStrReceive, ClearKeepsSettings) {
    TSerParStr q;
    q.SetTranslateCR(false);
    q.SetNoCharTimeout(500);
    q.SetManualCharToStrMode(true);
    q.AddString("x");
    q.AddChar('y');
    q.Clear();
    EXPECT_EQ(q.CharsToRead(), 0);
    // Clear resets manual mode but keeps the CR translation flag and the time-out.
    EXPECT_FALSE(q.bManualCharToStrMode());
    EXPECT_FALSE(q.bTranslateCR());
    EXPECT_EQ(q.NoCharTimeout(), 500);
    q.AddChar('\r');
    // Clear dropped the build text "y"; with CR translation off, the cutting CR is kept raw
    // instead of becoming "<0D>".
    EXPECT_EQ(q.GetString(), "\r") << "the old build text is gone; no translation";
}

TEST(SerParStrReceive, SocketThreadAndEngineThreadTogether) {
    // A 256-place queue forces the feeder to wait on Full many times during the 2000 lines.
    TSerParStr q({}, 256);
    constexpr int kLines = 2000;
    std::thread feeder([&] {
        for (int i = 0; i < kLines; ++i) {
            // Each line decodes to a digit and a CR, so the reader expects 2 * kLines characters.
            const std::string line = std::to_string(i % 10) + "<0D>";
            while (q.AddString(line) == TSerParStr::AddResult::Full) std::this_thread::yield();
        }
    });
    std::string got;
    while (got.size() < 2 * kLines) {
        const int c = q.ReadChar();
        if (c < 0) std::this_thread::yield();
        else got += static_cast<char>(c);
    }
    feeder.join();
    for (int i = 0; i < kLines; ++i) {
        // Checking every digit in order shows that no line was lost, doubled or reordered across
        // the threads.
        ASSERT_EQ(got[2 * i], '0' + i % 10) << i;
        ASSERT_EQ(got[2 * i + 1], '\r') << i;
    }
}

}  // namespace

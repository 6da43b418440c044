// What reaches a log or a terminal from a session: the session's secrets masked wherever
// they are quoted, and a peer's control characters shown rather than obeyed.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "common/SecretMask.h"
#include "common/VisibleText.h"

namespace {

using kr::SecretMask;

TEST(SecretMask, MasksEverySecretWhereverItIsQuoted) {
    SecretMask m;
    m.add("555777\r");   // a sent line: its line end is no part of the secret
    m.add("J1555777");   // a longer secret holding a shorter one is masked whole
    m.add("secret\x1A");  // an SMS text's CTRL-Z
    m.add("12");          // too short to mask inside other text
    m.add("");
    struct Case {
        const char* in;
        const char* out;
    };
    for (const Case c : {
             Case{"Tx: 555777<0D>", "Tx: ****<0D>"},
             Case{"Tx: J1555777\r", "Tx: ****\r"},
             Case{"555777555777", "********"},
             Case{"55577 is not it", "55577 is not it"},
             Case{"password secret sent", "password **** sent"},
             Case{"12:34 on 12/12", "12:34 on 12/12"},
         })
        EXPECT_EQ(m.apply(c.in), c.out) << c.in;
    EXPECT_EQ(kr::maskSecrets("key abc123 and 4321", {"abc123", "4321"}), "key **** and ****");
}

TEST(SecretMask, AddsWhileOtherThreadsMask) {
    SecretMask m;
    std::thread adder([&m] {
        for (int i = 0; i < 500; ++i) m.add("pass" + std::to_string(i));
    });
    for (int i = 0; i < 500; ++i) (void)m.apply("a line quoting pass42 now and then");
    adder.join();
    EXPECT_EQ(m.apply("pass42 and pass499"), "**** and ****");
}

TEST(VisibleText, ControlsAndEscapesAreShownNotObeyed) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases{
        {"MAIN MENU", "MAIN MENU"},
        {"\x1B]0;owned\x07title", "<1B>]0;owned<07>title"},  // a window-title sequence
        {"\x1B[2J", "<1B>[2J"},
        {"line\r\nnext\ttab\x7F", "line<0D><0A>next<09>tab<7F>"},
        {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},  // UTF-8 kept
        {"\xC2\x9B" "31m", "<9B>31m"},                         // C1 control sequence introducer
        {"\xC2\x9D" "0;x", "<9D>0;x"},                         // C1 operating system command
        {"bad \xFF\xC3", "bad <FF><C3>"},                      // invalid UTF-8, cut sequence
        {"\xE0\x80\x80", "<E0><80><80>"},                      // overlong form
    };
    for (const Case& c : cases) EXPECT_EQ(kr::visibleText(c.in), c.out) << c.in;
}

TEST(VisibleText, TerminalBytesFromTheController) {
    struct Case {
        unsigned char in;
        std::string out;
    };
    for (const Case c : {Case{'A', "A"}, Case{'\n', "\n"}, Case{'\t', "\t"}, Case{0x1B, "<1B>"}, Case{0x07, "<07>"},
                         Case{0x80, "\xE2\x82\xAC"},  // Windows-1252 euro sign
                         Case{0xE9, "\xC3\xA9"}, Case{0x9D, "<9D>"}, Case{0x90, "<90>"}})
        EXPECT_EQ(kr::visibleByte(c.in), c.out) << int(c.in);
}

}  // namespace

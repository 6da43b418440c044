/*
 * Checks the conversion between the program's UTF-8 text and the Windows-1252 bytes used on the
 * wire. Each conversion case gives the expected bytes and how many characters had to become "?".
 * All 256 byte values must turn into valid UTF-8 and back again unchanged. UTF-8 validity is
 * tested against overlong, surrogate, out-of-range and cut-short forms. File text is taken as
 * UTF-8 only when it validates; otherwise it is decoded as Windows-1252, and the chosen encoding
 * is reported through an out parameter.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/CodePage.h"

namespace {

using kr::TextEncoding;

// One conversion case. The name only labels failures. replaced counts each character or stray byte
// that had no Windows-1252 byte, so a two-byte sequence cut short counts 2.
struct Case {
    const char* name;
    std::string utf8;     // text inside the program
    std::string wire;     // its Windows-1252 bytes
    std::size_t replaced; // characters that had to become "?"
};

TEST(CodePage, ConvertsToWindows1252AndCountsReplacements) {
    const Case cases[] = {
        {"ascii", "PC[ 123\r", "PC[ 123\r", 0},
        {"euro", "\xE2\x82\xAC" "5", "\x80" "5", 0},
        {"e acute", "caf\xC3\xA9", "caf\xE9", 0},
        {"curly quotes and dash", "\xE2\x80\x9C" "A\xE2\x80\x9D \xE2\x80\x94", "\x93" "A\x94 \x97", 0},
        {"latin-1 top", "\xC3\xBF", "\xFF", 0},
        {"CJK becomes ?", "a\xE4\xB8\xAD" "b", "a?b", 1},
        {"emoji becomes ?", "\xF0\x9F\x98\x80", "?", 1},
        {"C1 without a byte", "\xC2\x80", "?", 1},
        {"invalid byte", "a\xFF" "b", "a?b", 1},
        {"truncated sequence", "\xE2\x82", "??", 2},
        {"NUL kept", std::string("a\0b", 3), std::string("a\0b", 3), 0},
    };
    for (const auto& c : cases) {
        // The count starts at zero for each case, so the value compared belongs to this input
        // alone.
        std::size_t replaced = 0;
        EXPECT_EQ(kr::utf8ToCp1252(c.utf8, &replaced), c.wire) << c.name;
        EXPECT_EQ(replaced, c.replaced) << c.name;
    }
}

TEST(CodePage, EveryByteSurvivesTheRoundTrip) {
    std::string all;
    // Every byte value, NUL included, must come back unchanged with nothing replaced. This covers
    // the bytes that have no printable Windows-1252 character.
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::string utf8 = kr::cp1252ToUtf8(all);
    EXPECT_TRUE(kr::isValidUtf8(utf8));
    std::size_t replaced = 0;
    EXPECT_EQ(kr::utf8ToCp1252(utf8, &replaced), all);
    EXPECT_EQ(replaced, 0u);
    // A direct check of the decoding direction on the euro sign and e acute. A mapping that merely
    // round-trips into itself would still fail here.
    EXPECT_EQ(kr::cp1252ToUtf8("\x80\xE9"), "\xE2\x82\xAC\xC3\xA9");
}

TEST(CodePage, Utf8Validity) {
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"plain", true},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
        {"caf\xE9", false},             // Windows-1252 e acute
        {"\xC0\xAF", false},            // overlong "/"
        {"\xE0\x80\xAF", false},        // overlong, three bytes
        {"\xED\xA0\x80", false},        // surrogate
        {"\xF4\x90\x80\x80", false},    // above U+10FFFF
        {"\xE2\x82", false},            // cut short at the end
        {"\x80", false},                // lone continuation byte
    };
    for (const auto& [bytes, valid] : cases) EXPECT_EQ(kr::isValidUtf8(bytes), valid) << bytes;
}

TEST(CodePage, FileTextIsReadAsUtf8OnlyWhenValid) {
    TextEncoding enc{};
    EXPECT_EQ(kr::fileTextToUtf8("Flat 1\tM\xC3\xBCller\r\n", &enc), "Flat 1\tM\xC3\xBCller\r\n");
    EXPECT_EQ(enc, TextEncoding::Utf8);
    // A leading UTF-8 byte order mark is dropped from the returned text, and the text is still
    // reported as UTF-8.
    EXPECT_EQ(kr::fileTextToUtf8("\xEF\xBB\xBFKY-REN", &enc), "KY-REN");
    EXPECT_EQ(enc, TextEncoding::Utf8);
    // One high byte makes the whole text invalid UTF-8, so every byte is decoded as Windows-1252
    // and the encoding result switches.
    EXPECT_EQ(kr::fileTextToUtf8("Flat 1\tM\xFCller \x80", &enc), "Flat 1\tM\xC3\xBCller \xE2\x82\xAC");
    EXPECT_EQ(enc, TextEncoding::Windows1252);
}

}  // namespace

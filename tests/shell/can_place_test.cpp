// How a module and a relay are named on the command line: PANEL:INDEX and SLOT:A|B, the
// good forms, the edges and what each bad text is told.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shell/CanPlace.h"

namespace kr::test {
namespace {

using namespace kr::shell;

// Each row pairs a text with the parse expected, nullopt meaning refused: both parts run 0 to 7,
// so "8:0" and "0:8" fail, and a leading zero, a sign, a trailing blank or a third field fail too.
TEST(CanPlace, PanelIndexTable) {
    const struct {
        const char* text;
        std::optional<CanPlace> want;
    } cases[] = {
        {"1:3", CanPlace{1, 3}}, {"0:0", CanPlace{0, 0}}, {"7:7", CanPlace{7, 7}},
        {"8:0", std::nullopt},   {"0:8", std::nullopt},   {"1-3", std::nullopt},
        {"13", std::nullopt},    {"", std::nullopt},      {"1:", std::nullopt},
        {":3", std::nullopt},    {"01:3", std::nullopt},  {"1:3 ", std::nullopt},
        {"a:b", std::nullopt},   {"-1:3", std::nullopt},  {"1:3:A", std::nullopt},
    };
    // The text is streamed in quotes so that a failing empty or blank-ended case can still be
    // seen.
    for (const auto& c : cases) EXPECT_EQ(parseCanPlace(c.text), c.want) << '"' << c.text << '"';
    // Pins the form text the user is shown, so any change to its wording must be made here too.
    EXPECT_STREQ(kCanPlaceForm, "PANEL:INDEX, each 0 to 7 (e.g. 1:3)");
}

TEST(CanPlace, SlotRelayTable) {
    const std::string form = "the relay is named SLOT:A or SLOT:B, slots from 1 (e.g. 3:B)";
    const struct {
        const char* text;
        std::optional<CanRelayPlace> want;
        // Empty when the text is accepted; "999999" is read and then fails the range, while
        // "99999999999" gets the form text instead.
        std::string why;
    } cases[] = {
        {"1:A", CanRelayPlace{0, 0}, ""},
        {"3:B", CanRelayPlace{2, 1}, ""},
        {"3:b", CanRelayPlace{2, 1}, ""},
        {"8:a", CanRelayPlace{7, 0}, ""},
        {"9:A", std::nullopt, "slots are 1 to 8"},
        {"0:A", std::nullopt, "slots are 1 to 8"},
        {"999999:A", std::nullopt, "slots are 1 to 8"},
        {"99999999999:A", std::nullopt, form},
        {"3", std::nullopt, form},
        {"3:", std::nullopt, form},
        {"3:C", std::nullopt, form},
        {"3:AB", std::nullopt, form},
        {":A", std::nullopt, form},
        {"-1:A", std::nullopt, form},
        {"+3:A", std::nullopt, form},
        {" 3:A", std::nullopt, form},
        {"x:A", std::nullopt, form},
        {"", std::nullopt, form},
    };
    for (const auto& c : cases) {
        // Fresh for each row, so a message left by an earlier row cannot make a later one pass.
        std::string why;
        // With 8 passed, slot 8 is the last accepted and 9 is refused; the slot is stored one
        // lower and A or B, in either case, as 0 or 1, so "3:B" gives {2, 1}.
        EXPECT_EQ(parseCanRelayPlace(c.text, 8, why), c.want) << '"' << c.text << '"';
        EXPECT_EQ(why, c.why) << '"' << c.text << '"';
    }
}

}  // namespace
}  // namespace kr::test

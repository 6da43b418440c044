// The module catalogue as golden tables (identity to description, backlight text,
// selectors and buttons), the clash verdict texts, and key names both ways.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "can/CanCatalogue.h"
#include "can/KeyCodes.h"

namespace kr::can {
namespace {

// One golden row. backlight is nullopt where the module has no backlight description. selectors
// lists the letters in the fixed order K, R, L that the test builds.
struct Golden {
    CanModuleIdentity id;  // type, hw, pcb, fwVer, fwRev
    const char* description;
    std::optional<std::string> backlight;
    bool panelIndex, subType;
    const char* selectors;  // K buttons/keys, R rfid, L relay
};

// Rows with the same type and hardware can differ by PCB or firmware. Type 7 hardware 4 changes
// its panelIndex and subType flags with PCB and revision, and type 9 hardware 3 changes its
// description with firmware 6, 5 and 1. Unknown versions fall back to a bare type text, such as
// "Routing device ", or to an empty string for 9/99. Trailing spaces are part of the expected
// texts.
const Golden kGolden[] = {
    {{3, 1, 1, 1, 0}, "Device controller ", std::nullopt, false, false, ""},
    {{5, 15, 1, 1, 0}, "Identification (quorvox RFID)", "Light (quorvox RFID)", true, false, "R"},
    {{5, 2, 1, 1, 0}, "Identification ", "Light ", false, false, "R"},
    {{7, 4, 3, 1, 2}, "Routing device (satellite audio route)", std::nullopt, true, true, ""},
    {{7, 4, 2, 1, 1}, "Routing device (satellite audio route)", std::nullopt, false, false, ""},
    {{7, 22, 1, 0, 9}, "Routing device (series F audio route)", std::nullopt, false, false, ""},
    {{7, 99, 1, 1, 0}, "Routing device ", std::nullopt, false, false, ""},
    {{9, 3, 1, 6, 0}, "Standard LCD char display (fw 6)", std::nullopt, true, false, ""},
    {{9, 3, 1, 5, 0}, "OLED 4L x 20C in LCD legacy mode", "Backlight OLED 4L x 20C contrast", true, true, ""},
    {{9, 3, 1, 1, 4}, "Standard LCD char display", std::nullopt, false, false, ""},
    {{9, 17, 1, 3, 0}, "COG LCD char 2L x 16C", "Backlight COG LCD backlight 2L x 16C", true, false, ""},
    {{9, 17, 1, 4, 0}, "Tavro (COG legacy) LCD char 2L x 16C", "Backlight COG LCD backlight 2L x 16C", true, true, ""},
    {{9, 24, 1, 5, 0}, "OLED 4L x 20C in oLED legacy mode", std::nullopt, true, true, ""},
    {{9, 42, 1, 1, 5}, "Tavro LCD char 2L x 16C", "Backlight Tavro LCD backlight 2L x 16C", true, true, ""},
    {{9, 99, 1, 1, 5}, "", std::nullopt, false, false, ""},
    {{13, 1, 3, 1, 1}, "Switch inputs (buttons/codepad)", "Backlight (buttons/codepad)", true, true, "K"},
    {{13, 1, 2, 1, 1}, "Switch inputs (buttons/codepad)", "Backlight (buttons/codepad)", true, false, "K"},
    {{13, 3, 1, 6, 0}, "Switch inputs (6row 3col LCD PCB fw 6)", "Backlight (6row 3col LCD PCB fw 6)", true, false, "K"},
    {{13, 17, 2, 1, 0}, "Switch inputs (1 button COG LCD)", "Backlight (COG LCD backlight 2L x 16C)", true, false, "K"},
    {{13, 17, 3, 1, 0}, "Switch inputs (Tavro 1 btn COG legacy mode)", "Backlight (COG LCD backlight 2L x 16C)", true, true, "K"},
    {{13, 20, 3, 1, 0}, "Switch inputs (Tavro 1 btn tag legacy mode)", "Backlight ", true, true, "K"},
    {{13, 33, 3, 1, 0}, "Switch inputs (6 button new satellite )", "Backlight (6 button new satellite)", true, true, "K"},
    {{13, 44, 1, 1, 0}, "Switch inputs (aux only display tag satellite)", "Backlight (display tag satellite downlight)", true, false, ""},
    {{13, 50, 1, 1, 0}, "Switch inputs (gate interrogator)", std::nullopt, true, false, "K"},
    {{13, 16, 1, 1, 0}, "Switch inputs ", "Backlight (COG LCD backlight 1L x 16C)", false, false, "K"},
    {{13, 6, 1, 1, 2}, "Switch inputs (5row 3col touch buttons)", "Backlight (5row 3col touch buttons)", false, false, "K"},
    {{15, 4, 3, 1, 4}, "Relay/Input (1 slot on satellite)", std::nullopt, true, true, "L"},
    {{15, 34, 1, 1, 0}, "Relay/Input (single panel 4 slot DIN relay)", std::nullopt, true, true, "L"},
    {{15, 77, 1, 1, 0}, "Relay/Input ", std::nullopt, false, false, "L"},
    {{11, 1, 1, 1, 0}, "Unknown  ", std::nullopt, false, false, ""},
};

// The three selector flags are joined as K, R, L so that one string compare checks all of them.
// Each failure names the type and hardware version.
TEST(CanCatalogue, GoldenDescriptions) {
    for (const Golden& g : kGolden) {
        const CanModuleDescription d = describeModule(g.id);
        const std::string what = std::to_string(g.id.type) + "/" + std::to_string(g.id.hwVer);
        EXPECT_EQ(d.description, g.description) << what;
        EXPECT_EQ(d.backlight, g.backlight) << what;
        EXPECT_EQ(d.panelIndex, g.panelIndex) << what;
        EXPECT_EQ(d.subType, g.subType) << what;
        std::string sel;
        if (d.buttonsKeys) sel += "K";
        if (d.rfid) sel += "R";
        if (d.relay) sel += "L";
        EXPECT_EQ(sel, g.selectors) << what;
    }
}

// Types 0, 3 and 13 use filter 2, type 5 uses 5, type 7 uses 4, types 9 and 15 use 3, and type 11
// gets 0.
TEST(CanCatalogue, CommandFilters) {
    const std::pair<int, int> cases[] = {{0, 2}, {3, 2}, {13, 2}, {5, 5}, {7, 4}, {9, 3}, {15, 3}, {11, 0}};
    for (auto [type, filt] : cases) EXPECT_EQ(commandFilterNumber(static_cast<std::uint8_t>(type)), filt) << type;
}

// The long name adds ":\r\n" and the opcode and number as two-digit hex. For example, 12 gives
// "0c" and '7' gives "37". Unknown pairs such as 3/101 and 4/0 have an empty short name but keep
// the hex. 255/255 leaves both hex fields empty.
TEST(KeyCodes, NamesBothWays) {
    struct Name {
        int opc, opn;
        const char* shortName;
        const char* longName;
    };
    const Name names[] = {
        {1, 12, "CALL 12", "CALL 12:\r\n01, 0c"},
        {2, '7', "7", "7:\r\n02, 37"},
        {3, 100, "GROUP 100", "GROUP 100:\r\n03, 64"},
        {3, 101, "", ":\r\n03, 65"},
        {4, 0, "", ":\r\n04, 00"},
        {4, 3, "INPUT 3", "INPUT 3:\r\n04, 03"},
        {16, 5, "S.UP", "S.UP:\r\n10, 05"},
        {255, 255, "", ":\r\n, "},
    };
    for (const Name& n : names) {
        EXPECT_EQ(KCgetKeyName(n.opc, n.opn, false), n.shortName);
        EXPECT_EQ(KCgetKeyName(n.opc, n.opn, true), n.longName);
    }

    // Parsing ignores case and an optional space. For example, "clear", "S.Down" and "group12" all
    // parse, and "a" becomes 'A'. A bare "call" is a named key with opcode 16, distinct from "CALL
    // 254". "INPUT 3" is produced as a name but does not parse. On failure both outputs are set to
    // 255, overwriting their initial 0.
    struct Parse {
        const char* text;
        bool ok;
        int opc, opn;
    };
    const Parse parses[] = {
        {"clear", true, 16, 0}, {"S.Down", true, 16, 6}, {"call", true, 16, 4}, {"a", true, 2, 'A'},
        {"9", true, 2, '9'},    {"CALL 254", true, 1, 254}, {"group12", true, 3, 12},
        // 255 means unset and larger numbers do not fit the byte.
        {"CALL 255", false, 255, 255}, {"CALL 300", false, 255, 255}, {"INPUT 3", false, 255, 255},
        {"C", false, 255, 255},
    };
    for (const Parse& p : parses) {
        std::uint8_t opc = 0, opn = 0;
        EXPECT_EQ(KCgetKeyOpCOpN(p.text, opc, opn), p.ok) << p.text;
        EXPECT_EQ(opc, p.opc) << p.text;
        EXPECT_EQ(opn, p.opn) << p.text;
    }

    // The text before the colon is returned and the hex fields fill the codes. An empty opcode
    // field gives 255 while the number is still read, here 12.
    std::uint8_t opc = 0, opn = 0;
    EXPECT_EQ(KCSplitKeyName("CALL 12:\r\n01, 0c", opc, opn), "CALL 12");
    EXPECT_EQ(opc, 1);
    EXPECT_EQ(opn, 12);
    EXPECT_EQ(KCSplitKeyName("CALL 12:\r\n, 0c", opc, opn), "CALL 12");
    EXPECT_EQ(opc, 255);
    EXPECT_EQ(opn, 12);
}

// Layouts are looked up by hardware version. Versions above 53 and negative versions yield empty
// layouts.
TEST(KeyCodes, Layouts) {
    EXPECT_EQ(moduleLayout(45).nStartRow, 2);
    EXPECT_EQ(moduleLayout(48).nButtons, 10);
    EXPECT_TRUE(moduleLayout(48).bBtnsInMatrix);
    EXPECT_EQ(moduleLayout(31).nRows, 5);
    EXPECT_EQ(moduleLayout(6).sensMax, 150);
    EXPECT_EQ(moduleLayout(54).nRows, 0) << "versions above 53 have no key views";
    EXPECT_EQ(moduleLayout(-1).nButtons, 0);
}

}  // namespace
}  // namespace kr::can

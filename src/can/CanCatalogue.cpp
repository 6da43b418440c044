/*
 * Turns a module's identity into its description, its backlight text and its "+/-" permissions by
 * choosing one row from a table kept per module type. typeEntry gives the type's word, its
 * backlight word and its row table. findRow walks that table in order and takes the first row
 * whose hardware version matches and whose When condition holds, or else the hw -1 row that ends
 * each table. describeModule joins the type word with the row's variant text, tests the row's two
 * Rule values against firmware and board revision, and builds the backlight text from the row's
 * Light kind; the selector flags come from the type alone.
 */
#include "can/CanCatalogue.h"

#include <span>

namespace kr::can {

namespace {

// When a "+/-" button is offered.
enum class Rule : std::uint8_t {
    No,
    Yes,
    Rev1, Rev2, Rev3, Rev4, Rev5,  // firmware 1 with revision n or more, or any version 2 or later
    Fw1,                           // any firmware version from 1
    Pcb3,                          // circuit board revision 3 or more
    Rev1Pcb3,                      // both of the above
};

// Which of several rows of one hardware version applies.
enum class When : std::uint8_t { Any, Fw5, Fw6, FwBelow4, PcbBelow3 };

// How the Backlight selector describes the module.
enum class Light : std::uint8_t {
    None,       // not listed
    Same,       // the word + the variant text
    Text,       // the word + the row's own text
    Word,       // the word alone
};

// Rows with the same hw are tried in table order, so a row with a narrower When must come before
// the Any row of that version; hardware 3 in kDisplays is tried as Fw6, then Fw5, then Any.
// Left-out fields give no "+/-" buttons and no Backlight entry.
struct Row {
    int hw;  // -1: any other version
    const char* variant;
    Rule panelIndex = Rule::No;
    Rule subType = Rule::No;
    Light light = Light::None;
    const char* lightText = "";
    // Checked only when hw matches; when the condition fails, the search goes on to the next row.
    When when = When::Any;
};

// Firmware 1.03 passes Rev1 to Rev3 but not Rev4; firmware 2.00 passes every n; firmware 0 passes
// none. An identity left at its default 255 fields passes every Rule except No.
bool revAtLeast(const CanModuleIdentity& m, int n) { return (m.fwVer == 1 && m.fwRev >= n) || m.fwVer >= 2; }

// The final return false covers a value the switch has no case for.
bool holds(Rule r, const CanModuleIdentity& m) {
    switch (r) {
        case Rule::No: return false;
        case Rule::Yes: return true;
        case Rule::Rev1: return revAtLeast(m, 1);
        case Rule::Rev2: return revAtLeast(m, 2);
        case Rule::Rev3: return revAtLeast(m, 3);
        case Rule::Rev4: return revAtLeast(m, 4);
        case Rule::Rev5: return revAtLeast(m, 5);
        case Rule::Fw1: return m.fwVer >= 1;
        case Rule::Pcb3: return m.hwPCB >= 3;
        case Rule::Rev1Pcb3: return revAtLeast(m, 1) && m.hwPCB >= 3;
    }
    return false;
}

// For example, hardware 17 in kDisplays with fwVer 3 takes the FwBelow4 row, while fwVer 4 falls
// through to the next row for 17.
bool applies(When w, const CanModuleIdentity& m) {
    switch (w) {
        case When::Any: return true;
        case When::Fw5: return m.fwVer == 5;
        case When::Fw6: return m.fwVer == 6;
        case When::FwBelow4: return m.fwVer < 4;
        case When::PcbBelow3: return m.hwPCB < 3;
    }
    return false;
}

using R = Rule;
using L = Light;

// Only hardware 15 has its own variant; any other identification module takes the last row, so its
// description is the word alone and its Backlight entry is "Light " plus an empty variant.
const Row kIdentification[] = {
    {15, "(quorvox RFID)", R::Yes, R::No, L::Same},
    {-1, "", R::No, R::No, L::Same},
};

// Rows that give only hw and variant leave both buttons off and the module out of Backlight, as
// for hardware 11. For 4, 28 and 33 the sub-type button also depends on a board revision of 3 or
// more.
const Row kRouting[] = {
    {4, "(satellite audio route)", R::Rev2, R::Pcb3},
    {11, "(compact keypad audio route)"},
    {13, "(17 way keypad style B audio route)", R::Rev2},
    {14, "(12/17 way audio route)", R::Rev1},
    {22, "(series F audio route)", R::Fw1},
    {23, "(series F audio route)", R::Fw1},
    {25, "(5 way satellite audio)", R::Yes},
    {26, "(RLV series 1 audio)", R::Yes},
    {27, "(RLV series 2 audio)", R::Yes},
    {28, "(satellite audio route)", R::Yes, R::Pcb3},
    {30, "(RLV 12 way series 3 audio)", R::Yes},
    {31, "(embedded 3G controller audio)", R::Yes},
    {32, "(RLV 12 way series 4 audio)", R::Yes},
    {33, "(new satellite audio route)", R::Yes, R::Pcb3},
    {36, "(embedded 4G controller audio)", R::Yes},
    {44, "(display tag satellite audio route)", R::Yes},
    {48, "(embedded QF audio route)", R::Yes, R::Yes},
    {49, "(embedded QF audio route)", R::Yes, R::Yes},
    {52, "(QF-SAT audio route)", R::Yes, R::Yes},
    {53, "(QF-SAT audio route)", R::Yes, R::Yes},
    {-1, ""},
};

// Displays: the description is the display's own text; the backlight text has no brackets.
const Row kDisplays[] = {
    {3, "Standard LCD char display (fw 6)", R::Yes, R::No, L::None, "", When::Fw6},
    {3, "OLED 4L x 20C in LCD legacy mode", R::Yes, R::Yes, L::Text, "OLED 4L x 20C contrast", When::Fw5},
    {3, "Standard LCD char display", R::Rev5},
    {16, "COG LCD char 1L x 16C", R::Rev5, R::No, L::Text, "COG LCD backlight 1L x 16C"},
    {17, "COG LCD char 2L x 16C", R::Rev5, R::No, L::Text, "COG LCD backlight 2L x 16C", When::FwBelow4},
    {17, "Tavro (COG legacy) LCD char 2L x 16C", R::Yes, R::Yes, L::Text, "COG LCD backlight 2L x 16C"},
    {18, "COG LCD char 3L x 16C", R::Rev5, R::No, L::Text, "COG LCD backlight 3L x 16C"},
    {24, "OLED 4L x 20C in oLED legacy mode", R::Yes, R::Yes, L::None, "", When::Fw5},
    {24, "oLED char 4L x 20C", R::Rev5},
    {41, "LCD char 2L x 16C (embedded LX Max)", R::Rev5, R::No, L::Text, "LCD backlight 2L x 16C (embedded LX Max)"},
    {42, "Tavro LCD char 2L x 16C", R::Rev5, R::Rev5, L::Text, "Tavro LCD backlight 2L x 16C"},
    {43, "Tavro Display Tag 2L x 16C", R::Rev5, R::Rev5, L::Text, "Tavro Tag backlight 2L x 16C"},
    {46, "Newhaven OLED 4L x 20C", R::Yes, R::Yes, L::Text, "Newhaven OLED 4L x 20C brightness"},
    {47, "Winstar OLED 4L x 20C", R::Yes, R::Yes, L::Text, "Winstar OLED 4L x 20C brightness"},
    {-1, ""},
};

// Rows with an empty variant (16, 18, 42, 46, 47) describe the module by the word alone but still
// list it in Backlight with their own text. Hardware 50 is kept out of Backlight, and the last row
// puts any other version there under the word alone.
const Row kSwitchInputs[] = {
    {1, "(buttons/codepad)", R::Rev1, R::Rev1Pcb3, L::Same},
    {2, "(matrix 6row 4col)", R::Rev1, R::No, L::Same},
    {3, "(6row 3col LCD PCB fw 6)", R::Rev1, R::No, L::Same, "", When::Fw6},
    {3, "(6row 3col LCD PCB)", R::Rev1, R::No, L::Same},
    {4, "(8 buttons on satellite)", R::Rev1, R::Rev1Pcb3, L::Same},
    {5, "(matrix 4row 4col 12but)", R::Rev2, R::No, L::Same},
    {6, "(5row 3col touch buttons)", R::Rev3, R::No, L::Same},
    {7, "(4row 3col norvix)", R::Rev1, R::No, L::Same},
    {8, "(6row 3col style B)", R::No, R::No, L::Same},
    {9, "(5row 3col style B)", R::No, R::No, L::Same},
    {10, "(2row 2col style B)", R::No, R::No, L::Same},
    {11, "(4row 3col compact keypad)", R::No, R::No, L::Same},
    {12, "(mini touch button)", R::No, R::No, L::Same},
    {13, "(17 way keypad style B)", R::Rev2, R::No, L::Same},
    {14, "(4 button 12/17 way)", R::Rev1, R::No, L::Same},
    {16, "", R::No, R::No, L::Text, "(COG LCD backlight 1L x 16C)"},
    {17, "(1 button COG LCD)", R::Yes, R::Pcb3, L::Text, "(COG LCD backlight 2L x 16C)", When::PcbBelow3},
    {17, "(Tavro 1 btn COG legacy mode)", R::Yes, R::Pcb3, L::Text, "(COG LCD backlight 2L x 16C)"},
    {18, "", R::No, R::No, L::Text, "(COG LCD backlight 3L x 16C)"},
    {19, "(1 button display tag)", R::Yes, R::No, L::Text, "(button and LCD combined)"},
    {20, "(1 button display tag)", R::Yes, R::Pcb3, L::Word, "", When::PcbBelow3},
    {20, "(Tavro 1 btn tag legacy mode)", R::Yes, R::Pcb3, L::Word},
    {21, "(1 button display tag)", R::Yes, R::No, L::Word},
    {22, "(series F 9 button)", R::Fw1, R::No, L::Same},
    {23, "(series F matrix)", R::Fw1, R::No, L::Same},
    {24, "(6row 3col oLED PCB)", R::Rev1, R::No, L::Word},
    {25, "(5 way satellite)", R::Yes, R::No, L::Text, "(5 way satellite downlight)"},
    {26, "(RLV series 1)", R::Yes, R::No, L::Same},
    {27, "(RLV series 2)", R::Yes, R::No, L::Same},
    {28, "(6 button sat & ind)", R::Yes, R::Pcb3, L::Same},
    {29, "(4row 3col norvix VR)", R::Yes, R::No, L::Same},
    {30, "(RLV 12 way series 3)", R::Yes, R::No, L::Same},
    {31, "(embedded 1 btn 12 way)", R::Yes, R::No, L::Same},
    {32, "(RLV 12 way series 4)", R::Yes, R::No, L::Same},
    // The blank before the bracket is the module's own text; its backlight text has none.
    {33, "(6 button new satellite )", R::Yes, R::Pcb3, L::Text, "(6 button new satellite)"},
    {36, "(embedded codepad)", R::Yes, R::No, L::Same},
    {42, "", R::No, R::No, L::Text, "(Tavro LCD backlight 2L x 16C)"},
    {43, "(Tavro 1 btn display tag)", R::Yes, R::Yes, L::Word},
    {44, "(aux only display tag satellite)", R::Yes, R::No, L::Text, "(display tag satellite downlight)"},
    {45, "(5row 3col norvix mkII)", R::Yes, R::No, L::Same},
    {46, "", R::No, R::No, L::Text, "(Newhaven OLED contrast)"},
    {47, "", R::No, R::No, L::Text, "(Winstar OLED contrast)"},
    {48, "(embedded buttons QF-SW-10)", R::Yes, R::Yes, L::Text, "(embedded QF-SW-10)"},
    {49, "(embedded keypad QF-SW-17)", R::Yes, R::Yes, L::Text, "(embedded QF-SW-17)"},
    {50, "(gate interrogator)", R::Yes, R::No, L::None},
    {51, "(keypad QF-KEY-17)", R::Yes, R::Yes, L::Text, "(QF-KEY-17)"},
    {52, "(buttons QF-SAT)", R::Yes, R::Yes, L::Same},
    {53, "(keypad QF-SAT)", R::Yes, R::Yes, L::Same},
    {-1, "", R::No, R::No, L::Word},
};

// Same layout as kRouting: no Backlight entries, and sub-type buttons only where the second Rule
// is given.
const Row kRelays[] = {
    {4, "(1 slot on satellite)", R::Rev4, R::Pcb3},
    {14, "(12/17 way 1 relay)", R::Rev3},
    {22, "(series F 1 relay)", R::Fw1},
    {23, "(series F 1 relay)", R::Fw1},
    {25, "(5 way satellite 1 relay)", R::Yes},
    {26, "(RLV series 1 door time)", R::Yes},
    {27, "(RLV series 2 1 relay)", R::Yes},
    {28, "(1 slot on satellite)", R::Yes, R::Pcb3},
    {30, "(RLV 12 way series 3 1 relay)", R::Yes},
    {32, "(RLV 12 way series 4 1 relay)", R::Yes},
    {33, "(1 slot on new satellite)", R::Yes, R::Pcb3},
    {34, "(single panel 4 slot DIN relay)", R::Yes, R::Yes},
    {35, "(multi panel 1 slot DIN relay)", R::Yes, R::Yes},
    {36, "(embedded 4G controller relay)", R::Yes},
    {44, "(display tag satellite relay)", R::Yes},
    {50, "(1 slot on gate interrogator)", R::Yes},
    {52, "(QF-SAT 1 relay)", R::Yes, R::Yes},
    {53, "(QF-SAT 1 relay)", R::Yes, R::Yes},
    {-1, ""},
};

// A single fallback row: types 3 and unknown get the word alone, no buttons and no Backlight
// entry.
const Row kNoVariant[] = {{-1, ""}};

// Each word ends in a blank so the variant can follow it directly; type 9's word is empty because
// display rows carry their whole text.
struct TypeEntry {
    const char* word;
    const char* lightWord;  // word of the Backlight entry
    std::span<const Row> rows;
};

// Any type not listed gets the "Unknown  " word and the fallback row.
TypeEntry typeEntry(std::uint8_t type) {
    switch (type) {
        case 3: return {"Device controller ", "", kNoVariant};
        case 5: return {"Identification ", "Light ", kIdentification};
        case 7: return {"Routing device ", "", kRouting};
        case 9: return {"", "Backlight ", kDisplays};
        case 13: return {"Switch inputs ", "Backlight ", kSwitchInputs};
        case 15: return {"Relay/Input ", "", kRelays};
        default: return {"Unknown  ", "", kNoVariant};
    }
}

// The first match wins, and a row with hw below 0 matches any module. The final return is reached
// only by a table without such a row; each table here ends with one. For example, type 9, hardware
// 3, fwVer 5 fails the Fw6 row and takes the Fw5 row.
const Row& findRow(std::span<const Row> rows, const CanModuleIdentity& m) {
    for (const Row& r : rows)
        if ((r.hw == m.hwVer && applies(r.when, m)) || r.hw < 0) return r;
    return rows.back();
}

}  // namespace

// For example, type 7, hardware 4, PCB 2, firmware 1.02 gives "Routing device (satellite audio
// route)", panel/index buttons (Rev2 holds) and no sub-type button (Pcb3 fails). It gets no
// backlight because that row's light is None.
CanModuleDescription describeModule(const CanModuleIdentity& m) {
    const TypeEntry t = typeEntry(m.type);
    const Row& row = findRow(t.rows, m);
    CanModuleDescription d;
    d.description = std::string(t.word) + row.variant;
    d.panelIndex = holds(row.panelIndex, m);
    d.subType = holds(row.subType, m);
    switch (row.light) {
        case Light::None: break;
        // The variant text is reused, so type 13 hardware 1 gives "Backlight (buttons/codepad)".
        case Light::Same: d.backlight = std::string(t.lightWord) + row.variant; break;
        case Light::Text: d.backlight = std::string(t.lightWord) + row.lightText; break;
        case Light::Word: d.backlight = std::string(t.lightWord); break;
    }
    // These flags ignore the chosen row. Every type 13 module except hardware 44 goes to
    // Buttons/Keys.
    d.buttonsKeys = m.type == 13 && m.hwVer != 44;
    d.rfid = m.type == 5;
    d.relay = m.type == 15;
    return d;
}

// Type 7 maps to 4, the filter the audio router's commands use; types 0, 3 and 13 share 2, the
// filter CanKeys sends to.
int commandFilterNumber(std::uint8_t type) {
    switch (type) {
        case 0:
        case 3:
        case 13: return 2;
        case 5: return 5;
        case 7: return 4;
        case 9:
        case 15: return 3;
        default: return 0;
    }
}

}  // namespace kr::can

/*
 * Holds one fixed dialog per group of interchangeable hardware versions and picks the dialog for a
 * module from its hardware and firmware versions. Each choice pairs a slider position with the
 * hardware version it sets. subTypeChoice finds a choice by that version, and subTypeList spells
 * the versions out for messages.
 */
#include "can/CanSubType.h"

#include <fmt/format.h>

namespace kr::can {

namespace {

// The relay, QF and QF-SAT-I/O dialogs use the version itself as slider position; the others
// number positions from 0 or 1. An empty unknown note means no note is shown.
const SubTypeDialog kRelay{"TfrmKrEngineeringCANchangeSubType",
                           {{34, 34, "Sub Type 34: single Panel with four relay Slots"},
                            {35, 35, "Sub Type 35: four Panels each with a single relay Slot"}},
                           ""};
const SubTypeDialog kSatellite{
    "TfrmKrEngineeringCANsatelliteSubType",
    {{0, 4, "Sub Type 4: original Slave 8 button panel without indicators or remote mic level control"},
     {1, 28, "Sub Type 28: converted Slave 6 button panel with 2 indicators but no remote mic level control"},
     {2, 33, "Sub Type 33: new Ky-Ren Satellite 6 button with built-in indicators and remote mic level control"}},
    ""};
const SubTypeDialog kLcdc{"TfrmKrEngineeringCANchangeLCDCsubType",
                          {{1, 17, "Sub Type 17: Tavro LCD in legacy COG LCD mode"},
                           {2, 20, "Sub Type 20: Tavro LCD in legacy COG Display Tag"},
                           {3, 42, "Sub Type 42: Tavro LCD in LCD display mode"},
                           {4, 43, "Sub Type 43: Tavro LCD in Display Tag mode"}},
                          "NOTE: currently not set to any known LCD sub type"};
const SubTypeDialog kOled{"TfrmKrEngineeringCANchangeOLEDsubType",
                          {{1, 3, "Sub Type 3: OLED in legacy LCD 4x20 mode"},
                           {2, 24, "Sub Type 24: OLED in legacy oLED 4x20 mode"},
                           {3, 46, "Sub Type 46: OLED in Newhaven 4x20 mode"},
                           {4, 47, "Sub Type 47: OLED in Winstar  4x20 mode"}},
                          "NOTE: currently not set to any known OLED sub type"};
const SubTypeDialog kQf{"TfrmKrEngineeringCANchangeQFsubType",
                        {{48, 48, "Sub Type 48: embedded QF-SW-10 in button mode"},
                         {49, 49, "Sub Type 49: embedded QF-SW-17 in keypad mode"}},
                        ""};
const SubTypeDialog kQfKey17{"TfrmKrEngineeringCANchangeQFKEY17subType",
                             {{1, 1, "Sub Type 1: original 17 way keypad"}, {2, 51, "Sub Type 51: QF-KEY-17 keypad"}},
                             ""};
const SubTypeDialog kQfSatIo{"TfrmKrEngineeringCANchangeQFSATIOsubType",
                             {{52, 52, "Sub Type 52: QF-SAT-I/O in button mode"},
                              {53, 53, "Sub Type 53: QF-SAT-I/O in keypad mode"}},
                             ""};

}  // namespace

// Nothing unless the catalogue description offers a sub type; then the present hardware version
// picks the group. Example: version 20 with firmware 3 gets no dialog, with firmware 4 the LCD
// one.
const SubTypeDialog* subTypeDialogFor(const CanModuleIdentity& id) {
    if (!describeModule(id).subType) return nullptr;
    switch (id.hwVer) {
        case 34:
        case 35: return &kRelay;
        case 4:
        case 28:
        case 33: return &kSatellite;
        case 17:
        case 20: return id.fwVer > 3 ? &kLcdc : nullptr;
        case 42:
        case 43: return &kLcdc;
        // Versions 3 and 24 are OLEDs only in firmware 5 (the catalogue names them so);
        // 46 and 47 are OLEDs whatever their firmware.
        case 3:
        case 24: return id.fwVer == 5 ? &kOled : nullptr;
        case 46:
        case 47: return &kOled;
        case 48:
        case 49: return &kQf;
        case 1:
        case 51: return &kQfKey17;
        case 52:
        case 53: return &kQfSatIo;
        default: return nullptr;
    }
}

// First choice with a matching version; the pointer points into the dialog's vector, and the
// dialogs here live for the whole program.
const SubTypeChoice* subTypeChoice(const SubTypeDialog& d, int subType) {
    for (const SubTypeChoice& c : d.choices)
        if (c.subType == subType) return &c;
    return nullptr;
}

// Joins the versions with ", " and puts " or " before the last: the relay dialog gives "34 or 35",
// a single choice just its number, no choices an empty string.
std::string subTypeList(const SubTypeDialog& d) {
    std::string s;
    for (std::size_t i = 0; i < d.choices.size(); ++i) {
        if (i > 0) s += i + 1 == d.choices.size() ? " or " : ", ";
        s += std::to_string(d.choices[i].subType);
    }
    return s;
}

}  // namespace kr::can

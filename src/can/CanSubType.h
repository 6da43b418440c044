#pragma once
// The sub-type dialogs of the device table: which group of hardware versions a module may
// be switched between, the slider's values and each value's explanation.
//
// A module gets a dialog only when the catalogue offers its sub-type button and one of the
// groups below holds its present version; otherwise nothing is offered and nothing is sent.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "can/CanCatalogue.h"

namespace kr::can {

struct SubTypeChoice {
    int position;          // slider position
    std::uint8_t subType;  // the hardware version it sets
    const char* explanation;
};

struct SubTypeDialog {
    const char* name;                   // the dialog's own name
    std::vector<SubTypeChoice> choices;
    const char* unknownNote;            // shown when the present version is none of the choices ("" none)
};

// The dialog for a module, or nothing when it has none.
const SubTypeDialog* subTypeDialogFor(const CanModuleIdentity& id);
// The choice that sets `subType`, or nothing when the dialog does not offer it.
const SubTypeChoice* subTypeChoice(const SubTypeDialog& d, int subType);
// "4, 28 or 33"
std::string subTypeList(const SubTypeDialog& d);

}  // namespace kr::can

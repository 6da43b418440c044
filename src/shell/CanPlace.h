#pragma once
// How a person names a module of the CAN bus and a relay of a relay board, for every
// command and page: PANEL:INDEX ("1:3", each 0 to 7) and SLOT:A|B ("3:B", slots from 1,
// the relay A or B in either case).
#include <optional>
#include <string>
#include <string_view>

namespace kr::shell {

struct CanPlace {
    int panel = 0, index = 0;
    bool operator==(const CanPlace&) const = default;
};

struct CanRelayPlace {
    int slot = 0;   // from 0
    int relay = 0;  // 0 A, 1 B
    bool operator==(const CanRelayPlace&) const = default;
};

// What a module's place looks like, for messages that refuse another text:
// "PANEL:INDEX, each 0 to 7 (e.g. 1:3)".
extern const char* const kCanPlaceForm;

// PANEL:INDEX; nothing when the text is not of that form.
std::optional<CanPlace> parseCanPlace(std::string_view text);

// SLOT:A|B of a board with `slots` slots; nothing with why (the message for the user) when
// the text is not of that form or names a slot the board cannot have.
std::optional<CanRelayPlace> parseCanRelayPlace(std::string_view text, int slots, std::string& why);

}  // namespace kr::shell

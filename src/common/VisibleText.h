#pragma once
// Text from a controller or a network peer made safe for the user's terminal: every control
// character (C0, DEL and the C1 range U+0080..U+009F, which holds the 8-bit escape and
// string introducers) is shown as <XX>, so no escape sequence the peer sends can move the
// cursor, retitle the window or type into the shell. The terminal page of the window does
// the same by showing only printable characters.
#include <cstdint>
#include <string>
#include <string_view>

namespace kr {

// A UTF-8 line: each control (tab and line ends too, so a line stays one line) as <XX> of
// its code, each byte of an invalid UTF-8 sequence as <XX> of the byte.
std::string visibleText(std::string_view utf8);

// One byte of a controller's output (Windows-1252) for a terminal that shows it as it comes:
// printable characters as UTF-8, tab and LF as they are, any other control as <XX>. A
// byte the code page leaves undefined (a C1 control once converted) is shown as <XX> too.
std::string visibleByte(std::uint8_t byte);

}  // namespace kr

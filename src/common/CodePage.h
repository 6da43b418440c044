#pragma once
// The character set boundary. Inside the program every string is UTF-8. On the wire to
// the controller and in the data set files on the PC, text is 8-bit Windows-1252.
// Conversion happens only at those two edges (the engine's port output, file read/write).
//
// Windows-1252 leaves five bytes undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D); they are
// carried as the C1 control code points U+0081 and so on, so every byte value survives
// the round trip byte -> UTF-8 -> byte. A character Windows-1252 cannot hold becomes "?"
// and the conversion counts it, so the caller can say so in the log.
#include <cstddef>
#include <string>
#include <string_view>

namespace kr {

// The Unicode code point of one Windows-1252 byte.
char32_t cp1252ToUnicode(unsigned char byte);

// The Windows-1252 byte of a code point, or -1 when the code page has none.
int unicodeToCp1252(char32_t codePoint);

// Windows-1252 bytes to UTF-8. Never fails.
std::string cp1252ToUtf8(std::string_view bytes);

// UTF-8 to Windows-1252. Each character without a Windows-1252 byte, and each byte of an
// invalid UTF-8 sequence, becomes "?"; their number is added to *replaced when given.
std::string utf8ToCp1252(std::string_view utf8, std::size_t* replaced = nullptr);

// Strict UTF-8 check: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view bytes);

enum class TextEncoding { Utf8, Windows1252 };

// A file whose bytes are valid UTF-8 is read as UTF-8 (pure ASCII included); any other
// file is Windows-1252.
TextEncoding detectTextEncoding(std::string_view bytes);

// A file's bytes as UTF-8 text: valid UTF-8 is taken as it is (a leading byte order mark
// is removed), anything else is converted from Windows-1252. *found tells which it was.
std::string fileTextToUtf8(std::string_view bytes, TextEncoding* found = nullptr);

}  // namespace kr

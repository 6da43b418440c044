/*
 * Converts text between Windows-1252 bytes and UTF-8. kHigh supplies code points for bytes
 * 0x80..0x9F, and every other byte maps to the code point of the same value. appendUtf8 encodes
 * code points and decodeUtf8 strictly validates and decodes one sequence. The public conversions,
 * the validity check and file-encoding detection are all built from these two helpers.
 */
#include "common/CodePage.h"

#include <array>

namespace kr {
namespace {

// Code points of the bytes 0x80..0x9F. The undefined bytes keep their own value as a
// C1 control code point, as the Windows conversion functions do.
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

// Picks the 1-to-4-byte form by range. For example, U+00E9 is below 0x800, giving 0xC0|3 = C3 and
// 0x80|0x29 = A9.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one UTF-8 sequence at s[pos]; returns its length, or 0 when it is invalid.
std::size_t decodeUtf8(std::string_view s, std::size_t pos, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    std::size_t len;
    char32_t min;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the input is invalid rather than read past the end.
    if (pos + len > s.size()) return 0;
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
        // Every continuation byte must have the form 10xxxxxx.
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // min rejects overlong forms: E0 80 80 decodes to 0, below 0x800, and returns 0.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

}  // namespace

char32_t cp1252ToUnicode(unsigned char byte) {
    // Outside 0x80..0x9F, Windows-1252 agrees with the first 256 Unicode code points, so the byte
    // is its own code point.
    return (byte >= 0x80 && byte <= 0x9F) ? kHigh[byte - 0x80] : byte;
}

int unicodeToCp1252(char32_t cp) {
    // Other code points are searched among the 32 table entries. Because the undefined bytes' C1
    // code points are in the table, they map back to their bytes, while the other C1 code points
    // give -1.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
    for (std::size_t i = 0; i < kHigh.size(); ++i)
        if (kHigh[i] == cp) return static_cast<int>(0x80 + i);
    return -1;
}

std::string cp1252ToUtf8(std::string_view bytes) {
    std::string out;
    // Bytes from 0x80 upward grow to two or three UTF-8 bytes, so the reserve is only a starting
    // size.
    out.reserve(bytes.size() + bytes.size() / 4);
    for (char c : bytes) appendUtf8(out, cp1252ToUnicode(static_cast<unsigned char>(c)));
    return out;
}

std::string utf8ToCp1252(std::string_view utf8, std::size_t* replaced) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t bad = 0;
    for (std::size_t pos = 0; pos < utf8.size();) {
        char32_t cp = 0;
        const std::size_t len = decodeUtf8(utf8, pos, cp);
        // Two failure cases each give one "?". A stray C3 at the end yields len 0 and advances one
        // byte. U+4E2D decodes with len 3 but has no byte, so it advances three bytes.
        const int byte = len ? unicodeToCp1252(cp) : -1;
        if (byte < 0) {
            out += '?';
            ++bad;
        } else {
            out += static_cast<char>(byte);
        }
        pos += len ? len : 1;
    }
    // Adds to, rather than overwrites, the caller's count, so counts can accumulate over several
    // calls.
    if (replaced) *replaced += bad;
    return out;
}

bool isValidUtf8(std::string_view bytes) {
    for (std::size_t pos = 0; pos < bytes.size();) {
        char32_t cp = 0;
        const std::size_t len = decodeUtf8(bytes, pos, cp);
        if (len == 0) return false;
        pos += len;
    }
    return true;
}

TextEncoding detectTextEncoding(std::string_view bytes) {
    // Pure ASCII passes as UTF-8, and either reading would give the same text.
    return isValidUtf8(bytes) ? TextEncoding::Utf8 : TextEncoding::Windows1252;
}

std::string fileTextToUtf8(std::string_view bytes, TextEncoding* found) {
    const TextEncoding enc = detectTextEncoding(bytes);
    if (found) *found = enc;
    // A byte order mark is stripped only from valid UTF-8. In a Windows-1252 file, those three
    // bytes are converted like any others.
    if (enc == TextEncoding::Windows1252) return cp1252ToUtf8(bytes);
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    if (bytes.substr(0, kBom.size()) == kBom) bytes.remove_prefix(kBom.size());
    return std::string(bytes);
}

}  // namespace kr

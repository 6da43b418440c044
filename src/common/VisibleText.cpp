/*
 * Rewrites text for a terminal: printable ASCII and well-formed UTF-8 pass through. C0 controls,
 * DEL, C1 code points and each byte of a malformed sequence become <XX>. visibleByte first
 * converts one Windows-1252 byte to UTF-8 and then runs it through the same filter.
 */
#include "common/VisibleText.h"

#include <cstdio>

#include "common/CodePage.h"

namespace kr {

namespace {

void appendCode(std::string& out, unsigned code) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "<%02X>", code & 0xFFu);
    out += buf;
}

// The length of a well-formed UTF-8 sequence at `s` (its code point in *cp), or 0.
std::size_t utf8Sequence(std::string_view s, char32_t* cp) {
    const auto b0 = static_cast<unsigned char>(s[0]);
    // The lead byte sets the length: F0..F4 give 4, C2..DF give 2, other bytes from E0 up give 3,
    // and anything below C2 gives 0. isValidUtf8 then checks the whole span.
    std::size_t n = b0 >= 0xF0 && b0 <= 0xF4 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 && b0 < 0xE0 ? 2 : 0;
    if (n == 0 || n > s.size() || !isValidUtf8(s.substr(0, n))) return 0;
    // 0x7F >> n keeps the lead byte's payload bits: five bits for n = 2 (0x1F), four for n = 3
    // (0x0F), three for n = 4 (0x07).
    char32_t c = b0 & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) c = (c << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    *cp = c;
    return n;
}

}  // namespace

std::string visibleText(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            if (b < 0x20 || b == 0x7F)
                appendCode(out, b);
            else
                out += static_cast<char>(b);
            ++i;
            continue;
        }
        char32_t cp = 0;
        const std::size_t n = utf8Sequence(utf8.substr(i), &cp);
        if (n == 0) {
            appendCode(out, b);
            ++i;
        } else if (cp >= 0x80 && cp <= 0x9F) {
            // C1 controls arrive as C2 80..C2 9F and are shown by code point, so U+009B prints as
            // <9B> rather than as its two bytes.
            appendCode(out, static_cast<unsigned>(cp));
            i += n;
        } else {
            out.append(utf8.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string visibleByte(std::uint8_t byte) {
    // Tab and LF return as they are, because visibleText would turn them into <09> and <0A>.
    if (byte == '\t' || byte == '\n') return std::string(1, static_cast<char>(byte));
    const char c = static_cast<char>(byte);
    return visibleText(cp1252ToUtf8(std::string_view(&c, 1)));
}

}  // namespace kr

/*
 * Maps a stored serial port name to a device path, and builds the status and log texts that name a
 * port by that path.
 */
#include "platform/PortName.h"

#include <cctype>

namespace kr {
namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// The port number of "COMn" or "n", or 0 when the text is not one.
unsigned comNumber(std::string_view s) {
    // The "COM" prefix, in either case, is stripped only when something follows it, so "COM" alone
    // fails the digit test and stays unmapped.
    if (s.size() > 3 && (s[0] == 'C' || s[0] == 'c') && (s[1] == 'O' || s[1] == 'o') &&
        (s[2] == 'M' || s[2] == 'm'))
        s.remove_prefix(3);
    if (s.empty() || s.size() > 3) return 0;  // Windows numbers ports up to COM256
    unsigned n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    // 0 and numbers above 256 give 0, so "COM0" and "COM300" are kept as they are.
    return n <= 256 ? n : 0;
}

}  // namespace

std::string portDevicePath(std::string_view stored) {
    const std::string_view s = trim(stored);
    const unsigned n = comNumber(s);
    // Unmapped text is returned trimmed, not as it was stored.
    if (n == 0) return std::string(s);
    // A mapped name is trimmed first too: " com4 " gives "/dev/ttyS3".
    return "/dev/ttyS" + std::to_string(n - 1);
}

std::string portOpenFailedText(std::string_view path) {
    return "ERR: Cannot open " + std::string(path);
}

std::string portOpenedText(std::string_view path) { return std::string(path) + " opened"; }

std::string portOpenedLogText(std::string_view path, bool hardwareFlow) {
    return portOpenedText(path) + (hardwareFlow ? " (hw flow)" : " (no flow)");
}

std::string portClosedText(std::string_view path) { return std::string(path) + " closed"; }

}  // namespace kr

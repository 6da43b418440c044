#include "data/settings/SerialLink.h"

#include <fmt/core.h>

namespace kr::data {

std::optional<std::string> portPathFromSetting(const std::string& stored) {
    if (stored.empty()) return std::nullopt;
    if (stored.front() == '/') return stored;
    long long n = 0;
    bool any = false;
    for (char c : stored) {
        if (c < '0' || c > '9') continue;
        any = true;
        n = n * 10 + (c - '0');
        if (n > 1000000) return std::nullopt;
    }
    if (!any || n < 1) return std::nullopt;
    return fmt::format("/dev/ttyS{}", n - 1);
}

std::optional<int> baudRateFromIndex(int index) {
    if (index < 0 || index >= static_cast<int>(kBaudRates.size())) return std::nullopt;
    return kBaudRates[static_cast<std::size_t>(index)];
}

std::optional<int> baudIndexFromRate(int rate) {
    for (std::size_t i = 0; i < kBaudRates.size(); ++i)
        if (kBaudRates[i] == rate) return static_cast<int>(i);
    return std::nullopt;
}

J1SerialLinkResult resolveJ1SerialLink(const TKyRen& k, const std::optional<std::string>& port,
                                       std::optional<int> baudRate, const std::optional<std::string>& passcode) {
    J1SerialLinkResult r;
    const int m = COMMMETHOD_J1;
    if (port) {
        if (port->empty()) {
            r.error = "the serial port given is empty";
            return r;
        }
        r.link.portPath = *port;
    } else if (auto p = portPathFromSetting(k.sKRcommIFacePort[m])) {
        r.link.portPath = *p;
    } else {
        r.error = k.sKRcommIFacePort[m].empty()
                      ? "no serial port: give --port or set Communication/J1/Port"
                      : fmt::format("the stored J1 port \"{}\" names no serial port: give --port",
                                    k.sKRcommIFacePort[m]);
        return r;
    }
    if (baudRate) {
        if (!baudIndexFromRate(*baudRate)) {
            r.error = fmt::format(
                "baud rate {} is not supported (use 110, 300, 1200, 2400, 4800, 9600, 19200, 38400, 57600 or 115200)",
                *baudRate);
            return r;
        }
        r.link.baudRate = *baudRate;
    } else {
        r.link.baudRate = baudRateFromIndex(k.nKRcommIFaceBaud[m]).value_or(9600);
    }
    auto inRange = [](int v, int hi, int def) { return (v < 0 || v > hi) ? def : v; };
    r.link.parityIndex = inRange(k.nKRcommIFaceParity[m], 4, 0);
    r.link.dataIndex = inRange(k.nKRcommIFaceData[m], 3, 3);
    r.link.stopIndex = inRange(k.nKRcommIFaceStop[m], 2, 2);
    r.link.passcode = passcode ? *passcode : k.sKRcommPasscode;
    r.link.serialNo = k.sKRcommSerialNo;
    r.link.idleTimeoutSeconds = k.nKRcommIFaceIdleTimeout[m];
    r.ok = true;
    return r;
}

}  // namespace kr::data

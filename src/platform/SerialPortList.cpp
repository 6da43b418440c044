/*
 * Lists the serial device paths to offer in a port selector, as three groups: every entry of the
 * by-id folder in plain sorted order, then ttyUSB/ttyACM nodes, then ttyS nodes that have a UART
 * behind them. The last two groups use a natural sort and are joined back onto `dev` as full
 * paths.
 */
#include "platform/SerialPortList.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <system_error>

namespace kr::platform {

namespace {

// "ttyS10" after "ttyS2": the trailing number compares as a number.
bool naturalLess(const std::string& a, const std::string& b) {
    // Splits a name into its text and its trailing number. "ttyS10" gives ("ttyS", 10) and "ttyS2"
    // gives ("ttyS", 2), so the pair comparison puts 2 first; a name without trailing digits
    // counts as 0.
    auto split = [](const std::string& s) {
        std::size_t i = s.size();
        while (i > 0 && std::isdigit(static_cast<unsigned char>(s[i - 1]))) --i;
        return std::pair{s.substr(0, i), i < s.size() ? std::stoul(s.substr(i)) : 0ul};
    };
    return split(a) < split(b);
}

}  // namespace

std::vector<std::string> listSerialPorts(const std::filesystem::path& dev, const std::filesystem::path& sysClass) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<std::string> byId, usb, builtIn;
    // A missing folder sets `ec` and yields no entries, so a machine without by-id links simply
    // adds nothing.
    for (const auto& e : fs::directory_iterator(dev / "serial" / "by-id", ec)) byId.push_back(e.path().string());
    for (const auto& e : fs::directory_iterator(dev, ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0)
            usb.push_back(name);
        else if (name.rfind("ttyS", 0) == 0 && name.size() > 4) {
            // Every machine has dozens of ttyS nodes; only those with a UART behind them
            // (a port type other than 0, "unknown") count.
            std::ifstream type(sysClass / name / "type");
            int t = 0;
            // If the type file is missing or unreadable, `t` stays unread and the port is skipped.
            // The size check above already left out the bare "ttyS" node.
            if (sysClass.empty() || ((type >> t) && t != 0)) builtIn.push_back(name);
        }
    }
    std::sort(byId.begin(), byId.end());
    std::sort(usb.begin(), usb.end(), naturalLess);
    std::sort(builtIn.begin(), builtIn.end(), naturalLess);
    std::vector<std::string> out = byId;
    for (const auto& n : usb) out.push_back((dev / n).string());
    for (const auto& n : builtIn) out.push_back((dev / n).string());
    return out;
}

}  // namespace kr::platform

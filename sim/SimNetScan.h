#pragma once
// What a SIM800-type module answers to a network scan: "AT+CNETSCAN=1" chooses the lines
// with location area and base station codes, "AT+CNETSCAN" lists the cells heard. Shared
// by the PC's simulated modem and the controller's simulated GSM module.
#include <optional>
#include <string>
#include <string_view>

namespace kr::sim {

struct SimNetScanConfig {
    int cells = 3;         // cells heard (0: none)
    bool garbage = false;  // noise lines among the cells
};

// The answer to a command (upper case, without "AT"), or nothing when it is not a scan.
std::optional<std::string> netScanAnswer(std::string_view cmd, const SimNetScanConfig& cfg);

}  // namespace kr::sim

/*
 * Builds the text a SIM800-type module answers to AT+CNETSCAN commands from a fixed table of
 * cells, repeated as often as the configured count needs.
 */
#include "SimNetScan.h"

#include <array>

#include <fmt/format.h>

namespace kr::sim {

namespace {

struct Cell {
    const char* op;
    int mcc, mnc, rxlev, cell, arfcn, lac, bsic;
};
constexpr std::array<Cell, 4> kCells{{
    {"Vodafone UK", 234, 15, 30, 0x1A2B, 12, 1234, 0x3F},
    {"O2 - UK", 234, 10, 22, 0x0C41, 75, 2310, 0x11},
    {"EE", 234, 30, 41, 0xB00F, 530, 401, 0x2A},
    {"3 UK", 234, 20, 8, 0x7D, 1011, 65, 0x07},
}};

}  // namespace

std::optional<std::string> netScanAnswer(std::string_view cmd, const SimNetScanConfig& cfg) {
    // Both scan-mode settings just get "OK"; the list built below is the same whichever was
    // chosen.
    if (cmd == "+CNETSCAN=1" || cmd == "+CNETSCAN=0") return std::string("\r\nOK\r\n");
    if (cmd != "+CNETSCAN") return std::nullopt;
    std::string out = "\r\n";
    for (int i = 0; i < cfg.cells; ++i) {
        // Cells past the table's end wrap around; with 6 cells, index 5 reuses entry 1 and its
        // Rxlev drops by 5/4 = 1, so repeats differ.
        const Cell& c = kCells[static_cast<std::size_t>(i) % kCells.size()];
        // The noise goes just before the second cell, so it appears only when at least two cells
        // are listed.
        if (cfg.garbage && i == 1) out += "Operator:\"\r\nMCC:??,Rxlev\r\n+CNETSCAN: busy\r\n";
        out += fmt::format("Operator:\"{}\",MCC:{},MNC:{},Rxlev:{},Cellid:{:X},Arfcn:{},Lac:{},Bsic:{:X}\r\n", c.op,
                           c.mcc, c.mnc, c.rxlev - i / static_cast<int>(kCells.size()), c.cell, c.arfcn, c.lac, c.bsic);
    }
    if (cfg.garbage) out += "\x01\x02garbage,,,\r\n";
    return out + "\r\nOK\r\n";
}

}  // namespace kr::sim

// Reading a GSM network scan's answer lines into cells.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/NetScan.h"

namespace kr::test {
namespace {

using shell::TGSMnetScan;

// A full answer line; the expected cells read Cellid and Bsic as hex (0x1A2B, 0x3F) but Lac as
// decimal (1234).
constexpr const char* kLine = "Operator:\"Vodafone UK\",MCC:234,MNC:15,Rxlev:30,Cellid:1A2B,Arfcn:12,Lac:1234,Bsic:3F";

TEST(NetScanLines, ReadingOfEachLine) {
    struct Case {
        const char* name;
        std::string line;
        shell::TScanFormat format;
        TGSMnetScan want;
    };
    using shell::SCANFORMAT_HIDELAC;
    using shell::SCANFORMAT_SHOWLAC;
    // The last field of each expected cell marks a line read as a cell. A trailing "\r" reads the
    // same. A missing Lac and Bsic read 0. Hex letters in Lac, empty, non-numeric or overflowing
    // numbers read 0. The echo, OK and empty lines give no cell.
    const std::vector<Case> cases{
        {"full line", kLine, SCANFORMAT_SHOWLAC,
         {SCANFORMAT_SHOWLAC, "Vodafone UK", 234, 15, 30, 0x1A2B, 12, 1234, 0x3F, true}},
        {"carriage return", std::string(kLine) + "\r", SCANFORMAT_SHOWLAC,
         {SCANFORMAT_SHOWLAC, "Vodafone UK", 234, 15, 30, 0x1A2B, 12, 1234, 0x3F, true}},
        {"no Lac and Bsic, channel to the end", "Operator:\"O2\",MCC:234,MNC:10,Rxlev:5,Cellid:FFFF,Arfcn:12",
         SCANFORMAT_HIDELAC, {SCANFORMAT_HIDELAC, "O2", 234, 10, 5, 0xFFFF, 12, 0, 0, true}},
        {"hex letters in Lac read 0", "Operator:\"EE\",MCC:234,MNC:30,Rxlev:9,Cellid:10,Arfcn:7,Lac:1A2B,Bsic:1",
         SCANFORMAT_SHOWLAC, {SCANFORMAT_SHOWLAC, "EE", 234, 30, 9, 0x10, 7, 0, 1, true}},
        {"garbage numbers read 0", "Operator:\"EE\",MCC:x,MNC:,Rxlev:99999999999,Cellid:zz,Arfcn:7,Lac:3,Bsic:q",
         SCANFORMAT_SHOWLAC, {SCANFORMAT_SHOWLAC, "EE", 0, 0, 0, 0, 7, 3, 0, true}},
        {"echo", "AT+CNETSCAN", SCANFORMAT_SHOWLAC, {SCANFORMAT_SHOWLAC, "", 0, 0, 0, 0, 0, 0, 0, false}},
        {"final OK", "OK", SCANFORMAT_SHOWLAC, {}},
        {"no comma after the name", "Operator:\"Lonely\"", SCANFORMAT_SHOWLAC, {}},
        {"empty", "", SCANFORMAT_SHOWLAC, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The {} cases hold a default ScanFormat, so it is set to the case's format: parseScanLine
        // stamps the asked format even on lines it does not take.
        TGSMnetScan want = c.want;
        want.ScanFormat = c.format;
        EXPECT_EQ(shell::parseScanLine(c.line, c.format), want);
    }
}

TEST(NetScanLines, ListKeepsCellsOnlyUpToTheTable) {
    std::vector<std::string> lines{"AT+CNETSCAN", kLine};
    // With the first kLine, 71 cell lines; the echo and OK lines are neither kept nor counted in
    // notKept.
    for (int i = 0; i < 70; ++i) lines.push_back(kLine);
    lines.push_back("OK");
    const shell::NetScanResult r = shell::parseNetScan(lines);
    EXPECT_EQ(r.cells.size(), shell::kMaxNetScans);
    EXPECT_EQ(r.notKept, 71u - shell::kMaxNetScans);
    EXPECT_TRUE(shell::parseNetScan({"AT+CNETSCAN", "OK"}).cells.empty());

    // Cellid shows as hex "1A2B", Bsic as four hex digits "003F", the rest as decimal.
    EXPECT_EQ(shell::netScanGridValues(r.cells[0]),
              (std::vector<std::string>{"Vodafone UK", "234", "15", "30", "1A2B", "12", "1234", "003F"}));
}

}  // namespace
}  // namespace kr::test

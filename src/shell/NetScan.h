#pragma once
// The GSM cells a SIM800-type module lists after "AT+CNETSCAN": each answer line read into
// a cell, and the list of lines into at most 65 cells for the scan page and kyrenctl.
//
//   Operator:"Vodafone UK",MCC:234,MNC:15,Rxlev:30,Cellid:1A2B,Arfcn:12,Lac:1234,Bsic:3F
//
// The keys are read from the front of the line in this order; a missing key or a value
// that is not a number gives 0, and a line without an operator name is no cell (the echo
// and the closing "OK" among them).
#include <string>
#include <string_view>
#include <vector>

namespace kr::shell {

enum TScanFormat { SCANFORMAT_HIDELAC = 0, SCANFORMAT_SHOWLAC = 1 };

struct TGSMnetScan {
    TScanFormat ScanFormat = SCANFORMAT_HIDELAC;
    std::string sOperatorName;
    int nMobileCountryCode = 0;
    int nMobileNetworkCode = 0;
    int nReceiveLevel = 0;
    int nCellID = 0;
    int nAssignedRfChannel = 0;
    int nLocationAreaCode = 0;
    int nBaseStationIdCode = 0;
    bool bScanOk = false;
    bool operator==(const TGSMnetScan&) const = default;
};

// One line read in the given form.
TGSMnetScan parseScanLine(std::string_view line, TScanFormat format = SCANFORMAT_SHOWLAC);

inline constexpr std::size_t kMaxNetScans = 65;

struct NetScanResult {
    std::vector<TGSMnetScan> cells;  // at most kMaxNetScans, in the order heard
    std::size_t notKept = 0;         // further cells heard beyond the table
};
// Every line of a scan's answer read in SCANFORMAT_SHOWLAC; lines that name no operator
// are left out.
NetScanResult parseNetScan(const std::vector<std::string>& lines);

// The detail grid's captions and one cell's values as the grid shows them (the cell and
// base station codes as four hexadecimal digits).
inline constexpr const char* kNetScanCaptions[8] = {"Operator name",    "Mobile country code", "Mobile network code",
                                                    "Receive level",    "Cell identifier",     "RF channel number",
                                                    "Location area code", "Base station ID code"};
std::vector<std::string> netScanGridValues(const TGSMnetScan& cell);

}  // namespace kr::shell

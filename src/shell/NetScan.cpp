/*
 * Reads the answer lines of a GSM network scan into TGSMnetScan cells by consuming each line key
 * by key with a small Reader. It then caps the list of cells and formats one cell for the detail
 * grid. Reading one line never fails: missing or unreadable values become 0, and only the operator
 * name decides whether the line is a cell.
 */
#include "shell/NetScan.h"

#include <charconv>

#include <fmt/format.h>

namespace kr::shell {

namespace {

std::string_view trim(std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r' || v.back() == '\n'))
        v.remove_suffix(1);
    return v;
}

// The whole trimmed text must be a number in the base, else 0. For example, "1A2B" in base 16
// gives 6699, while "12x", an empty text or a value too big for int gives 0.
int number(std::string_view text, int base) {
    text = trim(text);
    int v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v, base);
    return r.ec == std::errc() && r.ptr == text.data() + text.size() ? v : 0;
}

// The reading consumes the line from the front: a key present anywhere has its length
// removed from the front, then its value up to the next comma (or the rest of the line).
class Reader {
public:
    explicit Reader(std::string_view line) : rest_(line) {}

    bool has(std::string_view key) const { return rest_.find(key) != std::string_view::npos; }

    int upToComma(std::string_view key, int base) {
        if (!has(key)) return 0;
        skip(key.size());
        const auto comma = rest_.find(',');
        // With no comma left, the key has still been skipped, and the value reads as 0.
        if (comma == std::string_view::npos) return 0;
        const int v = number(rest_.substr(0, comma), base);
        skip(comma + 1);
        return v;
    }

    int toEnd(std::string_view key, int base) {
        if (!has(key)) return 0;
        skip(key.size());
        const int v = number(rest_, base);
        // Everything after the key is taken, so nothing more can be read from this line.
        rest_ = {};
        return v;
    }

    // The operator's name stands in quotes: the characters between the first and the one
    // before the comma.
    bool name(std::string& out) {
        out.clear();
        if (!has("Operator:")) return false;
        skip(9);
        const auto comma = rest_.find(',');
        if (comma == std::string_view::npos || comma < 2) return false;
        // For "Net A",MCC:... the comma is at 7, so the five characters from index 1 give Net A,
        // leaving out both quotes.
        out = std::string(rest_.substr(1, comma - 2));
        skip(comma + 1);
        return true;
    }

private:
    void skip(std::size_t n) { rest_.remove_prefix(n < rest_.size() ? n : rest_.size()); }
    std::string_view rest_;
};

}  // namespace

TGSMnetScan parseScanLine(std::string_view line, TScanFormat format) {
    TGSMnetScan s;
    s.ScanFormat = format;
    Reader r(line);
    s.bScanOk = r.name(s.sOperatorName);
    s.nMobileCountryCode = r.upToComma("MCC:", 10);
    s.nMobileNetworkCode = r.upToComma("MNC:", 10);
    s.nReceiveLevel = r.upToComma("Rxlev:", 10);
    s.nCellID = r.upToComma("Cellid:", 16);
    // Without the location area form, Arfcn ends the line, and the location area and base station
    // codes stay 0.
    if (format == SCANFORMAT_SHOWLAC) {
        s.nAssignedRfChannel = r.upToComma("Arfcn:", 10);
        s.nLocationAreaCode = r.upToComma("Lac:", 10);
        s.nBaseStationIdCode = r.toEnd("Bsic:", 16);
    } else {
        s.nAssignedRfChannel = r.toEnd("Arfcn:", 10);
    }
    return s;
}

NetScanResult parseNetScan(const std::vector<std::string>& lines) {
    NetScanResult out;
    for (const std::string& line : lines) {
        TGSMnetScan s = parseScanLine(line, SCANFORMAT_SHOWLAC);
        if (!s.bScanOk) continue;
        // The table holds 65 cells; more are counted, not stored.
        if (out.cells.size() < kMaxNetScans)
            out.cells.push_back(std::move(s));
        else
            ++out.notKept;
    }
    return out;
}

std::vector<std::string> netScanGridValues(const TGSMnetScan& c) {
    return {c.sOperatorName,
            std::to_string(c.nMobileCountryCode),
            std::to_string(c.nMobileNetworkCode),
            std::to_string(c.nReceiveLevel),
            fmt::format("{:04X}", c.nCellID),
            std::to_string(c.nAssignedRfChannel),
            std::to_string(c.nLocationAreaCode),
            fmt::format("{:04X}", c.nBaseStationIdCode)};
}

}  // namespace kr::shell

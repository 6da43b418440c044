#pragma once
// The call-point grid: a main row per call point (its first dial, "1:") and a row for
// every further dial that holds a number or is marked present ("2:", "3:" ...).
#include "data/CallPoints.h"
#include "data/DataGrid.h"

namespace kr {

class CallPointsGrid final : public KrDataGrid {
public:
    enum Col { GROUP, NAME, SMS, MATCH, CALLPOINT, EVENT, SEC, PHONE, RING, PERIOD1, DAYNIGHT = PERIOD1 + 9 };
    static constexpr std::string_view kNumberHint = " Each call point must have a unique (speed dial/button) number ";
    static constexpr std::string_view kPhoneHint = " A phone number is required ";

    explicit CallPointsGrid(KrCallPoints& cp);
    bool hasSubRows() const override { return true; }
    // The dial position (0..9) a record's row shows.
    int dialOf(int record, int sub) const;

protected:
    int records() const override { return static_cast<int>(cp_.MaxCpIndex()); }
    int subRows(int record) const override;
    std::string text(int record, int sub, int col) const override;
    bool editable(int record, int sub, int col) const override;
    std::optional<std::string> store(int record, int sub, int col, std::string_view text) override;
    void shown(int record) override;
    GridHint problems() const override;
    bool insertAt(int record) override;
    bool addSub(int record) override;
    bool eraseRecord(int record) override { return cp_.CpDelete(record); }
    bool eraseSub(int record, int sub) override;
    bool swapRecords(int a, int b) override;
    bool copyRecords(IClipboard& c, int first, int last) const override { return cp_.SendCpToClipboard(c, first, last); }
    int pasteAt(IClipboard& c, int record) override;

private:
    const TCpData& rec(int i) const { return cp_.records()[static_cast<std::size_t>(i)]; }
    KrCallPoints& cp_;
};

}  // namespace kr

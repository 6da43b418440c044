#pragma once
// The system parameter grid: a row per parameter held, "Ins" marking one inserted and not
// yet named, its EE label and its eight values. Every parameter of the store has its row,
// so nothing held is hidden; a parameter without a name is the first thing to correct.
// Copy and paste use the file's text form (title line, column titles, rows).
#include "data/DataGrid.h"
#include "data/SystemParams.h"

namespace kr {

class SystemParamsGrid final : public KrDataGrid {
public:
    enum Col { INS, NAME, VALUE0 };
    static constexpr std::string_view kNameHint = " Each parameter must have a name ";
    static constexpr std::string_view kEndHint = " END cannot be a parameter name: the file would end there ";

    explicit SystemParamsGrid(KrSystemParams& sp);

protected:
    int records() const override { return static_cast<int>(sp_.nSysParamsIdx()); }
    std::string text(int record, int sub, int col) const override;
    std::optional<std::string> store(int record, int sub, int col, std::string_view text) override;
    void shown(int record) override;
    GridHint problems() const override;
    bool insertAt(int record) override;
    bool eraseRecord(int record) override { return sp_.SpDelete(static_cast<std::size_t>(record)); }
    bool swapRecords(int a, int b) override;
    bool copyRecords(IClipboard& c, int first, int last) const override;
    int pasteAt(IClipboard& c, int record) override;

private:
    // Puts `block` before record `at` (at the end for at >= records()); false when the
    // table cannot hold them all, with nothing changed.
    bool insertBlock(std::size_t at, std::span<const TSpData> block);
    const TSpData& rec(int i) const { return *sp_.GetSpDataFromIdx(static_cast<std::size_t>(i)); }
    KrSystemParams& sp_;
};

}  // namespace kr

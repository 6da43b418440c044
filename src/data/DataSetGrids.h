#pragma once
// The grids of incoming numbers, entry codes (relay operations), time periods and display
// messages. Call points have theirs in CallPointsGrid.h.
#include "data/DataGrid.h"
#include "data/DisplayMessages.h"
#include "data/EntryCodes.h"
#include "data/IncomingNumbers.h"
#include "data/RelayOpsGrid.h"
#include "data/TimePeriods.h"

namespace kr {

// A row per incoming number; with an answer delay above 0 its first relay operation on
// the same row and a row for each further one.
class IncomingGrid final : public KrDataGrid {
public:
    enum Col { PHONE, NAME, MATCH, SMSAUTH, EVENT, PERIOD1, DAYNIGHT = PERIOD1 + 9, DELAY, RELAY1 };
    explicit IncomingGrid(KrIncomingNumbers& ic);
    bool hasSubRows() const override { return true; }

protected:
    int records() const override { return static_cast<int>(ic_.MaxIcIndex()); }
    int subRows(int record) const override;
    std::string text(int record, int sub, int col) const override;
    bool editable(int record, int sub, int col) const override;
    std::optional<std::string> store(int record, int sub, int col, std::string_view text) override;
    void shown(int record) override;
    GridHint problems() const override;
    bool insertAt(int record) override { return ic_.IcInsert(KrIncomingNumbers::SetIcToDefaults({}), record); }
    bool addSub(int record) override;
    bool eraseRecord(int record) override { return ic_.IcDelete(record); }
    bool eraseSub(int record, int sub) override;
    bool swapRecords(int a, int b) override;
    bool copyRecords(IClipboard& c, int first, int last) const override { return ic_.SendIcToClipboard(c, first, last); }
    int pasteAt(IClipboard& c, int record) override;

private:
    const TIcData& rec(int i) const { return ic_.records()[static_cast<std::size_t>(i)]; }
    KrIncomingNumbers& ic_;
};

// A row per access tone, entry code or special function, with its relay operations.
class EntryCodesGrid final : public KrDataGrid {
public:
    enum Col { FUNCTION, SEQUENCE, NAME, MATCH, EVENT, PERIOD1, DAYNIGHT = PERIOD1 + 9, RELAY1,
               KEYPAD0 = RELAY1 + RGCOL_COUNT };
    explicit EntryCodesGrid(KrEntryCodes& ec);
    bool hasSubRows() const override { return true; }
    // "Master", "Backup", "Relay only" for a network record, else the function's grid text.
    static std::string functionText(const TEcData& r);

protected:
    int records() const override { return static_cast<int>(ec_.MaxEcIndex()); }
    int subRows(int record) const override;
    std::string text(int record, int sub, int col) const override;
    bool editable(int record, int sub, int col) const override;
    std::optional<std::string> store(int record, int sub, int col, std::string_view text) override;
    void shown(int record) override;
    GridHint problems() const override;
    bool insertAt(int record) override { return ec_.EcInsert(KrEntryCodes::SetEcToDefaults({}), record); }
    bool addSub(int record) override;
    bool eraseRecord(int record) override { return ec_.EcDelete(record); }
    bool eraseSub(int record, int sub) override;
    bool swapRecords(int a, int b) override;
    bool copyRecords(IClipboard& c, int first, int last) const override { return ec_.SendEcToClipboard(c, first, last); }
    int pasteAt(IClipboard& c, int record) override;

private:
    const TEcData& rec(int i) const { return ec_.records()[static_cast<std::size_t>(i)]; }
    KrEntryCodes& ec_;
};

// Nine fixed rows, one per period.
class TimePeriodsGrid final : public KrDataGrid {
public:
    enum Col { PERIOD, START, END, DAY1, STARTDATE = DAY1 + 7, ENDDATE, STATUS };
    explicit TimePeriodsGrid(KrTimePeriods& tp);
    bool canInsert() const override { return false; }
    bool insertRecord(int) override { return false; }  // the nine periods are fixed

protected:
    int records() const override { return KrTimePeriods::kPeriods; }
    std::string text(int record, int sub, int col) const override;
    std::optional<std::string> store(int record, int sub, int col, std::string_view text) override;
    GridHint problems() const override;

private:
    KrTimePeriods& tp_;
};

// The display-message editor: a row per message of the editor's own list, written back
// into the store as a whole by apply() (messages are rebuilt panel by panel).
class DisplayMessagesGrid final : public KrDataGrid {
public:
    enum Col { PANEL, NUMBER, NAME, TEXT };
    explicit DisplayMessagesGrid(KrDisplayMessages& dm);
    // Reads the editor's rows again from the store.
    void reload() override;
    // The rows become the store's messages.
    KrDisplayMessages::GridResult apply();
    const DmGridRow& row(int record) const { return rows_[static_cast<std::size_t>(record)]; }

protected:
    int records() const override { return static_cast<int>(rows_.size()); }
    std::string text(int record, int sub, int col) const override;
    std::optional<std::string> store(int record, int sub, int col, std::string_view text) override;
    GridHint problems() const override;
    bool insertAt(int record) override;
    bool eraseRecord(int record) override;
    bool swapRecords(int a, int b) override;

private:
    KrDisplayMessages& dm_;
    std::vector<DmGridRow> rows_;
};

}  // namespace kr

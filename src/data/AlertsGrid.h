#pragma once
// The alert grid: the fifteen alerts always shown, a main row each ("1:", its first send
// number) and a row for every further send position. A cell applies only to the alert's
// type (the delay to aux input alerts, the recurrence to recurring alerts, the follow-on
// alert to the event types); an alert that is "Not set" takes its type first. Alerts are
// fixed: Delete removes a further send number, choosing "Not set" clears the alert.
#include "data/Alerts.h"
#include "data/DataGrid.h"

namespace kr {

class AlertsGrid final : public KrDataGrid {
public:
    enum Col { ALERT, TYPE, DELAY, RECUR, MONTHS, DAYS, QUOTA, FOLLOW, PERIOD1, DAYNIGHT = PERIOD1 + 9, SEC, SEND, MESSAGE };
    static constexpr std::string_view kSendHint = " A send number is required ";
    static constexpr std::string_view kRecurHint = "The recurrence start is a date and time: dd/mm/yyyy hh:mm";

    explicit AlertsGrid(KrAlerts& al);
    bool hasSubRows() const override { return true; }
    bool canInsert() const override { return false; }
    bool insertRecord(int) override { return false; }  // the fifteen alerts are fixed
    // The grid texts of the alert types, "Not set" first.
    static std::vector<std::string> typeChoices();

protected:
    int records() const override { return KrAlerts::kAlerts; }
    int subRows(int record) const override;
    std::string text(int record, int sub, int col) const override;
    bool editable(int record, int sub, int col) const override;
    std::optional<std::string> store(int record, int sub, int col, std::string_view text) override;
    GridHint problems() const override;
    bool addSub(int record) override;
    bool eraseSub(int record, int sub) override;

private:
    TAlData alert(int record) const { return al_.GetAlDataFromIdx(record + 1, false); }
    // Whether a column applies to an alert of type t (main-row columns only).
    static bool applies(TAlType t, int col);
    // Edits kept for correction in cells that type t does not have are dropped (the held
    // value is written back), so no hint points at a cell that can no longer be edited.
    void dropInapplicable(int record, TAlType t);
    KrAlerts& al_;
};

}  // namespace kr

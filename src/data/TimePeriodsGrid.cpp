/*
 * Shows the time periods as an editable grid in which grid record r is period r + 1 of the
 * KrTimePeriods object. text and store both fetch the period afresh, so the grid holds no copy of
 * it. store edits a copy and writes it back only after the cell parses, and problems reports the
 * first period that fails validation.
 */
#include "data/DataSetGrids.h"

namespace kr {

namespace {
std::vector<GridColumn> tpColumns() {
    // text and store pick columns by the PERIOD..STATUS constants and treat every column from DAY1
    // up to STARTDATE as a weekday, so this column order must agree with them.
    std::vector<GridColumn> c = {{"Period", "", GridCellKind::Fixed}, {"Start time", ""}, {"End time", ""}};
    for (const char* d : {"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"}) c.push_back({d, "Week days", GridCellKind::Check});
    c.push_back({"Start date", ""});
    c.push_back({"End date", ""});
    c.push_back({"Status", "", GridCellKind::Fixed});
    return c;
}
}  // namespace

TimePeriodsGrid::TimePeriodsGrid(KrTimePeriods& tp) : KrDataGrid(tpColumns()), tp_(tp) { refresh(); }

std::string TimePeriodsGrid::text(int record, int, int col) const {
    const TTpData p = tp_.GetTpDataFromIdx(record + 1);
    if (col >= DAY1 && col < STARTDATE) return p.bWeekDays[static_cast<std::size_t>(col - DAY1)] ? "X" : "";
    switch (col) {
        case PERIOD: return std::to_string(record + 1);
        case START: return p.bStartTimeUse ? formatTpTime(p.StartTime) : "";
        case END: return p.bEndTimeUse ? formatTpTime(p.EndTime) : "";
        case STARTDATE: return p.bStartDateUse ? formatTpDate(p.StartDate) : "";
        case ENDDATE: return p.bEndDateUse ? formatTpDate(p.EndDate) : "";
        case STATUS: return p.inUse() ? "In use" : "Not set";
        default: return {};
    }
}

std::optional<std::string> TimePeriodsGrid::store(int record, int, int col, std::string_view value) {
    TTpData p = tp_.GetTpDataFromIdx(record + 1);
    // An empty or all-space cell switches the time or date off; its stored value is kept but no
    // longer used.
    const bool blank = value.find_first_not_of(' ') == std::string_view::npos;
    if (col >= DAY1 && col < STARTDATE) {
        p.bWeekDays[static_cast<std::size_t>(col - DAY1)] = gridTicked(value);
    } else if (col == START || col == END) {
        TpTime& t = col == START ? p.StartTime : p.EndTime;
        bool& use = col == START ? p.bStartTimeUse : p.bEndTimeUse;
        if (blank) {
            use = false;
        } else if (const auto v = parseTpTime(value)) {
            t = *v, use = true;
        } else {
            // Returning here skips SetTpDataByIdx, so a rejected entry leaves the period
            // unchanged.
            return "A time is hh:mm, from 00:00 to 23:59";
        }
    } else if (col == STARTDATE || col == ENDDATE) {
        TpDate& d = col == STARTDATE ? p.StartDate : p.EndDate;
        bool& use = col == STARTDATE ? p.bStartDateUse : p.bEndDateUse;
        if (blank) {
            use = false;
        } else if (const auto v = parseTpDate(value)) {
            d = *v, use = true;
        } else {
            return "A date is dd/mm/yyyy";
        }
    } else {
        return "This cell cannot be changed";
    }
    tp_.SetTpDataByIdx(record + 1, p);
    return std::nullopt;
}

GridHint TimePeriodsGrid::problems() const {
    for (int n = 1; n <= KrTimePeriods::kPeriods; ++n) {
        const auto hint = firstErrorHint(
            KrTimePeriods::ValidateTpPeriod(tp_.GetTpDataFromIdx(n)),
            [](const std::string& c) -> int {
                // Any field name other than the three matched here falls to ENDDATE.
                return c == "START TIME" ? START : c == "END TIME" ? END : c == "START DATE" ? STARTDATE : ENDDATE;
            },
            START);
        // The first failing period gives the hint, and later periods go unchecked.
        if (hint) return {rowOf(n - 1, 0), hint->first, hint->second};
    }
    return {};
}

}  // namespace kr

/*
 * Adapts the alert store to the generic data grid. Each alert is one record, with a main row and
 * one sub-row for each further send position. An edit is checked, applied to a copy of the alert,
 * and written back whole with AlReplace. Reads always go through alert(), which fetches a fresh
 * copy from the store. problems() scans the stored alerts for the first failure, and addSub and
 * eraseSub grow and shrink the send list.
 */
#include "data/AlertsGrid.h"

#include <algorithm>

#include "data/RelayOpsGrid.h"

namespace kr {

namespace {

// The alert types that can name a follow-on alert; applies() shows FOLLOW only for these.
bool isEvent(TAlType t) { return t == ALTYPE_CALLPOINT || t == ALTYPE_ENTRYCODE || t == ALTYPE_CLIACCEPT; }

// Columns are built in the order of the Col enum, which the grid indexes by. Because one heading
// is skipped, MESSAGE (grid column 20) shows h[21], so a grid column no longer equals its heading
// index from there on.
std::vector<GridColumn> alColumns() {
    // The store's headings, except the spare column between "Send to" and the message;
    // the time period headings become the group "Time periods" over "1" .. "9".
    const std::vector<std::string> h = KrAlerts::AlGridHeadings();
    std::vector<GridColumn> c = {
        {h[0], "", GridCellKind::Fixed},
        {h[1], "", GridCellKind::Choice, AlertsGrid::typeChoices()},
        {h[2], ""},
        {h[3], ""},
        {h[4], "Recur interval"},
        {h[5], "Recur interval"},
        {h[6], ""},
        {h[7], "", GridCellKind::Choice, gridEventChoices()},
    };
    for (GridColumn& p : gridPeriodColumns()) c.push_back(std::move(p));
    c.push_back({h[17], "", GridCellKind::Choice, gridDayNightChoices()});
    c.push_back({h[18], "", GridCellKind::Fixed});
    c.push_back({h[19], ""});
    c.push_back({h[21], ""});
    return c;
}

// Strips spaces only, not tabs, from both ends; e.g. "  ab " gives "ab", and an empty or all-space
// text gives an empty string.
std::string trimmed(std::string_view s) {
    const auto a = s.find_first_not_of(' ');
    if (a == std::string_view::npos) return {};
    return std::string(s.substr(a, s.find_last_not_of(' ') - a + 1));
}

// "dd/mm/yyyy hh:mm", as the grid shows a recurrence start.
std::optional<AlDateTime> parseRecur(std::string_view text) {
    const std::string t = trimmed(text);
    // The text is split at the first space after trimming, and the time part is trimmed again, so
    // several spaces between date and time still parse; a text with no space fails.
    const auto space = t.find(' ');
    if (space == std::string::npos) return std::nullopt;
    const auto date = parseTpDate(t.substr(0, space));
    const auto time = parseTpTime(trimmed(t.substr(space + 1)));
    // Both parts must parse and the date must pass ok(); any failure yields nullopt, which store()
    // turns into kRecurHint.
    if (!date || !time || !date->ok()) return std::nullopt;
    return AlDateTime{*date, *time};
}

}  // namespace

// The index of each choice is its TAlType value, which store() relies on when it turns the chosen
// text back into a type.
std::vector<std::string> AlertsGrid::typeChoices() {
    std::vector<std::string> c;
    for (int t = 0; t < kAlTypes; ++t) c.emplace_back(alTypeGridText(static_cast<TAlType>(t)));
    return c;
}

// refresh() is called in the body, after al_ is bound, since the grid's overrides read the alerts
// through it.
AlertsGrid::AlertsGrid(KrAlerts& al) : KrDataGrid(alColumns()), al_(al) { refresh(); }

bool AlertsGrid::applies(TAlType t, int col) {
    // ALERT, TYPE and MESSAGE apply to every type; the default case covers QUOTA, the nine period
    // columns and DAYNIGHT.
    switch (col) {
        case ALERT:
        case TYPE:
        case MESSAGE: return true;
        case DELAY: return t == ALTYPE_AUXILIARY;
        case RECUR:
        case MONTHS:
        case DAYS: return t == ALTYPE_RECUR;
        case FOLLOW: return isEvent(t);
        default: return t != ALTYPE_UNUSED;  // quota, periods, day/night
    }
}

// The count includes the main row's send position; e.g. 3 gives 2 sub-rows, and 0 or 1 gives none.
int AlertsGrid::subRows(int record) const { return std::max(1, KrAlerts::CountSecDialsInAlData(alert(record))) - 1; }

std::string AlertsGrid::text(int record, int sub, int col) const {
    const TAlData a = alert(record);
    // SEC and SEND show on every row of a set alert: sub 0 is the main row, so its label is "1:"
    // and it shows sSend[0].
    if (col == SEC || col == SEND) {
        if (!a.bValid) return {};
        return col == SEC ? std::to_string(sub + 1) + ":" : a.sSend[static_cast<std::size_t>(sub)];
    }
    // Sub-rows show only SEC and SEND; the main row hides cells the type does not have.
    if (sub > 0 || !applies(a.AlType, col)) return {};
    switch (col) {
        // Alerts are numbered from 1 by alertName, hence record + 1; nFollowOn is passed as such a
        // number.
        case ALERT: return alertName(record + 1);
        case TYPE: return std::string(alTypeGridText(a.AlType));
        case DELAY: return std::to_string(a.nAuxTrigDelay);
        case RECUR: return formatTpDate(a.RecurDateTime.date) + " " + formatTpTime(a.RecurDateTime.time);
        case MONTHS: return std::to_string(a.nRecurMonths);
        case DAYS: return std::to_string(a.nRecurDays);
        case QUOTA: return std::to_string(a.nQuota);
        case FOLLOW: return alertName(a.nFollowOn);
        case DAYNIGHT: return std::string(dayNightText(a.DayNight));
        case MESSAGE: return a.sMessage;
        default: return a.bTimes[static_cast<std::size_t>(col - PERIOD1)] ? "X" : "";
    }
}

bool AlertsGrid::editable(int record, int sub, int col) const {
    const TAlData a = alert(record);
    // ALERT and SEC never edit. TYPE edits on the main row even for an unset alert, so the type
    // can be chosen first. Other cells wait for a valid alert; then SEND is open on every row, and
    // the rest only on the main row where the type has the column.
    if (col == ALERT || col == SEC) return false;
    if (col == TYPE) return sub == 0;
    if (!a.bValid) return false;  // the type is chosen first
    if (col == SEND) return true;
    return sub == 0 && applies(a.AlType, col);
}

std::optional<std::string> AlertsGrid::store(int record, int sub, int col, std::string_view value) {
    // The store addresses alerts from 1, so grid record 0 is alert 1.
    const int n = record + 1;
    TAlData a = alert(record);
    std::optional<std::string> why;
    switch (col) {
        case TYPE: {
            const auto c = typeChoices();
            // The trimmed text must equal a choice exactly, case included.
            const auto it = std::find(c.begin(), c.end(), trimmed(value));
            if (it == c.end()) return "Choose the alert type from the list";
            const auto t = static_cast<TAlType>(it - c.begin());
            // dropInapplicable runs first, and the alert is then read again, so values it wrote
            // back are kept in the copy stored below.
            dropInapplicable(record, t);
            // A new alert starts from the defaults; a typed one keeps its settings.
            a = a.bValid ? alert(record) : al_.GetAlDataFromIdx(n, true);
            a.AlType = t;
            break;
        }
        // A number setter returns a message for bad or out-of-range text; that message is returned
        // below, and the alert is not stored.
        case DELAY: why = gridSetNumber(value, 0, 65535, a.nAuxTrigDelay, "The delay is 0 to 65535"); break;
        case RECUR:
            if (const auto when = parseRecur(value)) a.RecurDateTime = *when;
            else return std::string(kRecurHint);
            break;
        case MONTHS: why = gridSetNumber(value, 0, 120, a.nRecurMonths, "The months are 0 to 120"); break;
        case DAYS: why = gridSetNumber(value, 0, 3650, a.nRecurDays, "The days are 0 to 3650"); break;
        case QUOTA: why = gridSetNumber(value, 0, 2000, a.nQuota, "The quota is 0 to 2000"); break;
        case FOLLOW: why = gridSetEvent(value, a.nFollowOn); break;
        case DAYNIGHT: why = gridSetDayNight(value, a.DayNight); break;
        case SEND: {
            const auto k = static_cast<std::size_t>(sub);
            a.sSend[k] = trimmed(gridCleanText(value));
            // A cleared number no longer holds its position; later numbers keep theirs.
            a.bSend[k] = !a.sSend[k].empty();
            break;
        }
        case MESSAGE: a.sMessage = gridCleanText(value); break;
        default:
            // Only the nine period columns reach here as valid edits; ALERT and SEC get the
            // refusal.
            if (col < PERIOD1 || col >= PERIOD1 + 9) return "This cell cannot be changed";
            a.bTimes[static_cast<std::size_t>(col - PERIOD1)] = gridTicked(value);
    }
    if (why) return why;
    // Every accepted edit replaces the whole alert under its 1-based number.
    al_.AlReplace(a, n);
    return std::nullopt;
}

void AlertsGrid::dropInapplicable(int record, TAlType t) {
    const int row = rowOf(record, 0);
    // Only DELAY through DAYNIGHT depend on the type. A cell there with a pending problem is
    // overwritten with the stored alert's text for that column.
    for (int col = DELAY; col <= DAYNIGHT; ++col)
        if (!applies(t, col) && !cellProblem(row, col).empty()) setCell(row, col, text(record, 0, col));
}

GridHint AlertsGrid::problems() const {
    // Alerts are checked in order, and the first problem found is returned, so the grid points at
    // one cell at a time.
    for (int i = 0; i < records(); ++i) {
        const TAlData a = alert(i);
        if (!a.bValid) continue;
        const auto hint = firstErrorHint(
            KrAlerts::ValidateAlert(a),
            [](const std::string& c) -> int {
                // Maps ValidateAlert's field codes to columns: DATE goes to RECUR, and any code
                // not named here goes to MONTHS.
                return c == "DELAY" ? DELAY : c == "QUOTA" ? QUOTA : c == "FOLLOW" ? FOLLOW : c == "DATE" ? RECUR : MONTHS;
            },
            TYPE);
        if (hint) {
            // A message that mentions "days" is shown on DAYS instead of its mapped column.
            const int col = hint->second.find("days") != std::string::npos ? DAYS : hint->first;
            return {rowOf(i, 0), col, hint->second};
        }
        // A send position flagged in use but left without a number, as addSub leaves it, is
        // reported on its own row.
        for (int s = 0; s < KrAlerts::CountSecDialsInAlData(a); ++s)
            if (a.bSend[static_cast<std::size_t>(s)] && a.sSend[static_cast<std::size_t>(s)].empty())
                return {rowOf(i, s), SEND, std::string(kSendHint)};
    }
    return {};
}

bool AlertsGrid::addSub(int record) {
    TAlData a = alert(record);
    if (!a.bValid) return false;
    // Position 0 is the main row, so with no sends counted the first further position is 1; e.g. 2
    // sends give next 2.
    const int next = std::max(1, KrAlerts::CountSecDialsInAlData(a));
    if (next >= kAlSends) return false;
    // The new position is flagged without a number, so problems() reports kSendHint until it is
    // filled.
    a.bSend[static_cast<std::size_t>(next)] = true;
    return al_.AlReplace(a, record + 1);
}

bool AlertsGrid::eraseSub(int record, int sub) {
    TAlData a = alert(record);
    // Sub 0 is the main row's number and cannot be erased here; e.g. with 3 sends only subs 1 and
    // 2 qualify.
    if (sub < 1 || sub >= KrAlerts::CountSecDialsInAlData(a)) return false;
    KrAlerts::AlDeleteSec(a, sub);
    return al_.AlReplace(a, record + 1);
}

}  // namespace kr

/*
 * Shows the incoming-number records of a KrIncomingNumbers as an editable grid. Each record is one
 * main row, plus relay sub rows when its answer delay is above 0. Reads go through rec(). Every
 * edit copies a record, changes the copy and writes it back with IcReplace, so a refused value
 * leaves the store untouched. problems() runs ValidateIcRecord over the records in order to point
 * at the first bad cell.
 */
#include "data/DataSetGrids.h"

namespace kr {

namespace {
// The grid order differs from the file order: phone, message, match, SMS level, event, the period
// ticks, day/night, answer delay, then the relay columns.
std::vector<GridColumn> icColumns() {
    std::vector<GridColumn> c = {
        {"Phone\r\nNumber", ""},
        {"Display\r\nMessage", ""},
        {"Tone\r\nMatch", ""},
        {"SMS\r\nAuth\r\nLevel", ""},
        {"Event\r\nalert", "", GridCellKind::Choice, gridEventChoices()},
    };
    for (GridColumn& p : gridPeriodColumns()) c.push_back(std::move(p));
    c.push_back({"Day/Night", "", GridCellKind::Choice, gridDayNightChoices()});
    c.push_back({"Answer\r\nDelay", ""});
    for (GridColumn& r : relayGridColumns()) c.push_back(std::move(r));
    return c;
}
}  // namespace

IncomingGrid::IncomingGrid(KrIncomingNumbers& ic) : KrDataGrid(icColumns()), ic_(ic) { refresh(); }

int IncomingGrid::subRows(int record) const {
    const TIcData& r = rec(record);
    // With no answer delay the relay sub rows are hidden, just as the file writer drops relay
    // fields for such records.
    return r.nAnsDelay > 0 ? relayGridSubRows(r.Relays) : 0;
}

std::string IncomingGrid::text(int record, int sub, int col) const {
    const TIcData& r = rec(record);
    // Relay columns are filled on every sub row, each mapped to a relay position. All other
    // columns show only on sub row 0.
    if (col >= RELAY1) return r.nAnsDelay > 0 ? relayGridText(r.Relays, relayGridPosition(r.Relays, sub), col - RELAY1) : "";
    if (sub > 0) return {};
    switch (col) {
        case PHONE: return r.sPhone;
        case NAME: return r.sName;
        // Out-of-range values are shown as the record defaults: 0 for match and 7 for SMS level.
        // The stored value itself is left unchanged.
        case MATCH: return std::to_string(r.nMatch >= 0 && r.nMatch <= 7 ? r.nMatch : 0);
        case SMSAUTH: return std::to_string(r.nSMSauthLvl >= 0 && r.nSMSauthLvl <= 7 ? r.nSMSauthLvl : 7);
        case EVENT: return gridEventText(r.nEvent);
        case DAYNIGHT: return std::string(dayNightText(r.DayNight));
        case DELAY: return std::to_string(r.nAnsDelay);
        // Every column not named above is a period tick, indexed from PERIOD1.
        default: return r.bTimes[static_cast<std::size_t>(col - PERIOD1)] ? "X" : "";
    }
}

bool IncomingGrid::editable(int record, int sub, int col) const {
    // The relay operation column is never edited in place. No relay cell can be edited while the
    // delay is 0 or less.
    if (col >= RELAY1) return col != RELAY1 + RGCOL_OP && rec(record).nAnsDelay > 0;
    return sub == 0;
}

std::optional<std::string> IncomingGrid::store(int record, int sub, int col, std::string_view value) {
    TIcData r = rec(record);
    std::optional<std::string> why;
    if (col >= RELAY1) {
        if (auto why = relayGridStore(r.Relays, relayGridPosition(r.Relays, sub), col - RELAY1, value)) return why;
    } else {
        switch (col) {
            case PHONE: {
                const std::string s = gridCleanText(value);
                // A value is refused when reducing it to dial characters would change it. For
                // example, "12a3" reduces to "123", so it is refused.
                if (dialCharsOf(s) != s) return "The number may hold only 0 to 9, #, *, + and ,";
                r.sPhone = s;
                break;
            }
            case NAME: r.sName = gridCleanText(value); break;
            case MATCH: why = gridSetNumber(value, 0, 7, r.nMatch, "The tone match must be 0 to 7"); break;
            case SMSAUTH:
                why = gridSetNumber(value, 0, 7, r.nSMSauthLvl, "The SMS authorisation level must be 0 to 7");
                break;
            case EVENT: why = gridSetEvent(value, r.nEvent); break;
            case DAYNIGHT: why = gridSetDayNight(value, r.DayNight); break;
            case DELAY:
                why = gridSetNumber(value, 0, KrIncomingNumbers::kMaxAnswerDelay, r.nAnsDelay,
                                    "The answer delay must be 0 to 300 seconds");
                break;
            default: r.bTimes[static_cast<std::size_t>(col - PERIOD1)] = gridTicked(value);
        }
    }
    // Only when no check refused the value is the changed copy written back.
    if (why) return why;
    ic_.IcReplace(r, record);
    return std::nullopt;
}

void IncomingGrid::shown(int record) {
    const TIcData& r = rec(record);
    // Displaying a record that has a number but is still unvalidated or marked as an insert turns
    // it into a valid, settled record in the store.
    if (!r.sPhone.empty() && (!r.bValid || r.bInsert)) {
        TIcData v = r;
        v.bValid = true;
        v.bInsert = false;
        ic_.IcReplace(v, record);
    }
}

GridHint IncomingGrid::problems() const {
    for (int i = 0; i < records(); ++i) {
        const auto hint = firstErrorHint(
            KrIncomingNumbers::ValidateIcRecord(rec(i)),
            [](const std::string& c) -> int {
                // Maps the validator's column keys to grid columns. RELAYS points at the relay
                // panel column, and any unknown key gives -1.
                return c == "CLI" ? PHONE : c == "DELAY" ? DELAY : c == "MATCH" ? MATCH : c == "SMSAUTH" ? SMSAUTH
                     : c == "ALERT" ? EVENT : c == "RELAYS" ? RELAY1 + RGCOL_PANEL : -1;
            },
            RELAY1 + RGCOL_PANEL);
        // The hint is placed on the main row of the first record that has one.
        if (hint) return {rowOf(i, 0), hint->first, hint->second};
    }
    return {};
}

bool IncomingGrid::addSub(int record) {
    TIcData r = rec(record);
    // A sub row is added only while the answer delay is above 0 and the relay block accepts
    // another operation.
    if (r.nAnsDelay <= 0 || !relayGridAdd(r.Relays)) return false;
    return ic_.IcReplace(r, record);
}

bool IncomingGrid::eraseSub(int record, int sub) {
    TIcData r = rec(record);
    if (!relayGridErase(r.Relays, relayGridPosition(r.Relays, sub))) return false;
    return ic_.IcReplace(r, record);
}

bool IncomingGrid::swapRecords(int a, int b) {
    TIcData ra = rec(a), rb = rec(b);
    // Both records are copied before either is overwritten. If the first replace fails, the second
    // is not tried.
    return ic_.IcReplace(rb, a) && ic_.IcReplace(ra, b);
}

int IncomingGrid::pasteAt(IClipboard& c, int record) {
    const KrPasteResult r = ic_.PasteIcFromClipboard(c, record);
    // -1 means nothing on the clipboard parsed as a row. Otherwise the result is the number of
    // records placed, which can be 0.
    return r.parsed == 0 ? -1 : static_cast<int>(r.placed);
}

}  // namespace kr

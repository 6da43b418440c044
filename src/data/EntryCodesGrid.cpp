/*
 * Edits the entry code records directly in a grid, one record per grid record and one sub-row per
 * relay operation. Each edit copies the record, changes the copy and writes it back with
 * EcReplace. A refused value therefore leaves the stored record unchanged. The Function column
 * merges the function choice and the network option: choosing Master, Backup or Relay only selects
 * the network function and its option together. Hints from ValidateEcRecord are mapped onto grid
 * columns by problems().
 */
#include "data/DataSetGrids.h"

#include <algorithm>

namespace kr {

namespace {
constexpr std::array<std::string_view, 3> kNetworkOptions = {"Master", "Backup", "Relay only"};

// All functions except Network come first, in function order, starting with Select (none). The
// three network options follow, giving 27 + 3 choices.
std::vector<std::string> functionChoices() {
    std::vector<std::string> c;
    for (std::size_t f = 0; f < kEcFuncs; ++f)
        if (f != ECFUNC_NETWORK) c.emplace_back(ecFuncGridText(static_cast<TEcFunc>(f)));
    for (std::string_view o : kNetworkOptions) c.emplace_back(o);
    return c;
}

std::vector<GridColumn> ecColumns() {
    std::vector<GridColumn> c = {
        {"Function", "", GridCellKind::Choice, functionChoices()},
        {"Key\r\nSequence", ""},
        {"Display\r\nMessage", ""},
        {"Tone\r\nMatch", ""},
        {"Event\r\nAlert", "", GridCellKind::Choice, gridEventChoices()},
    };
    for (GridColumn& p : gridPeriodColumns()) c.push_back(std::move(p));
    c.push_back({"Day/Night", "", GridCellKind::Choice, gridDayNightChoices()});
    for (GridColumn& r : relayGridColumns()) c.push_back(std::move(r));
    // Eight check columns, one for each of keypads 0 to 7, grouped under "Keypads/Panels".
    for (int k = 0; k < static_cast<int>(kEcKeypads); ++k)
        c.push_back({std::to_string(k), "Keypads/Panels", GridCellKind::Check});
    return c;
}
}  // namespace

EntryCodesGrid::EntryCodesGrid(KrEntryCodes& ec) : KrDataGrid(ecColumns()), ec_(ec) { refresh(); }

std::string EntryCodesGrid::functionText(const TEcData& r) {
    if (r.Func == ECFUNC_NETWORK)
        return std::string(kNetworkOptions[r.nOption >= 0 && r.nOption <= 2 ? static_cast<std::size_t>(r.nOption) : 0]);
    return std::string(ecFuncGridText(r.Func));
}

int EntryCodesGrid::subRows(int record) const { return relayGridSubRows(rec(record).Relays); }

std::string EntryCodesGrid::text(int record, int sub, int col) const {
    const TEcData& r = rec(record);
    // Relay cells show on every sub-row. All other cells show only on sub-row 0.
    if (col >= RELAY1 && col < KEYPAD0) return relayGridText(r.Relays, relayGridPosition(r.Relays, sub), col - RELAY1);
    if (sub > 0) return {};
    if (col >= KEYPAD0) return r.bKeypads[static_cast<std::size_t>(col - KEYPAD0)] ? "X" : "";
    if (col >= PERIOD1 && col < DAYNIGHT) return r.bTimes[static_cast<std::size_t>(col - PERIOD1)] ? "X" : "";
    switch (col) {
        case FUNCTION: return functionText(r);
        case SEQUENCE: return r.sSequence;
        case NAME: return r.sName;
        // A match outside 0 to 7 shows as 0.
        case MATCH: return std::to_string(r.nMatch >= 0 && r.nMatch <= 7 ? r.nMatch : 0);
        case EVENT: return gridEventText(r.nEvent);
        case DAYNIGHT: return std::string(dayNightText(r.DayNight));
        default: return {};
    }
}

bool EntryCodesGrid::editable(int, int sub, int col) const {
    // The relay operation column is never editable. Non-relay cells can be edited only on sub-row
    // 0.
    if (col >= RELAY1 && col < KEYPAD0) return col != RELAY1 + RGCOL_OP;
    return sub == 0;
}

std::optional<std::string> EntryCodesGrid::store(int record, int sub, int col, std::string_view value) {
    // This is a copy: every early return leaves the stored record as it was.
    TEcData r = rec(record);
    std::optional<std::string> why;
    if (col >= RELAY1 && col < KEYPAD0) {
        if (auto why = relayGridStore(r.Relays, relayGridPosition(r.Relays, sub), col - RELAY1, value)) return why;
    } else if (col >= KEYPAD0) {
        r.bKeypads[static_cast<std::size_t>(col - KEYPAD0)] = gridTicked(value);
    } else if (col >= PERIOD1 && col < DAYNIGHT) {
        r.bTimes[static_cast<std::size_t>(col - PERIOD1)] = gridTicked(value);
    } else {
        switch (col) {
            case FUNCTION: {
                // An option text selects the network function and sets nOption from the option's
                // position, for example Backup gives 1.
                const auto o = std::find(kNetworkOptions.begin(), kNetworkOptions.end(), value);
                if (o != kNetworkOptions.end()) {
                    r.Func = ECFUNC_NETWORK;
                    r.nOption = static_cast<std::int32_t>(o - kNetworkOptions.begin());
                    break;
                }
                std::size_t f = 0;
                while (f < kEcFuncs && (f == ECFUNC_NETWORK || ecFuncGridText(static_cast<TEcFunc>(f)) != value)) ++f;
                if (f == kEcFuncs) return "Select a function";
                r.Func = static_cast<TEcFunc>(f);
                break;
            }
            // The length is not checked here. ValidateEcRecord reports a sequence that is too
            // long.
            case SEQUENCE: r.sSequence = gridCleanText(value); break;
            case NAME: {
                const std::string s = gridCleanText(value);
                if (utf8Length(s) > KrEntryCodes::kNameLength) return "The display message is longer than 20 characters";
                r.sName = s;
                break;
            }
            case MATCH: why = gridSetNumber(value, 0, 7, r.nMatch, "The tone match must be 0 to 7"); break;
            case EVENT: why = gridSetEvent(value, r.nEvent); break;
            case DAYNIGHT: why = gridSetDayNight(value, r.DayNight); break;
            default: return "This cell cannot be changed";
        }
    }
    if (why) return why;
    ec_.EcReplace(r, record);
    return std::nullopt;
}

void EntryCodesGrid::shown(int record) {
    const TEcData& r = rec(record);
    // Once a record with a function has been shown, it is marked valid and its insert flag is
    // cleared.
    if (r.Func != ECFUNC_NONE && (!r.bValid || r.bInsert)) {
        TEcData v = r;
        v.bValid = true;
        v.bInsert = false;
        ec_.EcReplace(v, record);
    }
}

GridHint EntryCodesGrid::problems() const {
    for (int i = 0; i < records(); ++i) {
        const auto hint = firstErrorHint(
            KrEntryCodes::ValidateEcRecord(rec(i)),
            [](const std::string& c) -> int {
                if (c == "SPECIAL") return FUNCTION;
                if (c == "TONE" || c == "CODE" || c == "TRIGGER") return SEQUENCE;
                if (c == "NAME") return NAME;
                if (c == "MATCH") return MATCH;
                if (c == "ALERT") return EVENT;
                if (c == "KEYPAD") return KEYPAD0;
                return -1;
            },
            RELAY1 + RGCOL_PANEL);
        if (hint) return {rowOf(i, 0), hint->first, hint->second};
    }
    return {};
}

bool EntryCodesGrid::addSub(int record) {
    TEcData r = rec(record);
    // The record is written back only when relayGridAdd succeeds.
    return relayGridAdd(r.Relays) && ec_.EcReplace(r, record);
}

bool EntryCodesGrid::eraseSub(int record, int sub) {
    TEcData r = rec(record);
    return relayGridErase(r.Relays, relayGridPosition(r.Relays, sub)) && ec_.EcReplace(r, record);
}

bool EntryCodesGrid::swapRecords(int a, int b) {
    TEcData ra = rec(a), rb = rec(b);
    // Both copies are taken before either replace, because the first replace overwrites record a.
    return ec_.EcReplace(rb, a) && ec_.EcReplace(ra, b);
}

int EntryCodesGrid::pasteAt(IClipboard& c, int record) {
    const KrPasteResult r = ec_.PasteEcFromClipboard(c, record);
    // Returns -1 when the clipboard held no row that parsed. Otherwise it returns the number
    // placed, which can be 0.
    return r.parsed == 0 ? -1 : static_cast<int>(r.placed);
}

}  // namespace kr

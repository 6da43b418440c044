/*
 * Presents the call-point store as a grid. Each record's main row shows its call-point fields and
 * dial 0, and each further dial that is marked present or holds a number gets its own sub-row.
 * dialOf and subRows work out that layout from the record on every call, so nothing is cached
 * between edits. Each cell edit copies the record, changes the copy and writes it back through
 * CpReplace. Insert, delete, swap, copy and paste go straight to KrCallPoints.
 */
#include "data/CallPointsGrid.h"

#include <unordered_set>

namespace kr {

namespace {
// The column order must match the Col enumeration, because cells are addressed by those
// designations; the period columns start at PERIOD1 and Day/Night follows them.
std::vector<GridColumn> cpColumns() {
    std::vector<GridColumn> c = {
        {"Group", ""},
        {"Name", ""},
        {"S\r\nM\r\nS", ""},
        {"Tone\r\nMatch", ""},
        {"Call point", ""},
        {"Event\r\nalert", "", GridCellKind::Choice, gridEventChoices()},
        {"S\r\ne\r\nc", "", GridCellKind::Fixed},
        {"Phone number", ""},
        {"Ring\r\n(sec)", ""},
    };
    for (GridColumn& p : gridPeriodColumns()) c.push_back(std::move(p));
    c.push_back({"Day/Night", "", GridCellKind::Choice, gridDayNightChoices()});
    return c;
}

// A group header: a group without a call point. Its rows carry a name and phone numbers but
// no ring time, periods or day/night (its file rows have none), so those cells stay empty
// and cannot be edited.
bool groupHeader(const TCpData& r) { return r.sCallPoint.empty() && r.nBlock > 0; }

// A dial gets a row when it was added (bPhone) or holds a number, so a dial whose number was
// cleared keeps its row until it is erased.
bool dialShown(const TCpData& r, int k) {
    const auto kk = static_cast<std::size_t>(k);
    return r.bPhone[kk] || !r.sPhone[kk].empty();
}
}  // namespace

// refresh runs in the constructor body, after cp_ is bound, so the overrides it reaches read the
// store.
CallPointsGrid::CallPointsGrid(KrCallPoints& cp) : KrDataGrid(cpColumns()), cp_(cp) { refresh(); }

// Counts shown dials from position 1 to find the sub-th one. With dials 1 and 4 shown, sub 1 gives
// 1, sub 2 gives 4 and sub 3 gives -1.
int CallPointsGrid::dialOf(int record, int sub) const {
    if (sub == 0) return 0;
    const TCpData& r = rec(record);
    for (int k = 1, seen = 0; k < kCpDials; ++k)
        if (dialShown(r, k) && ++seen == sub) return k;
    return -1;
}

int CallPointsGrid::subRows(int record) const {
    int n = 0;
    for (int k = 1; k < kCpDials; ++k) n += dialShown(rec(record), k);
    return n;
}

std::string CallPointsGrid::text(int record, int sub, int col) const {
    const TCpData& r = rec(record);
    if (sub == 0) {
        switch (col) {
            case GROUP: return std::to_string(r.nBlock);
            case NAME: return r.sName;
            case SMS: return std::to_string(r.nSMS);
            case MATCH: return std::to_string(r.nMatch >= 0 && r.nMatch <= 7 ? r.nMatch : 0);
            case CALLPOINT: return r.sCallPoint;
            case EVENT: return gridEventText(r.nEvent);
            default: break;
        }
    }
    // Main-row columns not handled above fall through here with dial 0, so the main row also shows
    // the first dial.
    const int k = dialOf(record, sub);
    if (k < 0) return {};
    const auto kk = static_cast<std::size_t>(k);
    if (col == SEC) return std::to_string(k + 1) + ":";
    if (col == PHONE) return r.sPhone[kk];
    if (groupHeader(r)) return {};
    if (col == RING) return std::to_string(r.nRing[kk]);
    if (col >= PERIOD1 && col < PERIOD1 + 9) return r.bTimes[kk][static_cast<std::size_t>(col - PERIOD1)] ? "X" : "";
    if (col == DAYNIGHT) return std::string(dayNightText(r.DayNight[kk]));
    return {};
}

bool CallPointsGrid::editable(int record, int sub, int col) const {
    if (col == SEC) return false;
    if (col > PHONE && groupHeader(rec(record))) return false;
    // Sub-rows can edit only the phone column and those after it.
    return sub == 0 || col >= PHONE || dialOf(record, sub) < 0;
}

std::optional<std::string> CallPointsGrid::store(int record, int sub, int col, std::string_view value) {
    TCpData r = rec(record);
    const int k = dialOf(record, sub);
    // When the check below fails, its message is returned and the store is left unchanged.
    const auto kk = static_cast<std::size_t>(k < 0 ? 0 : k);
    std::optional<std::string> why;
    switch (col) {
        case GROUP: why = gridSetNumber(value, 0, 1 << 30, r.nBlock, "The group is a number from 0"); break;
        case NAME:
            r.sName = gridCleanText(value);
            // The display tag lives in the name ("@45 P:3") and follows every edit of it; its
            // lines stay while the tag does.
            r.dTag.bDtagValid = KrCallPoints::DtagNameToPageAndPanel(r) && r.dTag.nDtagPage != -1;
            if (!r.dTag.bDtagValid) r.dTag.sDtagLine = {};
            break;
        case SMS: why = gridSetNumber(value, 0, 8, r.nSMS, "SMS is a number from 0 to 8"); break;
        case MATCH: why = gridSetNumber(value, 0, 7, r.nMatch, "The tone match must be 0 to 7"); break;
        case CALLPOINT: {
            const std::string s = gridCleanText(value);
            // Only digits are accepted; an empty number passes here and is reported by problems.
            if (s.find_first_not_of("0123456789") != std::string::npos) return std::string(kNumberHint);
            r.sCallPoint = s;
            break;
        }
        case EVENT: why = gridSetEvent(value, r.nEvent); break;
        case PHONE:
            r.sPhone[kk] = gridCleanText(value);
            // Marking the dial present keeps its sub-row even when the number is emptied.
            r.bPhone[kk] = true;
            break;
        case RING: why = gridSetNumber(value, 10, 240, r.nRing[kk], "Ring time is 10 to 240 seconds"); break;
        case DAYNIGHT: why = gridSetDayNight(value, r.DayNight[kk]); break;
        default:
            if (col < PERIOD1 || col >= PERIOD1 + 9) return "This cell cannot be changed";
            r.bTimes[kk][static_cast<std::size_t>(col - PERIOD1)] = gridTicked(value);
    }
    if (why) return why;
    cp_.CpReplace(r, record);
    return std::nullopt;
}

void CallPointsGrid::shown(int record) {
    const TCpData& r = rec(record);
    // A displayed record that has a number or a group and is unconfirmed or freshly inserted is
    // marked valid and its insert flag is cleared.
    if ((!r.sCallPoint.empty() || r.nBlock > 0) && (!r.bValid || r.bInsert)) {
        TCpData v = r;
        v.bValid = true;
        v.bInsert = false;
        cp_.CpReplace(v, record);
    }
}

// First pass: every record except a group header needs a non-empty number not used before. Second
// pass: every shown dial of a numbered record, dial 0 included, needs a phone number. The first
// offender is returned.
GridHint CallPointsGrid::problems() const {
    std::unordered_set<std::string> numbers;
    for (int i = 0; i < records(); ++i) {
        const TCpData& r = rec(i);
        if (groupHeader(r)) continue;
        if (r.sCallPoint.empty() || !numbers.insert(r.sCallPoint).second)
            return {rowOf(i, 0), CALLPOINT, std::string(kNumberHint)};
    }
    for (int i = 0; i < records(); ++i) {
        const TCpData& r = rec(i);
        if (r.sCallPoint.empty()) continue;
        for (int s = 0; s <= subRows(i); ++s)
            if (r.sPhone[static_cast<std::size_t>(dialOf(i, s))].empty())
                return {rowOf(i, s), PHONE, std::string(kPhoneHint)};
    }
    return {};
}

bool CallPointsGrid::insertAt(int record) {
    TCpData r = KrCallPoints::SetCpToDefaults(TCpData{});
    return cp_.CpInsert(r, record, true);
}

bool CallPointsGrid::addSub(int record) {
    TCpData r = rec(record);
    // Marks the first dial from 1 to 9 without a row as present; returns false when all nine are
    // shown.
    for (int k = 1; k < kCpDials; ++k)
        if (!dialShown(r, k)) {
            r.bPhone[static_cast<std::size_t>(k)] = true;
            return cp_.CpReplace(r, record);
        }
    return false;
}

bool CallPointsGrid::eraseSub(int record, int sub) {
    const int k = dialOf(record, sub);
    // Dial 0 (the main row) and a row with no dial cannot be erased.
    if (k < 1) return false;
    return cp_.CpReplace(KrCallPoints::CpDeleteSec(rec(record), k), record);
}

bool CallPointsGrid::swapRecords(int a, int b) {
    // Both records are copied first because the first replace overwrites a; if that replace fails,
    // the second is not tried.
    TCpData ra = rec(a), rb = rec(b);
    return cp_.CpReplace(rb, a) && cp_.CpReplace(ra, b);
}

int CallPointsGrid::pasteAt(IClipboard& c, int record) {
    const CpPasteResult r = cp_.PasteCpFromClipboard(c, record);
    // Returns -1 when the clipboard held no records; otherwise the count placed, which can be 0
    // when the store is full.
    return r.parsed == 0 ? -1 : static_cast<int>(r.placed);
}

}  // namespace kr

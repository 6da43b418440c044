#include "data/SystemParamsGrid.h"

namespace kr {

namespace {
std::vector<GridColumn> spColumns() {
    const std::vector<std::string> h = KrSystemParams::SpGridHeadings();
    std::vector<GridColumn> c = {{h[0], "", GridCellKind::Fixed}};
    for (std::size_t i = 1; i < h.size(); ++i) c.push_back({h[i], ""});
    return c;
}

// A name or value of blanks only is empty (the file would drop it as a lone blank).
std::string cleaned(std::string_view text) {
    std::string s = gridCleanText(text);
    return s.find_first_not_of(' ') == std::string::npos ? std::string() : s;
}
}  // namespace

SystemParamsGrid::SystemParamsGrid(KrSystemParams& sp) : KrDataGrid(spColumns()), sp_(sp) { refresh(); }

std::string SystemParamsGrid::text(int record, int, int col) const {
    const TSpData& p = rec(record);
    if (col == INS) return p.bInsert ? "*" : "";
    if (col == NAME) return p.sEElabel;
    return p.sValues[static_cast<std::size_t>(col - VALUE0)];
}

std::optional<std::string> SystemParamsGrid::store(int record, int, int col, std::string_view value) {
    TSpData p = rec(record);
    const std::string s = cleaned(value);
    if (col == NAME) {
        // A parameter that loses its name would no longer be written; keep the old one.
        if (s.empty()) return std::string(kNameHint);
        if (s == "END") return std::string(kEndHint);
        p.sEElabel = s;
    } else if (col >= VALUE0 && col < VALUE0 + kSpValues) {
        p.sValues[static_cast<std::size_t>(col - VALUE0)] = s;
    } else {
        return "This cell cannot be changed";
    }
    sp_.SpReplace(std::move(p), static_cast<std::size_t>(record));
    return std::nullopt;
}

void SystemParamsGrid::shown(int record) {
    const TSpData& p = rec(record);
    if (p.bInsert && !p.sEElabel.empty()) {
        TSpData v = p;
        v.bInsert = false;
        sp_.SpReplace(std::move(v), static_cast<std::size_t>(record));
    }
}

GridHint SystemParamsGrid::problems() const {
    for (int i = 0; i < records(); ++i) {
        const TSpData& p = rec(i);
        if (p.sEElabel.empty()) return {rowOf(i, 0), NAME, std::string(kNameHint)};
        if (p.sEElabel == "END") return {rowOf(i, 0), NAME, std::string(kEndHint)};
    }
    return {};
}

bool SystemParamsGrid::insertAt(int record) {
    const auto at = static_cast<std::size_t>(std::max(record, 0));
    TSpData fresh;
    fresh.bInsert = true;
    if (!sp_.SpAdd(fresh)) return false;
    // The store adds at the end; the records from `at` on move down one.
    for (std::size_t i = sp_.nSysParamsIdx() - 1; i > at; --i) sp_.SpReplace(*sp_.GetSpDataFromIdx(i - 1), i);
    return at + 1 == sp_.nSysParamsIdx() || sp_.SpReplace(fresh, at);
}

bool SystemParamsGrid::swapRecords(int a, int b) {
    TSpData ra = rec(a), rb = rec(b);
    return sp_.SpReplace(std::move(rb), static_cast<std::size_t>(a)) && sp_.SpReplace(std::move(ra), static_cast<std::size_t>(b));
}

}  // namespace kr

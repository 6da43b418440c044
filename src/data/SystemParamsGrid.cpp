/*
 * Shows the KrSystemParams store as grid rows, with one record per store index. Each edit works on
 * a copy of a record and writes it back through SpReplace, so the store keeps bValid and bModified
 * current. Names and values made only of blanks become empty, and an empty name or the name END is
 * refused with a hint. Inserting and pasting go through insertBlock, which grows the store at the
 * end and then shifts the records down. Copy and paste build a throwaway KrSystemParams with its
 * own KrDataShared, so the clipboard carries the file's text form.
 */
#include "data/SystemParamsGrid.h"

#include <algorithm>

namespace kr {

namespace {
std::vector<GridColumn> spColumns() {
    const std::vector<std::string> h = KrSystemParams::SpGridHeadings();
    // Only the Ins column is of the Fixed kind; the name and value columns take the default kind.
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
    // Columns after NAME map to value indexes from VALUE0 on; for example, column 4 gives
    // sValues[2].
    return p.sValues[static_cast<std::size_t>(col - VALUE0)];
}

std::optional<std::string> SystemParamsGrid::store(int record, int, int col, std::string_view value) {
    // The edit is made on a copy, so every error return leaves the stored record unchanged.
    TSpData p = rec(record);
    const std::string s = cleaned(value);
    if (col == NAME) {
        // A parameter that loses its name would no longer be written; keep the old one.
        if (s.empty()) return std::string(kNameHint);
        // The comparison is exact after cleaning: a label that only contains END, such as
        // SENDTIME, is accepted.
        if (s == "END") return std::string(kEndHint);
        p.sEElabel = s;
    } else if (col >= VALUE0 && col < VALUE0 + kSpValues) {
        p.sValues[static_cast<std::size_t>(col - VALUE0)] = s;
    } else {
        // This covers the Ins column and any column past the values.
        return "This cell cannot be changed";
    }
    sp_.SpReplace(std::move(p), static_cast<std::size_t>(record));
    return std::nullopt;
}

void SystemParamsGrid::shown(int record) {
    const TSpData& p = rec(record);
    // Once an inserted record has a name, its Ins marker is dropped, and it then counts only
    // through bValid.
    if (p.bInsert && !p.sEElabel.empty()) {
        TSpData v = p;
        v.bInsert = false;
        sp_.SpReplace(std::move(v), static_cast<std::size_t>(record));
    }
}

GridHint SystemParamsGrid::problems() const {
    // Reports only the first record with an empty name or the name END, at its NAME cell. It
    // returns an empty hint when there is none.
    for (int i = 0; i < records(); ++i) {
        const TSpData& p = rec(i);
        if (p.sEElabel.empty()) return {rowOf(i, 0), NAME, std::string(kNameHint)};
        if (p.sEElabel == "END") return {rowOf(i, 0), NAME, std::string(kEndHint)};
    }
    return {};
}

bool SystemParamsGrid::insertBlock(std::size_t at, std::span<const TSpData> block) {
    const std::size_t n = sp_.nSysParamsIdx();
    // The capacity is checked before anything is added, so a failure leaves the store untouched.
    if (n + block.size() > KrSystemParams::kCapacity) return false;
    at = std::min(at, n);
    // The store adds at the end: the records from `at` on move down, once, by the block.
    for (const TSpData& p : block) sp_.SpAdd(p);
    // The old records are copied from the last down to `at`, each to its index plus the block
    // size, so none is overwritten before it is copied. For example, with n = 4, at = 1 and a
    // block of 2, the store grows to 6, then 3 goes to 5, 2 to 4 and 1 to 3, and the block fills 1
    // and 2.
    for (std::size_t i = n; i-- > at;) sp_.SpReplace(*sp_.GetSpDataFromIdx(i), i + block.size());
    for (std::size_t k = 0; k < block.size(); ++k) sp_.SpReplace(block[k], at + k);
    return true;
}

bool SystemParamsGrid::insertAt(int record) {
    TSpData fresh;
    fresh.bInsert = true;
    // A negative record inserts at the front. The fresh record has no name, so it is invalid and
    // is shown only through bInsert.
    return insertBlock(static_cast<std::size_t>(std::max(record, 0)), std::span(&fresh, 1));
}

bool SystemParamsGrid::copyRecords(IClipboard& c, int first, int last) const {
    KrDataShared shared;
    KrSystemParams part(shared);
    // SpAdd recomputes bValid, and MakeSpRows skips unnamed records, so records without a name are
    // left out of the copied text.
    for (int i = first; i <= last; ++i) part.SpAdd(rec(i));
    return linesToClipboard(c, part.MakeSpFileLines());
}

int SystemParamsGrid::pasteAt(IClipboard& c, int record) {
    const auto lines = clipboardLines(c);
    if (!lines) return -1;
    KrDataShared shared;
    KrSystemParams part(shared);
    // Returns -1 when the clipboard cannot be read or parses to no rows, 0 when the store cannot
    // hold them, and otherwise the count inserted. A negative record appends.
    if (!part.InterpretSpToKrData(*lines, "clipboard").ok || part.nSysParamsIdx() == 0) return -1;
    const std::size_t at = record < 0 ? sp_.nSysParamsIdx() : static_cast<std::size_t>(record);
    return insertBlock(at, part.all()) ? static_cast<int>(part.nSysParamsIdx()) : 0;
}

bool SystemParamsGrid::swapRecords(int a, int b) {
    TSpData ra = rec(a), rb = rec(b);
    // Both records are copied before either replace. If the first replace fails, the second is not
    // tried.
    return sp_.SpReplace(std::move(rb), static_cast<std::size_t>(a)) && sp_.SpReplace(std::move(ra), static_cast<std::size_t>(b));
}

}  // namespace kr

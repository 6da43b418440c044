#pragma once
// What the two data sets with relay operations (incoming numbers and entry codes) share
// beyond the record store: the hints an editor shows for a record's fields, the placing
// of pasted records, the placing of a record coming from an editor, and the highest relay
// panel of a range of records. Time periods and display messages use the hints and the
// list helpers too.
#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/Clipboard.h"
#include "data/KrDataExchange.h"
#include "data/KrDataRecords.h"
#include "data/KrDataSetIo.h"
#include "data/KrDataShared.h"
#include "data/Relay.h"

namespace kr {

// One problem of one record's field, for the editor's "Please correct" hint. An error is a
// value the controller would not accept or that the text form cannot carry (it would be
// lost on save or upload); a warning is kept as it is but worth telling.
struct KrFieldHint {
    std::string column;  // the column title, e.g. "SMSAUTH" or "P1S1RA"
    std::string text;
    bool error = true;
};

// Characters of a UTF-8 text (what an editor and a display count), not bytes.
inline std::size_t utf8Length(std::string_view s) {
    std::size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// Finishes an upload list: the line holding one CR after END. Empty (nothing to send)
// when no row was made.
inline KrUploadList finishUploadList(KrExchangeListPtr list, std::size_t rows, int progressMax) {
    KrUploadList up;
    if (rows == 0) return up;
    list->push_back("\r");
    up.list = std::move(list);
    up.rows = rows;
    up.progressMax = progressMax;
    return up;
}

// A bulk erase list: the title line and END.
inline KrUploadList makeBulkEraseList(const KrDataShared& shared, bool bErase, int progressMax) {
    KrUploadList up;
    up.list = makeExchangeList();
    up.list->push_back(shared.titleLine(bErase, "SER:"));
    up.list->emplace_back(kDataEndLine);
    up.progressMax = progressMax;
    return up;
}

// Loads a data set file and hands its lines to interpret(lines, source); a file that
// cannot be loaded changes nothing and names the file and the reason.
template <class Interpret>
KrReadResult readDataFileWith(const std::filesystem::path& path, Interpret interpret) {
    KrReadResult res;
    const auto lines = loadDataFile(path, res);
    if (!lines) return res;
    return interpret(std::span<const std::string>(*lines), path.string());
}

// The hints of relay operations that a save or an upload would lose.
inline void addRelayHints(const TKrRelays& relays, std::vector<KrFieldHint>& out) {
    for (const RelayOpIssue& i : FindUnrepresentableRelayOps(relays)) out.push_back(KrFieldHint{"RELAYS", i.text, true});
    if (RelayOpsOutOfColumnOrder(relays))
        out.push_back(KrFieldHint{"RELAYS", "The relay operations will be stored in panel, slot and relay order", false});
}

// Highest relay panel among the records nStart..nEnd (clipped) that `uses` accepts.
template <class T, class Uses>
int countMaxRelayPanelIn(const KrRecordStore<T>& store, long long nStart, long long nEnd, Uses uses) {
    int most = 0;
    const long long last = static_cast<long long>(store.size()) - 1;
    for (long long i = std::max(nStart, 0LL); i <= std::min(nEnd, last); ++i) {
        const T& r = store[static_cast<std::size_t>(i)];
        if (uses(r)) most = std::max(most, CountMaxRelayPanel(r.Relays));
    }
    return most;
}

struct KrPasteCount {
    std::size_t placed = 0;
    std::size_t refused = 0;  // the store was full
};

struct KrPasteResult : KrReadResult {
    std::size_t parsed = 0;  // records found on the clipboard
    std::size_t placed = 0;  // records that went into the store
};

// Places pasted records in turn: nIdx -2 appends each; a valid record at nIdx has each
// inserted before it (so several end up in reverse order); an invalid held record at nIdx
// is replaced; an index outside the held records places nothing. Pasted records lose
// their insert mark.
template <class T>
KrPasteCount placePastedRecords(KrRecordStore<T>& store, std::vector<T>& records, long long nIdx) {
    KrPasteCount n;
    for (T& rec : records) {
        bool placed = false;
        if (nIdx == -2) {
            placed = store.insert(rec, static_cast<long long>(store.size()), false);
        } else if (store.has(nIdx) && store[static_cast<std::size_t>(nIdx)].bValid) {
            placed = store.insert(rec, nIdx, false);
        } else if (store.has(nIdx)) {
            placed = store.replace(rec, nIdx);
        } else {
            continue;
        }
        if (placed)
            ++n.placed;
        else
            ++n.refused;
    }
    return n;
}

// Parses lines into a temporary array and, only when that succeeds, replaces the records
// and takes the title fields of the text. fill(row, record, issues) reads one row into a
// fresh record and answers whether it made one.
template <class T, class Fill>
KrReadResult interpretRecordsInto(KrRecordStore<T>& store, KrDataShared& shared, std::span<const std::string> lines,
                                  const DataSetFormat& format, const std::string& source, Fill fill) {
    KrReadResult res;
    auto parsed = parseRecords<T>(lines, format, shared.readContext(source), fill);
    res.issues = std::move(parsed.scan.issues);
    if (!parsed.scan.ok) return res;
    shared.clearTitleFields(false);
    shared.takeTitle(parsed.scan.title);
    store.assign(std::move(parsed.records));
    res.ok = true;
    res.records = store.size();
    return res;
}

// Pastes the records of the clipboard's text at nIdx (see placePastedRecords). The title
// fields of the store are never changed by a paste.
template <class T, class Fill>
KrPasteResult pasteRecordsInto(KrRecordStore<T>& store, const KrDataShared& shared, IClipboard& clipboard,
                               const DataSetFormat& format, long long nIdx, Fill fill) {
    KrPasteResult res;
    const auto lines = clipboardLines(clipboard);
    if (!lines) {
        res.issues.push_back(DataIssue{"clipboard", 0, "the clipboard holds no text", true});
        return res;
    }
    auto parsed = parseRecords<T>(*lines, format, shared.readContext("clipboard"), fill);
    res.issues = std::move(parsed.scan.issues);
    if (!parsed.scan.ok) return res;
    res.ok = true;
    res.parsed = parsed.records.size();
    const KrPasteCount n = placePastedRecords(store, parsed.records, nIdx);
    if (n.refused > 0)
        res.issues.push_back(DataIssue{"clipboard", 0,
                                       std::to_string(n.refused) + " " + std::string(format.setName) +
                                           " were not pasted: the list is full (" + std::to_string(store.size()) +
                                           " held)",
                                       false});
    res.placed = n.placed;
    res.records = n.placed;
    return res;
}

// A record from an editor: nARow -1 puts a new record first (or adds it to an empty
// store); otherwise the record shown at grid row nARow is overwritten, or the record is
// added at the end when no record is shown there.
template <class T>
bool insertFromEditor(KrRecordStore<T>& store, const T& record, int nARow) {
    if (nARow == -1) {
        if (store.empty()) return store.add(record);
        return store.insert(record, 0, true);
    }
    const long long at = store.findAsgRow(nARow);
    if (at >= 0) return store.replace(record, at);
    return store.add(record);
}

// Index of the first valid record shown at the grid row of `record`, -1 when none.
template <class T>
long long findValidAtAsgRow(const KrRecordStore<T>& store, const T& record) {
    for (std::size_t i = 0; i < store.size(); ++i)
        if (store[i].bValid && store[i].nAsgRow == record.nAsgRow) return static_cast<long long>(i);
    return -1;
}

}  // namespace kr

/*
 * Keeps the call point records in a fixed-capacity store and converts them to and from a
 * column-titled text used for files, uploads and the clipboard. Reading parses rows with
 * CpRowReader, which carries the group number from row to row and ties a record's display tag to
 * its name. The store is replaced only when the scan succeeds. Writing goes through
 * CreateCpColumnTitles and MakeCpRows, which must be given the same dial count and tag setting so
 * each field sits under its title. Further methods insert, look up and edit single records, their
 * dial positions and their display tags.
 */
#include "data/CallPoints.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

namespace kr {

namespace {

// Column table: each name designates its value; DIAL1 comes before DIAL10 so that the
// title DIAL1 matches DIAL1.
constexpr std::array<DataColumn, 48> kCpColumns = [] {
    // Each name's index becomes its designation, so the reader's range tests depend on this order:
    // six fixed columns, then ten each of dials, rings, times and media, then the two tag lines.
    constexpr std::string_view names[48] = {
        "GROUP", "ID", "NAME", "SMS", "MATCH", "ALERT",
        "DIAL1", "DIAL2", "DIAL3", "DIAL4", "DIAL5", "DIAL6", "DIAL7", "DIAL8", "DIAL9", "DIAL10",
        "RING1", "RING2", "RING3", "RING4", "RING5", "RING6", "RING7", "RING8", "RING9", "RING10",
        "TIMES1", "TIMES2", "TIMES3", "TIMES4", "TIMES5", "TIMES6", "TIMES7", "TIMES8", "TIMES9", "TIMES10",
        "MEDIA1", "MEDIA2", "MEDIA3", "MEDIA4", "MEDIA5", "MEDIA6", "MEDIA7", "MEDIA8", "MEDIA9", "MEDIA10",
        "DTAGL1", "DTAGL2"};
    std::array<DataColumn, 48> t{};
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = DataColumn{names[i], static_cast<std::uint8_t>(i)};
    return t;
}();

const DataSetFormat kCpFormat{
    "call points", kCpColumns, KrCallPoints::kMaxFields, KrCallPoints::kCapacity, EndLineRule::Stop, true, false};

std::int32_t clampTo(std::int32_t v, std::int32_t lo, std::int32_t hi) { return std::clamp(v, lo, hi); }

// An empty dial position: no number, media 0 (written as "A"), ring 30, no period ticked and
// DayNight set to DAYNIGHT_ALL.
void resetDial(TCpData& r, std::size_t k) {
    r.sPhone[k].clear();
    r.Media[k] = 0;
    r.nRing[k] = 30;
    r.bTimes[k].fill(false);
    r.DayNight[k] = DAYNIGHT_ALL;
}

// Upper-cases and left-pads to six characters, so text order follows number order: "42" becomes
// "000042" and sorts before "000100". Longer IDs are left as they are.
std::string padNumber(std::string_view n) {
    std::string s = upperAscii(n);
    if (s.size() < 6) s.insert(0, 6 - s.size(), '0');
    return s;
}

// Reads the rows of one text; keeps the running group across rows.
class CpRowReader {
public:
    // Set when any valid record carries a valid tag; the caller reads it after parsing, which is
    // why the reader is passed by std::ref.
    bool dtagInUse = false;

    bool operator()(const DataRow& row, TCpData& r, DataIssues& issues) {
        std::string_view tag[2];
        bool tagSeen[2] = {false, false};
        for (std::size_t i = 0; i < row.size(); ++i) {
            const std::uint8_t d = row.designation(i);
            const std::string_view f = row.field(i);
            // Fields without a recognised title are skipped.
            if (d == kNoColumn) continue;
            if (d == CPCOL_GROUP) {
                readGroup(f, r);
            } else if (d == CPCOL_ID) {
                r.sCallPoint.assign(f);
                if (!f.empty()) r.bValid = true;
            } else if (d == CPCOL_NAME) {
                r.sName.assign(f);
            } else if (d == CPCOL_SMS) {
                // Out-of-range SMS values are clamped, e.g. 12 becomes 8, while out-of-range MATCH
                // and ALERT values below become 0.
                r.nSMS = clampTo(number(f, 0, row, i, issues, "SMS"), 0, 8);
            } else if (d == CPCOL_MATCH) {
                const std::int32_t v = number(f, 0, row, i, issues, "MATCH");
                r.nMatch = (v >= 0 && v <= 7) ? v : 0;
            } else if (d == CPCOL_ALERT) {
                const std::int32_t v = number(f, 0, row, i, issues, "ALERT");
                r.nEvent = (v >= 1 && v <= 15) ? v : 0;
            } else if (d < CPCOL_RING1) {
                r.sPhone[d - CPCOL_DIAL1].assign(f);
            } else if (d < CPCOL_TIMES1) {
                const auto k = static_cast<std::size_t>(d - CPCOL_RING1);
                // A ring field without digits uses 30, and any number is clamped to 10..240; e.g.
                // 5 becomes 10.
                r.nRing[k] = clampTo(number(f, 30, row, i, issues, "RING"), 10, 240);
            } else if (d < CPCOL_MEDIA1) {
                const auto k = static_cast<std::size_t>(d - CPCOL_TIMES1);
                parseTimesText(f, r.bTimes[k], r.DayNight[k]);
            } else if (d < CPCOL_DTAGL1) {
                // Any 'V' in the field means media 1; anything else, including an empty field,
                // gives 0, which the writer shows as "A".
                r.Media[d - CPCOL_MEDIA1] = std::ranges::find(f, 'V') != f.end() ? 1 : 0;
            } else if (d <= CPCOL_DTAGL2) {
                tag[d - CPCOL_DTAGL1] = f;
                tagSeen[d - CPCOL_DTAGL1] = true;
            }
        }
        // The tag comes from the name; its lines are kept only for a valid tag, whatever
        // the order of the columns.
        if (KrCallPoints::DtagNameToPageAndPanel(r) && r.dTag.nDtagPage != -1) {
            r.dTag.bDtagValid = true;
            // Only records that are themselves valid count towards dtagInUse.
            if (r.bValid) dtagInUse = true;
            for (int k = 0; k < 2; ++k)
                if (tagSeen[k]) r.dTag.sDtagLine[static_cast<std::size_t>(k)].assign(tag[k]);
        } else {
            r.dTag.bDtagValid = false;
            for (std::string& line : r.dTag.sDtagLine) line.clear();
        }
        // The row counts as a record only if ID or GROUP set bValid.
        return r.bValid;
    }

private:
    // GROUP: "A" puts the record into the last group; after an "A" every other value starts
    // a new group; before it, the digits give the group.
    void readGroup(std::string_view f, TCpData& r) {
        // E.g. for rows "3", "A", "x": "3" sets group 3, "A" joins group 3, and "x", coming after
        // an "A", opens group 4. An "A" before any group gives group 0, and a value with no digits
        // before any "A" is ignored.
        if (f.empty()) return;
        if (f == "A") {
            r.nBlock = lastGroup_;
            aSeen_ = true;
            r.bValid = true;
        } else if (aSeen_) {
            // Stops at INT32_MAX rather than overflowing, so later rows then share that group.
            if (running_ < INT32_MAX) ++running_;
            r.nBlock = lastGroup_ = running_;
            r.bValid = true;
        } else if (const auto v = numberOf(f)) {
            r.nBlock = running_ = lastGroup_ = *v;
            r.bValid = true;
        }
    }

    static std::int32_t number(std::string_view f, std::int32_t fallback, const DataRow& row, std::size_t i,
                               DataIssues& issues, std::string_view column) {
        const auto v = numberOf(f);
        if (v) return *v;
        if (!f.empty())
            issues.warn(row.lineNumber(),
                        fmt::format("field {} ({}) \"{}\" has no digits; {} is used", i + 1, column, f, fallback));
        return fallback;
    }

    // running_ is the next group for rows after an "A"; lastGroup_ is the group an "A" joins.
    std::int32_t running_ = 1;
    std::int32_t lastGroup_ = 0;
    bool aSeen_ = false;
};

}  // namespace

const DataSetFormat& KrCallPoints::format() { return kCpFormat; }

KrCallPoints::KrCallPoints(KrDataShared& shared) : shared_(shared), store_(kCapacity, kInsertLimit) {}

// ---------------------------------------------------------------- reading

void KrCallPoints::BlankCpStorage() {
    store_.clear();
    dtagColumnsRead_ = false;
    shared_.clearTitleFields(true);
}

CpReadResult KrCallPoints::InterpretCpToKrData(std::span<const std::string> lines, const std::string& source) {
    return InterpretCpToKrData(lineViews(lines), source);
}

CpReadResult KrCallPoints::InterpretCpToKrData(std::span<const std::string_view> lines, const std::string& source) {
    CpReadResult res;
    CpRowReader reader;
    auto parsed =
        parseRecords<TCpData>(lines, kCpFormat, shared_.readContext(source), std::ref(reader), store_.takeSpare());
    res.issues = std::move(parsed.scan.issues);
    // On a failed scan only the issues are returned; the store, the title and the tag flag stay as
    // they were.
    if (!parsed.scan.ok) return res;
    // As BlankCpStorage, but the records replaced are kept for the next read to fill.
    dtagColumnsRead_ = false;
    shared_.clearTitleFields(true);
    shared_.takeTitle(parsed.scan.title);
    store_.assignKeepingSpare(std::move(parsed.records));
    // A text that carries the tag columns keeps them when written again, whatever the
    // display tag switch says: saving a file must not drop its tag lines.
    const auto titles = scanColumnTitles(lines, parsed.scan.title.index + 1, kCpFormat, shared_.readContext(source).sep);
    dtagColumnsRead_ = titles && std::ranges::any_of(titles->designations, [](std::uint8_t d) {
        return d == CPCOL_DTAGL1 || d == CPCOL_DTAGL2;
    });
    res.ok = true;
    res.records = store_.size();
    res.bDtagInUse = reader.dtagInUse;
    return res;
}

CpReadResult KrCallPoints::ReadCpFromFile(const std::filesystem::path& path) {
    CpReadResult res;
    // loadDataFileBytes records any failure in res, which is then returned as it is.
    const auto bytes = loadDataFileBytes(path, res);
    if (!bytes) return res;
    return ReadCpFromText(*bytes, path.string());
}

CpReadResult KrCallPoints::ReadCpFromText(std::string_view bytes, const std::string& source) {
    std::string converted;
    // converted may hold a re-encoded copy that the views point into, so it must outlive lines.
    const std::vector<std::string_view> lines = decodeTextViews(bytes, converted);
    return InterpretCpToKrData(lines, source);
}

CpReadResult KrCallPoints::ReadCpFromStorage() {
    return ReadCpFromFile(shared_.fileName(DataSetId::CallPoints));
}

CpReadResult KrCallPoints::ReadCpFromStream(std::istream& in, const std::string& source) {
    const std::vector<std::string> lines = readStreamLines(in);
    return InterpretCpToKrData(lines, source);
}

// ---------------------------------------------------------------- writing

bool KrCallPoints::writesDtagColumns(bool bNoDtag) const {
    // Uploads pass bNoDtag as true, so they never carry tag columns.
    if (bNoDtag) return false;
    // Otherwise the tag columns are written when the last read had them, or when the shared switch
    // is on and at least one record has a valid tag.
    return dtagColumnsRead_ || (shared_.DtagIPEenable && CountValidDtags() > 0);
}

bool KrCallPoints::setDtagLines(long long nIdx, std::string_view line1, std::string_view line2) {
    // Only a record with a valid tag takes lines; unchanged lines return true without a replace.
    if (!store_.has(nIdx)) return false;
    TCpData r = store_[static_cast<std::size_t>(nIdx)];
    if (!r.dTag.bDtagValid) return false;
    if (r.dTag.sDtagLine[0] == line1 && r.dTag.sDtagLine[1] == line2) return true;
    r.dTag.sDtagLine[0] = std::string(line1);
    r.dTag.sDtagLine[1] = std::string(line2);
    return store_.replace(r, nIdx);
}

std::string KrCallPoints::CreateCpColumnTitles(int nMaxDials, bool bNoDtag) const {
    RowBuilder b;
    // Titles follow MakeCpRows' layout: six fixed titles, then DIALk, RINGk, TIMESk and MEDIAk for
    // each dial, e.g. two dials give GROUP ID NAME SMS MATCH ALERT DIAL1 RING1 TIMES1 MEDIA1 DIAL2
    // RING2 TIMES2 MEDIA2.
    for (int c = CPCOL_GROUP; c <= CPCOL_ALERT; ++c) b.add(kCpColumns[static_cast<std::size_t>(c)].name);
    nMaxDials = std::clamp(nMaxDials, 0, kCpDials);
    for (int k = 0; k < nMaxDials; ++k)
        for (int base : {CPCOL_DIAL1, CPCOL_RING1, CPCOL_TIMES1, CPCOL_MEDIA1})
            b.add(kCpColumns[static_cast<std::size_t>(base + k)].name);
    if (writesDtagColumns(bNoDtag)) b.add("DTAGL1").add("DTAGL2");
    return b.take();
}

int KrCallPoints::CountMaxDialsInCallPoints(long long nStart, long long nEnd) const {
    int most = 0;
    const long long last = static_cast<long long>(store_.size()) - 1;
    // The range is clipped to the store, so an empty store or a range past the end gives 0.
    for (long long i = std::max(nStart, 0LL); i <= std::min(nEnd, last); ++i) {
        const TCpData& r = store_[static_cast<std::size_t>(i)];
        if (!r.bValid) continue;
        // Only positions above the current best are tested, from the top down: if one record uses
        // dial 3 and a later one only dial 2, the result stays 3.
        for (int k = kCpDials; k > most; --k)
            if (!r.sPhone[static_cast<std::size_t>(k - 1)].empty()) {
                most = k;
                break;
            }
    }
    return most;
}

std::size_t KrCallPoints::MakeCpRows(std::vector<std::string>& out, int nMaxDials, long long nStart,
                                     long long nEnd, bool bNoDtag, bool alignHeaders) const {
    nMaxDials = std::clamp(nMaxDials, 0, kCpDials);
    const bool tagColumns = writesDtagColumns(bNoDtag);
    std::size_t rows = 0;
    const long long last = static_cast<long long>(store_.size()) - 1;
    RowBuilder b;
    for (long long i = std::max(nStart, 0LL); i <= std::min(nEnd, last); ++i) {
        const TCpData& r = store_[static_cast<std::size_t>(i)];
        // Skipped are invalid records and records with neither an ID nor a positive group; a
        // record with a group but no ID is a group header.
        if (!r.bValid || (r.sCallPoint.empty() && r.nBlock <= 0)) continue;
        b.add(r.nBlock).add(r.sCallPoint).add(r.sName).add(r.nSMS).add(r.nMatch).add(r.nEvent);
        const bool tag = tagColumns && r.dTag.bDtagValid;
        const bool header = r.sCallPoint.empty();
        // A group header has no ring, times or media. Written without them, a later dial or
        // the tag would land under another title; for files the header then keeps empty
        // fields in their places.
        bool aligned = false;
        if (header && alignHeaders) {
            aligned = tag;
            // E.g. with two dials, an aligned header holding DIAL2 is written as DIAL1, three
            // empty fields, then DIAL2; without alignment, DIAL2 would land under RING1.
            for (int k = 1; k < nMaxDials && !aligned; ++k) aligned = !r.sPhone[static_cast<std::size_t>(k)].empty();
        }
        for (int k = 0; k < nMaxDials; ++k) {
            const auto kk = static_cast<std::size_t>(k);
            b.add(r.sPhone[kk]);
            if (!header) {
                // Media 1 is written as "V" and any other value as "A"; the reader maps back on
                // 'V' alone.
                b.add(r.nRing[kk]).add(timesText(r.bTimes[kk], r.DayNight[kk])).add(r.Media[kk] == 1 ? "V" : "A");
            } else if (aligned) {
                b.addEmpty().addEmpty().addEmpty();
            }
        }
        if (tag) b.add(trimRight(r.dTag.sDtagLine[0])).add(trimRight(r.dTag.sDtagLine[1]));
        out.push_back(b.take());
        ++rows;
    }
    // The end line is added even when there are no rows; the count returned covers data rows only.
    out.emplace_back(kDataEndLine);
    return rows;
}

std::vector<std::string> KrCallPoints::MakeCpFileLines(std::size_t* rows) const {
    std::vector<std::string> lines;
    const long long last = static_cast<long long>(store_.size()) - 1;
    const int dials = CountMaxDialsInCallPoints(0, last);
    // Files carry the title line, tag columns where writesDtagColumns allows them, and aligned
    // group headers.
    lines.push_back(shared_.titleLine(true, "SER:"));
    lines.push_back(CreateCpColumnTitles(dials, false));
    const std::size_t n = MakeCpRows(lines, dials, 0, last, false, true);
    if (rows) *rows = n;
    return lines;
}

KrWriteResult KrCallPoints::WriteCpToFile(const std::filesystem::path& path) {
    std::size_t rows = 0;
    const std::vector<std::string> lines = MakeCpFileLines(&rows);
    KrWriteResult r = saveDataFile(path, lines, rows);
    // Only a successful save marks every record unmodified and clears the change and title flags.
    if (r.ok) CpUnmodified(0, static_cast<long long>(store_.size()) - 1, true);
    return r;
}

KrWriteResult KrCallPoints::WriteCpFromStorage() {
    return WriteCpToFile(shared_.fileName(DataSetId::CallPoints));
}

KrUploadList KrCallPoints::BuildCpUploadList(bool bErase) const {
    KrUploadList up;
    // An empty store, or one with no rows worth writing, yields an empty list.
    if (store_.empty()) return up;
    const long long last = static_cast<long long>(store_.size()) - 1;
    const int dials = CountMaxDialsInCallPoints(0, last);
    auto list = makeExchangeList();
    list->push_back(shared_.titleLine(bErase, "SER:"));
    list->push_back(CreateCpColumnTitles(dials, true));
    const std::size_t rows = MakeCpRows(*list, dials, 0, last, true, false);
    if (rows == 0) return up;
    list->push_back("\r");
    up.list = std::move(list);
    up.rows = rows;
    // Two progress steps per row plus four; e.g. 10 rows give 24.
    up.progressMax = static_cast<int>(2 * rows + 4);
    return up;
}

KrUploadList KrCallPoints::BuildCpBulkEraseList(bool bErase) const {
    KrUploadList up;
    up.list = makeExchangeList();
    // Only the title line and the end line are sent, and progressMax matches those two lines.
    up.list->push_back(shared_.titleLine(bErase, "SER:"));
    up.list->emplace_back(kDataEndLine);
    up.progressMax = 2;
    return up;
}

// ---------------------------------------------------------------- clipboard

bool KrCallPoints::SendCpToClipboard(IClipboard& clipboard, long long nStartIdx, long long nEndIdx) const {
    // Returns false only for an empty store; a range with no writable rows returns true without
    // touching the clipboard.
    if (store_.empty()) return false;
    std::vector<std::string> lines;
    // The dial count comes from the selected range alone, so a copy is only as wide as its own
    // records need.
    const int dials = CountMaxDialsInCallPoints(nStartIdx, nEndIdx);
    lines.push_back(shared_.titleLine(false, "SER:"));
    lines.push_back(CreateCpColumnTitles(dials, false));
    if (MakeCpRows(lines, dials, nStartIdx, nEndIdx, false, true) == 0) return true;
    return linesToClipboard(clipboard, lines);
}

CpPasteResult KrCallPoints::PasteCpFromClipboard(IClipboard& clipboard, long long nIdx) {
    CpPasteResult res;
    const auto lines = clipboardLines(clipboard);
    if (!lines) {
        res.issues.push_back(DataIssue{"clipboard", 0, "the clipboard holds no text", true});
        return res;
    }
    CpRowReader reader;
    auto parsed = parseRecords<TCpData>(*lines, kCpFormat, shared_.readContext("clipboard"), std::ref(reader));
    res.issues = std::move(parsed.scan.issues);
    if (!parsed.scan.ok) return res;
    res.ok = true;
    res.parsed = parsed.records.size();
    std::size_t refused = 0;
    for (TCpData& rec : parsed.records) {
        rec.nBlock = -1;  // an inserted record joins the group in front of it
        bool placed = false;
        // nIdx -2 appends. A valid record at nIdx gets the pasted one inserted there, and an
        // invalid slot is overwritten. Any other index skips the record without counting it as
        // refused.
        if (nIdx == -2) {
            placed = CpInsert(rec, static_cast<long long>(store_.size()), false);
        } else if (store_.has(nIdx) && store_[static_cast<std::size_t>(nIdx)].bValid) {
            placed = CpInsert(rec, nIdx, false);
        } else if (store_.has(nIdx)) {
            rec.nBlock = store_[static_cast<std::size_t>(nIdx)].nBlock;  // a replaced record keeps its group
            placed = store_.replace(rec, nIdx);
        } else {
            continue;
        }
        if (placed)
            ++res.placed;
        else
            ++refused;
    }
    // Records that could not be placed are reported together in one issue, after all were tried.
    if (refused > 0)
        res.issues.push_back(DataIssue{"clipboard", 0,
                                       fmt::format("{} call points were not pasted: the list is full ({} held)",
                                                   refused, store_.size()),
                                       false});
    res.records = res.placed;
    return res;
}

// ---------------------------------------------------------------- records

TCpData KrCallPoints::GetCpDataFromIdx(long long nIdx, bool bDefault) const {
    // An index outside the store gives a record marked invalid, filled with defaults when bDefault
    // is set.
    if (store_.has(nIdx)) return store_[static_cast<std::size_t>(nIdx)];
    TCpData r = bDefault ? SetCpToDefaults(TCpData{}) : TCpData{};
    r.bValid = false;
    return r;
}

bool KrCallPoints::CpInsert(TCpData record, long long nInsert, bool bInsFlag) {
    if (record.nBlock == -1)
        record.nBlock = (nInsert > 0 && store_.has(nInsert - 1)) ? store_[static_cast<std::size_t>(nInsert - 1)].nBlock : 0;
    return store_.insert(std::move(record), nInsert, bInsFlag);
}

bool KrCallPoints::InsertCpIntoKrData(const TCpData& record, int nARow, bool bInsFlag) {
    if (nARow == -1) {
        // With nARow -1 the record is placed by ID within its own group, comparing padded IDs.
        // E.g. a group holding "5" and "12" gets "7" inserted before "12", and an equal ID
        // replaces the held record. With no larger ID in the group, the record is appended.
        const std::string key = padNumber(record.sCallPoint);
        for (std::size_t i = 0; i < store_.size(); ++i) {
            const TCpData& held = store_[i];
            if (held.nBlock != record.nBlock) continue;
            const std::string p = padNumber(held.sCallPoint);
            if (p == key) return store_.replace(record, static_cast<long long>(i));
            if (p > key) return CpInsert(record, static_cast<long long>(i), bInsFlag);
        }
        return store_.add(record);  // refused when full
    }
    // Otherwise the record replaces the slot findAsgRow returns for nARow, or is appended when it
    // returns a negative value.
    const long long at = store_.findAsgRow(nARow);
    if (at >= 0) return store_.replace(record, at);
    return store_.add(record);
}

TCpData KrCallPoints::FindCpInKrData(const TCpData& record, bool bDefault) const {
    // IDs are compared exactly, without padding, so "5" does not find "05".
    const long long at = IsCpInKrData(record);
    if (at >= 0) return store_[static_cast<std::size_t>(at)];
    // When not found, the record comes back as given, or with its name and all dials cleared when
    // bDefault is set.
    if (!bDefault) return record;
    TCpData r = record;
    r.sName.clear();
    for (std::size_t k = 0; k < kCpDials; ++k) resetDial(r, k);
    return r;
}

long long KrCallPoints::IsCpInKrData(const TCpData& record) const {
    for (std::size_t i = 0; i < store_.size(); ++i)
        if (store_[i].sCallPoint == record.sCallPoint) return static_cast<long long>(i);
    return -1;
}

// Fields not reset here, such as nSMS, nEvent, bValid and the tag, keep the values r came with.
TCpData KrCallPoints::SetCpToDefaults(TCpData r) {
    r.bModified = false;
    r.nBlock = 0;
    r.sCallPoint.clear();
    r.sName.clear();
    r.nMatch = 0;
    for (std::size_t k = 0; k < kCpDials; ++k) resetDial(r, k);
    return r;
}

void KrCallPoints::CpUnmodified(long long nStart, long long nEnd, bool bClear) {
    store_.unmodified(nStart, nEnd);
    if (bClear) {
        // bClear, which a save passes, also drops the file-changed flag and the shared title
        // flags.
        bCpFileChanged = false;
        shared_.clearTitleFlags();
    }
}

void KrCallPoints::setAsgRow(long long nIdx, int row) {
    if (store_.has(nIdx)) store_[static_cast<std::size_t>(nIdx)].nAsgRow = row;
}

int KrCallPoints::CountSecDialsInCpData(const TCpData& r) {
    int n = 0;
    for (int k = 0; k < kCpDials; ++k) {
        const auto kk = static_cast<std::size_t>(k);
        // A position counts when dialCharsOf leaves any characters of its number or bPhone is set.
        // The result is the highest such position plus one, so gaps count; e.g. numbers at 0 and 2
        // give 3.
        if (!dialCharsOf(r.sPhone[kk]).empty() || r.bPhone[kk]) n = k + 1;
    }
    return n;
}

TCpData KrCallPoints::CpDeleteSec(TCpData r, int nSec) {
    // An out-of-range position returns r unchanged and not marked modified; unlike the grid's
    // eraseSub, position 0 may be deleted here.
    if (nSec < 0 || nSec >= CountSecDialsInCpData(r)) return r;
    // Later positions shift down by one, and the freed last position is reset and unflagged.
    for (std::size_t k = static_cast<std::size_t>(nSec); k + 1 < kCpDials; ++k) {
        r.sPhone[k] = std::move(r.sPhone[k + 1]);
        r.bPhone[k] = r.bPhone[k + 1];
        r.Media[k] = r.Media[k + 1];
        r.nRing[k] = r.nRing[k + 1];
        r.bTimes[k] = r.bTimes[k + 1];
        r.DayNight[k] = r.DayNight[k + 1];
    }
    resetDial(r, kCpDials - 1);
    r.bPhone[kCpDials - 1] = false;
    r.bModified = true;
    return r;
}

std::string KrCallPoints::FindNextAvailableCpNumber(std::string_view sStart) const {
    std::set<std::int64_t> used;
    // IDs without a number are ignored. The first unused value at or above sStart's number (1 when
    // it has none) is returned; e.g. used 1, 2 and 4 with start "1" give "3".
    for (const TCpData& r : store_.all())
        if (const auto v = numberOf(r.sCallPoint)) used.insert(*v);
    std::int64_t n = numberOf(sStart).value_or(1);
    while (used.count(n)) ++n;
    return std::to_string(n);
}

void KrCallPoints::CpNodeContract(bool bContracted, long long nIdx) {
    if (store_.has(nIdx)) store_[static_cast<std::size_t>(nIdx)].bContracted = bContracted;
}

// ---------------------------------------------------------------- display tags

void KrCallPoints::ClearDtag(TDtag& tag) {
    // Field by field: a call point read from a file clears a tag it never had.
    for (std::string& line : tag.sDtagLine) line.clear();
    tag.nDtagPanel = 1;  // TDtag's defaults
    tag.nDtagPage = -1;
    tag.bDtagValid = false;
}

bool KrCallPoints::DtagNameToPageAndPanel(TCpData& r) {
    const std::string_view name = r.sName;
    // A name without '@' has no tag, and the record's tag is cleared.
    if (name.find('@') == std::string_view::npos) {
        ClearDtag(r.dTag);
        return false;
    }
    // The page is the first number anywhere in the name. E.g. "@45 P:3" gives page 45 and panel 3,
    // while "@45 P:9" gives panel 1. "@12" gives page -1 and leaves the panel as it was, as does a
    // name without "P:".
    std::int32_t page = firstNumberValueOf(name).value_or(-1);
    if (page < 40 || page > 63) {
        page = -1;
    } else if (const std::size_t p = name.find("P:"); p != std::string_view::npos) {
        const auto panel = firstNumberValueOf(name.substr(p));
        r.dTag.nDtagPanel = (panel && *panel >= 0 && *panel <= 7) ? *panel : 1;
    }
    r.dTag.nDtagPage = page;
    // true means only that the name had '@'; callers must still check nDtagPage for -1.
    return true;
}

void KrCallPoints::DtagPageAndPanelToName(TCpData& r) {
    const std::int32_t page = r.dTag.nDtagPage;
    // An out-of-range page leaves the name untouched; otherwise the name is replaced, e.g. page 45
    // with panel 3 gives "@45 P:3".
    if (page < 40 || page > 63) return;
    r.sName = fmt::format("@{}", page);
    if (r.dTag.nDtagPanel >= 0 && r.dTag.nDtagPanel <= 7) r.sName += fmt::format(" P:{}", r.dTag.nDtagPanel);
}

int KrCallPoints::GetEmptyDtagPage(int nPanel) const {
    // An empty store gives -1 rather than the first page. Otherwise the lowest page in 40..63
    // unused on nPanel is returned, or -1 when all 24 are taken.
    if (store_.empty()) return -1;
    for (int page = 40; page <= 63; ++page) {
        const bool used = std::any_of(store_.all().begin(), store_.all().end(), [&](const TCpData& r) {
            return r.dTag.nDtagPanel == nPanel && r.dTag.nDtagPage == page;
        });
        if (!used) return page;
    }
    return -1;
}

// Counts valid tags on all held records, whether or not the record itself is valid;
// writesDtagColumns relies on it.
int KrCallPoints::CountValidDtags() const {
    return static_cast<int>(std::count_if(store_.all().begin(), store_.all().end(),
                                          [](const TCpData& r) { return r.dTag.bDtagValid; }));
}

}  // namespace kr

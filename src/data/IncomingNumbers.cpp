/*
 * Reads and writes the incoming-number list held in a KrRecordStore, in the shared text form: a
 * title line, a column-title line, one row per record and an end line. Files, streams and
 * clipboard pastes all read through kIcFormat and readIcRow, which builds a fresh TIcData for each
 * row or rejects it. Files, the clipboard and controller uploads all write through
 * CreateIcColumnTitles and MakeIcRows. The highest relay panel is counted first, so the titles and
 * every row carry the same relay columns. ValidateIcRecord returns per-field hints keyed by the
 * column names.
 */
#include "data/IncomingNumbers.h"

#include <algorithm>

#include <fmt/format.h>

namespace kr {

namespace {

// Column table in the order of the column-title line; TIMES designates 3.
constexpr std::array<DataColumn, KrIncomingNumbers::kMaxFields> kIcColumns = [] {
    std::array<DataColumn, KrIncomingNumbers::kMaxFields> t{};
    t[0] = {"CLI", ICCOL_CLI};
    t[1] = {"NAME", ICCOL_NAME};
    t[2] = {"DELAY", ICCOL_DELAY};
    t[3] = {"MATCH", ICCOL_MATCH};
    t[4] = {"SMSAUTH", ICCOL_SMSAUTH};
    t[5] = {"ALERT", ICCOL_ALERT};
    t[6] = {"TIMES", ICCOL_TIMES};
    // Relay columns take the positions from 7 up to kMaxFields (25).
    putRelayColumns(t, 7);
    return t;
}();

const DataSetFormat kIcFormat{"incoming numbers", kIcColumns, KrIncomingNumbers::kMaxFields,
                              KrIncomingNumbers::kCapacity, EndLineRule::Skip, true, false};

// Returns the field's number. For a field without digits, it warns with the field's 1-based
// position and column name and returns the fallback.
std::int32_t numberField(std::string_view f, std::int32_t fallback, const DataRow& row, std::size_t i,
                         std::string_view column, DataIssues& issues) {
    if (const auto v = numberOf(f)) return *v;
    issues.warn(row.lineNumber(), fmt::format("field {} ({}) \"{}\" has no digits; {} is used", i + 1, column, f,
                                              fallback));
    return fallback;
}

// Reads one row into a fresh record (so nothing of a rejected row reaches the next one).
bool readIcRow(const DataRow& row, TIcData& r, DataIssues& issues) {
    std::size_t relayCounter = 0;
    for (std::size_t i = 0; i < row.size(); ++i) {
        const std::uint8_t d = row.designation(i);
        const std::string_view f = row.field(i);
        // Empty fields are skipped, so the record keeps the TIcData defaults for them, e.g. SMS
        // level 7 and delay 0.
        if (d == kNoColumn || f.empty()) continue;
        switch (d) {
            // Characters that are not dial characters are dropped from the number rather than
            // refusing the row.
            case ICCOL_CLI: r.sPhone = dialCharsOf(f); break;
            case ICCOL_NAME: r.sName = std::string(f); break;
            case ICCOL_DELAY: r.nAnsDelay = numberField(f, 0, row, i, "DELAY", issues); break;
            case ICCOL_MATCH: r.nMatch = numberField(f, 0, row, i, "MATCH", issues); break;
            case ICCOL_SMSAUTH: r.nSMSauthLvl = numberField(f, 7, row, i, "SMSAUTH", issues); break;
            case ICCOL_ALERT: {
                const std::int32_t v = numberOf(f).value_or(0);
                // An alert outside 1 to 15, or one without digits, becomes 0 (none) without a
                // warning, unlike the numeric fields above.
                r.nEvent = (v >= 1 && v <= 15) ? v : 0;
                break;
            }
            case ICCOL_TIMES: parseTimesText(f, r.bTimes, r.DayNight); break;
            default:
                if (const RelayColumn* c = relayColumnOf(d)) readRelayField(row, i, *c, r.Relays, relayCounter, issues);
                break;
        }
    }
    // A caller's number without a digit ("*", "#") is no number; kept, it would be written
    // as the lone blank character and silently vanish on the next read.
    if (digitsOf(r.sPhone).empty()) {
        issues.warn(row.lineNumber(), "no CLI number: the row is not read");
        return false;
    }
    // Only rows that reach this point are marked valid, and MakeIcRows writes only valid records.
    r.bValid = true;
    return true;
}

// Uses the same test MakeIcRows applies before writing relay fields, so the panel count covers
// only the relay fields actually written.
bool writesRelays(const TIcData& r) { return r.bValid && !r.sPhone.empty() && r.nAnsDelay > 0; }

}  // namespace

const DataSetFormat& KrIncomingNumbers::format() { return kIcFormat; }

std::string KrIncomingNumbers::capacityConfirmCaption() {
    return fmt::format("Confirm continue upload with the first {} incoming numbers", kOldUnitCapacity);
}

KrIncomingNumbers::KrIncomingNumbers(KrDataShared& shared) : shared_(shared), store_(kCapacity, kInsertLimit) {}

std::size_t KrIncomingNumbers::unitCapacity(const KrFirmware& fw) {
    // An unknown revision (-1) is below 116, so such a unit is given the 900-record capacity.
    return fw.revision >= kFullCapacityRevision ? kCapacity : kOldUnitCapacity;
}

// ---------------------------------------------------------------- reading

void KrIncomingNumbers::BlankIcStorage() {
    store_.clear();
    shared_.clearTitleFields(false);
}

KrReadResult KrIncomingNumbers::InterpretIcToKrData(std::span<const std::string> lines, const std::string& source) {
    return interpretRecordsInto(store_, shared_, lines, kIcFormat, source, readIcRow);
}

KrReadResult KrIncomingNumbers::ReadIcFromFile(const std::filesystem::path& path) {
    return readDataFileWith(path, [this](auto lines, const std::string& src) { return InterpretIcToKrData(lines, src); });
}

KrReadResult KrIncomingNumbers::ReadIcFromStorage() {
    return ReadIcFromFile(shared_.fileName(DataSetId::IncomingNumbers));
}

KrReadResult KrIncomingNumbers::ReadIcFromStream(std::istream& in, const std::string& source) {
    const std::vector<std::string> lines = readStreamLines(in);
    return InterpretIcToKrData(lines, source);
}

// ---------------------------------------------------------------- writing

int KrIncomingNumbers::CountMaxRelayPanelInIncoming(long long nStart, long long nEnd) const {
    return countMaxRelayPanelIn(store_, nStart, nEnd, writesRelays);
}

std::string KrIncomingNumbers::CreateIcColumnTitles(int nMaxPanel) {
    RowBuilder b;
    // Only the first seven names are written here. addRelayColumnTitles then adds the relay titles
    // for nMaxPanel panels.
    for (std::size_t i = 0; i < 7; ++i) b.add(kIcColumns[i].name);
    addRelayColumnTitles(b, nMaxPanel);
    return b.take();
}

std::size_t KrIncomingNumbers::MakeIcRows(std::vector<std::string>& out, int nMaxPanel, long long nStart,
                                          long long nEnd) const {
    std::size_t rows = 0;
    const long long last = static_cast<long long>(store_.size()) - 1;
    RowBuilder b;
    // The range is clamped to the store. For example, with size 3, nStart -5 and nEnd 10, indexes
    // 0 to 2 are written. An empty store gives last -1 and writes no rows, but END is still
    // appended.
    for (long long i = std::max(nStart, 0LL); i <= std::min(nEnd, last); ++i) {
        const TIcData& r = store_[static_cast<std::size_t>(i)];
        // Records that are not valid or have no number are left out, so the returned count can be
        // below the range length.
        if (!r.bValid || r.sPhone.empty()) continue;
        b.add(r.sPhone).add(r.sName).add(r.nAnsDelay).add(r.nMatch).add(r.nSMSauthLvl).add(r.nEvent);
        b.add(timesText(r.bTimes, r.DayNight));
        // Rows with no answer delay end after the times field and are shorter than the title line.
        if (r.nAnsDelay > 0) addRelayFields(b, r.Relays, nMaxPanel);
        out.push_back(b.take());
        ++rows;
    }
    out.emplace_back(kDataEndLine);
    return rows;
}

std::vector<std::string> KrIncomingNumbers::MakeIcFileLines(std::size_t* rows) const {
    const long long last = static_cast<long long>(store_.size()) - 1;
    // Panels are counted over the whole store so that the titles suit every row written.
    const int panels = CountMaxRelayPanelInIncoming(0, last);
    std::vector<std::string> lines;
    lines.push_back(shared_.titleLine(true, "SER:"));
    lines.push_back(CreateIcColumnTitles(panels));
    const std::size_t n = MakeIcRows(lines, panels, 0, last);
    if (rows) *rows = n;
    return lines;
}

KrWriteResult KrIncomingNumbers::WriteIcToFile(const std::filesystem::path& path) {
    std::size_t rows = 0;
    const std::vector<std::string> lines = MakeIcFileLines(&rows);
    KrWriteResult r = saveDataFile(path, lines, rows);
    // Modified flags are cleared for all records, but only after a successful save.
    if (r.ok) IcUnmodified(0, static_cast<long long>(store_.size()) - 1);
    return r;
}

KrWriteResult KrIncomingNumbers::WriteIcFromStorage() {
    return WriteIcToFile(shared_.fileName(DataSetId::IncomingNumbers));
}

IcUpload KrIncomingNumbers::BuildIcUploadList(bool bErase, const KrFirmware& fw, bool bLimitUpload) const {
    IcUpload up;
    // With no records the status stays Empty.
    if (store_.empty()) return up;
    const std::size_t cap = unitCapacity(fw);
    // For example, 1000 records on a revision-110 unit without bLimitUpload give MaxExceeded and
    // no list.
    if (store_.size() > cap && !bLimitUpload) {
        up.status = IcUploadStatus::MaxExceeded;
        return up;
    }
    // With bLimitUpload, 1000 records on that unit give cap 900 and n 900, so records 0 to 899 are
    // built and the rest are not sent.
    const std::size_t n = std::min(store_.size(), cap);
    const long long last = static_cast<long long>(n) - 1;
    const int panels = CountMaxRelayPanelInIncoming(0, last);
    auto list = makeExchangeList();
    list->push_back(shared_.titleLine(bErase, "SER:"));
    list->push_back(CreateIcColumnTitles(panels));
    const std::size_t rows = MakeIcRows(*list, panels, 0, last);
    // The progress maximum counts written rows, not records. For example, 850 rows give 1704.
    up.upload = finishUploadList(std::move(list), rows, static_cast<int>(2 * rows + 4));
    // If finishing produces an empty list, the status stays Empty.
    if (up.upload.empty()) return up;
    up.status = IcUploadStatus::Ready;
    // recordsSent counts the held records considered, even those skipped as invalid.
    up.recordsSent = n;
    return up;
}

KrUploadList KrIncomingNumbers::BuildIcBulkEraseList(bool bErase) const { return makeBulkEraseList(shared_, bErase, 3); }

// ---------------------------------------------------------------- clipboard

bool KrIncomingNumbers::SendIcToClipboard(IClipboard& clipboard, long long nStartIdx, long long nEndIdx) const {
    if (store_.empty()) return false;
    // Panels are counted over the requested range only, matching the rows written.
    const int panels = CountMaxRelayPanelInIncoming(nStartIdx, nEndIdx);
    std::vector<std::string> lines;
    lines.push_back(shared_.titleLine(true, "SER:"));
    lines.push_back(CreateIcColumnTitles(panels));
    // When the range holds no writable record, nothing is copied, yet true is returned.
    if (MakeIcRows(lines, panels, nStartIdx, nEndIdx) == 0) return true;
    return linesToClipboard(clipboard, lines);
}

KrPasteResult KrIncomingNumbers::PasteIcFromClipboard(IClipboard& clipboard, long long nIdx) {
    return pasteRecordsInto(store_, shared_, clipboard, kIcFormat, nIdx, readIcRow);
}

// ---------------------------------------------------------------- records

TIcData KrIncomingNumbers::GetIcDataFromIdx(long long nIdx, bool bDefault) const {
    if (store_.has(nIdx)) return store_[static_cast<std::size_t>(nIdx)];
    (void)bDefault;  // the defaults of an absent record are those of an empty one
    return TIcData{};
}

TIcData KrIncomingNumbers::FindIcInKrData(const TIcData& record, bool bDefault) const {
    // Linear search for the first record with an equal number, whether valid or not.
    for (const TIcData& r : store_.all())
        if (r.sPhone == record.sPhone) return r;
    // When the number is not found and bDefault is false, the caller's record is returned
    // unchanged.
    if (!bDefault) return record;
    // With bDefault, the result is a default record that keeps the given number and event alert.
    TIcData r = SetIcToDefaults(record);
    r.sPhone = record.sPhone;
    return r;
}

TIcData KrIncomingNumbers::SetIcToDefaults(TIcData r) {
    const std::int32_t event = r.nEvent;
    // Everything except the event alert is reset, and the relay block is cleared with ClearRelays.
    r = TIcData{};
    r.nEvent = event;
    ClearRelays(r.Relays, true);
    return r;
}

void KrIncomingNumbers::setAsgRow(long long nIdx, int row) {
    if (store_.has(nIdx)) store_[static_cast<std::size_t>(nIdx)].nAsgRow = row;
}

TIcData KrIncomingNumbers::IcDeleteRlyOp(TIcData r, int nOp) {
    // The record is marked modified only when DeleteRelayOp reports a change.
    if (DeleteRelayOp(r.Relays, nOp)) r.bModified = true;
    return r;
}

// ---------------------------------------------------------------- validation

std::vector<KrFieldHint> KrIncomingNumbers::ValidateIcRecord(const TIcData& r) {
    std::vector<KrFieldHint> h;
    // Hint keys match the column names, which IncomingGrid::problems maps to grid cells.
    if (r.sPhone.empty())
        h.push_back({"CLI", "Enter the calling number", true});
    else if (dialCharsOf(r.sPhone) != r.sPhone)
        h.push_back({"CLI", "The number may hold only 0 to 9, #, *, + and ,", true});
    if (r.nAnsDelay < 0 || r.nAnsDelay > kMaxAnswerDelay)
        h.push_back({"DELAY", fmt::format("The answer delay must be 0 to {} seconds", kMaxAnswerDelay), true});
    if (r.nMatch < 0 || r.nMatch > 7) h.push_back({"MATCH", "The tone match must be 0 to 7", true});
    if (r.nSMSauthLvl < 0 || r.nSMSauthLvl > 7)
        h.push_back({"SMSAUTH", "The SMS authorisation level must be 0 to 7", true});
    if (r.nEvent < 0 || r.nEvent > 15) h.push_back({"ALERT", "The event alert must be 0 (none) to 15", true});
    // Relay operations with no answer delay give a single hint flagged false, in place of the
    // relay hints, because MakeIcRows drops those relay fields.
    if (r.nAnsDelay <= 0 && CountRelayOps(r.Relays) > 0)
        h.push_back({"DELAY", "Relay operations act only with an answer delay above 0; they are not saved", false});
    else
        addRelayHints(r.Relays, h);
    return h;
}

}  // namespace kr

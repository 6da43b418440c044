/*
 * Reads and writes entry code records as text lines for files, the clipboard and exchange with the
 * controller. readEcRow turns one parsed row into a TEcData, and the shared read and paste helpers
 * call it for each row. For writing, EcColumnsFor decides which optional columns are needed,
 * CreateEcColumnTitles writes their titles, and MakeEcRows writes rows in the same column order,
 * ending with END. The same three steps build the file, the upload list and the clipboard text.
 * Validation produces per-field hints that the grid maps onto its cells.
 */
#include "data/EntryCodes.h"

#include <algorithm>

#include <fmt/format.h>

namespace kr {

namespace {

// Indexed by TEcFunc. This is the word written under SPECIAL and searched for when reading it.
constexpr std::array<std::string_view, kEcFuncs> kExchangeTexts = {
    "NONE",     "TONE",    "CODE",    "EXIT",    "PANEL",  "CALL",      "ALARM",   "SPEAK",   "ENTER",    "BUTTON-1",
    "BUTTON-2", "TRADE",   "TIMED-1", "TIMED-2", "CONCIERGE", "SHORT",  "DIAL-1",  "DIAL-2",  "CLIGHT",   "NETWORK",
    "BLOWER",   "SMS-1",   "SMS-2",   "SMS-3",   "SMS-4",  "SMS-5",     "SMS-6",   "SMS-7"};

// Indexed by TEcFunc. These are the texts shown in the grid's Function column.
constexpr std::array<std::string_view, kEcFuncs> kGridTexts = {
    "Select",   "Access tone", "Entry code", "Exit release", "Panel in use", "Call progress", "Alarm",
    "Speak now", "Please enter", "Button 1", "Button 2",     "Trade",        "Timed 1",       "Timed 2",
    "Concierge", "Template",   "Dial 1",     "Dial 2",       "Camera light", "Network",       "Mike blower",
    "SMS open 1", "SMS open 2", "SMS open 3", "SMS open 4",  "SMS open 5",   "SMS open 6",    "SMS open 7"};

// Columns 0 to 6 take their designation from their position. Relay columns start at ECCOL_P0S1RA,
// and KEYPAD and TRIGGER come last.
constexpr std::array<DataColumn, KrEntryCodes::kMaxFields> kEcColumns = [] {
    std::array<DataColumn, KrEntryCodes::kMaxFields> t{};
    constexpr std::string_view head[7] = {"TONE", "CODE", "SPECIAL", "NAME", "MATCH", "ALERT", "TIMES"};
    for (std::size_t i = 0; i < 7; ++i) t[i] = DataColumn{head[i], static_cast<std::uint8_t>(i)};
    putRelayColumns(t, ECCOL_P0S1RA);
    t[ECCOL_KEYPAD] = DataColumn{"KEYPAD", ECCOL_KEYPAD};
    t[ECCOL_TRIGGER] = DataColumn{"TRIGGER", ECCOL_TRIGGER};
    return t;
}();

const DataSetFormat kEcFormat{"entry codes", kEcColumns, KrEntryCodes::kMaxFields, KrEntryCodes::kCapacity,
                              EndLineRule::Skip, true, false};

constexpr std::string_view kOptionLetters = "MBR";

// TONE, CODE and SPECIAL each set the record's function.
bool isTrigger(std::uint8_t d) { return d == ECCOL_TONE || d == ECCOL_CODE || d == ECCOL_SPECIAL; }

// Counts only the first kEcKeypads slots of bKeypads.
std::size_t keypadsSet(const TEcData& r) {
    return static_cast<std::size_t>(std::count(r.bKeypads.begin(), r.bKeypads.begin() + kEcKeypads, true));
}

// Reads one row into a fresh record. The trigger columns are read first, so that KEYPAD,
// TRIGGER and MATCH know the record's function whatever the order of the columns.
bool readEcRow(const DataRow& row, TEcData& r, DataIssues& issues) {
    // When a row has more than one non-empty trigger field, the last one in column order sets the
    // function and sequence.
    for (std::size_t i = 0; i < row.size(); ++i) {
        const std::uint8_t d = row.designation(i);
        const std::string_view f = row.field(i);
        if (!isTrigger(d) || f.empty()) continue;
        if (d == ECCOL_TONE) {
            r.sSequence = std::string(f);
            r.Func = ECFUNC_ACCESSTONE;
        } else if (d == ECCOL_CODE) {
            r.sSequence = std::string(f);
            r.Func = ECFUNC_ENTRYCODE;
        } else {
            r.sSequence = upperAscii(f);
            r.Func = ECFUNC_NONE;
            bool known = false;
            // Takes the first table entry found anywhere in the upper-cased field. For example,
            // "DOOR EXIT" reads as EXIT. A field holding "NONE" matches entry 0 and is later
            // refused at the ECFUNC_NONE check.
            for (std::size_t k = 0; k < kEcFuncs; ++k)
                if (r.sSequence.find(kExchangeTexts[k]) != std::string::npos) {
                    r.Func = static_cast<TEcFunc>(k);
                    known = true;
                    break;
                }
            if (!known)
                issues.warn(row.lineNumber(), fmt::format("field {} (SPECIAL) \"{}\" names no function", i + 1, f));
        }
    }
    // Shared by every relay field of the row, so readRelayField can number their operations in
    // order across columns.
    std::size_t relayCounter = 0;
    for (std::size_t i = 0; i < row.size(); ++i) {
        const std::uint8_t d = row.designation(i);
        const std::string_view f = row.field(i);
        if (d == kNoColumn || isTrigger(d) || f.empty()) continue;
        if (d == ECCOL_NAME) {
            r.sName = std::string(f);
        } else if (d == ECCOL_MATCH) {
            // A MATCH that is not a number reads as 0.
            r.nMatch = numberOf(f).value_or(0);
        } else if (d == ECCOL_ALERT) {
            const std::int32_t v = numberOf(f).value_or(0);
            // An alert outside 1 to 15, or one that is not a number, reads as 0 (none).
            r.nEvent = (v >= 1 && v <= 15) ? v : 0;
        } else if (d == ECCOL_TIMES) {
            parseTimesText(f, r.bTimes, r.DayNight);
        } else if (const RelayColumn* c = relayColumnOf(d)) {
            readRelayField(row, i, *c, r.Relays, relayCounter, issues);
        } else if (d == ECCOL_KEYPAD) {
            if (r.Func == ECFUNC_NETWORK) {
                // For a network function, a single letter M, B or R sets option 0, 1 or 2. Any
                // other text leaves nOption as it was.
                const std::size_t at = f.size() == 1 ? kOptionLetters.find(f[0]) : std::string_view::npos;
                if (at != std::string_view::npos) r.nOption = static_cast<std::int32_t>(at);
            } else if (std::string_view("ALL").find(f) != std::string_view::npos) {
                r.bKeypads.fill(false);
            } else {
                // Each digit 0 to 7 in the field ticks that keypad. Other characters are ignored.
                for (char c : f)
                    if (c >= '0' && c <= '7') r.bKeypads[static_cast<std::size_t>(c - '0')] = true;
            }
        } else if (d == ECCOL_TRIGGER) {
            // TRIGGER replaces the sequence only for SMS functions. For others it is ignored.
            if (isSmsFunc(r.Func)) r.sSequence = std::string(f);
        }
    }
    if (r.Func == ECFUNC_NONE) {
        issues.warn(row.lineNumber(), "no TONE, CODE or SPECIAL function: the row is not read");
        return false;
    }
    // An access tone is written first on its row, so a tone "END" would be read back (and
    // taken by the controller) as the end of the file, losing every row after it. Such a
    // tone can only come from a file whose column titles name TONE twice.
    if (r.Func == ECFUNC_ACCESSTONE && readsAsEndWord(r.sSequence)) {
        issues.warn(row.lineNumber(), fmt::format("the access tone \"{}\" would read as the end of the file: "
                                                  "the row is not read",
                                                  r.sSequence));
        return false;
    }
    r.bValid = true;
    return true;
}

}  // namespace

// An index of kEcFuncs or more gives an empty text.
std::string_view ecFuncExchangeText(TEcFunc f) { return f < kEcFuncs ? kExchangeTexts[f] : std::string_view{}; }
std::string_view ecFuncGridText(TEcFunc f) { return f < kEcFuncs ? kGridTexts[f] : std::string_view{}; }

const DataSetFormat& KrEntryCodes::format() { return kEcFormat; }

KrEntryCodes::KrEntryCodes(KrDataShared& shared) : shared_(shared), store_(kCapacity, kInsertLimit) {}

// ---------------------------------------------------------------- reading

void KrEntryCodes::BlankEcStorage() {
    store_.clear();
    shared_.clearTitleFields(false);
}

KrReadResult KrEntryCodes::InterpretEcToKrData(std::span<const std::string> lines, const std::string& source) {
    // readEcRow is the reader applied to each data row.
    return interpretRecordsInto(store_, shared_, lines, kEcFormat, source, readEcRow);
}

KrReadResult KrEntryCodes::ReadEcFromFile(const std::filesystem::path& path) {
    return readDataFileWith(path, [this](auto lines, const std::string& src) { return InterpretEcToKrData(lines, src); });
}

KrReadResult KrEntryCodes::ReadEcFromStorage() { return ReadEcFromFile(shared_.fileName(DataSetId::EntryCodes)); }

KrReadResult KrEntryCodes::ReadEcFromStream(std::istream& in, const std::string& source) {
    const std::vector<std::string> lines = readStreamLines(in);
    return InterpretEcToKrData(lines, source);
}

// ---------------------------------------------------------------- writing

int KrEntryCodes::CountMaxRelayPanelInEntryCodes(long long nStart, long long nEnd) const {
    // Only valid records in the range count toward the highest relay panel.
    return countMaxRelayPanelIn(store_, nStart, nEnd, [](const TEcData& r) { return r.bValid; });
}

KrEntryCodes::Columns KrEntryCodes::EcColumnsFor(long long nStart, long long nEnd) const {
    Columns c;
    c.nMaxPanel = CountMaxRelayPanelInEntryCodes(nStart, nEnd);
    // The optional columns depend on every record held, whatever range is written. KEYPAD
    // is also written when some record applies on a few keypads only: without the column
    // that restriction would read back as "all keypads".
    for (const TEcData& r : store_.all()) {
        if (!r.bValid) continue;
        const std::size_t set = keypadsSet(r);
        // Having no keypads set, or all eight set, both mean all keypads, so neither needs the
        // column. For example, keypads 0 and 3 give set = 2, and the column is written.
        if (r.Func == ECFUNC_ENTRYCODE || r.Func == ECFUNC_NETWORK || isSmsFunc(r.Func) ||
            (set > 0 && set < kEcKeypads))
            c.bKeypad = true;
        if (isSmsFunc(r.Func)) c.bTrigger = true;
    }
    return c;
}

std::string KrEntryCodes::CreateEcColumnTitles(const Columns& c) {
    RowBuilder b;
    // Titles TONE to TIMES, then the relays, then the optional columns. MakeEcRows writes its
    // fields in this same order.
    for (std::size_t i = ECCOL_TONE; i <= ECCOL_TIMES; ++i) b.add(kEcColumns[i].name);
    addRelayColumnTitles(b, c.nMaxPanel);
    if (c.bKeypad) b.add("KEYPAD");
    if (c.bTrigger) b.add("TRIGGER");
    return b.take();
}

std::string KrEntryCodes::KeypadText(const TEcData& r) {
    // An option outside 0 to 2 is written as M (Master).
    if (r.Func == ECFUNC_NETWORK)
        return std::string(1, (r.nOption >= 0 && r.nOption <= 2) ? kOptionLetters[static_cast<std::size_t>(r.nOption)]
                                                                  : 'M');
    std::string digits;
    for (std::size_t k = 0; k < kEcKeypads; ++k)
        if (r.bKeypads[k]) digits += static_cast<char>('0' + k);
    // An SMS function with no keypads writes SILENT. Reading SILENT back ticks no keypad, because
    // it holds no digit.
    if (isSmsFunc(r.Func)) return digits.empty() ? "SILENT" : digits;
    // Having no keypads, or all eight, both write ALL. Reading ALL back clears them.
    if (digits.empty() || digits.size() == kEcKeypads) return "ALL";
    return digits;
}

std::size_t KrEntryCodes::MakeEcRows(std::vector<std::string>& out, const Columns& c, long long nStart,
                                     long long nEnd) const {
    std::size_t rows = 0;
    const long long last = static_cast<long long>(store_.size()) - 1;
    RowBuilder b;
    // The range is clipped to the stored records. With an empty store, last is -1, no row is
    // written, and END still is.
    for (long long i = std::max(nStart, 0LL); i <= std::min(nEnd, last); ++i) {
        const TEcData& r = store_[static_cast<std::size_t>(i)];
        if (!r.bValid) continue;
        // The sequence goes under TONE or CODE. Other functions from EXIT onward put their
        // exchange word under SPECIAL, and NONE leaves all three empty.
        if (r.Func == ECFUNC_ACCESSTONE)
            b.add(r.sSequence).addEmpty().addEmpty();
        else if (r.Func == ECFUNC_ENTRYCODE)
            b.addEmpty().add(r.sSequence).addEmpty();
        else if (r.Func >= ECFUNC_EXITRELEASE && r.Func < kEcFuncs)
            b.addEmpty().addEmpty().add(kExchangeTexts[r.Func]);
        else
            b.addEmpty().addEmpty().addEmpty();
        b.add(r.sName);
        // MATCH is written only for access tones, matching what readEcRow and validation expect.
        if (r.Func == ECFUNC_ACCESSTONE)
            b.add(r.nMatch);
        else
            b.addEmpty();
        b.add(r.nEvent).add(timesText(r.bTimes, r.DayNight));
        addRelayFields(b, r.Relays, c.nMaxPanel);
        if (c.bKeypad) b.add(KeypadText(r));
        // The SMS trigger word goes under TRIGGER, followed by one more empty field. Rows for
        // other functions end before it.
        if (c.bTrigger && isSmsFunc(r.Func)) b.add(r.sSequence).addEmpty();
        out.push_back(b.take());
        ++rows;
    }
    out.emplace_back(kDataEndLine);
    return rows;
}

std::vector<std::string> KrEntryCodes::MakeEcFileLines(std::size_t* rows) const {
    const long long last = static_cast<long long>(store_.size()) - 1;
    // The file covers every record, so its columns come from the whole store.
    const Columns c = EcColumnsFor(0, last);
    std::vector<std::string> lines;
    // The title line is always written with ERASE here, unlike an upload, which passes bErase.
    lines.push_back(shared_.titleLine(true, "SER:"));
    lines.push_back(CreateEcColumnTitles(c));
    const std::size_t n = MakeEcRows(lines, c, 0, last);
    if (rows) *rows = n;
    return lines;
}

KrWriteResult KrEntryCodes::WriteEcToFile(const std::filesystem::path& path) {
    std::size_t rows = 0;
    const std::vector<std::string> lines = MakeEcFileLines(&rows);
    // Entry codes open the door: the file is the user's alone.
    KrWriteResult r = saveDataFile(path, lines, rows, kPrivateFileMode);
    // The modification flags are cleared only when the save succeeds, so a failed write leaves the
    // records marked changed.
    if (r.ok) EcUnmodified(0, static_cast<long long>(store_.size()) - 1);
    return r;
}

KrWriteResult KrEntryCodes::WriteEcFromStorage() { return WriteEcToFile(shared_.fileName(DataSetId::EntryCodes)); }

KrUploadList KrEntryCodes::BuildEcUploadList(bool bErase) const {
    // An empty store gives an empty list, so nothing is uploaded.
    if (store_.empty()) return {};
    const long long last = static_cast<long long>(store_.size()) - 1;
    const Columns c = EcColumnsFor(0, last);
    auto list = makeExchangeList();
    list->push_back(shared_.titleLine(bErase, "SER:"));
    list->push_back(CreateEcColumnTitles(c));
    const std::size_t rows = MakeEcRows(*list, c, 0, last);
    // For example, 10 rows give a progress maximum of 2 × 10 + 4 = 24.
    return finishUploadList(std::move(list), rows, static_cast<int>(2 * rows + 4));
}

KrUploadList KrEntryCodes::BuildEcBulkEraseList(bool bErase) const { return makeBulkEraseList(shared_, bErase, 3); }

// ---------------------------------------------------------------- clipboard

bool KrEntryCodes::SendEcToClipboard(IClipboard& clipboard, long long nStartIdx, long long nEndIdx) const {
    if (store_.empty()) return false;
    // Only the relay panel count depends on the range. KEYPAD and TRIGGER follow every record
    // held.
    const Columns c = EcColumnsFor(nStartIdx, nEndIdx);
    std::vector<std::string> lines;
    lines.push_back(shared_.titleLine(true, "SER:"));
    lines.push_back(CreateEcColumnTitles(c));
    // When the range holds no valid row, linesToClipboard is not called and true is returned.
    if (MakeEcRows(lines, c, nStartIdx, nEndIdx) == 0) return true;
    return linesToClipboard(clipboard, lines);
}

KrPasteResult KrEntryCodes::PasteEcFromClipboard(IClipboard& clipboard, long long nIdx) {
    // Pasted rows go through the same readEcRow as a file read.
    return pasteRecordsInto(store_, shared_, clipboard, kEcFormat, nIdx, readEcRow);
}

// ---------------------------------------------------------------- records

TEcData KrEntryCodes::GetEcDataFromIdx(long long nIdx, bool bDefault) const {
    // An index outside the store gives a default record, whatever bDefault says.
    if (store_.has(nIdx)) return store_[static_cast<std::size_t>(nIdx)];
    (void)bDefault;  // the defaults of an absent record are those of an empty one
    return TEcData{};
}

TEcData KrEntryCodes::FindEcInKrData(const TEcData& record, bool bDefault) const {
    // Tones and codes must also match the sequence. Any other function matches the first stored
    // record with that function.
    const bool bySequence = record.Func == ECFUNC_ACCESSTONE || record.Func == ECFUNC_ENTRYCODE;
    for (const TEcData& r : store_.all())
        if (r.Func == record.Func && (!bySequence || r.sSequence == record.sSequence)) return r;
    // When no record matches, the result is the given record, or its defaults if bDefault is set.
    return bDefault ? SetEcToDefaults(record) : record;
}

// Only the event alert and the network option survive the reset. Everything else, the relays
// included, returns to its default.
TEcData KrEntryCodes::SetEcToDefaults(TEcData r) {
    const std::int32_t event = r.nEvent;
    const std::int32_t option = r.nOption;
    r = TEcData{};
    r.nEvent = event;
    r.nOption = option;
    ClearRelays(r.Relays, true);
    return r;
}

void KrEntryCodes::setAsgRow(long long nIdx, int row) {
    // An index outside the store is ignored.
    if (store_.has(nIdx)) store_[static_cast<std::size_t>(nIdx)].nAsgRow = row;
}

TEcData KrEntryCodes::EcDeleteRlyOp(TEcData r, int nOp) {
    // The record is marked modified only when DeleteRelayOp reports that it removed something.
    if (DeleteRelayOp(r.Relays, nOp)) r.bModified = true;
    return r;
}

// ---------------------------------------------------------------- validation

std::vector<KrFieldHint> KrEntryCodes::ValidateEcRecord(const TEcData& r) {
    std::vector<KrFieldHint> h;
    // Each hint holds a field name, a message and a flag. The lone "*" hint is the only one with
    // the flag set to false.
    if (r.Func == ECFUNC_NONE || r.Func >= kEcFuncs) h.push_back({"SPECIAL", "Select a function", true});
    const bool needsSequence = r.Func == ECFUNC_ACCESSTONE || r.Func == ECFUNC_ENTRYCODE || isSmsFunc(r.Func);
    // Length is counted in UTF-8 characters. For example, a 9-character code gives a hint, because
    // kSequenceMax is 8. The SMS trigger word follows the same limit.
    if (needsSequence && (r.sSequence.empty() || utf8Length(r.sSequence) > kSequenceMax))
        h.push_back({isSmsFunc(r.Func) ? "TRIGGER" : (r.Func == ECFUNC_ACCESSTONE ? "TONE" : "CODE"),
                     fmt::format("The sequence must have 1 to {} characters", kSequenceMax), true});
    if (r.Func == ECFUNC_ACCESSTONE && readsAsEndWord(r.sSequence))
        h.push_back({"TONE", "END marks the end of the file and cannot be an access tone", true});
    if (needsSequence && r.sSequence == "*")
        h.push_back({"CODE", "A lone * is read as an empty field by older controllers", false});
    if (utf8Length(r.sName) > kNameLength)
        h.push_back({"NAME", fmt::format("The display message is longer than {} characters", kNameLength), true});
    if (r.Func == ECFUNC_ACCESSTONE && (r.nMatch < 0 || r.nMatch > 7))
        h.push_back({"MATCH", "The tone match must be 0 to 7", true});
    if (r.nEvent < 0 || r.nEvent > 15) h.push_back({"ALERT", "The event alert must be 0 (none) to 15", true});
    if (r.Func == ECFUNC_NETWORK && (r.nOption < 0 || r.nOption > 2))
        h.push_back({"KEYPAD", "The network option must be Master, Backup or Relay only", true});
    addRelayHints(r.Relays, h);
    return h;
}

std::size_t KrEntryCodes::CountLoneBlankSequences() const {
    // Counts valid records of any function whose sequence is exactly "*".
    return static_cast<std::size_t>(std::count_if(store_.all().begin(), store_.all().end(),
                                                  [](const TEcData& r) { return r.bValid && r.sSequence == "*"; }));
}

}  // namespace kr

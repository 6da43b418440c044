/*
 * Holds the display messages of eight panels in a fixed 8 × 64 table and converts them between
 * three forms: text rows for files and exchange lists, the table itself, and rows of the editor
 * grid. Text is parsed by scan into a copy of the table, and that copy replaces table_ and the
 * shared title fields only when the whole scan succeeds. MakeDmRows turns the table back into
 * rows. DmStorageToGridView and GridViewToDmStorage carry messages to the editor and back, and the
 * second rebuilds a fresh table. Each panel's messages are packed from slot 0, because every
 * placement goes through freeSlot. The bDmModified flag decides which messages a non-erase upload
 * sends.
 */
#include "data/DisplayMessages.h"

#include <algorithm>
#include <memory>

#include <fmt/format.h>

namespace kr {

namespace {

// Column designations tested by scan. LINE2 and LINE3 (3 and 4) appear only as numbers in
// kDmColumns; each line's index into sDmLCDCline is its designation minus DMCOL_LINE1.
enum TDmColumn : std::uint8_t {
    DMCOL_PANEL = 0, DMCOL_MESSAGE = 1, DMCOL_LINE1 = 2, DMCOL_LINE4 = 5,
};

// This order is also the order CreateDmColumnTitles writes titles and MakeDmRows adds fields
// (panel, message, four lines), so the two must stay in step.
constexpr std::array<DataColumn, KrDisplayMessages::kMaxFields> kDmColumns = {{
    {"PANEL", DMCOL_PANEL}, {"MESSAGE", DMCOL_MESSAGE}, {"LINE1", 2}, {"LINE2", 3}, {"LINE3", 4}, {"LINE4", 5},
}};

// The count argument is kPanels × kSlots, 8 × 64 = 512, the number of slots the table holds.
const DataSetFormat kDmFormat{"display messages", kDmColumns, KrDisplayMessages::kMaxFields,
                              static_cast<std::size_t>(KrDisplayMessages::kPanels * KrDisplayMessages::kSlots),
                              EndLineRule::Stop, true, false};

// Names of messages 1..31; 32..64 are "USER n".
constexpr std::array<std::string_view, 31> kFixedNames = {
    "WELCOME (IDLE)",          "WELCOME (GSM IDLE)",      "ENTER CALL POINT NUMBER", "KEY IN ENTRY CODE",
    "BUSY AT ANOTHER PANEL",   "BUSY WITH REMOTE CONFIG", "SCROLL GROUP START",      "SCROLL GROUP MIDDLE",
    "SCROLL GROUP END",        "SCROLL CALL START",       "SCROLL CALL MIDDLE",      "SCROLL CALL END",
    "SCROLL LIST IS EMPTY",    "CALL POINT NOT FOUND",    "OUTGOING CALL START",     "OUTGOING CALL",
    "INCOMING CALL",           "END OF CALL",             "NO NETWORK",              "NO COMMS MODULE",
    "CALLS DISABLED",          "PULSE RELAY (DEFAULT)",   "LATCH RELAY (DEFAULT)",   "UNLATCH RELAY (DEFAULT)",
    "PULSE RELAY (CODE MSG)",  "LATCH RELAY (CODE MSG)",  "UNLATCH RELAY (CODE MSG)", "SHOW GROUP SELECT FLAT",
    "SHOW FLAT SELECT GROUP",  "CONFIRM GROUP AND FLAT",  "UNALLOCATED 04"};

bool isHex(char c) { return isAsciiDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Width is counted with utf8Length, so a multibyte character counts once; a line already 20
// characters or longer is returned unchanged. Example: "Hello" (5) gets 15 blanks.
std::string padLine(std::string line) {
    const std::size_t n = utf8Length(line);
    if (n < KrDisplayMessages::kLineWidth) line.append(KrDisplayMessages::kLineWidth - n, ' ');
    return line;
}

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement that itself contains from is
    // not scanned again.
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

bool inPanel(int p) { return p >= 0 && p < KrDisplayMessages::kPanels; }
bool inSlot(int s) { return s >= 0 && s < KrDisplayMessages::kSlots; }

}  // namespace

// Fixed names must match exactly, including case and spaces, and give their index plus one.
// Otherwise only "USER " followed by two digits in 32..64 is accepted: "USER 40" gives 40, "USER
// 7" is too short and gives -1, and "USER 05" gives -1 even though 5 is a fixed number.
std::int32_t DmNameToNumber(std::string_view name) {
    for (std::size_t i = 0; i < kFixedNames.size(); ++i)
        if (kFixedNames[i] == name) return static_cast<std::int32_t>(i + 1);
    if (name.size() == 7 && name.substr(0, 5) == "USER " && isAsciiDigit(name[5]) && isAsciiDigit(name[6])) {
        const int n = (name[5] - '0') * 10 + (name[6] - '0');
        if (n >= 32 && n <= 64) return n;
    }
    return -1;
}

// Inverse of DmNameToNumber: numbers 32..64 always have two digits, so "USER n" reads back to n.
std::string DmNumberToName(std::int32_t n) {
    if (n >= 1 && n <= 31) return std::string(kFixedNames[static_cast<std::size_t>(n - 1)]);
    if (n >= 32 && n <= 64) return fmt::format("USER {}", n);
    return {};
}

namespace {
// One stored line as the editor shows it.
void appendShown(std::string& out, std::string_view l) {
    for (std::size_t i = 0; i < l.size(); ++i) {
        // An escape needs backslash, 'x' and two hexadecimal digits; a shorter tail or non-hex
        // digits are copied unchanged. Example: "\x01AB" becomes "↑AB", and "\x7F" vanishes.
        if (l[i] == '\\' && i + 3 < l.size() && l[i + 1] == 'x' && isHex(l[i + 2]) && isHex(l[i + 3])) {
            const std::uint32_t v = hexValueOf(l.substr(i + 2, 2));
            if (v == 1) out += kDmUpArrow;
            if (v == 2) out += kDmDownArrow;
            i += 3;  // the escape is shown as its arrow, or dropped
            continue;
        }
        out += l[i];
    }
}
}  // namespace

// Lines are joined with CR LF and have no trailing separator; stored padding blanks stay in the
// text.
std::string DmLinesToEditorText(const std::array<std::string, 4>& lines) {
    std::string out;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (k > 0) out += "\r\n";
        appendShown(out, lines[k]);
    }
    return out;
}

// Arrows become escapes before splitting, so padding and line ends below work on the stored form.
std::array<std::string, 4> DmEditorTextToLines(std::string_view text) {
    std::string t(text);
    replaceAll(t, kDmUpArrow, "\\x01");
    replaceAll(t, kDmDownArrow, "\\x02");
    std::array<std::string, 4> lines{};
    std::size_t n = 0;
    std::string cur;
    // Lines after the fourth still advance n but are dropped, so a six-line text keeps its first
    // four.
    auto endLine = [&] {
        if (n < lines.size()) lines[n] = padLine(std::move(cur));
        ++n;
        cur.clear();
    };
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '\r') {
            endLine();
            // CR LF is one break, and a lone CR or LF is one too. Example: "A\r\nB" gives lines
            // "A" and "B".
            if (i + 1 < t.size() && t[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            endLine();
        } else {
            cur += c;
        }
    }
    // The last line is ended even when empty, so "" gives one padded blank line and n is at least
    // 1.
    endLine();
    // Display lines the text no longer has are blank: a line deleted in the editor must
    // not come back from what the message held before.
    for (std::size_t k = n; k < lines.size(); ++k) lines[k] = padLine({});
    return lines;
}

const DataSetFormat& KrDisplayMessages::format() { return kDmFormat; }

KrDisplayMessages::KrDisplayMessages(KrDataShared& shared) : shared_(shared) {}

// The pointer is into table_, and later stores, reads or grid rebuilds change what it shows.
const TDmData* KrDisplayMessages::message(int nPanel, int nSlot) const {
    if (!inPanel(nPanel) || !inSlot(nSlot)) return nullptr;
    return &table_[static_cast<std::size_t>(nPanel)][static_cast<std::size_t>(nSlot)];
}

int KrDisplayMessages::CountMessages(int nPanel) const {
    if (!inPanel(nPanel)) return 0;
    const auto& row = table_[static_cast<std::size_t>(nPanel)];
    return static_cast<int>(std::count_if(row.begin(), row.end(), [](const TDmData& m) { return m.bDmValid; }));
}

int KrDisplayMessages::CountMessages() const {
    int n = 0;
    for (int p = 0; p < kPanels; ++p) n += CountMessages(p);
    return n;
}

// Returns the slot after the highest valid one, not the first gap. With slots 0 and 5 valid it
// returns 6, and with slot 63 valid it returns kSlots, which every caller treats as full.
int KrDisplayMessages::freeSlot(const std::array<TDmData, kSlots>& panel) {
    int next = 0;
    for (int s = 0; s < kSlots; ++s)
        if (panel[static_cast<std::size_t>(s)].bDmValid) next = s + 1;
    return next;
}

// ---------------------------------------------------------------- reading

KrReadResult KrDisplayMessages::scan(std::span<const std::string> lines, const std::string& source, int onlyPanel) {
    KrReadResult res;
    // The scan fills a copy, so failure leaves table_ untouched. Reading all panels starts from an
    // empty table; reading one panel empties only that row and keeps the others.
    Table read = table_;
    if (onlyPanel < 0)
        read = Table{};
    else
        read[static_cast<std::size_t>(onlyPanel)] = {};
    const ScanOutcome out = scanDataText(lines, kDmFormat, shared_.readContext(source),
                                         [&](const DataRow& row, std::size_t, DataIssues& issues) {
        std::optional<std::int32_t> panel;
        // Non-numeric PANEL fields are ignored, and if several columns carry PANEL the last
        // numeric one wins.
        for (std::size_t i = 0; i < row.size(); ++i)
            if (row.designation(i) == DMCOL_PANEL)
                if (const auto v = numberOf(row.field(i))) panel = v;
        if (!panel) {
            issues.warn(row.lineNumber(), "no PANEL number: the row is not read");
            return false;
        }
        if (!inPanel(*panel)) {
            issues.warn(row.lineNumber(), fmt::format("panel {} is not 0 to 7: the row is not read", *panel));
            return false;
        }
        if (onlyPanel >= 0 && *panel != onlyPanel) {
            issues.warn(row.lineNumber(),
                        fmt::format("a message of panel {} in the list of panel {} is not read", *panel, onlyPanel));
            return false;
        }
        auto& row_ = read[static_cast<std::size_t>(*panel)];
        const int slot = freeSlot(row_);
        if (slot >= kSlots) {
            issues.warn(row.lineNumber(),
                        fmt::format("panel {} already holds {} messages: the row is not read", *panel, kSlots));
            return false;
        }
        TDmData m;
        m.nDmPanel = *panel;
        for (std::size_t i = 0; i < row.size(); ++i) {
            const std::uint8_t d = row.designation(i);
            const std::string_view f = row.field(i);
            // An unknown name is still read, with nDmNumber -1 and a warning; an empty MESSAGE
            // field does not make the row valid.
            if (d == DMCOL_MESSAGE && !f.empty()) {  // a message needs its page name
                m.bDmValid = true;
                m.sDmDescription = std::string(f);
                m.nDmNumber = DmNameToNumber(f);
                if (m.nDmNumber == -1)
                    issues.warn(row.lineNumber(), fmt::format("message name \"{}\" is not a known page", f));
            } else if (d >= DMCOL_LINE1 && d <= DMCOL_LINE4) {
                m.sDmLCDCline[d - DMCOL_LINE1] = std::string(f);
            }
        }
        if (!m.bDmValid) {
            issues.warn(row.lineNumber(), "no MESSAGE name: the row is not read");
            return false;
        }
        // Read messages keep the default bDmModified of false, so a non-erase upload skips them
        // until they change.
        row_[static_cast<std::size_t>(slot)] = std::move(m);
        return true;
    });
    res.issues = out.issues;
    // On failure only the issues are returned; the table and the title stay as they were.
    if (!out.ok) return res;
    // Title fields are cleared before the file's title is taken, and only after a successful scan.
    shared_.clearTitleFields(false);
    shared_.takeTitle(out.title);
    table_ = std::move(read);
    res.ok = true;
    res.records = out.records;
    return res;
}

KrReadResult KrDisplayMessages::ScanDmFromLines(std::span<const std::string> lines, const std::string& source) {
    return scan(lines, source, -1);
}

KrReadResult KrDisplayMessages::InterpretDmToKrData(int nPanel, std::span<const std::string> lines,
                                                    const std::string& source) {
    if (!inPanel(nPanel)) {
        KrReadResult res;
        // A panel outside 0..7 is reported before any line is scanned, so the table and title are
        // not touched.
        res.issues.push_back(DataIssue{source, 0, fmt::format("panel {} is not 0 to 7", nPanel), true});
        return res;
    }
    return scan(lines, source, nPanel);
}

KrReadResult KrDisplayMessages::ReadDmFromFile(const std::filesystem::path& path) {
    return readDataFileWith(path, [this](auto lines, const std::string& src) { return scan(lines, src, -1); });
}

KrReadResult KrDisplayMessages::ReadDmFromStorage() {
    return ReadDmFromFile(shared_.fileName(DataSetId::DisplayMessages));
}

// ---------------------------------------------------------------- writing

std::string KrDisplayMessages::CreateDmColumnTitles() {
    RowBuilder b;
    for (const DataColumn& c : kDmColumns) b.add(c.name);
    return b.take();
}

std::size_t KrDisplayMessages::MakeDmRows(std::vector<std::string>& out, int nStartPnl, int nEndPnl, bool bErase,
                                          int nStart, int nEnd) const {
    // Clamping example: nStart 70, nEnd 10 gives slots 10..10; a negative nEnd gives 0..0.
    nEnd = std::clamp(nEnd, 0, kSlots - 1);
    nStart = std::clamp(std::min(nStart, nEnd), 0, kSlots - 1);
    nStartPnl = std::clamp(nStartPnl, 0, kPanels - 1);
    nEndPnl = std::clamp(nEndPnl, 0, kPanels - 1);
    std::size_t rows = 0;
    RowBuilder b;
    for (int p = nStartPnl; p <= nEndPnl; ++p) {
        for (int s = nStart; s <= nEnd; ++s) {
            const TDmData& m = table_[static_cast<std::size_t>(p)][static_cast<std::size_t>(s)];
            // Without bErase only modified messages are written. A message whose nDmPanel differs
            // from its row is skipped.
            if (!m.bDmValid || m.nDmPanel != p || !(bErase || m.bDmModified)) continue;
            b.add(p).add(m.sDmDescription);
            for (const std::string& l : m.sDmLCDCline) b.add(l);
            out.push_back(b.take());
            ++rows;
        }
    }
    // END is appended even when no row qualifies, and the returned count does not include it.
    out.emplace_back(kDataEndLine);
    return rows;
}

std::vector<std::string> KrDisplayMessages::MakeDmFileLines(std::size_t* rows) const {
    std::vector<std::string> lines;
    // Passes true, as BuildDmUploadList does for an erase upload, and with bErase true below every
    // valid message is written whatever its flag.
    lines.push_back(shared_.titleLine(true, "SER:"));
    lines.push_back(CreateDmColumnTitles());
    const std::size_t n = MakeDmRows(lines, 0, kPanels - 1, true, 0, kSlots - 1);
    if (rows) *rows = n;
    return lines;
}

KrWriteResult KrDisplayMessages::WriteDmToFile(const std::filesystem::path& path) {
    std::size_t rows = 0;
    const std::vector<std::string> lines = MakeDmFileLines(&rows);
    return saveDataFile(path, lines, rows);
}

KrWriteResult KrDisplayMessages::WriteDmFromStorage() {
    return WriteDmToFile(shared_.fileName(DataSetId::DisplayMessages));
}

DmUpload KrDisplayMessages::BuildDmUploadList(int nBank, int nStartPanel, int nEndPanel, bool bErase) const {
    DmUpload up;
    up.nBank = nBank;
    auto list = makeExchangeList();
    list->push_back(shared_.titleLine(bErase, "SER:"));
    list->push_back(CreateDmColumnTitles());
    const std::size_t rows = MakeDmRows(*list, nStartPanel, nEndPanel, bErase, 0, kSlots - 1);
    // The progress maximum is twice the row count, for example 5 rows give 10.
    up.upload = finishUploadList(std::move(list), rows, static_cast<int>(2 * rows));
    return up;
}

std::optional<DmDownloadRequest> KrDisplayMessages::BuildDmDownloadRequest(int nBank, int nPanel, int nNumber) {
    if (!inPanel(nPanel)) return std::nullopt;
    return DmDownloadRequest{makeExchangeList(), nBank, nPanel, nNumber};
}

// ---------------------------------------------------------------- messages

void KrDisplayMessages::ClearDmDataArray(int nPanel, int nStart, int nEnd) {
    if (!inPanel(nPanel)) return;
    auto& row = table_[static_cast<std::size_t>(nPanel)];
    // Slots are clipped to 0..63, and nStart above nEnd clears nothing.
    for (int s = std::max(nStart, 0); s <= std::min(nEnd, kSlots - 1); ++s) row[static_cast<std::size_t>(s)] = TDmData{};
}

void KrDisplayMessages::ClearAll() { table_ = Table{}; }

bool KrDisplayMessages::DmStorageModified(int nPnl, int nIdx) {
    if (!inPanel(nPnl) || !inSlot(nIdx)) return false;
    // The flag is set whether or not the slot holds a message, and IsDmModified then reports it.
    table_[static_cast<std::size_t>(nPnl)][static_cast<std::size_t>(nIdx)].bDmModified = true;
    return true;
}

bool KrDisplayMessages::IsDmModified() const {
    for (const auto& row : table_)
        for (const TDmData& m : row)
            if (m.bDmModified) return true;
    return false;
}

void KrDisplayMessages::DmUnmodified() {
    for (auto& row : table_)
        for (TDmData& m : row) m.bDmModified = false;
}

int KrDisplayMessages::CountValidDispMsgs(int nPanel, bool bErase) const {
    if (!inPanel(nPanel)) return 0;
    int n = 0;
    for (const TDmData& m : table_[static_cast<std::size_t>(nPanel)])
        if (m.nDmPanel == nPanel && (bErase ? m.bDmValid : m.bDmModified)) ++n;
    return n;
}

// Leaves bDmModified and nDmGvRow as they were, so each caller decides them. An unknown name is
// stored valid with nDmNumber -1.
void KrDisplayMessages::storePage(TDmData& m, int nPanel, std::string_view sLCDC, std::string_view sDesc) {
    m.nDmPanel = nPanel;
    m.sDmDescription = std::string(sDesc);
    m.nDmNumber = DmNameToNumber(sDesc);
    m.sDmLCDCline = DmEditorTextToLines(sLCDC);
    m.bDmValid = true;
}

bool KrDisplayMessages::DisplayPageToDmStorage(int nPanel, int nIdx, std::string_view sLCDC, std::string_view sDesc) {
    if (!inPanel(nPanel) || !inSlot(nIdx)) return false;
    // Writes the given slot directly instead of the next free one, keeping that slot's modified
    // flag.
    storePage(table_[static_cast<std::size_t>(nPanel)][static_cast<std::size_t>(nIdx)], nPanel, sLCDC, sDesc);
    return true;
}

// ---------------------------------------------------------------- editor grid

std::vector<DmGridRow> KrDisplayMessages::DmStorageToGridView() {
    std::vector<DmGridRow> rows;
    for (int p = 0; p < kPanels; ++p)
        for (int s = 0; s < kSlots; ++s) {
            TDmData& m = table_[static_cast<std::size_t>(p)][static_cast<std::size_t>(s)];
            if (!m.bDmValid) continue;
            // The grid row index is the position in the returned vector; nFromPanel and nFromSlot
            // let GridViewToDmStorage find the original message.
            m.nDmGvRow = static_cast<std::int32_t>(rows.size());
            rows.push_back(DmGridRow{m.nDmNumber, p, m.sDmDescription, DmLinesToEditorText(m.sDmLCDCline), p, s});
        }
    return rows;
}

KrDisplayMessages::GridResult KrDisplayMessages::GridViewToDmStorage(std::span<const DmGridRow> rows) {
    GridResult res;
    // On the heap: the table is large, and clang 14 crashes on brace-initialising it here.
    auto builtStore = std::make_unique<Table>();
    Table& built = *builtStore;
    auto place = [&](int panel, TDmData m, int gridRow) -> bool {
        auto& row = built[static_cast<std::size_t>(panel)];
        const int slot = freeSlot(row);
        if (slot >= kSlots) return false;
        m.nDmPanel = panel;
        m.nDmGvRow = gridRow;
        row[static_cast<std::size_t>(slot)] = std::move(m);
        return true;
    };
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const DmGridRow& g = rows[r];
        // This looks in table_, which still holds the old messages because the new table is built
        // separately. A missing or invalid source is handled as a new row.
        const TDmData* from = message(g.nFromPanel, g.nFromSlot);
        if (from && !from->bDmValid) from = nullptr;
        if (!inPanel(g.nPanel)) {
            // The message stays where it was rather than being lost with the row.
            ++res.skippedPanel;
            // The message keeps its old panel and counts neither as stored nor as full.
            if (from) place(from->nDmPanel, *from, static_cast<int>(r));
            continue;
        }
        TDmData m;
        storePage(m, g.nPanel, g.sText, g.sName);
        if (from) {
            // Compare what the display would show, so that a message read unpadded from a
            // file does not count as changed merely by passing through the editor.
            const bool same = from->sDmDescription == m.sDmDescription && from->nDmPanel == g.nPanel &&
                              DmEditorTextToLines(DmLinesToEditorText(from->sDmLCDCline)) == m.sDmLCDCline;
            if (same) {
                // The original is kept whole, with its unpadded lines and its modified flag; place
                // then sets nDmPanel and nDmGvRow for the new position.
                m = *from;
            } else {
                m.bDmModified = true;
            }
        } else {
            m.bDmModified = true;
        }
        if (place(g.nPanel, std::move(m), static_cast<int>(r)))
            ++res.stored;
        else
            ++res.skippedFull;
    }
    // Messages no grid row refers to are not carried over.
    table_ = std::move(built);
    return res;
}

int KrDisplayMessages::DtagBuildDms(std::span<const TCpData> callPoints) {
    // When no tag is valid, the current messages are left untouched.
    if (std::none_of(callPoints.begin(), callPoints.end(), [](const TCpData& c) { return c.dTag.bDtagValid; }))
        return 0;
    // Every panel is cleared, even panels that receive no tag.
    ClearAll();
    int made = 0;
    for (int p = 0; p < kPanels; ++p) {
        auto& row = table_[static_cast<std::size_t>(p)];
        for (const TCpData& c : callPoints) {
            if (!c.dTag.bDtagValid || c.dTag.nDtagPanel != p) continue;
            const int slot = freeSlot(row);
            // Once a panel is full, its remaining tags are dropped and are not counted in made.
            if (slot >= kSlots) break;
            TDmData& m = row[static_cast<std::size_t>(slot)];
            storePage(m, p, c.dTag.sDtagLine[0] + "\r" + c.dTag.sDtagLine[1], DmNumberToName(c.dTag.nDtagPage));
            m.bDmModified = true;
            ++made;
        }
    }
    return made;
}

std::vector<KrFieldHint> KrDisplayMessages::ValidateDmMessage(const TDmData& m) {
    std::vector<KrFieldHint> h;
    if (!inPanel(m.nDmPanel)) h.push_back({"PANEL", "The panel must be 0 to 7", true});
    if (DmNameToNumber(m.sDmDescription) == -1)
        h.push_back({"MESSAGE", fmt::format("\"{}\" is not a known message page", m.sDmDescription), false});
    for (std::size_t k = 0; k < m.sDmLCDCline.size(); ++k) {
        // Width as the display shows it: an arrow escape is one character there.
        std::string shown;
        appendShown(shown, m.sDmLCDCline[k]);
        // Trailing blanks are trimmed so padding does not count, and dropped escapes count zero.
        // Example: "ABC" followed by 17 blanks has width 3.
        const std::size_t width = utf8Length(trimRight(shown));
        if (width > kLineWidth)
            h.push_back({fmt::format("LINE{}", k + 1),
                         fmt::format("Line {} has {} characters; the display shows {}", k + 1, width, kLineWidth),
                         false});
    }
    return h;
}

}  // namespace kr

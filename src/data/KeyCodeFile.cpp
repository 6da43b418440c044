/*
 * Reads and writes a device's key-code table (button codes and a matrix of at most 8 x 8) in the
 * shared text form, through IKrKeyCodeDevice. Reading scans the lines with kKcFormat into a fresh
 * can::TDeviceInfo. DVopenedInfo and the shared title are replaced only when the scan succeeds.
 * Writing asks the device for its button and matrix codes and emits one row per code that is set,
 * with the op code and op number as two hex digits each. On both sides, 0xFF (kUnset) marks a byte
 * with no code.
 */
#include "data/KeyCodeFile.h"

#include <fmt/format.h>

namespace kr {

namespace {

enum TKcColumn : std::uint8_t {
    KCCOL_DEVICE = 0, KCCOL_KEYIN = 1, KCCOL_KEYROW = 2, KCCOL_KEYCOL = 3, KCCOL_OPCODE = 4, KCCOL_OPNUM = 5,
    KCCOL_KEYNAME = 6,
};

constexpr std::array<DataColumn, KrKeyCodeFile::kMaxFields> kKcColumns = {{
    {"DEVICE", KCCOL_DEVICE}, {"KEYIN", KCCOL_KEYIN}, {"KEYROW", KCCOL_KEYROW}, {"KEYCOL", KCCOL_KEYCOL},
    {"OPCODE", KCCOL_OPCODE}, {"OPNUM", KCCOL_OPNUM}, {"KEYNAME", KCCOL_KEYNAME},
}};

// 254 buttons and an 8 x 8 matrix at most.
const DataSetFormat kKcFormat{"key codes", kKcColumns, KrKeyCodeFile::kMaxFields, 254 + 64, EndLineRule::Skip, false,
                              false};

constexpr int kMaxButton = 254, kMatrixSide = 8;
constexpr std::uint8_t kUnset = 0xFF;

enum class KeyIn { Unknown, Button, Matrix };

// Two uppercase hex digits, e.g. 10 gives "0A".
std::string hex2(std::uint8_t v) { return fmt::format("{:02X}", v); }

}  // namespace

const DataSetFormat& KrKeyCodeFile::format() { return kKcFormat; }

void KrKeyCodeFile::BlankKcStorage(const IKrKeyCodeDevice& can) { can.ClearDVinfoItem(DVopenedInfo); }

KrReadResult KrKeyCodeFile::InterpretKcToKrData(const IKrKeyCodeDevice& can, std::span<const std::string> lines,
                                                const std::string& source) {
    KrReadResult res;
    can::TDeviceInfo dv;
    can.ClearDVinfoItem(dv);
    // The hardware version starts unset. The first row with a valid DEVICE field sets it, and
    // DEVICE fields on later rows are not read.
    dv.cDVhwVer = kUnset;
    const ScanOutcome scan =
        scanDataText(lines, kKcFormat, shared_.readContext(source), [&](const DataRow& row, std::size_t, DataIssues& issues) {
            KeyIn kind = KeyIn::Unknown;
            int keyRow = -1, keyCol = -1;
            std::uint8_t opc = kUnset, opn = kUnset;
            std::string_view name;
            const auto warn = [&](std::size_t i, std::string what) {
                issues.warn(row.lineNumber(), fmt::format("{} \"{}\" {}", kKcColumns[row.designation(i)].name,
                                                          row.field(i), what));
            };
            const auto byteField = [&](std::size_t i, std::uint8_t& into) {
                const std::string_view f = row.field(i);
                const std::string digits = hexDigitsOf(f);
                // Only fields made entirely of hex digits with a value below FF are accepted. "1G"
                // or "FF" is refused, and the byte stays unset.
                if (digits.empty() || digits.size() != f.size() || hexValueOf(f) >= kUnset)
                    warn(i, "is not a code 00 to FE; the row stores nothing");
                else
                    into = static_cast<std::uint8_t>(hexValueOf(f));
            };
            for (std::size_t i = 0; i < row.size(); ++i) {
                const std::string_view f = row.field(i);
                const std::uint8_t d = row.designation(i);
                if (f.empty() || d == kNoColumn) continue;
                switch (d) {
                    case KCCOL_DEVICE:
                        if (dv.cDVhwVer == kUnset) {
                            const auto v = numberOf(f);
                            // 255 and fields without digits are refused, and the version stays
                            // unset for a later row to set.
                            if (v && *v < kUnset)
                                dv.cDVhwVer = static_cast<std::uint8_t>(*v);
                            else
                                warn(i, "is not a hardware version 0 to 254");
                        }
                        break;
                    case KCCOL_KEYIN: {
                        const std::string up = upperAscii(f);
                        // Matched as a case-insensitive substring, so "Button1" counts. A field
                        // with neither word leaves the kind Unknown.
                        if (up.find("BUTTON") != std::string::npos)
                            kind = KeyIn::Button;
                        else if (up.find("MATRIX") != std::string::npos)
                            kind = KeyIn::Matrix;
                        break;
                    }
                    // A field without digits gives -1, which then fails the range checks below.
                    case KCCOL_KEYROW: keyRow = numberOf(f).value_or(-1); break;
                    case KCCOL_KEYCOL: keyCol = numberOf(f).value_or(-1); break;
                    case KCCOL_OPCODE: byteField(i, opc); break;
                    case KCCOL_OPNUM: byteField(i, opn); break;
                    case KCCOL_KEYNAME: name = f; break;
                    default: break;
                }
            }
            // A key name is looked up only when both codes are missing. When only one code is bad,
            // the row is dropped at the next check.
            if (opc == kUnset && opn == kUnset && !name.empty() && !can.KCgetKeyOpCOpN(name, opc, opn))
                issues.warn(row.lineNumber(), fmt::format("key name \"{}\" is not known", name));
            if (opc == kUnset || opn == kUnset) {
                issues.warn(row.lineNumber(), "no op code and op number: the row stores nothing");
                return false;
            }
            can::TKeyCode* slot = nullptr;
            // A button takes its number from KEYCOL (1 to 254), and KEYROW is not used. A matrix
            // key uses both fields, 0 to 7. For example, MATRIX row 2 col 7 goes to
            // kcDVMatrix[2][7], while button 255 gets no slot.
            if (kind == KeyIn::Button && keyCol >= 1 && keyCol <= kMaxButton)
                slot = &dv.kcDVcall[static_cast<std::size_t>(keyCol)];
            else if (kind == KeyIn::Matrix && keyRow >= 0 && keyRow < kMatrixSide && keyCol >= 0 && keyCol < kMatrixSide)
                slot = &dv.kcDVMatrix[static_cast<std::size_t>(keyRow)][static_cast<std::size_t>(keyCol)];
            if (!slot) {
                issues.warn(row.lineNumber(), kind == KeyIn::Unknown
                                                  ? std::string("KEYIN is neither BUTTON nor MATRIX: the row stores nothing")
                                                  : std::string("the button (1..254) or matrix position (0..7) is out of "
                                                                "range: the row stores nothing"));
                return false;
            }
            // A later row for the same slot overwrites the earlier one.
            slot->cKCopcode = opc;
            slot->cKCopnum = opn;
            // The stored name comes from the device's lookup of the codes, not from the KEYNAME
            // field.
            slot->sKCkeyname = can.KCgetKeyName(opc, opn, true);
            dv.cDVtype = kKcDeviceTypeFromFile;
            return true;
        });
    res.issues = scan.issues;
    // When the scan fails, DVopenedInfo and the shared title stay as they were.
    if (!scan.ok) return res;
    // The file origin is recorded only when at least one row was stored. A successful scan with
    // zero rows still replaces DVopenedInfo with the empty info.
    if (scan.records > 0) {
        dv.bDVfromFile = true;
        dv.sDVfileName = source;
    }
    DVopenedInfo = std::move(dv);
    shared_.clearTitleFields(false);
    shared_.takeTitle(scan.title);
    res.ok = true;
    res.records = scan.records;
    return res;
}

KrReadResult KrKeyCodeFile::ReadKcFromFile(const IKrKeyCodeDevice& can, const std::filesystem::path& path) {
    KrReadResult res;
    const auto lines = loadDataFile(path, res);
    if (!lines) return res;
    return InterpretKcToKrData(can, *lines, path.string());
}

KrReadResult KrKeyCodeFile::ReadKcFromStorage(const IKrKeyCodeDevice& can) {
    return ReadKcFromFile(can, shared_.fileName(DataSetId::KeyCodes));
}

std::string KrKeyCodeFile::CreateKcColumnTitles() {
    RowBuilder b;
    for (const DataColumn& c : kKcColumns) b.add(c.name);
    return b.take();
}

int KrKeyCodeFile::MakeKcRows(const IKrKeyCodeDevice& can, std::vector<std::string>& out) {
    const int buttons = can.GetDVkcButtonCount();
    const can::TMatrixLayout m = can.GetDVkcMatrixCount();
    const bool matrix = m.nRows > 0 && m.nCols > 0;
    // A device with no buttons and no matrix returns 0 without an END line, which MakeKcFileLines
    // detects.
    if (buttons <= 0 && !matrix) return 0;
    const std::string hw = std::to_string(can.cDVhwVer());
    int rows = 0;
    RowBuilder b;
    // Buttons are numbered from 1, and at most 254 are written even if the device reports more.
    for (int n = 1; n <= std::min(buttons, kMaxButton); ++n) {
        const can::TKeyCode k = can.GetDVkcButtonAtIndex(n);
        if (k.cKCopcode == kUnset || k.cKCopnum == kUnset) continue;
        // KEYROW is left empty and the button number goes in KEYCOL, the same layout the reader
        // expects.
        out.push_back(b.add(hw).add("BUTTON").addEmpty().add(n).add(hex2(k.cKCopcode)).add(hex2(k.cKCopnum))
                          .add(k.sKCkeyname).take());
        ++rows;
    }
    if (matrix)
        for (int r = 0; r < std::min(m.nRows, kMatrixSide); ++r)
            for (int c = 0; c < std::min(m.nCols, kMatrixSide); ++c) {
                const can::TKeyCode k = can.GetDVkcKeyCodeAtRowCol(r, c);
                if (k.cKCopcode == kUnset || k.cKCopnum == kUnset) continue;
                out.push_back(b.add(hw).add("MATRIX").add(r).add(c).add(hex2(k.cKCopcode)).add(hex2(k.cKCopnum))
                                  .add(k.sKCkeyname).take());
                ++rows;
            }
    out.emplace_back(kDataEndLine);
    return rows;
}

std::vector<std::string> KrKeyCodeFile::MakeKcFileLines(const IKrKeyCodeDevice& can, std::size_t* rows) const {
    std::vector<std::string> lines;
    lines.push_back(shared_.titleLine(false, "SER:"));
    lines.push_back(CreateKcColumnTitles());
    const int n = MakeKcRows(can, lines);
    if (rows) *rows = static_cast<std::size_t>(n);
    // The lines are cleared only in the no-key case that has no END. A device whose codes are all
    // unset still yields titles and END with zero rows.
    if (n == 0 && lines.back() != kDataEndLine) lines.clear();
    return lines;
}

KrWriteResult KrKeyCodeFile::WriteKcToFile(const IKrKeyCodeDevice& can, const std::filesystem::path& path) {
    std::size_t rows = 0;
    const std::vector<std::string> lines = MakeKcFileLines(can, &rows);
    // An empty line list means the device reported no keys, so an error is returned and no file is
    // written.
    if (lines.empty()) {
        KrWriteResult r;
        r.error = DataIssue{path.string(), 0, "the selected module has no key codes; nothing was written", true};
        return r;
    }
    return saveDataFile(path, lines, rows);
}

KrWriteResult KrKeyCodeFile::WriteKcFromStorage(const IKrKeyCodeDevice& can) {
    return WriteKcToFile(can, shared_.fileName(DataSetId::KeyCodes));
}

}  // namespace kr

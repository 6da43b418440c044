// The flash table: its cells, the row procedures, the table file and the S files.
#include "shell/Flash.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/Crc16.h"
#include "link/KrLink.h"
#include "link/LinkTransfer.h"

namespace kr {

namespace fs = std::filesystem;

// One heading per window column, 0 to 15; "\r\n" marks a line break inside a heading, and column
// 15 (the error code) has no heading.
const std::array<const char*, kFlashColumns> kFlashHeadings = {
    "ENA-\r\nBLE",  "ERA-\r\nSE",       "S-\r\nFILE",       "LCDP\r\nSIZE",    "FLSLV\r\nADDR",   "START\r\nSECT",
    "END\r\nSECT",  "START\r\nADDR",    "No. OF\r\nBYTES",  "FILE NAME",       "PACK-\r\nETSIZE", "FILE\r\nCRC",
    "FLASH\r\nCRC", "PROGRESS",         "MESSAGE",          "",
};

namespace {

constexpr const char* kFileNotWritten = "File cannot be written";
constexpr const char* kLinkEnded = "No answer from the controller";
// Codes 10 and 11 follow the last FlashRowError value (9), so a row's error code stays a single
// number that flashErrorText can turn into text.
constexpr int FLASHERR_NOTWRITTEN = 10;
constexpr int FLASHERR_LINK = 11;

// Only the low 16 bits are shown, as four upper-case digits; e.g. 0x1A2B gives "1A2B" and -1 gives
// "FFFF".
std::string hex4(int v) { return fmt::format("{:04X}", v & 0xFFFF); }

// A row file name: relative, inside the table's folder.
bool fileNameAllowed(const std::string& name) {
    // An empty name, or one starting with a separator (an absolute path), is refused before the
    // parts are checked.
    if (name.empty()) return false;
    if (name[0] == '/' || name[0] == '\\') return false;
    // Tables are also written on Windows: both separators part a name, and no part is "..".
    for (std::size_t at = 0; at <= name.size();) {
        const std::size_t end = std::min(name.find_first_of("/\\", at), name.size());
        if (name.compare(at, end - at, "..") == 0) return false;
        at = end + 1;
    }
    // Control characters (below 0x20) are refused anywhere in the name.
    return std::none_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

}  // namespace

std::string flashTableHeadingLine() {
    std::string line;
    for (int c = 0; c < kFlashTableColumns; ++c) {
        std::string h = kFlashHeadings[static_cast<std::size_t>(c)];
        // Each "\r\n" becomes one space; e.g. "ENA-\r\nBLE" becomes "ENA- BLE".
        for (std::size_t at; (at = h.find("\r\n")) != std::string::npos;) h.replace(at, 2, " ");
        if (c > 0) line += '\t';
        line += h;
    }
    return line;
}

// Codes with no text, FLASHERR_NONE among them, give an empty string, so setError with code 0 also
// clears the message.
const char* flashErrorText(int code) {
    switch (code) {
        case FLASHERR_FILENOTFOUND: return "File not found";
        case FLASHERR_SLAVE: return "Slave address unspecified";
        case FLASHERR_STARTSECT: return "Start sector unspecified";
        case FLASHERR_ENDSECT: return "End sector unspecified";
        case FLASHERR_STARTADDR: return "Start address unspecified";
        case FLASHERR_SIZE: return "Transfer size unspecified";
        case FLASHERR_FILENAME: return "Missing file name";
        case FLASHERR_PACKET: return "Packet size unspecified";
        case FLASHERR_FILESHORT: return "File shorter than transfer size";
        case FLASHERR_NOTWRITTEN: return kFileNotWritten;
        case FLASHERR_LINK: return kLinkEnded;
        default: return "";
    }
}

// Columns 0 to 10 are what text() writes and parse reads back; columns 11 to 15 are shown but
// never saved.
std::string FlashRow::cell(int c) const {
    switch (c) {
        case 0: return enable ? "1" : "0";
        case 1: return erase ? "1" : "0";
        case 2: return sfile ? "1" : "0";
        case 3: return lcdpSize;
        case 4: return slaveAddr;
        case 5: return startSect;
        case 6: return endSect;
        case 7: return startAddr;
        case 8: return byteCount;
        case 9: return fileName;
        case 10: return packetSize;
        case 11: return fileCrc;
        case 12: return flashCrc;
        case 13: return fmt::format("{} bytes", progress);
        case 14: return message;
        // Error code 0 shows as an empty cell rather than "0".
        case 15: return errorCode ? std::to_string(errorCode) : std::string();
        default: return {};
    }
}

bool flashCellGiven(std::string_view cell) {
    return std::any_of(cell.begin(), cell.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Spaces are trimmed from both ends and a leading '-' is taken before any prefix; e.g. " -0x10 "
// gives -16 and "$1F" gives 31.
std::optional<int> flashCellValue(std::string_view cell) {
    while (!cell.empty() && cell.front() == ' ') cell.remove_prefix(1);
    while (!cell.empty() && cell.back() == ' ') cell.remove_suffix(1);
    bool negative = false;
    if (!cell.empty() && cell.front() == '-') {
        negative = true;
        cell.remove_prefix(1);
    }
    int base = 10;
    // The size tests keep a bare "0x" or "$" from becoming an empty hexadecimal number: they fall
    // through to the digit loop, where 'x' or '$' is not a digit, so nothing is returned.
    if (cell.size() > 2 && cell[0] == '0' && (cell[1] == 'x' || cell[1] == 'X')) {
        base = 16;
        cell.remove_prefix(2);
    } else if (cell.size() > 1 && cell[0] == '$') {
        base = 16;
        cell.remove_prefix(1);
    }
    // At most 10 digits are taken, so the long long sum cannot overflow before the 32-bit range
    // test.
    if (cell.empty() || cell.size() > 10) return std::nullopt;
    long long v = 0;
    for (char c : cell) {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) return std::nullopt;
        v = v * base + d;
    }
    if (negative) v = -v;
    // The range is checked after the sign; e.g. "0x80000000" is refused but "-0x80000000" gives
    // INT_MIN.
    if (v > 2147483647LL || v < -2147483648LL) return std::nullopt;
    return static_cast<int>(v);
}

// The post lambda captures the link by reference, so the port must not outlive the link.
FlashPort flashPortOf(TKrLink& link) {
    FlashPort port;
    port.part = &linkFlash(link);
    port.post = [&link](TLinkCmnd c) { link.AddLinkCommand(c); };
    return port;
}

// ---- the table ----------------------------------------------------------------------------

TKrFlash::TKrFlash() { ClearFlashAsg(); }

// Row file names are joined to this folder, so a load that changes FsFcFileName also changes where
// the row files are read and written.
std::string TKrFlash::folder() const { return fs::path(FsFcFileName).parent_path().string(); }

void TKrFlash::ClearFlashAsg() {
    rows.fill(FlashRow{});
    // Resetting the current row as well means no stale row is drawn as current after the rows are
    // emptied.
    nCurrentFlashRow = kFlashFirstRow;
}

void TKrFlash::InitFlashTransfer() {
    // The abort flag is cleared here too, so an abort from an earlier run does not stop the next
    // one at its first row.
    FbFlashAbort = false;
    for (FlashRow& r : rows) {
        r.fileCrc.clear();
        r.flashCrc.clear();
        r.message.clear();
        r.progress = 0;
        r.errorCode = FLASHERR_NONE;
        r.erased = false;
        r.sfileColour.reset();
    }
    nCurrentFlashRow = kFlashFirstRow;
}

bool TKrFlash::NextFlashRow() {
    // The counter stops one past the last row (29), so repeated calls cannot run further off the
    // table.
    if (nCurrentFlashRow <= kFlashLastRow) ++nCurrentFlashRow;
    return nCurrentFlashRow <= kFlashLastRow;
}

// The cases are tested in order: the current row, then a colour set by the S-file generation, then
// the CRC result, then an error.
FlashColour TKrFlash::colour(int r) const {
    const FlashRow& x = row(r);
    if (r == nCurrentFlashRow) return FlashColour::Current;
    if (x.sfileColour) return *x.sfileColour;
    // A ticked row with only one CRC is red; e.g. fileCrc "1A2B" and flashCrc "" gives Red, and it
    // is green only when both CRCs are present and equal.
    if ((x.enable || x.erase) && (!x.fileCrc.empty() || !x.flashCrc.empty()))
        return !x.fileCrc.empty() && x.fileCrc == x.flashCrc ? FlashColour::Green : FlashColour::Red;
    if (x.errorCode != FLASHERR_NONE) return FlashColour::Red;
    return FlashColour::Normal;
}

bool TKrFlash::findRow(bool eraseCounts) {
    // The search starts at the current row, never above it, so a row found further down becomes
    // current and no earlier row is done twice.
    for (int r = std::max(nCurrentFlashRow, kFlashFirstRow); r <= kFlashLastRow; ++r) {
        const FlashRow& x = row(r);
        if (x.enable || (eraseCounts && x.erase)) {
            nCurrentFlashRow = r;
            return true;
        }
    }
    // Without a match the current row moves past the table, which is what SaveFlashRow and
    // CRCcurrentRow test for.
    nCurrentFlashRow = kFlashLastRow + 1;
    return false;
}

void TKrFlash::setError(int code) {
    // The error always goes to the current row, so callers must have set nCurrentFlashRow first;
    // GenerateSfiles, which walks rows itself, sets its codes directly.
    FlashRow& x = row(nCurrentFlashRow);
    x.errorCode = code;
    x.message = flashErrorText(code);
}

std::string TKrFlash::rowPath(const FlashRow& r) const {
    if (!fileNameAllowed(r.fileName)) return {};
    return (fs::path(folder()) / r.fileName).string();
}

// ---- row procedures ---------------------------------------------------------------------------

int TKrFlash::prepareRegion(LinkFlashPart& p, bool writing) {
    // The checks run in a fixed order and the first failure is returned: byte count, slave
    // address, start address, then the packet size (writing) or the file name (reading).
    FlashRow& x = row(nCurrentFlashRow);
    const auto count = flashCellValue(x.byteCount), slave = flashCellValue(x.slaveAddr),
               start = flashCellValue(x.startAddr), packet = flashCellValue(x.packetSize);
    if (!count || *count <= 0) return FLASHERR_SIZE;
    if (!slave) return FLASHERR_SLAVE;
    if (!start) return FLASHERR_STARTADDR;
    if (writing && (!packet || *packet <= 0)) return FLASHERR_PACKET;
    if (!writing && x.fileName.empty()) return FLASHERR_FILENAME;
    // The region is capped at what a transfer carries; the controller is told the same.
    const int bytes = std::min(*count, kFlashMaxBytes);
    x.progress = 0;
    x.progressMax = bytes;
    p.FnFlslvAddr = *slave;
    p.FnFlStartAddr = *start;
    p.FnFlTransBytes = bytes;
    if (writing) p.FnFlPacketSize = *packet;
    p.FsFlashSecFileName = x.fileName;
    return FLASHERR_NONE;
}

void TKrFlash::EraseFlashRow(FlashPort& port) {
    // findRow(true) may stop on a row that is enabled but not ticked for erase; it reports "erase
    // not required" and stays current, so the upload that follows finds the same row.
    if (!findRow(true) || !row(nCurrentFlashRow).erase) {
        port.post(LINKCMND_ERASENOTREQUIRED);
        return;
    }
    const FlashRow& x = row(nCurrentFlashRow);
    const auto start = flashCellValue(x.startSect), end = flashCellValue(x.endSect);
    // A missing sector posts a failed erase, on which the sequencer goes to the next row without
    // writing this one.
    if (!start) {
        setError(FLASHERR_STARTSECT);
        port.post(LINKCMND_ERASEFAILED);
        return;
    }
    if (!end) {
        setError(FLASHERR_ENDSECT);
        port.post(LINKCMND_ERASEFAILED);
        return;
    }
    port.part->FnFlStartSect = *start;
    port.part->FnFlEndSect = *end;
    port.post(LINKCMND_QFERASE);
}

void TKrFlash::UploadFlashRow(FlashPort& port) {
    // The current row was chosen by EraseFlashRow, so this search finds that same row; a row
    // ticked only for erase is then not enabled and is reported as "upload not required".
    if (!findRow(true)) {
        port.post(LINKCMND_UPLOADNOTREQUIRED);
        return;
    }
    FlashRow& x = row(nCurrentFlashRow);
    bool enabled = x.enable;
    if (enabled && x.fileName.empty()) {
        setError(FLASHERR_FILENAME);
        enabled = false;
    }
    if (!enabled) {
        port.post(LINKCMND_UPLOADNOTREQUIRED);
        return;
    }
    if (const int code = prepareRegion(*port.part, true); code != FLASHERR_NONE) {
        setError(code);
        port.post(LINKCMND_UPLOADFAILED);
        return;
    }
    LinkFlashPart& p = *port.part;
    const int bytes = p.FnFlTransBytes;
    const std::string path = rowPath(x);
    // An empty path (a refused file name) is reported as a file that cannot be found, just like a
    // file that cannot be opened.
    std::ifstream in(path, std::ios::binary);
    if (path.empty() || !in) {
        setError(FLASHERR_FILENOTFOUND);
        port.post(LINKCMND_UPLOADFAILED);
        return;
    }
    std::string data(static_cast<std::size_t>(bytes), '\0');
    in.read(data.data(), bytes);
    // Exactly the capped byte count must be read; e.g. a 500-byte file with a count of 600 is
    // refused with code 9.
    if (in.gcount() != bytes) {
        // Bytes the file does not have would be stale buffer contents: refuse the row.
        setError(FLASHERR_FILESHORT);
        port.post(LINKCMND_UPLOADFAILED);
        return;
    }
    // The sector index is reset before the bytes are copied in, so the copy starts at the buffer's
    // first byte.
    p.FnFlashSectorIdx = 0;
    for (char c : data) p.WriteNextSectorByte(static_cast<std::uint8_t>(c));
    // The PC CRC is taken over the bytes actually sent, so after the write colour() compares like
    // with like.
    x.fileCrc = hex4(crc16Xmodem(data));
    port.post(LINKCMND_QFSEND);
}

bool TKrFlash::DownloadFlashRow(FlashPort& port) {
    // Only enabled rows are read; the erase box does not count here.
    if (!findRow(false)) return false;
    if (const int code = prepareRegion(*port.part, false); code != FLASHERR_NONE) {
        setError(code);
        port.post(LINKCMND_DOWNLOADFAILED);
        // True because a command was posted, so the run is not over yet.
        return true;
    }
    port.post(LINKCMND_QFRECEIVE);
    return true;
}

void TKrFlash::SaveFlashRow(FlashPort& port) {
    // Nothing is done once the current row is past the table.
    if (nCurrentFlashRow > kFlashLastRow) return;
    FlashRow& x = row(nCurrentFlashRow);
    LinkFlashPart& p = *port.part;
    // The controller's CRC is recorded before the file name is checked, so it is kept even when
    // the save is refused.
    x.flashCrc = p.crcValid() ? hex4(p.FnFlCRC) : std::string();
    if (x.fileName.empty()) {
        setError(FLASHERR_FILENAME);
        return;
    }
    // Only the bytes that were received are saved.
    const int received = std::clamp(std::min(p.FnFlashSectorIdx, p.FnFlTransBytes), 0, kFlashMaxBytes);
    const std::string data(p.ucFlashSectorBuf.begin(), p.ucFlashSectorBuf.begin() + received);
    x.progress = received;
    const std::string path = rowPath(x);
    std::error_code ec;
    // Writing to a ".part" file and renaming it over the row file means a failed write leaves the
    // earlier file untouched; the temporary file is removed on failure.
    const std::string tmp = path + ".part";
    bool ok = !path.empty();
    if (ok) {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        out.close();
        ok = static_cast<bool>(out);
        if (ok) fs::rename(tmp, path, ec);
        if (!ok || ec) {
            fs::remove(tmp, ec);
            ok = false;
        }
    }
    if (!ok) {
        setError(FLASHERR_NOTWRITTEN);
        return;
    }
    // The file CRC is taken over the saved bytes, so a short read can never turn the row green.
    x.fileCrc = hex4(crc16Xmodem(data));
}

void TKrFlash::CRCcurrentRow(FlashPort& port) {
    if (nCurrentFlashRow > kFlashLastRow) return;
    FlashRow& x = row(nCurrentFlashRow);
    x.flashCrc = port.part->crcValid() ? hex4(port.part->FnFlCRC) : std::string();
    // The write is complete, so progress is shown at its maximum.
    x.progress = x.progressMax;
}

LinkCommandId TKrFlash::InitMemory(TKrLink& link, const std::string& serial) {
    // The progress maximum is set before the command is posted.
    linkTransfer(link).setProgressMax(kFlashInitMemoryMax);
    return link.postCommand(LINKCMND_NOSERIAL, serial);
}

// ---- table files ------------------------------------------------------------------------------

std::string TKrFlash::text() const {
    // One heading line, then all 27 rows, empty ones included, each with 11 TAB-separated cells.
    std::string out = flashTableHeadingLine() + "\n";
    for (const FlashRow& r : rows) {
        for (int c = 0; c < kFlashTableColumns; ++c) {
            if (c > 0) out += '\t';
            out += r.cell(c);
        }
        out += '\n';
    }
    return out;
}

bool TKrFlash::parse(std::string_view text, std::string& error) {
    std::vector<std::string> lines;
    // The text is split on '\n' and a trailing '\r' is dropped, so files with either line ending
    // load; a final '\n' adds no empty line because the loop stops at the end of the text.
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(at, end - at));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        at = end + 1;
    }
    if (lines.empty() || lines[0] != flashTableHeadingLine()) {
        error = "line 1: expected the column headings \"" + flashTableHeadingLine() + "\" separated by TAB";
        return false;
    }
    if (lines.size() - 1 > static_cast<std::size_t>(kFlashRows)) {
        error = fmt::format("line {}: a table holds {} rows", kFlashRows + 2, kFlashRows);
        return false;
    }
    // Rows are parsed into a local copy and only assigned at the end, so a bad line leaves the
    // table as it was; rows the file leaves out stay empty.
    std::array<FlashRow, kFlashRows> loaded{};
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::size_t n = i + 1;
        std::vector<std::string> f;
        for (std::size_t at = 0;;) {
            const std::size_t tab = lines[i].find('\t', at);
            f.push_back(lines[i].substr(at, tab == std::string::npos ? std::string::npos : tab - at));
            if (tab == std::string::npos) break;
            at = tab + 1;
        }
        if (f.size() != static_cast<std::size_t>(kFlashTableColumns)) {
            error = fmt::format("line {}: expected {} fields separated by TAB, found {}", n, kFlashTableColumns,
                                f.size());
            return false;
        }
        FlashRow& r = loaded[i - 1];
        bool* boxes[] = {&r.enable, &r.erase, &r.sfile};
        for (int c = 0; c < 3; ++c) {
            // Only "0" and "1" are accepted; e.g. "true" or " 1" is refused.
            if (f[c] != "0" && f[c] != "1") {
                error = fmt::format("line {}: column {} (check box) must be 0 or 1", n, c + 1);
                return false;
            }
            *boxes[c] = f[c] == "1";
        }
        std::string* cells[] = {&r.lcdpSize, &r.slaveAddr, &r.startSect, &r.endSect, &r.startAddr, &r.byteCount};
        for (int c = 3; c <= 8; ++c) {
            const std::string& v = f[static_cast<std::size_t>(c)];
            // Numeric cells are stored as written, e.g. "$100" stays "$100"; they only have to be
            // empty or parse to a value of 0 or more.
            if (!v.empty() && (!flashCellValue(v) || *flashCellValue(v) < 0)) {
                error = fmt::format("line {}: column {} must be empty or a number of 0 or more, not \"{}\"", n, c + 1, v);
                return false;
            }
            *cells[c - 3] = v;
        }
        // The same name test is used here as when row files are opened, so a table with a name
        // outside its folder is refused when loaded.
        if (!f[9].empty() && !fileNameAllowed(f[9])) {
            error = fmt::format("line {}: the file name \"{}\" must lie inside the table's folder", n, f[9]);
            return false;
        }
        r.fileName = f[9];
        if (!f[10].empty() && (!flashCellValue(f[10]) || *flashCellValue(f[10]) < 0)) {
            error = fmt::format("line {}: column 11 must be empty or a number of 0 or more, not \"{}\"", n, f[10]);
            return false;
        }
        r.packetSize = f[10];
    }
    rows = loaded;
    // The current row is reset because the old one may point into rows that were just replaced.
    nCurrentFlashRow = kFlashFirstRow;
    return true;
}

bool TKrFlash::load(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    // The file is read whole and in binary mode so parse itself handles "\r\n".
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!parse(text, error)) {
        error = path + ": " + error;
        return false;
    }
    // The path is kept only after a successful parse, because it sets the folder the row files are
    // taken from.
    FsFcFileName = path;
    return true;
}

bool TKrFlash::save(const std::string& path, std::string& error) const {
    // Written to a temporary file first and renamed afterwards, so a failed write does not destroy
    // the earlier table file.
    const std::string tmp = path + ".part";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text();
        // The stream is checked inside the block, before its destructor closes it.
        if (!out) {
            error = path + ": cannot be written";
            return false;
        }
    }
    std::error_code ec;
    fs::rename(tmp, path, ec);
    if (ec) {
        fs::remove(tmp, ec);
        error = path + ": cannot be written";
        return false;
    }
    return true;
}

// ---- S files ----------------------------------------------------------------------------------

std::string flashSfileText(const std::string& path, std::string_view bytes, int blockSize, int& written) {
    // The file's stem names the data label and the _Init and _Trans labels, so each row file gives
    // its own symbols.
    const std::string b = fs::path(path).stem().string();
    const std::vector<std::string> head = {
        "; Generated automatically by PC app from file:",
        "; " + path,
        "",
        "\t.ifdef\t__33EP512MU810",
        "\t\t.include\t\"p33EP512MU810.inc\"",
        "\t.else",
        "\t\t.include\t\"p33FJ256MC710.inc\"",
        "\t.endif",
        "",
        "\t.global\t_Init" + b,
        "\t.global\t_Trans" + b,
        "",
        "\t.section\t.nbss,bss,near",
        "",
        "rBootOffset:\t.space\t2",
        "rBootPage:\t.space\t2",
        "rBootByte:\t.space\t2",
        "",
        "\t.section .text",
        "",
        "_Init" + b + ":",
        "\tpush.w    W0",
        "\tmov.w     #tblpage(" + b + "),W0",
        "\tmov.w     W0,rBootPage",
        "\tmov.w     #tbloffset(" + b + "),W0",
        "\tmov.w     W0,rBootOffset",
        "\tclr.w     W0",
        "\tmov.w     W0,rBootByte",
        "\tpop.w     W0",
        "\treturn",
        "",
        "_Trans" + b + ":",
        "\tpush.d    W0",
        "\tpush.d    W2",
        "\tpush.d    W4",
        "\tpush      TBLPAG",
        "",
        "\tmov.w     rBootByte,W4",
        "\tmov.w     rBootPage,W3",
        "\tmov.w     rBootOffset,W2",
        "",
        "lTransferBootBlockLoopTab:",
        "\tmov.w     W3,TBLPAG",
        "",
        "lTransferBootBlockLoop:",
        "\tcp.w      W4,#0",
        "\tbra       Z,lLowBootByte",
        "\tcp.w      W4,#1",
        "\tbra       Z,lMidBootByte",
        "\tcp.w      W4,#2",
        "\tbra       Z,lHighBootByte",
        "\tclr.w     W4",
        "",
        "lLowBootByte:",
        "\ttblrdl.w  [W2],W5",
        "\tmov.b     W5,[W0++]",
        "\tinc.w     W4,W4",
        "\tdec.w     W1,W1",
        "\tbra       NZ,lTransferBootBlockLoop",
        "\tbra       lTransferBootBlockExit",
        "",
        "lMidBootByte:",
        "\ttblrdl.w  [W2],W5",
        "\tswap.w    W5",
        "\tmov.b     W5,[W0++]",
        "\tinc.w     W4,W4",
        "\tdec.w     W1,W1",
        "\tbra       NZ,lTransferBootBlockLoop",
        "\tbra       lTransferBootBlockExit",
        "",
        "lHighBootByte:",
        "\ttblrdh.w  [W2++],W5",
        "\tmov.b     W5,[W0++]",
        "\tclr.w     W4",
        "\tcp0.w     W2",
        "\tbra       NZ,lNoNewBootPage",
        "\tinc.w     W3,W3",
        "lNoNewBootPage:",
        "\tdec.w     W1,W1",
        "\tbra       NZ,lTransferBootBlockLoopTab",
        "",
        "lTransferBootBlockExit:",
        "\tmov.w     W4,rBootByte",
        "\tmov.w     W3,rBootPage",
        "\tmov.w     W2,rBootOffset",
        "",
        "\tpop       TBLPAG",
        "\tpop.d     W4",
        "\tpop.d     W2",
        "\tpop.d     W0",
        "\treturn",
        "",
        "\t.section .text",
        "\t.pfillvalue 0x00",
        "\t.palign  2",
        "",
        std::string() + b + ":",
    };
    std::string out;
    // Every header line ends in "\r\n", as the data lines do.
    for (const std::string& l : head) out += l + "\r\n";
    std::string line;
    int r = 0, w = 0, i = 0;
    // r counts every input byte, w only the bytes written out, and i the position within the
    // current block.
    for (char ch : bytes) {
        if (blockSize >= 1) ++i;
        // With a block size of 1 or more, only the first 128 bytes of each block are written; e.g.
        // with 192, bytes 1 to 128 are written, 129 to 192 skipped, and i returns to 0 on byte
        // 192.
        if (blockSize < 1 || i <= 128) {
            // A new .pbyte line starts every 16 input bytes, and the line just finished gets the
            // offset of its first written byte; e.g. at r 16 the first line gets "0000", at r 32
            // the second gets "0010".
            if (r % 16 == 0) {
                if (w > 0) out += line + "\t; " + hex4(w - 16) + "\r\n";
                line = "\t.pbyte\t";
            } else {
                line += ',';
            }
            line += fmt::format("0x{:02X}", static_cast<unsigned char>(ch));
            ++w;
        } else if (i >= blockSize) {
            i = 0;
        }
        ++r;
    }
    // The last line is written without an offset comment.
    if (w > 0) out += line + "\r\n";
    out += "\r\n";
    written = w;
    return out;
}

bool TKrFlash::GenerateSfiles(const std::string& outFolder, std::string& error) {
    // Clearing the tool's columns first means only this run's results are coloured and counted.
    InitFlashTransfer();
    std::string header = "// Data lengths file generated automatically by PC app\r\n\r\n";
    for (int r = kFlashFirstRow; r <= kFlashLastRow; ++r) {
        FlashRow& x = row(r);
        if (!x.sfile) continue;
        int n = 0;
        const std::string path = rowPath(x);
        std::ifstream in(path, std::ios::binary);
        // An empty path (a refused name) counts the same as a file that cannot be opened.
        if (!path.empty() && in) {
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // A missing or invalid block size becomes 0, which writes every byte of the file.
            const int block = flashCellValue(x.lcdpSize).value_or(0);
            // The normalised absolute path appears only in the generated file's header comment.
            const std::string text = flashSfileText(fs::absolute(path).lexically_normal().string(), bytes, block, n);
            x.progress = static_cast<int>(bytes.size());
            const std::string stem = fs::path(path).stem().string();
            std::ofstream out(fs::path(outFolder) / (stem + ".s"), std::ios::binary | std::ios::trunc);
            out << text;
            if (!out) {
                error = (fs::path(outFolder) / (stem + ".s")).string() + ": cannot be written";
                return false;
            }
            // A define is added only for rows that gave data, so an empty row file adds no length.
            if (n > 0) {
                std::string upper = stem;
                // The stem is upper-cased byte by byte to form the macro name; e.g. "boot" gives
                // PBLENGTH_BOOT.
                for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                header += fmt::format("#define PBLENGTH_{}\t{}\r\n", upper, n);
            }
        } else {
            // setError is not used because it writes to the current row, and this loop does not
            // move the current row.
            x.errorCode = FLASHERR_FILENOTFOUND;
            x.message = flashErrorText(FLASHERR_FILENOTFOUND);
        }
        // Green only when data bytes were written; a missing file or an empty one gives red.
        x.sfileColour = n > 0 ? FlashColour::Green : FlashColour::Red;
    }
    // No row is current afterwards, so colour() shows each row's S-file colour.
    nCurrentFlashRow = kFlashLastRow + 1;
    std::ofstream out(fs::path(outFolder) / "lengths.h", std::ios::binary | std::ios::trunc);
    out << header;
    // A failure here comes after every .s file is written, and only lengths.h is then missing.
    if (!out) {
        error = (fs::path(outFolder) / "lengths.h").string() + ": cannot be written";
        return false;
    }
    return true;
}

// ---- the sequencer ----------------------------------------------------------------------------

void FlashSequencer::start(Mode mode) {
    mode_ = mode;
    finished_ = false;
    aborted_ = false;
    // Resets the current row to the first one; the first erase or read then searches from there.
    table_.InitFlashTransfer();
    if (mode_ == Mode::Write) {
        table_.EraseFlashRow(port_);
    } else if (!table_.DownloadFlashRow(port_)) {
        // A read with no enabled row ends at once, with nothing posted.
        finish();
    }
}

void FlashSequencer::nextRow() {
    // An abort is acted on only between rows, so the row in progress is allowed to finish.
    if (table_.FbFlashAbort) {
        aborted_ = true;
        finish();
        return;
    }
    // Each row procedure searches from the next row on, so disabled rows are passed over there and
    // not here.
    if (!table_.NextFlashRow()) {
        finish();
        return;
    }
    if (mode_ == Mode::Write)
        table_.EraseFlashRow(port_);
    else if (!table_.DownloadFlashRow(port_))
        finish();
}

void FlashSequencer::onProgress(TLinkProg p) {
    // finished_ starts true, so events before start() and after a run ends are ignored.
    if (finished_) return;
    if (p == LINKPROG_IDLE) {
        // The engine left the PC menu: the current row did not finish.
        if (table_.nCurrentFlashRow <= kFlashLastRow) {
            // The current row is tested first because it may already be past the table.
            FlashRow& x = table_.row(table_.nCurrentFlashRow);
            x.errorCode = FLASHERR_LINK;
            x.message = kLinkEnded;
        }
        aborted_ = true;
        finish();
        return;
    }
    if (mode_ == Mode::Write) {
        switch (p) {
            case LINKPROG_FLASHSECERASECOMPLETED:
                if (table_.nCurrentFlashRow <= kFlashLastRow) table_.row(table_.nCurrentFlashRow).erased = true;
                // A completed erase is marked and then handled like "not required": the write
                // follows either way.
                [[fallthrough]];
            case LINKPROG_FLASHSECERASENOTREQUIRED: table_.UploadFlashRow(port_); break;
            // A region that could not be erased is not written.
            case LINKPROG_FLASHERASEFAILED: nextRow(); break;
            case LINKPROG_FLASHWRITECOMPLETED:
                // The controller's CRC is recorded before moving on, while this row is still
                // current.
                table_.CRCcurrentRow(port_);
                nextRow();
                break;
            case LINKPROG_FLASHUPLOADNOTREQUIRED:
            case LINKPROG_FLASHUPLOADFAILED: nextRow(); break;
            default: break;
        }
        return;
    }
    switch (p) {
        case LINKPROG_FLASHREADCOMPLETED:
            // The file is saved while this row is still current, since SaveFlashRow writes to the
            // current row.
            table_.SaveFlashRow(port_);
            nextRow();
            break;
        case LINKPROG_FLASHDOWNLOADFAILED: nextRow(); break;
        default: break;
    }
}

}  // namespace kr

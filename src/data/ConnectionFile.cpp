/*
 * Reads and writes the connection settings file: a title line, a column-title line, one row of
 * link settings and END. A read parses into a copy of the shared connection, warning about and
 * skipping each field it cannot take. Only a successful scan replaces shared_.connection and the
 * title fields. The panel, phone, serial and passcode fields are read only with bLoadLogin and
 * written only with bSaveLogin. The writer leaves empty the fields that do not apply to the link
 * type, and when METHOD is empty the reader infers the type from the address fields.
 */
#include "data/ConnectionFile.h"

#include <fmt/format.h>

#include "data/RelayRecords.h"

namespace kr {

namespace {

enum TCnColumn : std::uint8_t {
    CNCOL_METHOD, CNCOL_PORT, CNCOL_BAUD, CNCOL_PARITY, CNCOL_DATA, CNCOL_STOP, CNCOL_TIME, CNCOL_JOIPADDR,
    CNCOL_JOIPPORT, CNCOL_JOIPPASS, CNCOL_SVRADDR, CNCOL_SVRPORT, CNCOL_PANEL, CNCOL_PHONE, CNCOL_SERIAL, CNCOL_PASS,
};

// The titles in the order they are written.
constexpr std::array<std::string_view, KrConnectionFile::kColumns> kCnTitles = {
    "METHOD", "PORT", "BAUD", "PARITY", "DATA", "STOP", "TIME", "JOIPADDR",
    "JOIPPORT", "JOIPPASS", "SVRADDR", "SVRPORT", "PANEL", "PHONE", "SERIAL", "PASS"};

// Matching order: a title designates the first column whose name contains it, so PORT and
// PASS come before the longer names that contain them (JOIPPORT, SVRPORT, JOIPPASS).
constexpr std::array<DataColumn, KrConnectionFile::kColumns> kCnColumns = {{
    {"METHOD", CNCOL_METHOD}, {"PORT", CNCOL_PORT}, {"PASS", CNCOL_PASS}, {"BAUD", CNCOL_BAUD},
    {"PARITY", CNCOL_PARITY}, {"DATA", CNCOL_DATA}, {"STOP", CNCOL_STOP}, {"TIME", CNCOL_TIME},
    {"JOIPADDR", CNCOL_JOIPADDR}, {"JOIPPORT", CNCOL_JOIPPORT}, {"JOIPPASS", CNCOL_JOIPPASS},
    {"SVRADDR", CNCOL_SVRADDR}, {"SVRPORT", CNCOL_SVRPORT}, {"PANEL", CNCOL_PANEL}, {"PHONE", CNCOL_PHONE},
    {"SERIAL", CNCOL_SERIAL},
}};

// One row; the column-title line ends with a separator, so it has a 17th, empty field.
const DataSetFormat kCnFormat{"connection", kCnColumns, KrConnectionFile::kColumns + 1, 1, EndLineRule::Stop, false,
                              false};

// Values of FnKrIFaceMethod for which the writer fills the server fields (4) or the JoIP fields
// (5).
constexpr int kTcpLinkClient = 4, kTcpLinkJoIP = 5;

template <std::size_t N>
std::optional<std::int32_t> listIndexIn(std::string_view field, const std::array<std::string_view, N>& list) {
    // The match ignores case and returns the index of the first entry whose text occurs anywhere
    // in the field. An earlier entry wins when its text is part of a later one's. The result is
    // nullopt when no entry occurs.
    const std::string up = upperAscii(field);
    for (std::size_t i = 0; i < N; ++i)
        if (up.find(upperAscii(list[i])) != std::string::npos) return static_cast<std::int32_t>(i);
    return std::nullopt;
}

}  // namespace

const DataSetFormat& KrConnectionFile::format() { return kCnFormat; }

CnReadResult KrConnectionFile::InterpretCnToKrData(std::span<const std::string> lines, const std::string& source,
                                                   bool bLoadLogin) {
    CnReadResult res;
    // Edits a copy, so a failed scan leaves the current connection untouched; fields the row
    // leaves empty keep their current values.
    KrConnection c = shared_.connection;
    bool methodRead = false;
    bool hadLogin = false;
    ReadContext ctx = shared_.readContext(source);
    // The scan expects the connection file's own system title rather than the system's.
    ctx.systemTitle = std::string(kConnectionSystemTitle);
    const ScanOutcome scan = scanDataText(lines, kCnFormat, ctx, [&](const DataRow& row, std::size_t, DataIssues& issues) {
        const auto warn = [&](std::size_t i, std::string what) {
            issues.warn(row.lineNumber(), fmt::format("{} \"{}\" {}; ignored", kCnTitles[row.designation(i)],
                                                      row.field(i), what));
        };
        // A port needs a number no higher than 65535; any other field keeps the setting and gives
        // a warning.
        const auto port = [&](std::size_t i, std::int32_t& into) {
            const auto v = numberOf(row.field(i));
            if (v && *v <= 65535)
                into = *v;
            else
                warn(i, "is not a TCP port 0..65535");
        };
        for (std::size_t i = 0; i < row.size(); ++i) {
            const std::string_view f = row.field(i);
            const std::uint8_t d = row.designation(i);
            // Empty fields and columns with no designation are skipped, so they keep the current
            // setting.
            if (f.empty() || d == kNoColumn) continue;
            switch (d) {
                case CNCOL_METHOD:
                    if (const auto m = listIndexIn(f, kMethodTexts)) {
                        c.FnKrIFaceMethod = *m;
                        methodRead = true;
                    } else {
                        warn(i, "is not a link type");
                    }
                    break;
                case CNCOL_PORT:
                    // A leading '/' marks a device path. Otherwise a number n of 1 or more selects
                    // port index n - 1 (3 gives 2) and drops any path.
                    if (f.front() == '/') {
                        c.setIFportName(f);
                    } else if (const auto v = numberOf(f); v && *v >= 1) {
                        c.FsKrIFacePortPath.clear();
                        c.FnKrIFacePort = *v - 1;
                    } else {
                        warn(i, "is not a port COM1 or above, nor a device path");
                    }
                    break;
                case CNCOL_BAUD:
                    // The field's digits must be one of the rates, so that a rate the line
                    // cannot run at is reported rather than taken for a rate it contains.
                    if (const auto b = numberOf(f)) {
                        bool found = false;
                        for (std::size_t k = 0; k < KrConnection::kBaudRates.size(); ++k)
                            if (std::to_string(*b) == KrConnection::kBaudRates[k]) {
                                c.FnKrIFaceBaud = static_cast<std::int32_t>(k);
                                found = true;
                            }
                        if (!found) warn(i, "is not a baud rate");
                    } else {
                        warn(i, "is not a baud rate");
                    }
                    break;
                case CNCOL_PARITY:
                    if (const auto p = listIndexIn(f, KrConnection::kParities))
                        c.FnKrIFaceParity = *p;
                    else
                        warn(i, "is not a parity");
                    break;
                case CNCOL_DATA:
                    // Five to eight data bits are stored as 0 to 3, the range MakeCnRow writes
                    // back.
                    if (const auto v = numberOf(f); v && *v >= 5 && *v <= 8)
                        c.FnKrIFaceData = *v - 5;
                    else
                        warn(i, "is not 5 to 8 data bits");
                    break;
                case CNCOL_STOP:
                    // "1.5" is tested first because it also contains '1'. "1.5" stores 1, "2"
                    // stores 2 and "1" stores 0.
                    if (f.find("1.5") != std::string_view::npos)
                        c.FnKrIFaceStop = 1;
                    else if (f.find('2') != std::string_view::npos)
                        c.FnKrIFaceStop = 2;
                    else if (f.find('1') != std::string_view::npos)
                        c.FnKrIFaceStop = 0;
                    else
                        warn(i, "is not 1, 1.5 or 2 stop bits");
                    break;
                case CNCOL_TIME:
                    if (const auto v = numberOf(f))
                        c.FnKrIFtimeout = *v;
                    else
                        warn(i, "is not a number of seconds");
                    break;
                case CNCOL_JOIPADDR: c.FsKrIFJoIPaddr = std::string(f); break;
                case CNCOL_JOIPPORT: port(i, c.FnKrIFJoIPport); break;
                case CNCOL_JOIPPASS: c.FsKrIFJoIPpass = std::string(f); break;
                case CNCOL_SVRADDR: c.FsKrIFremoteAddr = std::string(f); break;
                case CNCOL_SVRPORT: port(i, c.FnKrIFremotePort); break;
                case CNCOL_PANEL:
                    // Login fields are taken only with bLoadLogin. SERIAL and PASS still set
                    // hadLogin, so the caller learns that the file carried login data even when it
                    // was not loaded.
                    if (!bLoadLogin) break;
                    if (const auto v = numberOf(f))
                        c.FnKrPanelNum = *v;
                    else
                        issues.warn(row.lineNumber(), "PANEL has no digits; ignored");
                    break;
                case CNCOL_PHONE:
                    if (bLoadLogin) c.FsKrIFphoneNum = std::string(f);
                    break;
                case CNCOL_SERIAL:
                    hadLogin = true;
                    if (bLoadLogin) c.FsKrIFserialnum = std::string(f);
                    break;
                case CNCOL_PASS:
                    hadLogin = true;
                    if (bLoadLogin) c.FsKrIFpasscode = std::string(f);
                    break;
                default: break;
            }
        }
        // METHOD is written empty for the TCP client and the adapter: the address the writer
        // fills only for that type says which it was.
        if (!methodRead) {
            // c began as the current connection, so an address kept from the current settings also
            // decides the type when the row had none; the JoIP address is checked first.
            if (!c.FsKrIFJoIPaddr.empty())
                c.FnKrIFaceMethod = kTcpLinkJoIP;
            else if (!c.FsKrIFremoteAddr.empty())
                c.FnKrIFaceMethod = kTcpLinkClient;
        }
        return true;
    });
    // The issues are returned even when the scan fails, and in that case nothing else changes.
    res.issues = scan.issues;
    if (!scan.ok) return res;
    shared_.connection = c;
    TitleLine t = scan.title;
    t.systemTitle = shared_.SystemTitle();  // REN-LINK names the file kind, not the system
    // The old title fields are cleared before the file's are taken.
    shared_.clearTitleFields(false);
    shared_.takeTitle(t);
    res.ok = true;
    res.records = scan.records;
    res.hadLogin = hadLogin;
    return res;
}

CnReadResult KrConnectionFile::ReadCnFromFile(const std::filesystem::path& path, bool bLoadLogin) {
    CnReadResult res;
    // loadDataFile records a load failure in res and yields nothing; res is then returned as it
    // is.
    const auto lines = loadDataFile(path, res);
    if (!lines) return res;
    return InterpretCnToKrData(*lines, path.string(), bLoadLogin);
}

CnReadResult KrConnectionFile::ReadCnFromStorage(bool bLoadLogin) {
    return ReadCnFromFile(shared_.fileName(DataSetId::Connection), bLoadLogin);
}

std::string KrConnectionFile::CreateCnColumnTitles(bool bSaveLogin) {
    std::string line;
    // Each title is followed by kDataSep, so the line ends with a separator, which is the empty
    // 17th field the format allows. Without login only the first kLoginlessColumns titles are
    // written; the login titles come last in kCnTitles.
    const std::size_t n = bSaveLogin ? kColumns : kLoginlessColumns;
    for (std::size_t i = 0; i < n; ++i) {
        line += kCnTitles[i];
        line += kDataSep;
    }
    return line;
}

std::string KrConnectionFile::MakeCnRow(bool bSaveLogin) const {
    const KrConnection& c = shared_.connection;
    const std::int32_t m = c.FnKrIFaceMethod;
    RowBuilder b;
    // Fields follow kCnTitles order; a method index outside kMethodTexts is written as an empty
    // field.
    b.add(m >= 0 && m < static_cast<std::int32_t>(kMethodTexts.size()) ? kMethodTexts[static_cast<std::size_t>(m)]
                                                                        : std::string_view{});
    b.add(c.IFportName());
    b.add(c.baudRateText());
    b.add(c.parityText());
    if (c.FnKrIFaceData >= 0 && c.FnKrIFaceData <= 3)
        b.add(c.dataBits());
    else
        b.addEmpty();
    b.add(c.stopBitsText());
    b.add(c.FnKrIFtimeout);
    // JoIP fields are written only for the JoIP link and server fields only for the TCP client,
    // which lets the reader infer the type from them.
    if (m == kTcpLinkJoIP)
        b.add(c.FsKrIFJoIPaddr).add(c.FnKrIFJoIPport).add(c.FsKrIFJoIPpass);
    else
        b.addEmpty().addEmpty().addEmpty();
    if (m == kTcpLinkClient)
        b.add(c.FsKrIFremoteAddr).add(c.FnKrIFremotePort);
    else
        b.addEmpty().addEmpty();
    if (bSaveLogin) {
        // The panel is written only for method 1 and the phone only for methods 1 to 3; other
        // types leave these fields empty.
        if (m == 1)
            b.add(c.FnKrPanelNum);
        else
            b.addEmpty();
        b.add(m >= 1 && m <= 3 ? std::string_view(c.FsKrIFphoneNum) : std::string_view{});
        b.add(c.FsKrIFserialnum);
        b.add(c.FsKrIFpasscode);
    }
    return b.take();
}

std::vector<std::string> KrConnectionFile::MakeCnFileLines(bool bSaveLogin) const {
    std::vector<std::string> lines;
    lines.push_back(makeTitleLine(kConnectionSystemTitle, shared_.SerialNumber(), shared_.SiteName(), false,
                                  bSaveLogin ? "SER:" : ""));
    lines.push_back(CreateCnColumnTitles(bSaveLogin));
    lines.push_back(MakeCnRow(bSaveLogin));
    lines.emplace_back(kDataEndLine);
    return lines;
}

KrWriteResult KrConnectionFile::WriteCnToFile(const std::filesystem::path& path, bool bSaveLogin) {
    // The file can hold a JoIP password, a serial number and a passcode, so it is written with
    // kPrivateFileMode.
    return saveDataFile(path, MakeCnFileLines(bSaveLogin), 1, kPrivateFileMode);
}

KrWriteResult KrConnectionFile::WriteCnFromStorage(bool bSaveLogin) {
    return WriteCnToFile(shared_.fileName(DataSetId::Connection), bSaveLogin);
}

}  // namespace kr

#pragma once
// The connection file of a site: how to reach its controller (link type, serial port and
// line settings, the adapter or remote addresses) and, when logins are stored, the panel,
// telephone number, login serial number and passcode.
//
// Text form (the title line carries "REN-LINK" where other files carry the system title;
// every column title is followed by a separator):
//   REN-LINK  SER:102345  <empty>  Main Street
//   METHOD PORT BAUD PARITY DATA STOP TIME JOIPADDR JOIPPORT JOIPPASS SVRADDR SVRPORT [PANEL PHONE SERIAL PASS]
//   J1     COM1 9600 none   8    2    0    ...
//   END
//
// The file can hold passcodes and the adapter password: it is written with mode 0600 and
// its fields are never logged. METHOD is written empty for the TCP client (4) and the J1
// over TCP/IP adapter (5); reading restores those types from the address the writer fills
// for them. Numbers out of range are reported and ignored, never wrapped or truncated.
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/KrDataSetIo.h"
#include "data/KrDataShared.h"

namespace kr {

// The system title every connection file carries.
inline constexpr std::string_view kConnectionSystemTitle = "REN-LINK";

struct CnReadResult : KrReadResult {
    bool hadLogin = false;  // the file holds the login columns (SERIAL or PASS)
};

class KrConnectionFile {
public:
    static constexpr std::size_t kColumns = 16;
    static constexpr std::size_t kLoginlessColumns = 14;
    static const DataSetFormat& format();
    static constexpr std::array<std::string_view, 4> kMethodTexts = {"J1", "Modem", "GSM", "TCPIP"};

    explicit KrConnectionFile(KrDataShared& shared) : shared_(shared) {}
    KrConnectionFile(const KrConnectionFile&) = delete;
    KrConnectionFile& operator=(const KrConnectionFile&) = delete;

    // Reads into the store's connection fields; the login fields only with bLoadLogin. A
    // failed read changes nothing. The caller sets the system title to "REN-LINK" first
    // (ReadCnFromFile does it for the read and puts the caller's title back).
    CnReadResult ReadCnFromStorage(bool bLoadLogin);
    CnReadResult ReadCnFromFile(const std::filesystem::path& path, bool bLoadLogin);
    CnReadResult InterpretCnToKrData(std::span<const std::string> lines, const std::string& source, bool bLoadLogin);

    // Written 0600. The result says whether the file was written.
    KrWriteResult WriteCnFromStorage(bool bSaveLogin);
    KrWriteResult WriteCnToFile(const std::filesystem::path& path, bool bSaveLogin);
    std::vector<std::string> MakeCnFileLines(bool bSaveLogin) const;
    static std::string CreateCnColumnTitles(bool bSaveLogin);
    std::string MakeCnRow(bool bSaveLogin) const;

private:
    KrDataShared& shared_;
};

}  // namespace kr

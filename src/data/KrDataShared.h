#pragma once
// The store-wide fields of TKrData that every data set uses: the title fields carried in
// the title line, the lone blank character, the file name of each data set, the display
// tag switch and the connection fields.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "data/DataSetId.h"
#include "data/DataTextTable.h"

namespace kr {


// The connection the user chose, kept so that it can be saved in the connection file.
struct KrConnection {
    std::int32_t FnKrIFaceMethod = 0;  // link type 0..5
    std::int32_t FnKrIFacePort = 0;    // serial port index from 0 ("COM1" is 0)
    std::string FsKrIFacePortPath;     // device path when the port is named by path (Linux)
    std::int32_t FnKrIFaceBaud = 0;    // index into kBaudRates
    std::int32_t FnKrIFaceParity = 0;  // index into kParities
    std::int32_t FnKrIFaceData = 0;    // data bits - 5
    std::int32_t FnKrIFaceStop = 0;    // index into kStopBits
    std::int32_t FnKrIFtimeout = 0;
    std::int32_t FnKrPanelNum = 0;
    std::string FsKrIFphoneNum;
    std::string FsKrIFserialnum;
    std::string FsKrIFpasscode;
    std::string FsKrIFJoIPaddr;
    std::int32_t FnKrIFJoIPport = 0;
    std::string FsKrIFJoIPpass;
    std::string FsKrIFremoteAddr;
    std::int32_t FnKrIFremotePort = 0;

    static constexpr std::array<std::string_view, 10> kBaudRates = {
        "110", "300", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};
    static constexpr std::array<std::string_view, 5> kParities = {"none", "odd", "even", "mark", "space"};
    static constexpr std::array<std::string_view, 3> kStopBits = {"1", "1.5", "2"};

    // "COM" + (index + 1), or the device path when the port was given as one.
    std::string IFportName() const;
    // A text starting with '/' is kept as a device path; otherwise its digits give the
    // port number (index = value - 1), 0 when it has none.
    void setIFportName(std::string_view name);
    // The device to open: the path, or /dev/ttyS<index> for a port given as "COMn".
    std::string portDevicePath() const;
    // The texts of the indexes; empty when an index is out of range.
    std::string_view baudRateText() const;
    std::string_view parityText() const;
    std::string_view stopBitsText() const;
    int dataBits() const { return FnKrIFaceData + 5; }
};

// From this firmware revision on a Device is told its blank field character before an
// upload (none); an older Device always reads a field holding only "*" as empty, and
// prints "*" for an empty field.
inline constexpr int kBlankFieldCharFromRevision = 94;

class KrDataShared {
public:
    KrDataShared() = default;

    // Title fields. A setter raises the changed flag only when the value differs.
    const std::string& SystemTitle() const { return sSystemTitle; }
    const std::string& SerialNumber() const { return sSerialNumber; }
    const std::string& SiteName() const { return sSiteName; }
    void setSystemTitle(std::string_view v);
    void setSerialNumber(std::string_view v);
    void setSiteName(std::string_view v);
    bool bSystemTitle = false;
    bool bSerialNumber = false;
    bool bSiteName = false;
    void clearTitleFlags() { bSystemTitle = bSerialNumber = bSiteName = false; }

    // A completed read takes the title fields of the text it read: the system title as
    // found, the serial number when the title line carries one, the site name when it
    // carries one (a controller's title has none, and a file without one must not wipe
    // the site a user keeps). The changed flags are not raised.
    void takeTitle(const TitleLine& t);
    // Blank<S>Storage: clears the serial number when asked; the site name stays.
    void clearTitleFields(bool serialToo);

    // The lone blank character: a field holding only it reads as empty. "*" at creation;
    // setting keeps only the first character, an empty text leaves none.
    std::optional<char> LoneBlankChar() const { return FsBlank; }
    void setLoneBlankChar(std::string_view v) {
        FsBlank = v.empty() ? std::nullopt : std::optional<char>(v[0]);
    }

    // Set while the Device's own text is read (a download): a row that makes no record
    // fails the read, and the store keeps what it held.
    bool bEveryRowARecord = false;

    // The reading context for a source (file name, "download", "clipboard").
    ReadContext readContext(std::string source) const;
    // The title line with the current fields.
    std::string titleLine(bool erase, std::string_view serialPrefix = "SER:") const;

    // File name of each data set (the journal has none); a name is valid when it is not empty.
    const std::string& fileName(DataSetId k) const { return fileNames_[static_cast<std::size_t>(k)]; }
    void setFileName(DataSetId k, std::string name) { fileNames_[static_cast<std::size_t>(k)] = std::move(name); }
    bool isFileNameValid(DataSetId k) const { return !fileName(k).empty(); }

    bool DtagIPEenable = false;  // display tags in use
    KrConnection connection;

private:
    std::string sSystemTitle = "KY-REN";
    std::string sSerialNumber;
    std::string sSiteName;
    std::optional<char> FsBlank = '*';
    std::array<std::string, kDataSetIds> fileNames_{};
};

}  // namespace kr

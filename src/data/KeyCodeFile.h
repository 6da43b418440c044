#pragma once
// Key codes of a CAN keypad module kept in a file, so that a module's key set can be kept
// and loaded again.
//
// Text form (no ERASE in the title line):
//   KY-REN  SER:102345  <empty>  Main Street
//   DEVICE  KEYIN   KEYROW  KEYCOL  OPCODE  OPNUM  KEYNAME
//   2       BUTTON          3       1A      05     ENTER
//   2       MATRIX  0       1       02      01     1
//   END
//
// The writer takes the codes of the CAN device list's selected module; the reader fills
// the opened-device record (a TDeviceInfo of the CAN device list). The key names come
// from the device list's key-name functions, reached through IKrKeyCodeDevice so that the
// data store does not depend on the CAN layer. Codes, rows, columns and the hardware
// version are range-checked: a value that does not fit is reported, never truncated.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/CanDevice.h"
#include "data/KrDataSetIo.h"
#include "data/KrDataShared.h"

namespace kr {

// What the key code file needs of the CAN device list.
class IKrKeyCodeDevice {
public:
    virtual ~IKrKeyCodeDevice() = default;
    virtual void ClearDVinfoItem(can::TDeviceInfo& dv) const = 0;
    // The selected module.
    virtual std::uint8_t cDVhwVer() const = 0;
    virtual int GetDVkcButtonCount() const = 0;
    virtual can::TKeyCode GetDVkcButtonAtIndex(int n) const = 0;  // 1..count
    virtual can::TMatrixLayout GetDVkcMatrixCount() const = 0;
    virtual can::TKeyCode GetDVkcKeyCodeAtRowCol(int row, int col) const = 0;
    // Key names both ways.
    virtual bool KCgetKeyOpCOpN(std::string_view name, std::uint8_t& opc, std::uint8_t& opn) const = 0;
    virtual std::string KCgetKeyName(std::uint8_t opc, std::uint8_t opn, bool showCodes) const = 0;
};

inline constexpr std::uint8_t kKcDeviceTypeFromFile = 13;

class KrKeyCodeFile {
public:
    static constexpr std::size_t kMaxFields = 7;
    static const DataSetFormat& format();

    explicit KrKeyCodeFile(KrDataShared& shared) : shared_(shared) {}
    KrKeyCodeFile(const KrKeyCodeFile&) = delete;
    KrKeyCodeFile& operator=(const KrKeyCodeFile&) = delete;

    // The record the codes were read into (DVloadedInfo).
    const can::TDeviceInfo& DVloadedInfo() const { return DVopenedInfo; }

    void BlankKcStorage(const IKrKeyCodeDevice& can);
    // records = codes stored. On success with at least one code, bDVfromFile and
    // sDVfileName are set. A failed read changes nothing.
    KrReadResult ReadKcFromStorage(const IKrKeyCodeDevice& can);
    KrReadResult ReadKcFromFile(const IKrKeyCodeDevice& can, const std::filesystem::path& path);
    KrReadResult InterpretKcToKrData(const IKrKeyCodeDevice& can, std::span<const std::string> lines,
                                     const std::string& source);

    // Written from the selected module of the device list; fails when it has no keys.
    KrWriteResult WriteKcFromStorage(const IKrKeyCodeDevice& can);
    KrWriteResult WriteKcToFile(const IKrKeyCodeDevice& can, const std::filesystem::path& path);
    std::vector<std::string> MakeKcFileLines(const IKrKeyCodeDevice& can, std::size_t* rows = nullptr) const;
    static std::string CreateKcColumnTitles();
    // Appends the rows and END; the number of rows (0: the module has no keys, nothing appended).
    static int MakeKcRows(const IKrKeyCodeDevice& can, std::vector<std::string>& out);

private:
    KrDataShared& shared_;
    can::TDeviceInfo DVopenedInfo;
};

}  // namespace kr

#pragma once
// The record of one CAN module as the CAN device list keeps it and as a key code file
// stores it (data/KeyCodeFile.h): identity, receive filters, the views' places, and the
// module's key codes. Value types only: the list that fills them is can/KrCAN.h, the key
// names and layouts are can/KeyCodes.h.
#include <array>
#include <cstdint>
#include <string>

namespace kr::can {

// One key: op code and op number, 255 when unset, and its name.
struct TKeyCode {
    std::uint8_t cKCopcode = 255;
    std::uint8_t cKCopnum = 255;
    std::string sKCkeyname;

    bool operator==(const TKeyCode&) const = default;
};

struct TMatrixLayout {
    int nRows = 0;
    int nCols = 0;
    int nStartRow = 1;
};

inline constexpr int kMaxDVitems = 40;

struct TDeviceInfo {
    bool bValid = false;
    std::uint32_t lwDVsenderID = 0;
    std::uint8_t cDVdevID = 0, cDVpanelID = 0, cDVindexID = 0;  // reserved, never filled
    std::uint8_t cDVtype = 255, cDVhwVer = 255, cDVhwPCB = 255, cDVfwVer = 255, cDVfwRev = 255;
    std::uint32_t lwDVfilter2scanID = 0;
    std::array<std::uint32_t, 7> lwDVfilterID{};
    int nDVitemFiltReq = 0;  // 0 none, 2..5 the filter last requested, 6 all four received
    std::array<bool, kMaxDVitems + 1> bDVconflictItems{};
    int nDVbuttonListItemIdx = -1, nDVbacklightListItemIdx = -1, nDVrfidListItemIdx = -1, nDVrelayListItemIdx = -1;
    int nDVListItemGridRow = -1;
    std::array<TKeyCode, 256> kcDVcall{};
    std::array<std::array<TKeyCode, 9>, 9> kcDVMatrix{};
    bool bDVfromFile = false;
    std::string sDVfileName;
    std::uint16_t kcDVpiezoSensitivity = 0, kcDVpiezoSeparation = 0, kcDVpiezoDebounce = 0;
    std::uint8_t nDVledCtrl = 0;
    int nDVslotCount = 0, nDVcurrentSlot = -1, nCurrentRelayAB = 0;
};

}  // namespace kr::can

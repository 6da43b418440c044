#pragma once
// The CAN device list as the key code file sees it: the selected module's keys and the
// key-name functions.
#include "can/KrCAN.h"
#include "data/KeyCodeFile.h"

namespace kr::shell {

class CanKeyCodes final : public IKrKeyCodeDevice {
public:
    explicit CanKeyCodes(const can::TKrCAN& can) : can_(can) {}
    void ClearDVinfoItem(can::TDeviceInfo& dv) const override;
    std::uint8_t cDVhwVer() const override;
    int GetDVkcButtonCount() const override;
    can::TKeyCode GetDVkcButtonAtIndex(int n) const override;
    can::TMatrixLayout GetDVkcMatrixCount() const override;
    can::TKeyCode GetDVkcKeyCodeAtRowCol(int row, int col) const override;
    bool KCgetKeyOpCOpN(std::string_view name, std::uint8_t& opc, std::uint8_t& opn) const override;
    std::string KCgetKeyName(std::uint8_t opc, std::uint8_t opn, bool showCodes) const override;

private:
    const can::TKrCAN& can_;
};

}  // namespace kr::shell

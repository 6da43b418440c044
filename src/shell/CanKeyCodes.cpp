/*
 * Adapts a CAN device list to the key-code file's device interface by forwarding each call
 * unchanged. The key-layout queries go to the referenced list, which must outlive the adapter.
 * Clearing an entry and the key-name lookups go to the free functions of the can namespace.
 */
#include "shell/CanKeyCodes.h"

namespace kr::shell {

void CanKeyCodes::ClearDVinfoItem(can::TDeviceInfo& dv) const { can::ClearDVinfoItem(dv); }
std::uint8_t CanKeyCodes::cDVhwVer() const { return can_.cDVhwVer(); }
int CanKeyCodes::GetDVkcButtonCount() const { return can_.GetDVkcButtonCount(); }
can::TKeyCode CanKeyCodes::GetDVkcButtonAtIndex(int n) const { return can_.GetDVkcButtonAtIndex(n); }
can::TMatrixLayout CanKeyCodes::GetDVkcMatrixCount() const { return can_.GetDVkcMatrixCount(); }
can::TKeyCode CanKeyCodes::GetDVkcKeyCodeAtRowCol(int row, int col) const { return can_.GetDVkcKeyCodeAtRowCol(row, col); }
bool CanKeyCodes::KCgetKeyOpCOpN(std::string_view name, std::uint8_t& opc, std::uint8_t& opn) const {
    return can::KCgetKeyOpCOpN(name, opc, opn);
}
std::string CanKeyCodes::KCgetKeyName(std::uint8_t opc, std::uint8_t opn, bool showCodes) const {
    return can::KCgetKeyName(opc, opn, showCodes);
}

}  // namespace kr::shell

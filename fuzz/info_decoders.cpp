// libFuzzer target over the decoders of the controller's information answers: the bytes
// are one received text, given to every decoder. Each must return without fault, and
// what it returns must keep the decoders' promises (values come from complete lines, bar
// counts and numbers are never negative, a date is either empty or has two "/").
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "link/InfoDecode.h"

namespace {

using namespace kr::info;

void check(bool ok) {
    if (!ok) std::abort();
}

// A decoded value never holds a line end: it stops at the first one.
void noLineEnd(const std::optional<std::string>& v) {
    if (v) check(v->find_first_of("\r\n") == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view rx(reinterpret_cast<const char*>(data), size);

    const VersionInfo v = decodeVersionInfo(rx);
    for (const auto* f : {&v.serial, &v.pcb, &v.firmware, &v.tts, &v.modem, &v.modemModel, &v.modemFirmware,
                          &v.modemImei, &v.modemSim})
        noLineEnd(*f);
    if (v.nFirmVer) check(*v.nFirmVer >= 0 && std::to_string(*v.nFirmVer).size() <= v.firmVer.size());
    if (v.nFirmRev) check(*v.nFirmRev >= 0);
    check(!v.modemIsSim800 || v.modemModel);

    if (const auto b = decodeBridgeType(rx)) check(b->telephony == telephonyOf(b->type));
    noLineEnd(decodeModuleType(rx));
    if (const auto t = decodeTimeDate(rx)) {
        check(t->line.rfind("TIME: ", 0) == 0);
        check(t->date.empty() || t->date.find('/') != t->date.rfind('/'));
    }
    (void)decodePeriodFlags(rx, "AP:");
    (void)decodePeriodFlags(rx, "TP:");
    noLineEnd(decodeVoltages(rx));
    noLineEnd(decodeTemperature(rx));
    noLineEnd(decodeHumidity(rx));
    noLineEnd(decodeGsmOperator(rx));
    const GsmSignal g = decodeGsmSignal(rx);
    if (g.bars) check(*g.bars >= 0);
    check(g.text.empty() || g.text.rfind("RSSI: ", 0) == 0);
    for (std::string_view key : {std::string_view("In use"), std::string_view("Disp msgs:")}) {
        const Count c = decodeCount(rx, key);
        check(c.progressMax >= 0);
        check(c.line || c.progressMax == 1);
    }
    noLineEnd(decodeDfSec1(rx));
    if (const auto m = decodeModelNumber(rx)) check(*m >= 0);
    (void)convertDate(rx);
    (void)digitsToInt(rx);
    return 0;
}

// libFuzzer target over the decoders of relay module, relay list and EE answers: the bytes
// are one received text, given to every decoder. Each must return without fault and keep
// its promises (panels only 0..7, a module answer's fields within their digit counts, an EE
// value only from a "0x" answer).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "link/RelayDecode.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view rx(reinterpret_cast<const char*>(data), size);
    kr::RelayPanelList panels{};
    kr::decodeRelayList(rx, panels);
    check(!panels[8]);
    for (std::string_view code : {"2412", "2414", "2415", "2416", "2417"}) {
        kr::TKrRelay r;
        const kr::ModDecode d = kr::decodeModuleAnswer(rx, code, r);
        check(d.value >= 0 && d.value <= 99999);
        check(r.nRlPanel >= 0 && r.nRlPanel <= 99 && r.nRlSlot >= 0 && r.nRlSlot <= 99);
        check(r.RlIOstate >= 0 && r.RlIOstate <= 9);
    }
    if (kr::decodeEEValue(rx)) check(rx.find("0x") != std::string_view::npos);
    return 0;
}

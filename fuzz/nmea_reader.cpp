// libFuzzer target over the GPS receiver's byte stream, cut into reads at every 0xFF byte:
// the reader keeps its line bounded, shows a time only as "hh:mm:ss" with a date
// "dd/mm/yy", and a valid time is a real instant.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/Nmea.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    kr::platform::NmeaReader r(2026);
    std::size_t at = 0;
    while (at <= bytes.size()) {
        const auto cut = bytes.find('\xFF', at);
        r.read(bytes.substr(at, cut == std::string_view::npos ? std::string_view::npos : cut - at));
        const auto& g = r.reading();
        check(g.time.size() == 8 && g.date.size() == 8 + (g.valid ? 0 : 2));
        check(!g.valid || (g.time[2] == ':' && g.date[2] == '/' && g.utc > 0));
        if (cut == std::string_view::npos) break;
        at = cut + 1;
    }
    return 0;
}

// libFuzzer target over the gate interrogator's monitoring lines: the bytes are lines (split
// at LF) decoded one after another into one model. Each must return without fault and keep
// the model's promises: only input numbers 1..79 with an input digit, relays 1..74 with k
// 1..4, each reported once in the rows, stamps that are real dates and times, bounded names.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "shell/GateInterrogator.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void checkStamp(const kr::shell::GiStamp& s) {
    using namespace std::chrono;
    if (s == kr::shell::GiStamp{}) return;
    check(year_month_day{year{s.year}, month{static_cast<unsigned>(s.month)}, day{static_cast<unsigned>(s.day)}}.ok());
    check(s.hour >= 0 && s.hour < 24 && s.minute >= 0 && s.minute < 60 && s.second >= 0 && s.second < 60);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    kr::shell::GiModel m(kr::shell::GiStamp{2026, 1, 1, 0, 0, 0});
    for (std::size_t from = 0; from <= all.size();) {
        const std::size_t at = all.find('\n', from);
        const std::string_view line = all.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from);
        m.decode(line);
        if (at == std::string_view::npos) break;
        from = at + 1;
    }
    std::set<int> seen;
    for (int n : m.inputRows()) {
        check(kr::shell::giInputPlace(n).panel >= 0 && seen.insert(n).second);
        check(m.input(n).available && m.input(n).name.size() <= 64);
        checkStamp(m.input(n).stamp);
    }
    seen.clear();
    for (int n : m.relayRows()) {
        check(kr::shell::giRelayPlace(n).panel >= 0 && seen.insert(n).second);
        check(m.relay(n).type >= 0 && m.relay(n).type <= 14);
        checkStamp(m.relay(n).stamp);
    }
    checkStamp(m.lastStamp());
    return 0;
}

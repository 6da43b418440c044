// libFuzzer target over the file system's node decoder: the bytes are a received text.
// Decoding must return without fault, and what it returns must keep the decoder's
// promises: a node ends at its own "~\r", text values hold no ";" and nothing of a later
// node, numbers are never negative, and the date is a real one.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "link/KrfsNode.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view rx(reinterpret_cast<const char*>(data), size);
    const std::size_t len = kr::krfsNodeLength(rx);
    check(len == 0 || (len <= rx.size() && rx.substr(len - 2, 2) == "~\r" && rx.substr(0, len - 2).find("~\r") ==
                                                                                 std::string_view::npos));
    const std::string_view node = len ? rx.substr(0, len) : rx;
    const kr::KrfsNode n = kr::decodeKrfsNode(node);
    const std::string_view own = node.substr(0, node.find("~\r"));
    for (const auto* text : {&n.partTextName, &n.fileTextName}) {
        check(text->find(';') == std::string::npos);
        check(own.find(*text) != std::string_view::npos);
    }
    check(n.partSize >= 0 && n.length >= 0 && n.version >= 0 && n.position >= 0);
    check(!n.openMode || *n.openMode >= 0);
    using namespace std::chrono;
    const auto& t = n.dateTime;
    check(year_month_day{year{t.year}, month{static_cast<unsigned>(t.month)}, day{static_cast<unsigned>(t.day)}}.ok());
    check(t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60);
    return 0;
}

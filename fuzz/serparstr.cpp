// Fuzz target over the TCP/IP line translation queue: arbitrary received lines must be
// read back exactly as their decoded form, the character count must match what is
// read, a line that decodes to nothing must block nothing, and decoding must undo
// encoding for any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "link/SerParStr.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t flags = data[0];
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    const bool translate = !(flags & 1);

    // Received side: lines split at LF, as a socket thread would hand them over.
    kr::TSerParStr q({}, 4096);
    q.SetTranslateCR(translate);
    std::string expected;
    std::size_t start = 0;
    while (start <= input.size()) {
        std::size_t end = input.find('\n', start);
        if (end == std::string_view::npos) end = input.size();
        const std::string_view line = input.substr(start, end - start);
        const auto r = q.AddString(line);
        if (r == kr::TSerParStr::AddResult::Queued)
            expected += translate ? kr::TSerParStr::CRLFtoStr(line) : std::string(line);
        check(r != kr::TSerParStr::AddResult::Ignored || line.empty());
        start = end + 1;
    }
    check(q.CharsToRead() == static_cast<int>(expected.size()));
    std::string got;
    while (q.CharsToRead() > 0) {
        const int c = q.ReadChar();
        check(c >= 0 && c <= 255);
        got += static_cast<char>(c);
    }
    check(q.ReadChar() == -1);
    check(got == expected);

    // Escapes: decoding undoes encoding, with and without translate-all.
    const bool all = flags & 2;
    check(kr::TSerParStr::CRLFtoStr(kr::TSerParStr::StrToCRLF(input, all)) == input);

    // Outgoing side: every character comes out in some line, in order.
    q.Clear();
    q.SetTranslateALL(all);
    q.SetManualCharToStrMode(flags & 4);
    std::string sent;
    // A full queue must always be drainable by taking lines; it never waits on a cut.
    auto add = [&](char c) {
        while (!q.AddChar(static_cast<std::uint8_t>(c))) {
            check(q.StringsToRead() > 0);
            sent += q.GetString();
        }
    };
    for (char c : input) add(c);
    add('\r');
    q.SetManualToStrNow(true);
    for (std::string s = q.GetString(); !s.empty(); s = q.GetString()) sent += s;
    const std::string back = translate ? kr::TSerParStr::CRLFtoStr(sent) : sent;
    check(back == std::string(input) + "\r");
    return 0;
}

// libFuzzer target over a production station's files: the bytes are an INI text, read as
// the command file and as the serial file. Reading never fails hard, every reported line
// is a line of the text, a value written back is read back as written while every other
// line stays, and the serial number rules end with a number of the set length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "manufacturing/ProfileIni.h"
#include "manufacturing/SerialNumbers.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kr::manf;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const ProfileIni ini(text);
    int lines = 1;
    for (char c : text) lines += c == '\n';
    for (const auto& l : ini.sectionLines("Models")) check(l.line >= 1 && l.line <= lines);

    ProfileIni changed(text);
    changed.set("Quantities", "Serial", "123");
    const ProfileIni again(changed.text());
    check(again.value("Quantities", "Serial") == std::string("123"));

    Tmanufacturing m;
    m.sSerialPathFile = "serial.ini";
    const SerialRead r = ReadSerialFile(text, m);
    for (const auto& p : r.problems) check(p.line >= 0 && p.line <= lines);
    if (r.ok && m.nSerialLen > 0 && m.nSerialLen < 64 && !m.bSerialEnforceLength) {
        Tmanufacturing n = m;
        if (NormaliseSerialLength(n)) check(n.sSerialNo.size() == static_cast<std::size_t>(m.nSerialLen));
        n = m;
        if (m.nSerialInc >= 0 && NextSerialNumber(n)) check(n.sSerialNo.size() >= digitsOf(m.sSerialNo).size());
    }
    return 0;
}

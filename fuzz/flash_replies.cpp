// libFuzzer target over what the flash procedures read: the controller's CRC and serial
// number replies, and a flash table file. Nothing may fault, and what is accepted must
// keep the readers' promises: a CRC fits in 16 bits and came after "QFCRC:", a serial
// number is digits after "S:", and a table that was read is written back as a file that
// reads the same.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "link/LinkFlash.h"
#include "shell/Flash.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view rx(reinterpret_cast<const char*>(data), size);
    int crc = -1;
    if (kr::decodeFlashCrc(rx, crc)) check(crc >= 0 && crc <= 65535 && rx.find("QFCRC:") != std::string_view::npos);
    const std::string serial = kr::decodeFlashSerial(rx);
    for (char c : serial) check(c >= '0' && c <= '9');
    check(serial.empty() || rx.find("S:") != std::string_view::npos);

    kr::TKrFlash table;
    std::string error;
    if (table.parse(rx, error)) {
        const std::string text = table.text();
        kr::TKrFlash again;
        check(again.parse(text, error));
        check(again.text() == text);
        for (const kr::FlashRow& r : again.rows) {
            // A row file stays inside the table's folder: relative, no ".." part.
            check(r.fileName.empty() || (r.fileName[0] != '/' && r.fileName[0] != '\\'));
            for (std::size_t at = 0; at <= r.fileName.size();) {
                const std::size_t end = std::min(r.fileName.find_first_of("/\\", at), r.fileName.size());
                check(r.fileName.substr(at, end - at) != "..");
                at = end + 1;
            }
        }
    } else {
        check(error.rfind("line ", 0) == 0);
    }
    return 0;
}

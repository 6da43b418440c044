/*
 * Registers the flash-memory options and, after parsing, copies each --flash-image file into the
 * controller's simulated memories. addFlashOptions only binds options to the SimFlashConfig
 * fields. preloadFlash reads them back through controller.config() and writes into
 * controller.state(), so it must run after the command line is parsed. Images are applied in
 * command-line order, so a later image overwrites the overlapping bytes of an earlier one.
 */
#include "SimFlashOptions.h"

#include <fstream>
#include <iterator>

#include "Controller.h"

namespace kr::sim {

void addFlashOptions(CLI::App& app, SimFlashConfig& f) {
    const std::string group = "Flash memory";
    app.add_option("--flash-image", f.images,
                   "SLAVE:ADDRESS:FILE: hold the file's bytes at that address of the slave's memory (repeatable)")
        ->group(group);
    app.add_option("--flash-serial", f.serial, "Digits of the flash serial number (default: the serial number)")
        ->group(group);
    app.add_option("--flash-erase-ms", f.eraseMsPerSector, "Milliseconds an erase takes for each sector")
        ->capture_default_str()
        ->check(CLI::Range(0, 100000000))
        ->group(group);
    app.add_option("--flash-lose-byte", f.loseByte, "This byte of every region read never reaches the PC (-1: none)")
        ->capture_default_str()
        ->check(CLI::Range(-1, 100000000))
        ->group(group);
    app.add_option("--flash-flip-byte", f.flipByte, "This byte of every region written is stored inverted (-1: none)")
        ->capture_default_str()
        ->check(CLI::Range(-1, 100000000))
        ->group(group);
    app.add_flag("--flash-no-crc", f.noCrc, "Answer the CRC request with the prompt alone")->group(group);
}

bool preloadFlash(Controller& controller, std::string& error) {
    for (const std::string& entry : controller.config().flash.images) {
        const std::size_t a = entry.find(':');
        // b stays npos when the first colon is missing, so both malformed forms reach the same
        // error. Example: "1:4096:boot.bin" gives a=1 and b=6, which yields slave 1, address 4096
        // and path "boot.bin".
        const std::size_t b = a == std::string::npos ? a : entry.find(':', a + 1);
        long long slave = 0, address = 0;
        try {
            if (b == std::string::npos) throw std::invalid_argument("form");
            slave = std::stoll(entry.substr(0, a));
            address = std::stoll(entry.substr(a + 1, b - a - 1));
        } catch (const std::exception&) {
            error = "--flash-image: expected SLAVE:ADDRESS:FILE, got \"" + entry + "\"";
            return false;
        }
        const std::string path = entry.substr(b + 1);
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            error = "--flash-image: " + path + ": cannot be read";
            return false;
        }
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The check runs on the file's real length. A 4096-byte file at address 1048000 is
        // refused, since 1048000+4096 exceeds the 1048576 bytes of each memory.
        if (address < 0 || address + static_cast<long long>(bytes.size()) > static_cast<long long>(kSimFlashBytes)) {
            error = "--flash-image: " + path + " does not fit in the memory at that address";
            return false;
        }
        // memory() creates an all-0xFF memory for a slave not yet seen, and the copy leaves bytes
        // outside the image's range as they were.
        auto& m = controller.state().flash.memory(slave);
        std::copy(bytes.begin(), bytes.end(), m.begin() + static_cast<std::ptrdiff_t>(address));
    }
    return true;
}

}  // namespace kr::sim

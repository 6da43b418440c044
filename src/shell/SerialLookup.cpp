/*
 * Resolves a serial number to every base folder holding it, picks the first one and its journal
 * folder, maps the lookup state to an indicator colour, and strips pasted text down to digits.
 */
#include "shell/SerialLookup.h"

#include "shell/BaseFolders.h"

namespace kr::shell {

namespace fs = std::filesystem;

SerialLookup lookUpSerial(const data::TKyRen& k, const std::vector<std::string>& bases, const std::string& serial) {
    SerialLookup r;
    // An empty serial, or base paths switched off, leaves the result Hidden with every path and
    // the serial empty.
    if (serial.empty() || !k.bKRcommCfgFileBasePathUse) return r;
    r.folders = MultiBasePathsFromSerNum(bases, serial);
    if (r.folders.empty()) {
        r.state = SerialLookupState::NotFound;
        return r;
    }
    r.state = SerialLookupState::Found;
    r.serial = serial;
    r.folder = r.folders.front();
    if (k.bKRcommCfgFileJournalingUse && !k.sKRcommCfgFileJNsubFolder.empty()) {
        const fs::path j = r.folder / k.sKRcommCfgFileJNsubFolder;
        // The error_code overload keeps a missing or unreadable journal folder from throwing;
        // journalFolder then stays empty.
        std::error_code ec;
        if (fs::is_directory(j, ec)) r.journalFolder = j;
    }
    return r;
}

std::uint32_t serialIndicatorColour(SerialLookupState s) {
    switch (s) {
        case SerialLookupState::Found: return 0x00FF00;
        case SerialLookupState::NotFound: return 0xFF00FF;
        case SerialLookupState::Hidden: break;
    }
    return 0;
}

std::string pastedSerial(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c >= '0' && c <= '9') out += c;
    return out;
}

}  // namespace kr::shell

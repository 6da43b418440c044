/*
 * Loads and saves the GSM page's command list, falling back to a fixed built-in list when no file
 * is given or it cannot be read.
 */
#include "shell/GsmModuleCommands.h"

#include <algorithm>

#include "data/KrDataSetIo.h"

namespace kr::shell {

const std::vector<std::string>& builtInModuleCommands() {
    static const std::vector<std::string> kCommands = {
        "AT+CCAMS",      "AT+CCAME",      "AT+CCAMSETD=",   "AT+CCAMSETF=", "AT+CCAMSETR=", "AT+CCAMSETN=",
        "AT+CCAMSETWB=", "AT+CCAMSETB=",  "AT+CCAMTP",      "AT+CCAMEP",    "AT+CCAMMD=",   "AT+CCAMCHL=",
        "AT+CCAMSETPN=\"", "AT+CCAMTPEXT=", "AT+FSCD=",     "AT+FSLS",      "AT+FSDEL=",
    };
    return kCommands;
}

std::vector<std::string> loadModuleCommands(const std::filesystem::path& file) {
    KrReadResult r;
    auto lines = file.empty() ? std::nullopt : loadDataFile(file, r);
    if (!lines) return builtInModuleCommands();
    // Lines made only of spaces or tabs are dropped as well. A readable file holding nothing but
    // blank lines therefore yields an empty list rather than the built-in one.
    std::erase_if(*lines, [](const std::string& l) { return l.find_first_not_of(" \t") == std::string::npos; });
    return *lines;
}

bool saveModuleCommands(const std::filesystem::path& file, const std::vector<std::string>& commands) {
    if (file.empty()) return false;
    std::error_code ec;
    // A folder that cannot be created makes the save fail before anything is written.
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) return false;
    return saveDataFile(file, commands, commands.size()).ok;
}

}  // namespace kr::shell

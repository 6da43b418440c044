#pragma once
// The GSM module page's list of commands the engineer picks from: kept in a text file, one
// command per line, and the built-in camera and file commands when that file cannot be read.
#include <filesystem>
#include <string>
#include <vector>

namespace kr::shell {

// The built-in list, in its order.
const std::vector<std::string>& builtInModuleCommands();

// The commands of `file`, one per line (CR LF or LF, empty lines dropped); the built-in
// list when the file cannot be read.
std::vector<std::string> loadModuleCommands(const std::filesystem::path& file);

// Writes the list to `file` (its folder made first) through a temporary file, so a failed
// write leaves the old list in place. False when it could not be written; the caller may
// ignore that.
bool saveModuleCommands(const std::filesystem::path& file, const std::vector<std::string>& commands);

}  // namespace kr::shell

#pragma once
// Files made from what the controller sent: the activity log saved automatically after a
// download, and the manual terminal's captures (a data set, a log, the system information).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "data/settings/KyRen.h"

namespace kr::shell {

// <folder>/<serial>_<from>-<to><log suffix>.<log extension>, where from and to are the
// range's dates as ddmmyyyy or its indexes; a detailed log's name has "_detailed" before
// the suffix, so the two downloads of one range do not overwrite each other. An empty log
// folder setting is the default folder (<documents>/Ky-Ren), never the filesystem root.
std::filesystem::path activityLogAutoSavePath(const data::TKyRen& k, const std::string& documentsFolder,
                                              const std::string& serial, bool detailed = false);

enum class CaptureKind { DataSet, Log, Info };
inline constexpr const char* kDataTransferMenu = "DATA TRANSFER MENU";
inline constexpr const char* kSystemInfoMenu = "SYSTEM TEST AND INFO MENU";
inline constexpr const char* kNothingCaptured = "Nothing was captured: no file was written.";

// The lines a capture file holds: empty lines dropped, the menu line that follows the data
// and everything after it dropped, the first line cut to start at the system title (data
// sets and logs), and "END" appended to a data set. nullopt when nothing is left, so an
// empty capture writes no file.
std::optional<std::vector<std::string>> captureFileLines(const std::vector<std::string>& captured, CaptureKind kind,
                                                         const std::string& systemTitle);

struct CaptureSave {
    bool ok = false;
    bool nothing = false;         // nothing was captured: no file was written
    std::filesystem::path path;   // the file written (a bare name gets the call point extension)
    std::string error;            // why it failed, naming the file
};
// Writes a capture's file lines to `file` as a data set file is written (temporary file,
// then rename). An empty capture writes nothing.
CaptureSave saveCapture(const std::vector<std::string>& captured, CaptureKind kind, const std::filesystem::path& file,
                        const data::TKyRen& k);

}  // namespace kr::shell

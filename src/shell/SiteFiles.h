#pragma once
// Open All and Save All: a site's whole file set read into the data store and written from
// it. The window asks its questions through the two callbacks, so the same work runs
// headless in tests.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "data/KrData.h"
#include "data/settings/KyRen.h"
#include "shell/DataSets.h"

namespace kr::shell {

inline constexpr const char* kOpenAllNoMatch =
    "Selected file does not match any Device data file name suffix.\r\n\r\n"
    "Please choose a Call Points, Incoming Calls, Relay Operations or Time Periods file.";
inline constexpr const char* kSaveAllExisting = "The following file(s) already exist and will be overwritten:";

struct OpenAllResult {
    bool matched = false;              // the picked name belongs to a file set
    std::string base;                  // its base name
    std::vector<TransferSet> opened;   // the sets read into the store
    bool connectionRead = false;       // the connection file set the settings' method
    std::vector<std::string> problems; // files that could not be read (the store kept those sets)
};
// Reads the call points, incoming numbers, entry codes and time periods of the picked file's
// set (those that exist) and its connection file into `k`. A set whose file fails to read
// keeps what the store held.
OpenAllResult openAllFiles(TKrData& store, const std::filesystem::path& picked, data::TKyRen& k);

struct SaveAllFile {
    std::string what;              // "Call points", ...
    std::filesystem::path path;
    bool exists = false;
};
enum class OverwriteAnswer { All, OnlyNew, Cancel };
struct SaveAllResult {
    bool cancelled = false;
    std::vector<SaveAllFile> written;
    std::vector<std::string> failures;  // each "file: reason"; the set keeps its modified flags
    std::string report() const;         // "Call points saved:" lines, then the failures
};
// The files Save All would write for the picked name: the sets that hold records (and the
// activity log when it has lines), then the connection file.
std::vector<SaveAllFile> saveAllPlan(const TKrData& store, const std::filesystem::path& picked, const data::TKyRen& k);
// Writes them (each atomically). When some exist, `overwrite` is asked with their list:
// All writes every file, OnlyNew only the missing ones, Cancel nothing. The serial number
// in the files' title lines is `serial` when not empty.
SaveAllResult saveAllFiles(TKrData& store, const std::filesystem::path& picked, const data::TKyRen& k,
                           const std::string& serial,
                           const std::function<OverwriteAnswer(const std::vector<SaveAllFile>& existing)>& overwrite);

}  // namespace kr::shell

#pragma once
// The activity log: the controller's record of what happened, downloaded as text and kept
// as lines.
//
// A download holds the controller's title line, maybe some menu text, then one or more
// sections from "--- Start of log ---" to "--- End of log ---". Interpreting it keeps a
// title line of the store's fields (no ERASE, "SER:" and the serial number) and the
// sections; everything outside a section is dropped. The file is those lines, CR LF after
// each, in the data set files' code page.
//
// A download without a title line is no log: the held log is emptied (never left in place
// to be saved under the new download's name) and the read reports "no log header found".
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "data/KrDataSetIo.h"
#include "data/KrDataShared.h"

namespace kr {

inline constexpr std::string_view kLogStartMarker = "--- Start of log ---";
inline constexpr std::string_view kLogEndMarker = "--- End of log ---";

class KrActivityLog {
public:
    explicit KrActivityLog(KrDataShared& shared) : shared_(shared) {}
    KrActivityLog(const KrActivityLog&) = delete;
    KrActivityLog& operator=(const KrActivityLog&) = delete;

    // records = log lines now held (title line included).
    KrReadResult InterpretLogToKrData(std::span<const std::string> lines, const std::string& source = "download");
    const std::vector<std::string>& lines() const { return lines_; }
    std::size_t MaxLogIndex() const { return lines_.size(); }
    bool bLogNotSaved() const { return FbLogNotSaved; }
    void ClearLogDataArray();

    // Saves the held lines (when there are any) and clears the "not saved" flag. Fails
    // without a file name, or when the write fails.
    KrWriteResult WriteLogFromStorage();
    KrWriteResult WriteLogToFile(const std::filesystem::path& path);

private:
    KrDataShared& shared_;
    std::vector<std::string> lines_;
    bool FbLogNotSaved = false;
};

}  // namespace kr

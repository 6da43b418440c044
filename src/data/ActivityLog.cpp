/*
 * Turns a downloaded activity log into held lines and saves them. InterpretLogToKrData finds the
 * title line and rebuilds it from the shared store's fields. It then copies each line from a start
 * marker through the next end marker and skips everything else. The held lines and the not-saved
 * flag are what WriteLogToFile later writes and resets.
 */
#include "data/ActivityLog.h"

namespace kr {

KrReadResult KrActivityLog::InterpretLogToKrData(std::span<const std::string> in, const std::string& source) {
    KrReadResult res;
    const auto title = scanTitleLine(in, shared_.SystemTitle());
    if (!title) {
        ClearLogDataArray();
        res.issues.push_back(DataIssue{source, 0, "no log header found", true});
        return res;
    }
    TitleLine t = *title;
    shared_.clearTitleFields(false);
    shared_.takeTitle(t);
    lines_.clear();
    lines_.push_back(shared_.titleLine(false, "SER:"));
    bool open = false;
    std::size_t sections = 0;
    // Scanning starts after the title line, so no text before it is ever kept.
    for (std::size_t i = title->index + 1; i < in.size(); ++i) {
        const std::string& l = in[i];
        if (!open && l.find(kLogStartMarker) != std::string::npos) {
            open = true;
            ++sections;
            FbLogNotSaved = true;
        }
        if (!open) continue;
        lines_.push_back(l);
        // The end-marker line is kept before the section closes. A start marker inside an open
        // section is kept as an ordinary line.
        if (l.find(kLogEndMarker) != std::string::npos) open = false;
    }
    // Neither case fails the read: with no section only the rebuilt title line is held, and an
    // unclosed section is kept up to the last line.
    if (sections == 0) res.issues.push_back(DataIssue{source, 0, "the log holds no \"--- Start of log ---\" section", false});
    else if (open) res.issues.push_back(DataIssue{source, 0, "the last log section has no \"--- End of log ---\" line", false});
    res.ok = true;
    res.records = lines_.size();
    return res;
}

void KrActivityLog::ClearLogDataArray() {
    lines_.clear();
    FbLogNotSaved = false;
}

KrWriteResult KrActivityLog::WriteLogToFile(const std::filesystem::path& path) {
    if (path.empty()) {
        KrWriteResult r;
        r.error = DataIssue{"(no file name)", 0, "no file name is set", true};
        return r;
    }
    if (lines_.empty()) {
        KrWriteResult r;
        r.error = DataIssue{path.string(), 0, "no activity log is held", true};
        return r;
    }
    // The count handed over leaves out the title line, so a log of one title line and ten section
    // lines reports ten.
    KrWriteResult r = saveDataFile(path, lines_, lines_.size() - 1);
    if (r.ok) FbLogNotSaved = false;
    return r;
}

KrWriteResult KrActivityLog::WriteLogFromStorage() { return WriteLogToFile(shared_.fileName(DataSetId::ActivityLog)); }

}  // namespace kr

/*
 * Builds the files made from the controller's text: the automatic activity log's path from the log
 * settings, and the capture files of the manual terminal. saveCapture runs captureFileLines first,
 * so an empty capture stops before any name is checked or file is written. The name then gets its
 * extension, refusedSaveTarget checks it, and saveDataFile writes it.
 */
#include "shell/CaptureFiles.h"

#include <algorithm>
#include <fmt/core.h>

#include "data/KrDataSetIo.h"
#include "data/settings/SettingsContext.h"
#include "shell/FileSets.h"
#include "shell/NewAll.h"
#include "shell/Topics.h"

namespace kr::shell {

namespace fs = std::filesystem;

namespace {
// One end of the log's range. When it is dated and the date is sane, it is the day, month and
// four-digit year, zero padded. Otherwise it is the index, so index 12 gives "12".
std::string bound(bool byDate, data::TDateTime date, int index) {
    if (!byDate || !data::isSaneDateTime(date)) return std::to_string(index);
    const data::CivilDateTime c = data::dateTimeToCivil(date);
    return fmt::format("{:02}{:02}{:04}", c.day, c.month, c.year);
}
}  // namespace

fs::path activityLogAutoSavePath(const data::TKyRen& k, const std::string& documentsFolder, const std::string& serial,
                                 bool detailed) {
    fs::path folder = k.sKRcommLogSavePath;
    // A path that is only a root, such as "/", counts as no setting at all, so the log never lands
    // at the root of a drive.
    if (folder.empty() || (folder.has_root_path() && folder.relative_path().empty()))
        folder = fs::path(documentsFolder) / "Ky-Ren";
    const std::string suffix = k.sKRcommCfgFileLOGsuffix.empty() ? "log" : k.sKRcommCfgFileLOGsuffix;
    const std::string name = serial + "_" + bound(k.bKRcommLogStartDate, k.tdKRcommLogStartDate, k.nKRcommLogStartIdx) +
                             "-" + bound(k.bKRcommLogEndDate, k.tdKRcommLogEndDate, k.nKRcommLogEndIdx) +
                             (detailed ? "_detailed" : "") + suffix;
    return AddFilenameExtension(folder / name, TOPIC_PERIODS, 2, k);
}

std::optional<std::vector<std::string>> captureFileLines(const std::vector<std::string>& captured, CaptureKind kind,
                                                         const std::string& systemTitle) {
    const char* marker = kind == CaptureKind::Info ? kSystemInfoMenu : kDataTransferMenu;
    std::vector<std::string> out;
    for (const std::string& raw : captured) {
        std::string line = raw;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        if (line.empty()) continue;
        // The menu line ends the data: it and every line after it are dropped, even data that
        // follows it.
        if (line == marker) break;
        out.push_back(line);
    }
    if (out.empty()) return std::nullopt;
    if (kind != CaptureKind::Info && !systemTitle.empty()) {
        const std::size_t at = out.front().find(systemTitle);
        // The line is cut only when the title is found past its first character and the line goes
        // on past the title's first character. A title already at the front needs no cut.
        if (at != std::string::npos && at > 0 && at + 1 < out.front().size()) out.front().erase(0, at);
    }
    // Only a data set gets the closing "END"; logs and system information are written as captured.
    if (kind == CaptureKind::DataSet) out.push_back("END");
    return out;
}

CaptureSave saveCapture(const std::vector<std::string>& captured, CaptureKind kind, const fs::path& file,
                        const data::TKyRen& k) {
    CaptureSave r;
    const auto lines = captureFileLines(captured, kind, k.sKRcommSysTitle);
    if (!lines) {
        r.nothing = true;
        r.error = kNothingCaptured;
        return r;
    }
    r.path = AddFilenameExtension(file, -1, -1, k);
    if (const std::string why = refusedSaveTarget(r.path); !why.empty()) {
        r.error = "The file " + r.path.string() + " could not be written: " + why + ".";
        return r;
    }
    const KrWriteResult w = saveDataFile(r.path, *lines, lines->size());
    r.ok = w.ok;
    if (!w.ok) r.error = "The file " + r.path.string() + " could not be written: " + w.error.reason + ".";
    return r;
}

}  // namespace kr::shell

// Per-unit file sets from model templates or an older unit's files.
#include "manufacturing/GenerateFiles.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "manufacturing/ProfileIni.h"
#include "shell/SiteArchive.h"
#include "shell/BaseFolders.h"
#include "shell/ConnFile.h"
#include "shell/DataSets.h"
#include "shell/FileSets.h"
#include "shell/Journal.h"
#include "shell/NewAll.h"
#include "shell/SiteFiles.h"

namespace kr::manf {

namespace fs = std::filesystem;

namespace {

// A unit set's name in the file generator's messages (the data sets' own names differ:
// entry codes are "Relay operations" elsewhere).
const char* generatedName(DataSetId set) {
    // Only the four unit sets have a name here; any other set gives an empty string.
    switch (set) {
        case DataSetId::CallPoints: return "Call Points";
        case DataSetId::EntryCodes: return "Entry Codes";
        case DataSetId::IncomingNumbers: return "Authorised Numbers";
        case DataSetId::TimePeriods: return "Time Periods";
        default: return "";
    }
}

// A saved file's name in the messages: a unit set by the generator's name for it.
std::string savedName(const std::string& what) {
    // The saved file's label is compared with each unit set's siteName; a match is shown under the
    // generator's name, anything else as given.
    for (DataSetId set : {DataSetId::CallPoints, DataSetId::EntryCodes, DataSetId::IncomingNumbers, DataSetId::TimePeriods})
        if (shell::dataSet(set).siteName == what) return generatedName(set);
    return what;
}

// The data sets a unit's file set is made of.
constexpr DataSetId kUnitSets[] = {DataSetId::CallPoints, DataSetId::IncomingNumbers, DataSetId::EntryCodes,
                                   DataSetId::TimePeriods};

std::string lower(std::string s) {
    // Bytes are lowered one by one through unsigned char, so the length never changes, which
    // expandTemplate relies on to index raw and lowered text alike.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool readLines(const fs::path& file, std::vector<std::string>& lines) {
    // Read in binary so line ends arrive untouched; a CR before each LF is stripped below, so CRLF
    // and LF files read alike.
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    // Reaching end of file sets failbit, not badbit, so a file read to its end gives true; a file
    // that cannot be opened gives false with lines unchanged.
    return !in.bad();
}

}  // namespace

// For "Name (AB) rest" the result is "(AB)"; a line with no "(", or a "(" with no later ")", is
// wrapped whole as "(line)".
std::string operatorIdent(const std::string& line) {
    if (const size_t open = line.find('('); open != std::string::npos)
        if (const size_t close = line.find(')', open); close != std::string::npos)
            return line.substr(open, close - open + 1);
    return "(" + line + ")";
}

std::vector<std::string> readOperators(const std::string& infoFolder) {
    std::vector<std::string> lines, out;
    // A missing or unreadable Users.txt leaves lines empty, so the result is an empty list, not an
    // error.
    readLines(fs::path(infoFolder) / "Users.txt", lines);
    for (auto& l : lines)
        if (l.find_first_not_of(" \t") != std::string::npos) out.push_back(l);
    return out;
}

std::vector<std::string> modelFolders(const std::string& infoFolder) {
    std::vector<std::string> out;
    std::error_code ec;
    // An error opening or walking the folder ends the listing with what was found so far; only
    // directories are kept, by file name.
    for (fs::directory_iterator it(infoFolder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory()) out.push_back(it->path().filename().string());
    // Sorted by byte value, so capitals come before lowercase.
    std::sort(out.begin(), out.end());
    return out;
}

LabelConfig readInfoLabels(const std::string& infoFolder) {
    LabelConfig c;
    const fs::path file = fs::path(infoFolder) / "Config.ini";
    std::ifstream in(file, std::ios::binary);
    if (!in) return c;
    // The whole file is read into memory and parsed once; a missing key gives an empty value.
    const ProfileIni ini(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    auto value = [&](const char* key) { return ini.value("Labels", key).value_or(""); };
    c.server = value("COMautomationServer");
    c.templateQR = value("LabelTemplateFileQR");
    // Backslashes become slashes so a Windows-style relative path is checked and joined correctly
    // on any platform.
    std::replace(c.templateQR.begin(), c.templateQR.end(), '\\', '/');
    if (!c.templateQR.empty() && fs::path(c.templateQR).is_relative()) c.templateQR = (fs::path(infoFolder) / c.templateQR).string();
    c.objectSerial = value("LabelTemplateObjectSerial");
    c.objectQR = value("LabelTemplateObjectQR");
    c.objectFWver = value("LabelTemplateObjectFirmwareVersion");
    return c;
}

bool qrLabelAvailable(const LabelConfig& c) {
    // Any one of the three objects is enough.
    return !c.server.empty() && !c.templateQR.empty() &&
           (!c.objectQR.empty() || !c.objectSerial.empty() || !c.objectFWver.empty());
}

std::vector<std::string> expandTemplate(const std::vector<std::string>& lines, const std::string& serial,
                                        const std::string& site, int callPoints, bool callPointTemplate) {
    // One pass over the template's text: a value put in is never searched for placeholders.
    auto fill = [&](const std::string& raw, const std::string* cp) {
        // raw and l have equal length, so a match found in the lowered copy indexes raw directly:
        // matching ignores case while copied text keeps its own.
        const std::string l = lower(raw);
        std::string out;
        for (size_t i = 0; i < raw.size();) {
            // Values go into out and are never scanned, so a serial holding "%site%" stays as it
            // is; e.g. "ID-%SER%" with serial ABC123 gives "ID-ABC123".
            if (l.compare(i, 5, "%ser%") == 0) out += serial, i += 5;
            else if (l.compare(i, 6, "%site%") == 0) out += site, i += 6;
            else if (cp && l.compare(i, 4, "%cp%") == 0) out += *cp, i += 4;
            else out += raw[i++];
        }
        return out;
    };
    std::vector<std::string> out;
    for (const auto& raw : lines) {
        // A call-point line holding "%cp%" is written callPoints times, and not at all for 0; e.g.
        // 3 gives copies with 1, 2 and 3; every other line is written once.
        if (callPointTemplate && lower(raw).find("%cp%") != std::string::npos) {
            for (int n = 1; n <= callPoints; ++n) {
                const std::string number = std::to_string(n);
                out.push_back(fill(raw, &number));
            }
        } else {
            out.push_back(fill(raw, nullptr));
        }
    }
    return out;
}

std::string unitSerialProblem(const std::string& serial) {
    // Length is counted in bytes.
    if (serial.size() < 6) return "a serial number needs at least 6 characters";
    for (unsigned char c : serial)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return "a serial number may not hold a path separator or control character";
    // ".." is refused anywhere in the serial, e.g. inside "A..B".
    if (serial.find("..") != std::string::npos) return "a serial number may not hold \"..\"";
    return {};
}

GenerateOutcome generateFiles(TKrData& store, const data::TKyRen& k, const GenerateRequest& r, const std::string& now) {
    GenerateOutcome o;
    // All checks run before the store is touched: on an error the store is left as it was and
    // nothing is written.
    if (std::string why = unitSerialProblem(r.serial); !why.empty()) return o.error = "serial number " + r.serial + ": " + why, o;
    if (!r.oldSerial.empty())
        if (std::string why = unitSerialProblem(r.oldSerial); !why.empty())
            return o.error = "old serial number " + r.oldSerial + ": " + why, o;
    // A count above the call point set's capacity could not all be stored.
    if (r.callPoints < 0 || std::size_t(r.callPoints) > KrCallPoints::kCapacity)
        return o.error = "the number of call points must be 0 to " + std::to_string(KrCallPoints::kCapacity), o;
    // An empty base folder never counts as existing.
    const bool baseExists = !r.baseFolder.empty() && fs::is_directory(r.baseFolder);
    // The base folder is needed only to save, to write the history or to read an old unit.
    if ((r.save || r.history || !r.oldSerial.empty()) && !baseExists)
        return o.error = "base folder " + r.baseFolder + " does not exist", o;
    // With an old serial no model is needed; otherwise its folder must exist.
    if (r.oldSerial.empty() && (r.model.empty() || !fs::is_directory(fs::path(r.infoFolder) / r.model)))
        return o.error = "model " + r.model + " has no folder in " + r.infoFolder, o;

    // Every set is emptied, not only the unit sets, so nothing of a previous unit stays in the
    // store.
    for (DataSetId s : shell::kNewAllOrder) shell::emptySet(store, s);

    if (r.oldSerial.empty()) {
        struct Step {
            const char* file;
            DataSetId set;
            std::function<KrReadResult(std::istream&, const std::string&)> read;
        };
        const Step steps[] = {
            {"t.txt", DataSetId::CallPoints, [&](std::istream& in, const std::string& src) -> KrReadResult { return store.cp.ReadCpFromStream(in, src); }},
            {"p.txt", DataSetId::EntryCodes, [&](std::istream& in, const std::string& src) { return store.ec.ReadEcFromStream(in, src); }},
            {"i.txt", DataSetId::IncomingNumbers, [&](std::istream& in, const std::string& src) { return store.ic.ReadIcFromStream(in, src); }},
            {"tp.txt", DataSetId::TimePeriods, [&](std::istream& in, const std::string& src) { return store.tp.ReadTpFromStream(in, src); }},
        };
        for (const auto& step : steps) {
            const fs::path file = fs::path(r.infoFolder) / r.model / step.file;
            std::vector<std::string> lines;
            // A missing or unreadable template is skipped with no memo and no problem.
            if (!fs::is_regular_file(file) || !readLines(file, lines)) continue;  // no template: that set is not made
            std::string text;
            // Only t.txt gets the "%cp%" repetition; the lines are joined again with CRLF for the
            // reader.
            for (const auto& l : expandTemplate(lines, r.serial, r.site, r.callPoints, step.file == std::string("t.txt")))
                text += l + "\r\n";
            std::istringstream in(text);
            // The template's path is given as the source for the reader's messages.
            const KrReadResult rr = step.read(in, file.string());
            if (!rr.ok) {
                o.problems.push_back(file.string() + ": " + rr.message());
                continue;
            }
            // made is set for any template that reads, even one that gives no records.
            o.made = true;
            // A template that gives no records (call points with --call-points 0) makes no
            // file: it is not reported as generated.
            if (shell::dataSet(step.set).holdsRecords(store))
                o.memo.push_back(std::string(generatedName(step.set)) + " file generated");
            else
                o.memo.push_back(std::string(generatedName(step.set)) + " file not generated: " + step.file +
                                 (step.set == DataSetId::CallPoints && r.callPoints == 0 ? " with 0 call points"
                                                                                           : " gives no records"));
        }
    } else {
        const fs::path oldFolder = fs::path(r.baseFolder) / r.oldSerial;
        for (const auto& m : shell::fileSetInFolder(oldFolder, r.oldSerial, k)) {
            // Only members that are unit sets are read from the old unit's folder.
            if (std::find(std::begin(kUnitSets), std::end(kUnitSets), m.member) == std::end(kUnitSets)) continue;
            // A member that fails to open is reported and does not set copied; one good member is
            // enough.
            if (const shell::SaveOutcome so = shell::openSetFrom(store, m.member, m.path); !so.ok) {
                o.problems.push_back(so.error);
                continue;
            }
            o.copied = true;
        }
        o.memo.push_back(o.copied ? "Old files copied from: " + r.oldSerial : "No files of " + r.oldSerial + " found in " + oldFolder.string());
    }

    // The unit folder is named even when nothing is saved, since the history file goes in it.
    o.unitFolder = (fs::path(r.baseFolder) / r.serial).string();
    // Saving needs something made or copied; with neither, no folder is created.
    if (r.save && (o.made || o.copied)) {
        std::error_code ec;
        fs::create_directories(o.unitFolder, ec);
        const fs::path picked = fs::path(o.unitFolder) / r.serial;
        // Save All ends with the connection file, made from this station's connection
        // method: a station without one still gets the unit's data sets.
        const std::vector<shell::SaveAllFile> plan = shell::saveAllPlan(store, picked, k);
        // The plan's last entry is taken as the connection file, so its failure can be told apart
        // below.
        const std::string connection = plan.empty() ? std::string() : plan.back().path.string();
        const shell::SaveAllResult saved =
            shell::saveAllFiles(store, picked, k, r.serial, [](const auto&) { return shell::OverwriteAnswer::All; });
        // The connection file belongs to the set only when the station's connection method
        // can make one; a station without a port set gets no note about it on every run.
        bool connectionWanted = true;
        {
            // probe is a throwaway target: only the returned code is used.
            KrDataShared probe;
            connectionWanted = shell::SetKrDataFromConnMethod(k.nKRcommIFace, k.bKRcommCfgFileStoreLogins, k, probe) !=
                               shell::CONNFILE_NOPORT;
        }
        for (const auto& f : saved.failures) {
            // A failure starting with the connection file's path and a colon is a note when the
            // station can make that file and is dropped otherwise; any other failure is a problem.
            if (!connection.empty() && f.rfind(connection + ":", 0) == 0) {
                if (connectionWanted) o.memo.push_back("Not saved: " + f);
            } else {
                o.problems.push_back(f);
            }
        }
        for (const auto& f : saved.written) o.memo.push_back(savedName(f.what) + " saved: " + f.path.string());
    }
    if (r.history) {
        // The history is written even when nothing was made or copied, then with an ERROR entry.
        const std::string id = operatorIdent(r.who);
        const std::string entry = o.made     ? "Files created " + id
                                  : o.copied ? "Old files copied from: " + r.oldSerial + " " + id
                                             : "ERROR: no files copied or created " + id;
        o.historyFile = shell::journalPath(o.unitFolder, r.serial, k).string();
        shell::KrJournal journal;
        journal.setEnabled(true);
        journal.open(o.historyFile);
        journal.insertDateTimeTop(now, entry);
        // A failed write is a problem, which makes ok() false.
        if (!journal.saveTo(o.historyFile, true)) o.problems.push_back(o.historyFile + ": the history file could not be written");
        else o.memo.push_back("History file:  " + o.historyFile);
    }
    // The unit's new files are the first visit of its folder in the base folder's archive.
    if (r.save || r.history) {
        // The history file joins the archive record whenever the history was asked for.
        const std::vector<fs::path> extra = o.historyFile.empty() ? std::vector<fs::path>{} : std::vector<fs::path>{o.historyFile};
        const std::string w =
            shell::archive::recordFolder(k, r.baseFolder, o.unitFolder, extra, {"generate", "all sets", "", r.serial, "", 0});
        // An archive failure is only a warning: the generated files stay and ok() is unaffected.
        if (!w.empty()) o.memo.push_back("Warning: " + w + "; the files are kept");
    }
    // ok() holds only with no error, no problems, and something made or copied.
    return o;
}

}  // namespace kr::manf

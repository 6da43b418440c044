/*
 * Maps file names to data sets and back, using the suffixes and extensions that fileSetNames reads
 * from the settings. fileSuffixTable orders the suffixes so that FindFilenameSuffix matches the
 * most specific one, and saveAllBase uses that match to recover a base from an existing member
 * file. AddFilenameSuffix, AddFilenameExtension and journalPath build names from a base. Each call
 * rebuilds the names from the settings, so no state is kept between calls.
 */
#include "shell/FileSets.h"

#include <algorithm>

#include "data/DataText.h"
#include "shell/DataSets.h"
#include "shell/FileSet.h"
#include "shell/Topics.h"

namespace kr::shell {

namespace fs = std::filesystem;

namespace {
// The members in the suffix table's order (ties of suffix length keep it).
constexpr DataSetId kTableOrder[] = {DataSetId::CallPoints,  DataSetId::IncomingNumbers, DataSetId::EntryCodes,
                                     DataSetId::TimePeriods, DataSetId::Connection,      DataSetId::ActivityLog,
                                     DataSetId::Journal,     DataSetId::Alerts,          DataSetId::KeyCodes};

bool endsWithNoCase(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && upperAscii(s.substr(s.size() - tail.size())) == upperAscii(tail);
}
}  // namespace

std::vector<TFileSuffix> fileSuffixTable(const TKyRen& k) {
    const KrFileSetNames names = fileSetNames(k);
    std::vector<TFileSuffix> t;
    for (DataSetId m : kTableOrder) {
        const DataSetDesc& set = dataSet(m);
        t.push_back({names.suffixOf(m), m, set.topic, set.page, set.suffixName});
    }
    // Sorting longest first stops a short suffix from claiming a longer one's files. With suffixes
    // "p" and "tp", "12345tp." ends in both "p." and "tp.", and "tp" must win so that the base is
    // "12345" and not "12345t". The stable sort keeps table order for suffixes of equal length.
    std::stable_sort(t.begin(), t.end(),
                     [](const TFileSuffix& a, const TFileSuffix& b) { return a.sSuffix.size() > b.sSuffix.size(); });
    return t;
}

FoundSuffix FindFilenameSuffix(const fs::path& file, const TKyRen& k, bool bBaseAlways) {
    FoundSuffix r;
    std::string name = file.filename().string();
    const std::size_t dot = name.rfind('.');
    // The dot > 0 test keeps a name such as ".txt" whole, since erasing at 0 would leave it empty.
    if (dot != std::string::npos && dot > 0) name.erase(dot);  // the extension, when shorter than the name
    if (bBaseAlways) r.base = name;
    // Appending the dot lets each suffix be matched as suffix + "." at the very end of the name; a
    // name already ending in a dot keeps a single one.
    if (name.empty() || name.back() != '.') name += '.';
    for (const TFileSuffix& s : fileSuffixTable(k)) {
        if (!endsWithNoCase(name, s.sSuffix + ".")) continue;
        r.topic = s.nTopic;
        r.page = s.nPage;
        // The base drops the suffix and the dot: "12345tp." with suffix "tp" keeps 8 - 2 - 1 = 5
        // characters, "12345".
        r.base = name.substr(0, name.size() - s.sSuffix.size() - 1);
        r.name = s.sName;
        r.member = s.member;
        break;
    }
    return r;
}

std::map<DataSetId, fs::path> AddFilenameSuffix(const fs::path& file, const std::string& base,
                                                      const TKyRen& k) {
    const KrFileSetNames names = fileSetNames(k);
    const fs::path folder = file.parent_path();
    const std::string ext = file.extension().string();  // with its dot, or empty
    std::map<DataSetId, fs::path> out;
    for (DataSetId m : {DataSetId::CallPoints, DataSetId::IncomingNumbers,
                              DataSetId::EntryCodes, DataSetId::TimePeriods, DataSetId::ActivityLog,
                              DataSetId::Connection, DataSetId::KeyCodes}) {
        // A file with an extension gives that extension to every member. A bare file gives each
        // member its own: "site.dat" gives base + suffix + ".dat".
        out[m] = folder / (base + names.suffixOf(m) + (ext.empty() ? "." + names.extensionOf(m) : ext));
    }
    fs::path jfolder = folder;
    if (!k.sKRcommCfgFileJNsubFolder.empty()) jfolder /= k.sKRcommCfgFileJNsubFolder;
    out[DataSetId::Journal] =
        jfolder / (base + names.suffixOf(DataSetId::Journal) +
                   (ext.empty() ? "." + names.extensionOf(DataSetId::Journal) : ext));
    return out;
}

fs::path AddFilenameExtension(const fs::path& file, int topic, int page, const TKyRen& k) {
    if (file.has_extension()) return file;
    const KrFileSetNames names = fileSetNames(k);
    std::string ext;
    // The connection progress page always saves as text. Topic -1 pages -1 and 0 take the call
    // points' extension and page 1 the incoming numbers'. Otherwise the table is searched without
    // a break, so the last matching member wins.
    if (topic == TOPIC_CONNECT && page == kConnectProgressPage) ext = "txt";
    else if (topic == -1 && (page == -1 || page == 0)) ext = names.extensionOf(DataSetId::CallPoints);
    else if (topic == -1 && page == 1) ext = names.extensionOf(DataSetId::IncomingNumbers);
    else
        for (DataSetId m : kTableOrder)
            if (dataSet(m).topic == topic && dataSet(m).page == page) ext = names.extensionOf(m);
    if (ext.empty()) return file;
    fs::path out = file;
    out += "." + ext;
    return out;
}

std::string saveAllBase(const fs::path& picked, const TKyRen& k) {
    std::error_code ec;
    // The error_code form makes a failed status check count as "not a file" instead of throwing.
    if (fs::is_regular_file(picked, ec)) {
        const FoundSuffix f = FindFilenameSuffix(picked, k, false);
        // A file that is not a member, or whose base is empty, falls back to the picked name
        // without its extension.
        if (f.member && !f.base.empty()) return f.base;
    }
    std::string name = picked.filename().string();
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

fs::path journalPath(const fs::path& serialFolder, const std::string& serial, const TKyRen& k) {
    const KrFileSetNames names = fileSetNames(k);
    const std::string file = serial + names.suffixOf(DataSetId::Journal) + "." +
                             names.extensionOf(DataSetId::Journal);
    if (k.sKRcommCfgFileJNsubFolder.empty()) return serialFolder.parent_path() / file;
    return serialFolder / k.sKRcommCfgFileJNsubFolder / file;
}

std::string loginSerialForMethod(int method, const std::string& leadSerial, const std::string& dialSerial) {
    // Only methods 1 to 4 use the dial serial; any other value, including 0 and negatives, uses
    // the lead serial.
    return method >= 1 && method <= 4 ? dialSerial : leadSerial;
}

}  // namespace kr::shell

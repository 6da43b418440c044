/*
 * Loads a product's command file and serial file into Tmanufacturing, lists the product folders
 * under the root, and writes the Quantities counts back. LoadManfProduct reads each value through
 * ValueReader, which falls back to a default and records a Problem for each value it cannot use.
 * It then checks the serial file, the programmer, the module file folders and the model lines,
 * collecting every problem before it picks one message. Count and Total are written through
 * platform::updateLockedFile with a callback that edits the text it is handed, so AddManfCount
 * adds one to what the file holds at that moment rather than to the loaded value.
 */
#include "manufacturing/Product.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <limits>

#include <fmt/core.h>

#include "manufacturing/ProductFiles.h"
#include "manufacturing/ProfileIni.h"
#include "manufacturing/SerialNumbers.h"
#include "platform/IniStore.h"
#include "platform/LockedFile.h"
#include "shell/ConnMethod.h"

namespace kr::manf {

namespace fs = std::filesystem;

namespace {

// Sizes are compared first so std::equal never reads past the end of b; each char goes through
// unsigned char because std::tolower on a negative char is undefined.
bool sameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The text must be a whole number from start to end: a leading "+" is dropped because from_chars
// rejects it, and "", "+", "12x" or an int64 overflow give nullopt; "+42" gives 42.
std::optional<std::int64_t> parseInteger(std::string_view t) {
    std::int64_t v = 0;
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return v;
}

// A path from a product file as a path here, relative ones taken from `base`.
std::string localPath(std::string_view text, const std::string& base) {
    // Example: "data\ser.txt" with base "/p/X/" becomes "/p/X/data/ser.txt"; "/abs" is kept, and
    // empty stays empty so an unset key stays unset.
    std::string p = pcPath(text);
    if (p.empty() || p.front() == '/') return p;
    return base + p;
}

// The callback always returns text, so the file is always rewritten with just this one
// [Quantities] key replaced.
platform::StoreStatus writeQuantity(const Tmanufacturing& m, const char* key, int value) {
    return platform::updateLockedFile(m.sCommandFile, [&](const std::string& text) {
        ProfileIni ini(text);
        ini.set("Quantities", key, std::to_string(value));
        return std::optional<std::string>(ini.text());
    });
}

}  // namespace

// count and total are filled inside the locked callback; total starts as m.nQtyTotal in case the
// callback never runs. Problems found while reading are thrown away.
platform::StoreStatus AddManfCount(Tmanufacturing& m) {
    std::int64_t count = 0;
    int total = m.nQtyTotal;
    const platform::StoreStatus st = platform::updateLockedFile(m.sCommandFile, [&](const std::string& text) {
        ProfileIni ini(text);
        std::vector<Problem> ignored;
        const ValueReader v{ini, m.sCommandFile, ignored};
        // A missing or unreadable Count counts as 0, so the first board writes 1; Count=41 writes
        // 42.
        count = v.integer("Quantities", "Count", 0) + 1;
        total = static_cast<int>(v.integer("Quantities", "Total", 0));
        ini.set("Quantities", "Count", std::to_string(count));
        return std::optional<std::string>(ini.text());
    });
    // m changes only after a successful store, so a failed write leaves the in-memory counts as
    // they were.
    if (st) {
        // integer() stays within int range, so Count=INT_MAX gives INT_MAX+1; the file gets that
        // text, and the clamp keeps the cast to int in range.
        m.nQtyCount = static_cast<int>(std::min<std::int64_t>(count, std::numeric_limits<int>::max()));
        m.nQtyTotal = total;
    }
    return st;
}

namespace {

// The number of a [Models] line (the text after its first "=", at most 20 characters):
// empty, or the page's message why there is none.
std::string modelNumber(const std::string& line, int& number) {
    // Example: "Board A= 12 " gives " 12 " (at most 20 characters after the first "="), trimmed to
    // "12", so number is 12. Text that is all blanks trims to "" and gives "Model number error".
    const auto eq = line.find('=');
    if (eq == std::string::npos) return "Model number missing";
    std::string num = line.substr(eq + 1, 20);
    num.erase(0, num.find_first_not_of(" \t"));
    num.erase(num.find_last_not_of(" \t") + 1);
    const auto n = parseInteger(num);
    if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max()) return "Model number error";
    number = static_cast<int>(*n);
    return {};
}

}  // namespace

std::string Problem::str() const {
    return line > 0 ? fmt::format("{}: line {}: {}", file, line, text) : fmt::format("{}: {}", file, text);
}

// Only a missing key gives def; a key written with an empty value returns "".
std::string ValueReader::text(std::string_view section, std::string_view key, const std::string& def) const {
    return ini.value(section, key).value_or(def);
}

// A missing or empty value gives def without a Problem. Non-numbers and values outside int range
// add a Problem at the key's line, so every result fits callers' casts to int.
std::int64_t ValueReader::integer(std::string_view section, std::string_view key, std::int64_t def) const {
    const auto v = ini.value(section, key);
    if (!v || v->empty()) return def;
    if (auto n = parseInteger(*v); n && *n >= std::numeric_limits<int>::min() && *n <= std::numeric_limits<int>::max())
        return *n;
    problems.push_back({file, ini.lineOf(section, key),
                        fmt::format("{}={} is not a whole number; {} is used", key, *v, def)});
    return def;
}

// Accepts "1", "0", and "true"/"false" in any case; anything else, such as "yes", is reported and
// def is used.
bool ValueReader::boolean(std::string_view section, std::string_view key, bool def) const {
    const auto v = ini.value(section, key);
    if (!v || v->empty()) return def;
    if (*v == "1" || sameText(*v, "true")) return true;
    if (*v == "0" || sameText(*v, "false")) return false;
    problems.push_back({file, ini.lineOf(section, key),
                        fmt::format("{}={} is not 1 or 0; {} is used", key, *v, def ? 1 : 0)});
    return def;
}

// A line without "=" gives its whole text, because find returns npos and substr then keeps
// everything.
std::vector<std::string> Tmanufacturing::modelNames() const {
    std::vector<std::string> out;
    for (const auto& l : slModels) out.push_back(l.substr(0, l.find('=')));
    return out;
}

std::string pcPath(std::string_view text) {
    std::string p(text);
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
}

// Examples: "a\b//" becomes "a/b/", "///" becomes "/", "/" stays "/", "" stays "".
std::string withSlash(std::string_view folder) {
    std::string p = pcPath(folder);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (!p.empty() && p != "/") p += '/';
    return p;
}

// Directory errors go into ec and are not thrown, so a missing or unreadable root gives an empty
// list and "No manufacturing folders found".
ProductList FillManfProductList(const std::string& root, const std::string& currentFolder) {
    ProductList l;
    if (root.empty()) {
        l.message = "Manufacturing folder not set";
        l.red = true;
        return l;
    }
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(withSlash(root), ec))
        if (e.is_directory(ec)) l.products.push_back(e.path().filename().string());
    std::sort(l.products.begin(), l.products.end());
    if (l.products.empty()) {
        l.message = "No manufacturing folders found";
        l.red = true;
        return l;
    }
    // The exact, case-sensitive name must match; if not, current stays -1 and the message is not
    // red.
    const auto it = std::find(l.products.begin(), l.products.end(), currentFolder);
    if (it == l.products.end())
        l.message = "Select product";
    else
        l.current = static_cast<int>(it - l.products.begin());
    return l;
}

std::string productListHelp(const ProductList& l, const std::string& root) {
    if (root.empty())
        return l.message +
               ": set the setting Engineering/ManufacturingFolderPath to the root folder of the product folders "
               "(kyrenctl settings set Engineering/ManufacturingFolderPath DIR)";
    if (l.products.empty()) return fmt::format("{} in {}", l.message, root);
    return l.message;
}

// m is reset first so nothing of the previous product survives, even on failure. An unreadable
// command file still goes on, parsed from cmd.data, so m gets defaults and more problems can still
// be listed.
ProductLoad LoadManfProduct(const std::string& root, const std::string& name, int model, Tmanufacturing& m) {
    ProductLoad r;
    m = Tmanufacturing{};
    m.sProductName = name;
    // The inner withSlash puts one "/" between root and name, the outer one ends the folder: root
    // "/m", name "P" gives "/m/P/".
    m.sProductFolder = withSlash(withSlash(root) + name);
    m.sCommandFile = m.sProductFolder + kCommandFileName;
    bool fileOk = true;

    const platform::FileRead cmd = platform::readWholeFile(m.sCommandFile);
    if (!cmd.exists || !cmd.status) {
        r.problems.push_back({m.sCommandFile, 0, cmd.exists ? cmd.status.error : "there is no command file"});
        fileOk = false;
    }
    const ProfileIni ini(cmd.data);
    ValueReader v{ini, m.sCommandFile, r.problems};
    m.sFWver = v.text("Versions", "FirmwareVersion", "");
    m.sProgrammer = localPath(v.text("Programmer", "ProgCommand", ""), m.sProductFolder);
    m.sProgExeName = fs::path(m.sProgrammer).filename().string();
    m.sPrgCmdI = v.text("Programmer", "ProgInit", "");
    m.nCmdIretries = static_cast<int>(v.integer("Programmer", "InitRetries", 3));
    // Kept between 0 and 604800 seconds (seven days); 0 means no limit.
    m.nProgTimeLimit = static_cast<int>(std::clamp<std::int64_t>(v.integer("Programmer", "ProgTimeLimit", 600), 0, 7 * 86400));
    m.sPrgCmdD = v.text("Programmer", "ProgDfile", "");
    m.sPrgCmdE = v.text("Programmer", "ProgEfile", "");
    m.sPrgCmdRUN = v.text("Programmer", "ProgRUNfile", "");
    m.sLoginPrefix = v.text("Connect", "LoginPrefix", shell::defaultLoginPrefix().j1);
    m.sSerialPathFile = localPath(v.text("Quantities", "SerialFile", ""), m.sProductFolder);
    m.sSerialMode = v.text("Quantities", "SerialMode", "");
    m.sSerialPrefix = v.text("Quantities", "SerialPrefix", "");
    m.nQtyCount = static_cast<int>(v.integer("Quantities", "Count", 0));
    m.nQtyTotal = static_cast<int>(v.integer("Quantities", "Total", 0));
    m.nCmdSerialLen = static_cast<int>(v.integer("Quantities", "Length", -1));
    const std::string logFolder = v.text("Logging", "LogFolder", "");
    // Always a folder: the day's file name goes inside it.
    m.sLogPath = logFolder.empty() ? m.sProductFolder : withSlash(localPath(logFolder, m.sProductFolder));
    m.bRTCfitted = v.boolean("Options", "RTCfitted", true);
    m.bDiagSkip = v.boolean("Options", "DiagSkip", false);
    m.bSI7006Skip = v.boolean("Options", "SI7006skip", false);
    m.sLabelAutomationServer = v.text("Labels", "COMautomationServer", "");
    m.sLabelTemplateSerial = v.text("Labels", "LabelTemplateFileSerial", "");
    m.sTemplateObjectSerial = v.text("Labels", "LabelTemplateObjectSerial", "");
    m.sLabelTemplateFWver = v.text("Labels", "LabelTemplateFileFirmwareVersion", "");
    m.sTemplateObjectFWver = v.text("Labels", "LabelTemplateObjectFirmwareVersion", "");
    m.sLabelTemplateQR = v.text("Labels", "LabelTemplateFileQR", "");
    m.sTemplateObjectQR = v.text("Labels", "LabelTemplateObjectQR", "");
    m.sQRmodelName = v.text("Labels", "LabelModelNameQR", "");
    m.bShowLabelPrint = false;
    auto pair = [](const std::string& a, const std::string& b) { return !a.empty() && !b.empty(); };
    // QR printing is offered only with an automation server and at least one complete
    // template/object pair.
    m.bShowQRprint = !m.sLabelAutomationServer.empty() &&
                     (pair(m.sLabelTemplateQR, m.sTemplateObjectQR) || pair(m.sLabelTemplateSerial, m.sTemplateObjectSerial) ||
                      pair(m.sLabelTemplateFWver, m.sTemplateObjectFWver));
    // Sections ModuleFiles_1 to ModuleFiles_9. Only SourceFolder is turned into a local path;
    // drive and path stay as written. The type flag is set by any entry naming a type, even one
    // with no source folder.
    for (int i = 0; i < kModuleFileEntries; ++i) {
        const std::string sec = fmt::format("ModuleFiles_{}", i + 1);
        ModuleFileEntry& e = m.moduleFiles[static_cast<std::size_t>(i)];
        const std::string src = v.text(sec, "SourceFolder", "");
        e.sModuleFilesSrcFullPath = src.empty() ? "" : withSlash(localPath(src, m.sProductFolder));
        e.sModuleFilesDestFolderDrive = v.text(sec, "DestDrive", "");
        e.sModuleFilesDestFolderPath = v.text(sec, "DestPath", "");
        e.sModuleFilesModuleTypeName = v.text(sec, "ModuleTypeName", "");
        e.line = ini.sectionLine(sec);
        if (!e.sModuleFilesModuleTypeName.empty()) m.bModuleFilesModuleTypeNameRequired = true;
    }
    for (const auto& l : ini.sectionLines("Models")) {
        m.slModels.push_back(l.text);
        m.modelLines.push_back(l.line);
    }

    // Serial numbers.
    if (fileOk) {
        // Flash mode uses no serial file, so the serial values are cleared.
        if (m.flashMode()) {
            m.sSerialEnforce.clear();
            m.sSerialNo.clear();
            m.nSerialLen = -1;
        } else if (m.sSerialPathFile.empty()) {
            r.problems.push_back({m.sCommandFile, ini.lineOf("Quantities", "SerialMode"),
                                  "no serial file is named ([Quantities] SerialFile) and SerialMode is not Flash"});
            fileOk = false;
        } else {
            const platform::FileRead ser = platform::readWholeFile(m.sSerialPathFile);
            if (!ser.exists || !ser.status) {
                r.problems.push_back({m.sSerialPathFile, 0, ser.exists ? ser.status.error : "there is no serial file"});
                fileOk = false;
            } else {
                SerialRead s = ReadSerialFile(ser.data, m);
                r.problems.insert(r.problems.end(), s.problems.begin(), s.problems.end());
                fileOk = s.ok;
            }
        }
    }

    // What the files name on this PC must be there (a run would stop at it).
    std::error_code ec;
    // These checks only add problems and leave fileOk alone, so a product with a missing
    // programmer can still load as ok.
    if (!m.sProgrammer.empty() && !fs::is_regular_file(m.sProgrammer, ec))
        r.problems.push_back({m.sCommandFile, ini.lineOf("Programmer", "ProgCommand"),
                              fmt::format("the chip programmer {} is not there", m.sProgrammer)});
    else if (!m.sProgrammer.empty() && ::access(m.sProgrammer.c_str(), X_OK) != 0)
        r.problems.push_back({m.sCommandFile, ini.lineOf("Programmer", "ProgCommand"),
                              fmt::format("the chip programmer {} cannot be run (not executable)", m.sProgrammer)});
    // A missing source folder is reported the same way and does not stop the load either.
    for (int i = 0; i < kModuleFileEntries; ++i) {
        const ModuleFileEntry& e = m.moduleFiles[static_cast<std::size_t>(i)];
        if (!e.sModuleFilesSrcFullPath.empty() && !fs::is_directory(e.sModuleFilesSrcFullPath, ec))
            r.problems.push_back({m.sCommandFile, ini.lineOf(fmt::format("ModuleFiles_{}", i + 1), "SourceFolder"),
                                  fmt::format("the module files folder {} is not there", e.sModuleFilesSrcFullPath)});
    }

    // Module files: an entry that names a source folder needs the module drive to copy to
    // (without it the upload would send an empty drive to the module).
    if (fileOk) {
        // Runs only while the files are still usable; each entry with a source folder but no drive
        // is reported at its section header line.
        for (int i = 0; i < kModuleFileEntries; ++i) {
            const ModuleFileEntry& e = m.moduleFiles[static_cast<std::size_t>(i)];
            if (!e.sModuleFilesSrcFullPath.empty() && e.sModuleFilesDestFolderDrive.empty()) {
                r.problems.push_back({m.sCommandFile, e.line,
                                      fmt::format("[ModuleFiles_{}] names a SourceFolder but no DestDrive", i + 1)});
                fileOk = false;
            }
        }
    }

    // Every model line is checked, the selected one decides the model number.
    std::vector<int> numbers(m.slModels.size(), -1);
    // All lines are checked, whatever the selection, so problems lists every unusable model line.
    std::vector<std::string> modelError(m.slModels.size());
    for (std::size_t i = 0; i < m.slModels.size(); ++i) {
        modelError[i] = modelNumber(m.slModels[i], numbers[i]);
        if (!modelError[i].empty())
            r.problems.push_back({m.sCommandFile, m.modelLines[i], fmt::format("{}: {}", modelError[i], m.slModels[i])});
    }

    r.filesOk = fileOk;
    // File errors win over model errors: the model is not looked at until both files are usable.
    if (!fileOk) {
        r.message = "Command file error";
        return r;
    }
    m.nModel = -1;
    // A product without [Models] runs with nModel -1.
    if (m.slModels.empty()) {
        r.ok = true;
        return r;
    }
    // Covers -1 (nothing chosen) as well as an index past the last line.
    if (model < 0 || model >= static_cast<int>(m.slModels.size())) {
        r.message = "Select product model";
        return r;
    }
    const auto i = static_cast<std::size_t>(model);
    if (!modelError[i].empty()) {
        r.message = modelError[i];
        return r;
    }
    // nModel is the number written after "=", not the index: with "A=5" and "B=7", model 1 gives
    // 7.
    m.nModel = numbers[i];
    r.ok = true;
    return r;
}

// The in-memory value replaces whatever the file holds now, unlike AddManfCount.
platform::StoreStatus WriteManfCount(const Tmanufacturing& m) { return writeQuantity(m, "Count", m.nQtyCount); }
platform::StoreStatus WriteManfTotal(const Tmanufacturing& m) { return writeQuantity(m, "Total", m.nQtyTotal); }

}  // namespace kr::manf

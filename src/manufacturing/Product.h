#pragma once
// A product of the production station: the product folder under the root folder, its
// command file "Command.ini" and the serial file it names, loaded into Tmanufacturing.
//
// Paths in these files may have been written on another system: "\" is read as "/", and
// a relative path is taken from the product folder. Paths meant for the GSM module
// (DestDrive, DestPath) are kept exactly as written.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SettingsStore.h"

namespace kr::manf {

inline constexpr const char* kCommandFileName = "Command.ini";
inline constexpr int kModuleFileEntries = 9;

// One thing wrong with a product's files: the file, the 1-based line (0: the whole file)
// and what is wrong.
struct Problem {
    std::string file;
    int line = 0;
    std::string text;
    std::string str() const;
};

struct ModuleFileEntry {
    std::string sModuleFilesSrcFullPath;     // folder on the PC (SourceFolder)
    std::string sModuleFilesDestFolderDrive;  // module drive, e.g. "C:" (as written)
    std::string sModuleFilesDestFolderPath;   // module folder (as written), may be empty
    std::string sModuleFilesModuleTypeName;   // module type the files are for, may be empty
    int line = 0;                             // line of the section header
};

// The loaded product.
struct Tmanufacturing {
    // Where it came from.
    std::string sProductName;
    std::string sProductFolder;  // with a trailing "/"
    std::string sCommandFile;

    // Serial numbers (serial file; "Flash" mode uses none).
    std::string sSerialNo;
    std::string sSerialPathFile;
    std::string sSerialMode;
    std::string sSerialPrefix;
    std::string sSerialEnforce;
    bool bSerialEnforceLength = false;
    std::string sFWver;
    std::int64_t nSerialInc = 1;
    int nSerialLen = -1;
    int nCmdSerialLen = -1;  // the command file's Length, which overrides the serial file's when not -1
    bool bSerialUsed = true;

    // Labels.
    bool bShowLabelPrint = false;
    bool bShowQRprint = false;
    std::string sLabelAutomationServer;
    std::string sLabelTemplateSerial, sTemplateObjectSerial, sQRmodelName;
    std::string sLabelTemplateFWver, sTemplateObjectFWver, sLabelTemplateQR, sTemplateObjectQR;

    std::array<ModuleFileEntry, kModuleFileEntries> moduleFiles{};
    bool bModuleFilesModuleTypeNameRequired = false;

    int nQtyTotal = 0;
    int nQtyCount = 0;
    std::string sProgrammer, sPrgCmdI, sPrgCmdD, sPrgCmdE, sPrgCmdRUN;
    int nCmdIretries = 3;
    // [Programmer] ProgTimeLimit: seconds a programmer step may run before it is stopped
    // as a run-time failure (0: no limit), so a hung programmer cannot hold the station.
    int nProgTimeLimit = 600;
    std::vector<std::string> slModels;  // the [Models] lines as written
    std::vector<int> modelLines;        // their line numbers in the command file
    int nModel = -1;
    std::string sLoginPrefix;
    std::uint32_t dwPrgResult = 0;
    std::string sLogPath;  // folder of the production log, with a trailing "/"
    bool bRTCfitted = true, bDiagSkip = false, bSI7006Skip = false;
    std::string sProgExeName;

    bool flashMode() const { return sSerialMode == "Flash"; }
    // The text before the first "=" of each model line.
    std::vector<std::string> modelNames() const;
};

// "\" as "/"; nothing else changes.
std::string pcPath(std::string_view text);
// A folder path ending with exactly one "/" (empty stays empty).
std::string withSlash(std::string_view folder);

// The product folders under the root, sorted by name.
struct ProductList {
    std::string message;  // "Manufacturing folder not set", "No manufacturing folders found", "Select product", or empty
    bool red = false;
    std::vector<std::string> products;
    int current = -1;  // index of the current product, -1 none
};
ProductList FillManfProductList(const std::string& root, const std::string& currentFolder);
// The list's message with what to do about it: where the root folder is set when it is not,
// which root was searched when it holds no product folders, what to choose otherwise.
std::string productListHelp(const ProductList& list, const std::string& root);

// Result of loading a product.
struct ProductLoad {
    bool ok = false;       // the product can run
    bool filesOk = false;  // the command file (and serial file, unless "Flash") could be used
    std::string message;   // "Command file error", "Select product model", "Model number missing", "Model number error"
    std::vector<Problem> problems;  // everything wrong, each with its file and line
};

// Loads the product `name` under `root` (model index `model`, -1 none) into m. The result
// follows the page's rules; `problems` also lists what only a check finds (values that are
// not numbers, model lines that cannot be used, serial numbers that break their rules).
ProductLoad LoadManfProduct(const std::string& root, const std::string& name, int model, Tmanufacturing& m);

// Count and Total written back to the command file (locked, every other line kept).
platform::StoreStatus WriteManfCount(const Tmanufacturing& m);
platform::StoreStatus WriteManfTotal(const Tmanufacturing& m);

// Counts one more finished board: under the command file's lock, Count as the file holds it
// now plus one is written, so stations sharing the product never lose a count. m.nQtyCount
// (and m.nQtyTotal, as the file holds it) then hold the new values; unchanged on failure.
platform::StoreStatus AddManfCount(Tmanufacturing& m);

}  // namespace kr::manf

// `kyrenctl files find SERIAL`: the file set of a controller under the base folders, found
// by the same rules as the window's typed serial number (the first base folder holding a
// folder named by the serial number; members by their suffixes, letters without regard
// to case).
//
//   kyrenctl files find 12345 [--base DIR]...
//
// Prints the folder, then one line per data set: its name and the file's path, or "none".
// Exit codes: 0 found; 2 bad usage; 3 no base folder holds the serial number.
#include <fmt/core.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "data/settings/SettingsFiles.h"
#include "shell/BaseFolders.h"
#include "shell/DataSets.h"

namespace {

using namespace kr;
using namespace kr::cli;

struct FindArgs {
    std::string serial;
    std::vector<std::string> bases;
};

int runFind(const FindArgs& a) {
    const data::LoadedSettings loaded = data::loadUserSettings(data::SettingsContext::fromEnvironment());
    if (!loaded.status.ok) {
        std::fprintf(stderr, "kyrenctl: the settings cannot be read: %s\n", loaded.status.error.c_str());
        return kExitUsage;
    }
    const std::vector<std::string>& bases = a.bases.empty() ? loaded.state.basePaths : a.bases;
    if (bases.empty()) {
        std::fprintf(stderr, "kyrenctl: no base folders are set (Storage/BasePaths, or --base)\n");
        return kExitUsage;
    }
    if (a.serial.empty() || a.serial.find('/') != std::string::npos || a.serial == "." || a.serial == "..") {
        std::fprintf(stderr, "kyrenctl: \"%s\" is not a serial number\n", a.serial.c_str());
        return kExitUsage;
    }
    const shell::SerialSearch s = shell::findSerialFileSet(bases, a.serial, loaded.state.kr);
    if (!s.found()) {
        std::fprintf(stderr, "kyrenctl: no base folder holds a folder %s\n", a.serial.c_str());
        return kExitDifferent;
    }
    fmt::print("folder {}\n", s.folder().string());
    for (std::size_t i = 1; i < s.folders.size(); ++i) fmt::print("also {}\n", s.folders[i].string());
    for (std::size_t i = 0; i < kFileSetMembers; ++i) {
        const auto m = static_cast<DataSetId>(i);
        const auto p = s.memberPath(m);
        fmt::print("{} {}\n", shell::dataSet(m).memberName, p ? p->string() : "none");
    }
    return kExitOk;
}

void setupFiles(CLI::App& app, CliContext& ctx) {
    auto* files = app.add_subcommand("files", "A controller's file set under the base folders");
    files->require_subcommand(1);
    auto args = std::make_shared<FindArgs>();
    auto* find = files->add_subcommand("find", "Find the file set of a serial number under the base folders");
    find->add_option("SERIAL", args->serial, "The controller's serial number")->required();
    find->add_option("--base", args->bases, "A base folder to search instead of the settings' (repeatable)");
    find->footer("Prints \"folder PATH\" (and \"also PATH\" for further base folders holding it), then one line per\n"
                 "data set: its name and file, or \"none\".\nExit codes: 0 found; 2 bad usage; 3 no base folder "
                 "holds the serial number.");
    find->callback([&ctx, args] { ctx.exitCode = runFind(*args); });
}

KR_CLI_COMMAND(setupFiles);

}  // namespace

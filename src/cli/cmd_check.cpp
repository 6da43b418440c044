// kyrenctl check FILE|FOLDER...: reads data set files as the program would before sending them
// and prints every problem, each with the file name and line number, in the reader's own
// words (rejected rows, unknown columns, capacity, a missing END). Nothing is connected.
//
// Exit codes: 0 every file is clean; 2 a file has problems or cannot be read.
#include <fmt/core.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "data/settings/SettingsFiles.h"
#include "shell/DataCheck.h"

namespace {

using namespace kr;
using namespace kr::cli;

struct CheckArgs {
    std::vector<std::string> files;
    std::string set;
};

int runCheck(const CheckArgs& a) {
    const data::LoadedSettings loaded = data::loadUserSettings(data::SettingsContext::fromEnvironment());
    std::string title = loaded.state.kr.sKRcommSysTitle;
    if (title.empty()) title = "KY-REN";
    const std::string& blank = loaded.state.kr.sKRcommCfgFileLoneBlankChar;
    const std::optional<char> loneBlank = blank.empty() ? std::nullopt : std::optional<char>(blank[0]);
    const shell::CheckKind* forced = a.set.empty() ? nullptr : shell::checkKindByCliName(a.set);
    // A folder stands for the files in it, in name order.
    std::vector<std::string> files;
    for (const std::string& f : a.files) {
        std::error_code ec;
        if (!std::filesystem::is_directory(f, ec)) {
            files.push_back(f);
            continue;
        }
        std::vector<std::string> inside;
        for (const auto& e : std::filesystem::directory_iterator(f, ec))
            if (e.is_regular_file(ec)) inside.push_back(e.path().string());
        std::sort(inside.begin(), inside.end());
        files.insert(files.end(), inside.begin(), inside.end());
    }
    int code = kExitOk;
    for (const std::string& f : files) {
        const shell::CheckReport r = shell::checkDataFile(f, forced, title, loneBlank);
        for (const DataIssue& p : r.problems) fmt::print("{}\n", p.text());
        if (r.clean())
            fmt::print("{}: {} {}, no problems\n", f, r.records, r.kind->title);
        else
            code = kExitUsage;
    }
    return code;
}

void setupCheck(CLI::App& app, CliContext& ctx) {
    auto args = std::make_shared<CheckArgs>();
    auto* c = app.add_subcommand("check", "Check data set files: every problem with its file and line");
    c->add_option("FILE", args->files, "The data set files (a folder: every file in it)")->required();
    std::vector<std::string> names;
    for (const auto& k : shell::checkKinds()) names.emplace_back(k.cliName);
    c->add_option("--set", args->set, "Read every file as this kind instead of finding it from the column titles")
        ->check(CLI::IsMember(names));
    c->footer(fmt::format("SET: {}.\nExit codes: 0 every file is clean; 2 a file has problems or cannot be read.",
                          shell::checkKindCliNames()));
    c->callback([&ctx, args] { ctx.exitCode = runCheck(*args); });
}

KR_CLI_COMMAND(setupCheck);

}  // namespace

// The completion scripts of `kyrenctl completion bash|zsh|fish`, loaded in their shell:
// each completes command names, data set names and option values from the command tree,
// and a port option's value from the program's own port list.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "support/Process.h"

namespace {

namespace fs = std::filesystem;

const std::string kBin = KR_BINARY_DIR;

// bash: the script sourced, COMP_WORDS and COMP_CWORD set from the line, the function the
// script registered for kyrenctl called, COMPREPLY printed.
const char* const kBashHarness = R"SH(
source "$1" || exit 9
fn=$(complete -p kyrenctl | sed -n 's/.*-F \([^ ]*\) kyrenctl$/\1/p')
[[ -n $fn ]] || { echo "no completion registered" >&2; exit 9; }
read -ra COMP_WORDS <<<"$2"
[[ $2 == *" " ]] && COMP_WORDS+=("")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMP_LINE=$2 COMP_POINT=${#2}
"$fn"
printf '%s\n' "${COMPREPLY[@]}"
)SH";

// zsh: the script loaded by compinit from fpath as the completion system does; compadd and
// _files stand in for the builtins, compadd keeping the words that start with PREFIX as
// zsh itself would.
const char* const kZshHarness = R"SH(
fpath=("$1" $fpath)
autoload -Uz compinit && compinit -u -d "$1/.zcompdump" || exit 9
[[ $_comps[kyrenctl] == _kyrenctl ]] || { print -u2 "no completion registered"; exit 9; }
compadd() {
  while [[ $1 == -* && $1 != -- ]]; do shift; done
  [[ $1 == -- ]] && shift
  local w; for w in "$@"; do [[ $w == ${PREFIX}* ]] && print -r -- "$w"; done
  return 0
}
_files() { print -r -- "(files)"; }
words=(${(z)2}); [[ $2 == *" " ]] && words+=("")
CURRENT=${#words} PREFIX=${words[-1]}
_kyrenctl
)SH";

struct Shell {
    const char* name;
    const char* scriptName;  // as the shell looks it up
};

class Completion : public ::testing::TestWithParam<Shell> {
protected:
    fs::path dir;
    void SetUp() override {
        const std::string shellPath = std::string("/usr/bin/") + GetParam().name;
        if (access(shellPath.c_str(), X_OK) != 0) GTEST_SKIP() << GetParam().name << " is not installed";
        dir = fs::temp_directory_path() / ("kr-completion-" + std::to_string(getpid()) + "-" + GetParam().name);
        fs::create_directories(dir);
        const auto r = kr::test::run(
            {kBin + "/kyrenctl", "completion", GetParam().name, "-o", (dir / GetParam().scriptName).string()});
        ASSERT_EQ(r.code, 0) << r.err;
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }

    // The candidates the shell offers for `line` (the cursor at its end).
    std::set<std::string> complete(const std::string& line) {
        const std::string shell = GetParam().name;
        const std::string script = (dir / GetParam().scriptName).string();
        std::vector<std::string> argv;
        if (shell == "bash") argv = {"/usr/bin/bash", "-c", kBashHarness, "bash", script, line};
        if (shell == "zsh") argv = {"/usr/bin/zsh", "-f", "-c", kZshHarness, "zsh", dir.string(), line};
        if (shell == "fish")
            argv = {"/usr/bin/fish", "--no-config", "-c", "source $argv[1]; and complete -C $argv[2]", script, line};
        kr::test::ProcessOptions opts;
        opts.env = {"PATH=" + kBin + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
                    "HOME=" + dir.string()};
        opts.cwd = dir.string();
        const auto r = kr::test::run(argv, opts);
        EXPECT_EQ(r.code, 0) << shell << ": " << line << "\n" << r.err;
        EXPECT_EQ(r.err, "") << shell << " printed errors for: " << line;
        std::set<std::string> out;
        std::istringstream in(r.out);
        for (std::string w; std::getline(in, w);)
            if (!w.empty()) out.insert(w.substr(0, w.find('\t')));  // fish: "word<TAB>description"
        return out;
    }
};

TEST_P(Completion, CommandsSetNamesAndOptionValuesComeFromTheCommandTree) {
    using Words = std::set<std::string>;
    const struct {
        std::string line;
        Words want;
    } cases[] = {
        {"kyrenctl dow", {"download", "download-all"}},
        {"kyrenctl download cal", {"callpoints"}},
        // Global options and their values may stand before the command.
        {"kyrenctl -p /dev/ttyUSB0 -c 1234 download cal", {"callpoints"}},
        {"kyrenctl -v erase ent", {"entrycodes"}},
        {"kyrenctl download --method t", {"tcp-server", "tcp-client"}},
        {"kyrenctl can mo", {"move"}},
        {"kyrenctl completion ", {"bash", "zsh", "fish"}},
        {"kyrenctl download --outp", {"--output"}},
    };
    for (const auto& c : cases) EXPECT_EQ(complete(c.line), c.want) << GetParam().name << ": " << c.line;
}

TEST_P(Completion, PortOptionOffersThePortsTheProgramFinds) {
    const auto ports = kr::test::run({kBin + "/kyrenctl", "completion", "--ports"});
    ASSERT_EQ(ports.code, 0);
    std::set<std::string> want;
    std::istringstream in(ports.out);
    for (std::string p; std::getline(in, p);) want.insert(p);
    if (want.empty()) GTEST_SKIP() << "this machine has no serial port";
    EXPECT_EQ(complete("kyrenctl -p "), want);
    EXPECT_EQ(complete("kyrenctl info --port "), want);
}

INSTANTIATE_TEST_SUITE_P(Shells, Completion,
                         ::testing::Values(Shell{"bash", "kyrenctl"}, Shell{"zsh", "_kyrenctl"},
                                           Shell{"fish", "kyrenctl.fish"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The command reference (docs/kyrenctl.md) and the man page kyrenctl(1) against the
// program: every command that `kyrenctl --help` lists, level by level, has its entry, and
// the committed reference is what the program makes now.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/Process.h"

namespace {

const std::string kKyrenctl = std::string(KR_BINARY_DIR) + "/kyrenctl";

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The subcommand names of CLI11's help text: the first word of each line of the
// "Subcommands:" block.
std::vector<std::string> subcommandsInHelp(const std::string& help) {
    std::vector<std::string> out;
    std::istringstream in(help);
    std::string line;
    bool inBlock = false;
    while (std::getline(in, line)) {
        if (line.rfind("Subcommands:", 0) == 0) {
            inBlock = true;
            continue;
        }
        if (!inBlock) continue;
        if (line.empty() || line[0] != ' ') break;
        std::istringstream words(line);
        std::string name;
        words >> name;
        if (!name.empty()) out.push_back(name);
    }
    return out;
}

// Every command path the program's own help shows ("download", "can keys"): the commands
// of `kyrenctl --help`, then the subcommands of each one's --help, asked of all at once.
std::vector<std::string> commandsFromHelp() {
    const auto top = kr::test::run({kKyrenctl, "--help"});
    EXPECT_EQ(top.code, 0) << top.err;
    const auto names = subcommandsInHelp(top.out);
    std::vector<std::unique_ptr<kr::test::Process>> runs;
    for (const auto& n : names)
        runs.push_back(std::make_unique<kr::test::Process>(std::vector<std::string>{kKyrenctl, n, "--help"}));
    std::vector<std::string> out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(runs[i]->wait(), 0) << names[i] << ": " << runs[i]->err();
        out.push_back(names[i]);
        for (const auto& sub : subcommandsInHelp(runs[i]->out())) out.push_back(names[i] + " " + sub);
    }
    return out;
}

std::string roffDashes(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
}

TEST(CommandReference, CommittedReferenceIsWhatTheProgramMakes) {
    const auto r = kr::test::run({kKyrenctl, "reference", "markdown"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.out == readFile(std::string(KR_SOURCE_DIR) + "/docs/kyrenctl.md"))
        << "docs/kyrenctl.md is out of date; make it again with\n"
           "  build/debug/kyrenctl reference markdown -o docs/kyrenctl.md";
}

TEST(CommandReference, EveryCommandOfTheHelpHasAnEntryInTheReferenceAndTheManPage) {
    const std::vector<std::string> commands = commandsFromHelp();
    ASSERT_GT(commands.size(), 40u);  // the top-level commands and their subcommands
    const auto md = kr::test::run({kKyrenctl, "reference", "markdown"});
    const auto man = kr::test::run({kKyrenctl, "reference", "man"});
    ASSERT_EQ(md.code, 0);
    ASSERT_EQ(man.code, 0);
    for (const auto& c : commands) {
        EXPECT_NE(md.out.find("\n### " + c + "\n"), std::string::npos) << "no entry for `" << c << "` in the reference";
        EXPECT_NE(man.out.find("\n.SS \"" + roffDashes(c) + "\"\n"), std::string::npos)
            << "no entry for `" << c << "` in the man page";
    }
    for (const char* section : {".SH EXIT STATUS", ".SH ENVIRONMENT", ".SH FILES", "KYREN_PASSCODE",
                                "KYREN_ADAPTER_PASSWORD", "KYREN_SMS_KEY"})
        EXPECT_NE(man.out.find(roffDashes(section)), std::string::npos) << section;
}

TEST(CommandReference, UnwritableOutputFailsWithTheReason) {
    // A folder cannot be made under /dev/null, whoever runs the test.
    const auto r = kr::test::run({kKyrenctl, "reference", "man", "-o", "/dev/null/kyrenctl.1"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("cannot write /dev/null/kyrenctl.1"), std::string::npos) << r.err;
}

}  // namespace

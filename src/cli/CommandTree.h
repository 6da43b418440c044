#pragma once
// kyrenctl's command tree as plain data: every command and subcommand with its options,
// read from the CLI11 application after every command has registered. The man page, the
// command reference and the shell completion scripts are all made from this one tree, so
// none of them can miss a command the program has.
#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace kr::cli {

struct OptionDoc {
    std::vector<std::string> names;  // "-p", "--port"; empty for a positional
    std::string positional;          // a positional's name ("SET"), else empty
    std::string description;
    std::string valueName;           // "PORT", "FILE"...; empty for a flag
    std::vector<std::string> choices;  // the values it takes when they are a fixed set
    bool required = false;
    bool help = false;               // -h/--help: offered by completion, left out of the documents
};

struct CommandDoc {
    std::vector<std::string> path;   // {"can", "keys"}; empty for the program itself
    std::string description;
    std::vector<OptionDoc> options;  // options first, then positionals in their order
    std::vector<CommandDoc> subcommands;

    std::string name() const { return path.empty() ? std::string() : path.back(); }
    std::string pathText() const;    // "can keys"
};

// The tree under `app`. Commands and options in no group (hidden) are left out.
CommandDoc walkCommandTree(const CLI::App& app, const std::vector<std::string>& path = {});

// Every command of the tree below the root, parents before their subcommands.
std::vector<const CommandDoc*> allCommands(const CommandDoc& root);

}  // namespace kr::cli

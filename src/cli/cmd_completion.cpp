// `kyrenctl completion bash|zsh|fish`: the shell's completion script, made from the
// command tree. `kyrenctl completion --ports` lists the serial ports present, one a line:
// the scripts call it when a port option's value is completed, so the list is the one
// the program itself sees at that moment.
// `kyrenctl reference man|markdown [-o FILE]`: the man page kyrenctl(1) or the Markdown
// command reference, made from the same tree.
#include <fmt/core.h>

#include <cstdio>
#include <memory>

#include "cli/Cli.h"
#include "cli/CommandDocs.h"
#include "cli/CommandTree.h"
#include "shell/PlatformServices.h"

#ifndef KR_VERSION
#define KR_VERSION "0.0.0"
#endif

namespace {

using namespace kr::cli;

// Prints `text`, or writes it to `file` when one is given; false (with the reason on
// stderr) when the file cannot be written.
bool emit(const std::string& text, const std::string& file) {
    if (file.empty()) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return std::fflush(stdout) == 0;
    }
    const auto written = kr::shell::writeFileAtomic(file, text, 0644);
    if (!written.ok) fmt::print(stderr, "kyrenctl: cannot write {}: {}\n", file, written.error);
    return written.ok;
}

void setupCompletion(CLI::App& app, CliContext& ctx) {
    struct Args {
        std::string shell;
        bool ports = false;
        std::string format;
        std::string output;
    };
    auto a = std::make_shared<Args>();
    CLI::App* root = &app;

    auto* c = app.add_subcommand("completion", "Print the shell completion script for bash, zsh or fish");
    c->add_option("SHELL", a->shell, "The shell")->check(CLI::IsMember({"bash", "zsh", "fish"}));
    c->add_flag("--ports", a->ports, "List the serial ports present, one a line (the scripts use it)");
    c->add_option("-o,--output", a->output, "Write the script to FILE instead of standard output");
    c->callback([a, root, &ctx] {
        if (a->ports) {
            for (const auto& p : kr::shell::serialPorts()) fmt::print("{}\n", p);
            return;
        }
        if (a->shell.empty()) {
            fmt::print(stderr, "kyrenctl completion: name the shell: bash, zsh or fish\n");
            ctx.exitCode = kExitUsage;
            return;
        }
        if (!emit(renderCompletion(walkCommandTree(*root), a->shell), a->output)) ctx.exitCode = kExitLinkFailed;
    });

    auto* r = app.add_subcommand("reference", "Print the command reference: the man page or Markdown");
    r->add_option("FORMAT", a->format, "man (the page kyrenctl(1), in roff) or markdown")
        ->required()
        ->check(CLI::IsMember({"man", "markdown"}));
    r->add_option("-o,--output", a->output, "Write it to FILE instead of standard output");
    r->callback([a, root, &ctx] {
        const CommandDoc tree = walkCommandTree(*root);
        const std::string text = a->format == "man" ? renderManPage(tree, KR_VERSION) : renderMarkdown(tree);
        if (!emit(text, a->output)) ctx.exitCode = kExitLinkFailed;
    });
}

KR_CLI_COMMAND(setupCompletion);

}  // namespace

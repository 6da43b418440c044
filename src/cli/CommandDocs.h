#pragma once
// Documents made from kyrenctl's command tree: the man page kyrenctl(1), the Markdown
// command reference and the bash, zsh and fish completion scripts.
#include <string>
#include <string_view>

#include "cli/CommandTree.h"

namespace kr::cli {

std::string renderManPage(const CommandDoc& root, std::string_view version);
std::string renderMarkdown(const CommandDoc& root);
// shell: "bash", "zsh" or "fish"; empty for another name.
std::string renderCompletion(const CommandDoc& root, std::string_view shell);

// The man page section a top-level command is described in ("Data sets").
std::string commandGroup(const std::string& topLevelName);

}  // namespace kr::cli

/*
 * Turns the --method name into a shell connection method, via the shell.
 */
#include "cli/LinkMethods.h"

#include "shell/ConnMethod.h"

namespace kr::cli {

std::optional<int> methodFromOption(const std::string& name) { return shell::connMethodFromOptionName(name); }

}  // namespace kr::cli

#pragma once
// Helpers for tests that run the programs through the shell.
#include <string>
#include <vector>

namespace kr::test {

// s as one single-quoted shell word.
inline std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Each argument quoted, each preceded by a blank.
inline std::string joined(const std::vector<std::string>& args) {
    std::string s;
    for (const auto& a : args) s += " " + quoted(a);
    return s;
}

}  // namespace kr::test

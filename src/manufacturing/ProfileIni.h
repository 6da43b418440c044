#pragma once
// An INI file read and written the way the production engineers' files expect: section and
// key names match without regard to case, the first match wins, a value is the text after
// the first "=" without the blanks around it (and without one pair of enclosing double
// quotes). Writing a value changes only its own line (or adds the key at the end of its
// section, or the section at the end of the file), so every other line, comment, blank
// line and the file's line ends stay exactly as they were.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kr::manf {

class ProfileIni {
public:
    ProfileIni() = default;
    explicit ProfileIni(std::string_view text);

    // The value of section/key, or nullopt when the key is not there.
    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    // The 1-based line number of section/key (0 when absent), for problem reports.
    int lineOf(std::string_view section, std::string_view key) const;
    // The 1-based line of the section's header (0 when absent).
    int sectionLine(std::string_view section) const;
    bool hasSection(std::string_view section) const { return sectionLine(section) != 0; }

    // Every line of a section that is not blank and not a comment, in file order, with
    // its 1-based line number, as it stands (blanks around it removed).
    struct RawLine {
        std::string text;
        int line = 0;
    };
    std::vector<RawLine> sectionLines(std::string_view section) const;

    // Sets section/key to value in place; a missing key is added after the last entry of
    // its section, a missing section at the end of the file.
    void set(std::string_view section, std::string_view key, std::string_view value);

    std::string text() const;

private:
    struct Found {
        int header = -1;  // index of the section header, -1 none
        int key = -1;     // index of the key's line, -1 none
        int last = -1;    // index of the section's last non-blank line
    };
    Found find(std::string_view section, std::string_view key) const;

    std::vector<std::string> lines_;
    std::string eol_ = "\n";
    bool finalEol_ = true;
    bool bom_ = false;
};

}  // namespace kr::manf

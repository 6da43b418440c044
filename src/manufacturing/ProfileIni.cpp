/*
 * Holds an INI-style text as a list of lines so values can be read and set, and the text written
 * back with its byte order mark, line-ending style and final newline as they were. Each lookup
 * goes through find, which scans for the first section whose header matches case-insensitively and
 * notes its header, its last non-blank line and its first matching key line. value, lineOf,
 * sectionLines and set build on those indexes, and lines the code does not set keep their original
 * text.
 */
#include "manufacturing/ProfileIni.h"

#include <cctype>

namespace kr::manf {

namespace {

// The unsigned char cast keeps isspace defined for bytes above 127.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Case-insensitive byte by byte, with no Unicode folding.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Only a ; or # at the start of a trimmed line marks a comment, so text after a value stays part
// of the value.
bool isComment(std::string_view t) { return !t.empty() && (t.front() == ';' || t.front() == '#'); }

// The section name of a header line "[Name]", or nullopt for any other line.
std::optional<std::string_view> headerName(std::string_view line) {
    const std::string_view t = trim(line);
    if (t.size() < 2 || t.front() != '[') return std::nullopt;
    const auto close = t.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // Takes the text up to the first ']', trimmed, and ignores anything after it: "[ Models ] x"
    // gives "Models".
    return trim(t.substr(1, close - 1));
}

}  // namespace

ProfileIni::ProfileIni(std::string_view text) {
    // Editors on other systems often start a file with a UTF-8 byte order mark; it is kept
    // for the write-back but is no part of the first line.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        bom_ = true;
        text.remove_prefix(3);
    }
    // One CRLF anywhere makes the whole text be written back with CRLF.
    if (text.find("\r\n") != std::string_view::npos) eol_ = "\r\n";
    finalEol_ = text.empty() || text.back() == '\n';
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t nl = text.find('\n', at);
        std::string_view line = text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines_.emplace_back(line);
        // A text ending in a newline yields no empty last line; finalEol_ restores that newline on
        // write.
        if (nl == std::string_view::npos) break;
        at = nl + 1;
    }
}

ProfileIni::Found ProfileIni::find(std::string_view section, std::string_view key) const {
    Found f;
    bool inside = false;
    for (int i = 0; i < static_cast<int>(lines_.size()); ++i) {
        const std::string_view line = lines_[static_cast<std::size_t>(i)];
        if (auto name = headerName(line)) {
            if (inside) return f;  // the first section of that name is the one
            if (sameName(*name, section)) {
                inside = true;
                f.header = f.last = i;
            }
            continue;
        }
        if (!inside) continue;
        const std::string_view t = trim(line);
        if (t.empty()) continue;
        // last counts comment lines too, so an entry added by set goes after the section's last
        // comment or key, before any blank lines.
        f.last = i;
        // Only the first matching key is taken, and an empty key means only the section is looked
        // up.
        if (isComment(t) || key.empty() || f.key >= 0) continue;
        const auto eq = t.find('=');
        if (eq != std::string_view::npos && sameName(trim(t.substr(0, eq)), key)) f.key = i;
    }
    return f;
}

std::optional<std::string> ProfileIni::value(std::string_view section, std::string_view key) const {
    const Found f = find(section, key);
    if (f.key < 0) return std::nullopt;
    const std::string_view t = trim(lines_[static_cast<std::size_t>(f.key)]);
    // The value is everything after the first '=', trimmed, with one pair of surrounding double
    // quotes removed: key = "a b" gives a b.
    std::string_view v = trim(t.substr(t.find('=') + 1));
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    return std::string(v);
}

// Turns find's 0-based index into a 1-based line number.
int ProfileIni::lineOf(std::string_view section, std::string_view key) const { return find(section, key).key + 1; }

int ProfileIni::sectionLine(std::string_view section) const { return find(section, {}).header + 1; }

std::vector<ProfileIni::RawLine> ProfileIni::sectionLines(std::string_view section) const {
    std::vector<RawLine> out;
    const Found f = find(section, {});
    if (f.header < 0) return out;
    for (int i = f.header + 1; i <= f.last; ++i) {
        const std::string_view t = trim(lines_[static_cast<std::size_t>(i)]);
        if (!t.empty() && !isComment(t)) out.push_back({std::string(t), i + 1});
    }
    return out;
}

void ProfileIni::set(std::string_view section, std::string_view key, std::string_view value) {
    std::string entry = std::string(key) + "=" + std::string(value);
    const Found f = find(section, key);
    if (f.key >= 0) {
        // Keep the key as it is spelt in the file.
        const std::string& old = lines_[static_cast<std::size_t>(f.key)];
        // Spaces around '=' and the old value are dropped, but the key's spelling and case are
        // kept.
        lines_[static_cast<std::size_t>(f.key)] = std::string(trim(old.substr(0, old.find('=')))) + "=" + std::string(value);
        return;
    }
    if (f.header >= 0) {
        lines_.insert(lines_.begin() + f.last + 1, std::move(entry));
        return;
    }
    // A missing section is added at the end, after a blank line if the text does not already end
    // with one.
    if (!lines_.empty() && !trim(lines_.back()).empty()) lines_.emplace_back();
    lines_.push_back("[" + std::string(section) + "]");
    lines_.push_back(std::move(entry));
    finalEol_ = true;
}

std::string ProfileIni::text() const {
    std::string out = bom_ ? "\xEF\xBB\xBF" : "";
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        out += lines_[i];
        // The line ending goes between lines, and after the last one only when finalEol_ is set.
        if (i + 1 < lines_.size() || finalEol_) out += eol_;
    }
    return out;
}

}  // namespace kr::manf

/*
 * Builds the key-code gallery of one folder. keyCodeGallery lists the folder's regular ".txt"
 * files in path order and reads each through readLines, within the size and line caps. It keeps
 * the files that holdsKeyCodes accepts and places each kept file in a cell by its index in the
 * result. descriptionValue supplies the text and picture name from the file's [Descriptions]
 * section. The picture is kept only when it exists as a regular file under the picture folder.
 */
#include "shell/KeyCodeGallery.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace kr::shell {

namespace fs = std::filesystem;

namespace {

// 1 << 20 is 1,048,576 bytes; a larger file reads as no lines and so is never offered.
constexpr std::uintmax_t kMaxFileBytes = 1 << 20;
constexpr std::size_t kMaxLineChars = 4096;

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Only the end strips CR and LF: files are read in binary mode, so a CRLF line keeps its '\r'
// after getline.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

std::vector<std::string> readLines(const fs::path& p) {
    std::vector<std::string> lines;
    std::error_code ec;
    if (fs::file_size(p, ec) > kMaxFileBytes || ec) return lines;
    std::ifstream in(p, std::ios::binary);
    for (std::string l; std::getline(in, l);) {
        // Longer lines are cut, not split, so a key word past character 4096 is not seen.
        if (l.size() > kMaxLineChars) l.resize(kMaxLineChars);
        lines.push_back(std::move(l));
    }
    return lines;
}

}  // namespace

bool holdsKeyCodes(const std::vector<std::string>& lines) {
    // The search starts at the "SER:" line itself; without one, from is end and the answer is
    // false.
    auto from = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("SER:") != std::string::npos; });
    for (auto it = from; it != lines.end(); ++it) {
        bool all = true;
        for (const char* w : {"KEYIN", "KEYROW", "KEYCOL", "OPCODE", "OPNUM"}) all = all && it->find(w) != std::string::npos;
        if (all) return true;
    }
    return false;
}

std::string descriptionValue(const std::vector<std::string>& lines, std::string_view key) {
    bool in = false;
    const std::string want = lower(key);
    for (const std::string& raw : lines) {
        const std::string_view l = trim(raw);
        // Every section header sets in afresh, so only lines between a [Descriptions] header and
        // the next header are read; the name may be in any case with inner spaces, e.g. "[
        // descriptions ]".
        if (l.size() >= 2 && l.front() == '[' && l.back() == ']') {
            in = lower(trim(l.substr(1, l.size() - 2))) == "descriptions";
            continue;
        }
        if (!in) continue;
        const auto eq = l.find('=');
        if (eq == std::string_view::npos) continue;
        // The key ends at the first '=', so a value may itself hold '='; the first matching line
        // wins.
        if (lower(trim(l.substr(0, eq))) == want) return std::string(trim(l.substr(eq + 1)));
    }
    return {};
}

std::vector<TButtonLayout> keyCodeGallery(const fs::path& folder, const std::string& pictureSubPath) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fe;
        if (it->is_regular_file(fe) && it->path().extension() == ".txt") files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    std::vector<TButtonLayout> out;
    for (const fs::path& p : files) {
        if (static_cast<int>(out.size()) >= kMaxButtonLayouts) break;
        const std::vector<std::string> lines = readLines(p);
        if (!holdsKeyCodes(lines)) continue;
        TButtonLayout b;
        b.bValid = true;
        const int n = static_cast<int>(out.size());
        // Cells fill row by row: the fifth layout, n = 4, lands in row 1, column 1.
        b.nStartRow = b.nEndRow = n / kGalleryColumns;
        b.nCol = n % kGalleryColumns;
        b.sLayoutFileName = p.string();
        b.sDescriptionText = descriptionValue(lines, "Text");
        if (b.sDescriptionText.empty()) b.sDescriptionText = "No description";
        const std::string picture = descriptionValue(lines, "Picture");
        // Only a plain file name inside the picture folder: no way out of it.
        if (!picture.empty() && picture.find('/') == std::string::npos && picture.find('\\') == std::string::npos &&
            picture != "..") {
            const fs::path pic = folder / pictureSubPath / picture;
            std::error_code pe;
            if (fs::is_regular_file(pic, pe)) b.sPictureFile = pic.string();
        }
        out.push_back(std::move(b));
    }
    return out;
}

}  // namespace kr::shell

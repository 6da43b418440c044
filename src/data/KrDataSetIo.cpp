/*
 * Implements the helpers that every data set shares. Results collect DataIssue entries, the
 * loaders decode bytes into lines through the text layer, saveDataFile wraps saveTextFile in a
 * KrWriteResult, and the clipboard helpers split or join text. A load failure is recorded in the
 * caller's result, not thrown.
 */
#include "data/KrDataSetIo.h"

#include <iterator>

namespace kr {

std::string KrReadResult::message() const {
    std::string out;
    for (const DataIssue& i : issues) {
        // A newline goes only between issues, so a single issue gives its text with no trailing
        // newline.
        if (!out.empty()) out += '\n';
        out += i.text();
    }
    return out;
}

bool KrReadResult::hasWarnings() const {
    // Any issue that is not an error counts as a warning.
    for (const DataIssue& i : issues)
        if (!i.error) return true;
    return false;
}

std::vector<std::string> readStreamLines(std::istream& in) {
    // Clearing the eof and fail flags left by an earlier read lets seekg rewind; otherwise a
    // second read of the same stream would return no lines.
    in.clear();
    in.seekg(0, std::ios::beg);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return decodeTextLines(bytes).lines;
}

std::optional<std::vector<std::string>> loadDataFile(const std::filesystem::path& path, KrReadResult& result) {
    const auto bytes = loadDataFileBytes(path, result);
    if (!bytes) return std::nullopt;
    return decodeTextLines(*bytes).lines;
}

std::optional<std::string> loadDataFileBytes(const std::filesystem::path& path, KrReadResult& result) {
    TextFileBytes load = loadTextBytes(path);
    if (!load.ok) {
        // The caller sees ok false and exactly one error, and returns before touching its store.
        result.ok = false;
        result.issues.push_back(load.error);
        return std::nullopt;
    }
    return std::move(load.bytes);
}

KrWriteResult saveDataFile(const std::filesystem::path& path, std::span<const std::string> lines, std::size_t rows,
                           std::optional<unsigned> mode) {
    KrWriteResult r;
    const TextFileSave s = saveTextFile(path, lines, mode);
    r.ok = s.ok;
    r.unmappable = s.unmappable;
    r.error = s.error;
    // Rows are reported only for a completed save; a failed save reports 0.
    r.rows = s.ok ? rows : 0;
    return r;
}

std::optional<std::vector<std::string>> clipboardLines(IClipboard& clipboard) {
    const auto text = clipboard.getText();
    if (!text) return std::nullopt;
    return splitTextLines(*text);
}

bool linesToClipboard(IClipboard& clipboard, std::span<const std::string> lines) {
    return clipboard.setText(joinTextLines(lines));
}

}  // namespace kr

#pragma once
// Data set files on disk and the plain text of the clipboard.
//
// Files are written as Windows-1252 with CR LF after every line, the last one included.
// On reading, a UTF-8 or UTF-16 byte-order mark selects that encoding; a file without a
// mark that is valid UTF-8 is read as UTF-8, anything else as Windows-1252. CR, LF and
// CR LF each end a line. Inside the program every text is UTF-8.
//
// Saving writes a temporary file in the same folder, flushes it to disk and renames it
// over the old file, so a failed save never destroys the previous file.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/DataTextTable.h"

namespace kr {

// Data set files larger than this are refused (the largest real set is well below 10 MB).
inline constexpr std::size_t kMaxDataFileBytes = 64u * 1024u * 1024u;

enum class DataTextEncoding { Windows1252, Utf8, Utf8Bom, Utf16LE, Utf16BE };

struct DecodedText {
    std::vector<std::string> lines;  // UTF-8, without line ends
    DataTextEncoding encoding = DataTextEncoding::Windows1252;
};

// Splits bytes into lines (CR, LF or CR LF end a line; a final line end adds no empty
// line) after converting them to UTF-8 as described above.
DecodedText decodeTextLines(std::string_view bytes);
// The same lines as views, with no copy of a line: they point into `bytes` when those are
// UTF-8 already, else into `converted`, which holds the conversion. The caller keeps both
// alive and unchanged as long as it uses the views.
std::vector<std::string_view> decodeTextViews(std::string_view bytes, std::string& converted,
                                              DataTextEncoding* encoding = nullptr);
// Splits UTF-8 text into lines at CR, LF or CR LF (clipboard text).
std::vector<std::string> splitTextLines(std::string_view text);
// Windows-1252 bytes of the lines, each followed by CR LF. Characters that Windows-1252
// cannot hold become '?', counted in *unmappable when given.
std::string encodeTextLines(std::span<const std::string> lines, std::size_t* unmappable = nullptr);
// The lines as one UTF-8 text, each followed by CR LF (clipboard text).
std::string joinTextLines(std::span<const std::string> lines);

struct TextFileLoad {
    bool ok = false;
    std::vector<std::string> lines;
    DataTextEncoding encoding = DataTextEncoding::Windows1252;
    DataIssue error;  // when !ok: names the file and the reason
};
TextFileLoad loadTextFile(const std::filesystem::path& path, std::size_t maxBytes = kMaxDataFileBytes);

// A file's bytes as they are on disk, with the same refusals as loadTextFile.
struct TextFileBytes {
    bool ok = false;
    std::string bytes;
    DataIssue error;  // when !ok: names the file and the reason
};
TextFileBytes loadTextBytes(const std::filesystem::path& path, std::size_t maxBytes = kMaxDataFileBytes);

struct TextFileSave {
    bool ok = false;
    std::size_t unmappable = 0;  // characters written as '?'
    DataIssue error;             // when !ok: names the file and the reason
};
// Mode of a file that can hold a secret (a passcode, a door's entry codes): the user's own.
inline constexpr unsigned kPrivateFileMode = 0600;
// Written atomically (a temporary file beside it, flushed, renamed over it). With a mode the
// file gets exactly that mode; without one an existing file keeps its mode and a new one
// gets 0666 less the umask.
TextFileSave saveTextFile(const std::filesystem::path& path, std::span<const std::string> lines,
                          std::optional<unsigned> mode = std::nullopt);

}  // namespace kr

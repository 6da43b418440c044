#include "data/DataTextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

#include "common/CodePage.h"

namespace kr {

namespace {

// Code point to UTF-8, for UTF-16 files (the code page boundary covers only Windows-1252).
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
        return;
    }
    if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
    } else {
        if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        }
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (cp & 0x3F));
}

std::string utf16ToUtf8(std::string_view s, bool bigEndian) {
    std::string out;
    out.reserve(s.size() / 2);
    auto unit = [&](std::size_t i) -> char32_t {
        const auto a = static_cast<unsigned char>(s[i]);
        const auto b = static_cast<unsigned char>(s[i + 1]);
        return bigEndian ? static_cast<char32_t>((a << 8) | b) : static_cast<char32_t>((b << 8) | a);
    };
    std::size_t i = 0;
    for (; i + 1 < s.size(); i += 2) {
        char32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < s.size()) {
            const char32_t lo = unit(i + 2);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                i += 2;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF) u = '?';
        appendUtf8(out, u);
    }
    if (i < s.size()) out += '?';  // odd trailing byte
    return out;
}

std::string errnoText(int e) { return std::strerror(e); }

// Appends each line of the text to `lines` (strings or views): CR, LF or CR LF end a line,
// and a final line end adds no empty line. Line ends are found with memchr, many bytes at
// a time, rather than byte by byte: the next LF, then any CR before it.
template <class Lines>
void splitInto(std::string_view text, Lines& lines) {
    lines.reserve(lines.size() + text.size() / 48 + 8);
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const auto* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        const char* stop = lf ? lf : end;
        const auto* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(stop - p)));
        if (cr) {
            lines.emplace_back(p, static_cast<std::size_t>(cr - p));
            p = cr + 1;
            if (p == lf) ++p;  // CR LF ends one line
        } else if (lf) {
            lines.emplace_back(p, static_cast<std::size_t>(lf - p));
            p = lf + 1;
        } else {
            lines.emplace_back(p, static_cast<std::size_t>(end - p));
            p = end;
        }
    }
}

// Plain ASCII (nearly every data set file) is valid UTF-8 and needs no conversion; checked
// a word at a time before the full UTF-8 check.
bool isAscii(std::string_view s) {
    constexpr std::uint64_t high = 0x8080808080808080ull;
    std::size_t i = 0;
    // Four words are joined before each test: one branch per 32 bytes.
    for (; i + 32 <= s.size(); i += 32) {
        std::uint64_t w[4];
        std::memcpy(w, s.data() + i, 32);
        if ((w[0] | w[1] | w[2] | w[3]) & high) return false;
    }
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        if (w & high) return false;
    }
    for (; i < s.size(); ++i)
        if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
    return true;
}

bool isUtf8(std::string_view s) { return isAscii(s) || isValidUtf8(s); }

// The UTF-8 text of the bytes: the bytes themselves when they are UTF-8 already, else
// their conversion, held in `converted`.
std::string_view utf8Text(std::string_view bytes, std::string& converted, DataTextEncoding& encoding) {
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        // A file marked UTF-8 that is not valid UTF-8 was saved by something else: its
        // bytes are taken as Windows-1252 rather than dropped.
        const std::string_view rest = bytes.substr(3);
        if (isUtf8(rest)) {
            encoding = DataTextEncoding::Utf8Bom;
            return rest;
        }
        encoding = DataTextEncoding::Windows1252;
        return converted = cp1252ToUtf8(rest);
    }
    if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") {
        encoding = DataTextEncoding::Utf16LE;
        return converted = utf16ToUtf8(bytes.substr(2), false);
    }
    if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF") {
        encoding = DataTextEncoding::Utf16BE;
        return converted = utf16ToUtf8(bytes.substr(2), true);
    }
    if (isUtf8(bytes)) {
        encoding = DataTextEncoding::Utf8;
        return bytes;
    }
    encoding = DataTextEncoding::Windows1252;
    return converted = cp1252ToUtf8(bytes);
}

}  // namespace

std::vector<std::string> splitTextLines(std::string_view text) {
    std::vector<std::string> lines;
    splitInto(text, lines);
    return lines;
}

DecodedText decodeTextLines(std::string_view bytes) {
    DecodedText d;
    std::string converted;
    splitInto(utf8Text(bytes, converted, d.encoding), d.lines);
    return d;
}

std::vector<std::string_view> decodeTextViews(std::string_view bytes, std::string& converted,
                                              DataTextEncoding* encoding) {
    DataTextEncoding found = DataTextEncoding::Windows1252;
    std::vector<std::string_view> lines;
    splitInto(utf8Text(bytes, converted, found), lines);
    if (encoding) *encoding = found;
    return lines;
}

std::string encodeTextLines(std::span<const std::string> lines, std::size_t* unmappable) {
    std::string out;
    std::size_t total = 0;
    for (const std::string& l : lines) total += l.size() + 2;
    out.reserve(total);
    std::size_t bad = 0;
    for (const std::string& l : lines) {
        out += utf8ToCp1252(l, &bad);
        out += "\r\n";
    }
    if (unmappable) *unmappable = bad;
    return out;
}

std::string joinTextLines(std::span<const std::string> lines) {
    std::string out;
    for (const std::string& l : lines) {
        out += l;
        out += "\r\n";
    }
    return out;
}

TextFileBytes loadTextBytes(const std::filesystem::path& path, std::size_t maxBytes) {
    TextFileBytes r;
    r.error.source = path.empty() ? std::string("(no file name)") : path.string();
    r.error.error = true;
    if (path.empty()) {
        r.error.reason = "no file name is set";
        return r;
    }
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        r.error.reason = "is a folder, not a file";
        return r;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        r.error.reason = fmt::format("cannot open: {}", errnoText(errno));
        return r;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size < 0) {
        r.error.reason = "cannot read the file size";
        return r;
    }
    if (static_cast<std::uint64_t>(size) > maxBytes) {
        r.error.reason = fmt::format("file is {} bytes, larger than the {} bytes a data set file may have",
                                     size, maxBytes);
        return r;
    }
    r.bytes.assign(static_cast<std::size_t>(size), '\0');
    if (size > 0 && !in.read(r.bytes.data(), size)) {
        r.error.reason = fmt::format("read failed: {}", errnoText(errno));
        r.bytes.clear();
        return r;
    }
    r.ok = true;
    r.error = DataIssue{};
    return r;
}

TextFileLoad loadTextFile(const std::filesystem::path& path, std::size_t maxBytes) {
    TextFileLoad r;
    TextFileBytes file = loadTextBytes(path, maxBytes);
    if (!file.ok) {
        r.error = std::move(file.error);
        return r;
    }
    DecodedText d = decodeTextLines(file.bytes);
    r.lines = std::move(d.lines);
    r.encoding = d.encoding;
    r.ok = true;
    return r;
}

TextFileSave saveTextFile(const std::filesystem::path& path, std::span<const std::string> lines,
                          std::optional<unsigned> mode) {
    TextFileSave r;
    r.error.source = path.empty() ? std::string("(no file name)") : path.string();
    r.error.error = true;
    if (path.empty()) {
        r.error.reason = "no file name is set";
        return r;
    }
    const std::string bytes = encodeTextLines(lines, &r.unmappable);

    // Temporary file in the same folder, so that the rename stays on one file system.
    static std::atomic<unsigned> counter{0};
    std::filesystem::path dir = path.parent_path();
    if (dir.empty()) dir = ".";
    const std::filesystem::path tmp =
        dir / fmt::format(".{}.tmp{}-{}", path.filename().string(), ::getpid(), counter++);

    mode_t createMode = 0666;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) createMode = st.st_mode & 07777;
    // A given mode is created no wider than itself, so the text is never readable by others
    // on its way in, and then set exactly (the umask could have narrowed it).
    if (mode) createMode = static_cast<mode_t>(*mode);

    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
    if (fd < 0) {
        r.error.reason = fmt::format("cannot create a temporary file in {}: {}", dir.string(), errnoText(errno));
        return r;
    }
    auto fail = [&](std::string what) {
        const int e = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        r.error.reason = fmt::format("{}: {}; the previous file is unchanged", what, errnoText(e));
        return r;
    };
    if (mode && ::fchmod(fd, static_cast<mode_t>(*mode)) != 0) return fail("cannot set the file's mode");
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("write failed");
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return fail("flush to disk failed");
    if (::close(fd) != 0) {
        const int e = errno;
        ::unlink(tmp.c_str());
        r.error.reason = fmt::format("close failed: {}; the previous file is unchanged", errnoText(e));
        return r;
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const int e = errno;
        ::unlink(tmp.c_str());
        r.error.reason = fmt::format("cannot replace the file: {}; the previous file is unchanged", errnoText(e));
        return r;
    }
    // Make the rename itself durable; a failure here loses nothing already written.
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    r.ok = true;
    r.error = DataIssue{};
    return r;
}

}  // namespace kr

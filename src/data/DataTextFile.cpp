#include "data/DataTextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

namespace kr {

namespace {

// Windows-1252 code points of bytes 0x80..0x9F. The five bytes Windows leaves undefined
// map to the C1 control of the same value so that they survive a round trip.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string cp1252ToUtf8(std::string_view in) {
    std::string out;
    out.reserve(in.size() + in.size() / 8);
    for (char ch : in) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80)
            out += ch;
        else if (b < 0xA0)
            appendUtf8(out, kCp1252High[b - 0x80]);
        else
            appendUtf8(out, b);
    }
    return out;
}

// Decodes one UTF-8 sequence at s[i]; returns its length, 0 when invalid.
std::size_t utf8Sequence(std::string_view s, std::size_t i, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t len;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2; cp = b0 & 0x1F; min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3; cp = b0 & 0x0F; min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4; cp = b0 & 0x07; min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

bool isValidUtf8(std::string_view s) {
    char32_t cp;
    for (std::size_t i = 0; i < s.size();) {
        // Fast path over ASCII.
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t n = utf8Sequence(s, i, cp);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// Keeps valid UTF-8 and replaces each invalid byte with '?'.
std::string repairUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    char32_t cp;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = utf8Sequence(s, i, cp);
        if (n == 0) {
            out += '?';
            ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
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

int cp1252ByteOf(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
    for (int k = 0; k < 32; ++k)
        if (kCp1252High[k] == cp) return 0x80 + k;
    return -1;
}

void appendCp1252(std::string& out, std::string_view utf8, std::size_t& unmappable) {
    char32_t cp;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            out += utf8[i++];
            continue;
        }
        const std::size_t n = utf8Sequence(utf8, i, cp);
        if (n == 0) {
            out += '?';
            ++unmappable;
            ++i;
            continue;
        }
        const int byte = cp1252ByteOf(cp);
        if (byte < 0) {
            out += '?';
            ++unmappable;
        } else {
            out += static_cast<char>(byte);
        }
        i += n;
    }
}

std::string errnoText(int e) { return std::strerror(e); }

}  // namespace

std::vector<std::string> splitTextLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n') continue;
        lines.emplace_back(text.substr(start, i - start));
        if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < n) lines.emplace_back(text.substr(start));
    return lines;
}

DecodedText decodeTextLines(std::string_view bytes) {
    DecodedText d;
    std::string text;
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        d.encoding = DataTextEncoding::Utf8Bom;
        text = repairUtf8(bytes.substr(3));
    } else if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") {
        d.encoding = DataTextEncoding::Utf16LE;
        text = utf16ToUtf8(bytes.substr(2), false);
    } else if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF") {
        d.encoding = DataTextEncoding::Utf16BE;
        text = utf16ToUtf8(bytes.substr(2), true);
    } else if (isValidUtf8(bytes)) {
        d.encoding = DataTextEncoding::Utf8;
        text = std::string(bytes);
    } else {
        d.encoding = DataTextEncoding::Windows1252;
        text = cp1252ToUtf8(bytes);
    }
    d.lines = splitTextLines(text);
    return d;
}

std::string encodeTextLines(std::span<const std::string> lines, std::size_t* unmappable) {
    std::string out;
    std::size_t total = 0;
    for (const std::string& l : lines) total += l.size() + 2;
    out.reserve(total);
    std::size_t bad = 0;
    for (const std::string& l : lines) {
        appendCp1252(out, l, bad);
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

TextFileLoad loadTextFile(const std::filesystem::path& path, std::size_t maxBytes) {
    TextFileLoad r;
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
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (size > 0 && !in.read(bytes.data(), size)) {
        r.error.reason = fmt::format("read failed: {}", errnoText(errno));
        return r;
    }
    DecodedText d = decodeTextLines(bytes);
    r.lines = std::move(d.lines);
    r.encoding = d.encoding;
    r.ok = true;
    r.error = DataIssue{};
    return r;
}

TextFileSave saveTextFile(const std::filesystem::path& path, std::span<const std::string> lines) {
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

    mode_t mode = 0666;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;

    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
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

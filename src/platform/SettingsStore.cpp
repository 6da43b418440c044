/*
 * Turns typed settings values (integer, text, binary) into single INI value strings and parses
 * them back. MemoryStore keeps one INI document in memory and stores every value in that encoded
 * form under a folder name normalised to backslashes. The typed read and write helpers of
 * SettingsStore all go through the virtual readValue/writeValue pair. LayeredStore answers reads
 * from `top_` first and then from `layers_`, last to first, and merges folder and value listings
 * without case-insensitive duplicates.
 */
#include "platform/SettingsStore.h"

#include "platform/IniStoreSimpleIni.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace kr::platform {

namespace {

// Accepts an optional sign followed by digits only: "-2147483648" passes, while "2147483648" and
// "1.0" fail.
bool parseInt32(const std::string& s, std::int32_t& out) {
    // The cap of 12 characters keeps the 64-bit accumulator far from overflow before the range
    // check below.
    if (s.empty() || s.size() > 12) return false;
    std::size_t i = 0;
    bool neg = false;
    if (s[0] == '-' || s[0] == '+') {
        neg = s[0] == '-';
        i = 1;
    }
    // A lone "+" or "-" is not a number.
    if (i >= s.size()) return false;
    std::int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
        v = v * 10 + (s[i] - '0');
    }
    if (neg) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<std::int32_t>(v);
    return true;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Only `s` is lowered, so `prefix` must be given in lower case.
bool startsWithNoCase(const std::string& s, const char* prefix) {
    std::size_t n = std::char_traits<char>::length(prefix);
    if (s.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

// Undoes the escaping encodeValue writes, for example `"a\"b"` becomes a"b. Any other escape, a
// trailing backslash or a stray quote rejects the whole text.
std::optional<std::string> unescapeText(const std::string& raw) {
    // raw includes the enclosing quotes
    const std::string body = raw.substr(1, raw.size() - 2);
    std::string out;
    out.reserve(body.size());
    for (std::size_t i = 0; i < body.size(); ++i) {
        char c = body[i];
        if (c == '"') return std::nullopt;  // an unescaped quote inside: not a text we wrote
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i >= body.size()) return std::nullopt;
        switch (body[i]) {
            case '\\': out += '\\'; break;
            case '"': out += '"'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'x': {
                // Both hex digits must lie inside the body: "\x4" at the end fails.
                if (i + 2 >= body.size()) return std::nullopt;
                int h = hexDigit(body[i + 1]), l = hexDigit(body[i + 2]);
                if (h < 0 || l < 0) return std::nullopt;
                out += static_cast<char>(h * 16 + l);
                i += 2;
                break;
            }
            default: return std::nullopt;
        }
    }
    return out;
}

}  // namespace

// Integers are written as decimal, binary as "hex:" plus comma-separated upper-case pairs ({1,
// 171} gives "hex:01,AB", empty gives "hex:"), and text is quoted and escaped.
std::string encodeValue(const StoreValue& v) {
    switch (v.kind) {
        case ValueKind::Integer: return std::to_string(v.integer);
        case ValueKind::Binary: {
            std::string out = "hex:";
            char buf[4];
            for (std::size_t i = 0; i < v.binary.size(); ++i) {
                std::snprintf(buf, sizeof buf, "%02X", v.binary[i]);
                if (i) out += ',';
                out += buf;
            }
            return out;
        }
        // Text leaves the switch and is quoted by the code below.
        case ValueKind::Text: break;
    }
    std::string out = "\"";
    for (unsigned char c : v.text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                // Other control bytes and DEL become \xHH, for example 0x01 gives \x01. Bytes of
                // 0x80 and above pass through unchanged.
                if (c < 0x20 || c == 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\x%02X", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

// The forms are tried in order: quoted text, decimal, "dword:", "hex:", and then a bare word. So
// "12" reads as an integer and "12a" as text.
std::optional<StoreValue> decodeValue(const std::string& raw) {
    StoreValue v;
    // A single `"` has size 1 and so falls through to a bare word.
    if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') {
        auto t = unescapeText(raw);
        if (!t) return std::nullopt;
        v.kind = ValueKind::Text;
        v.text = std::move(*t);
        return v;
    }
    if (parseInt32(raw, v.integer)) {
        v.kind = ValueKind::Integer;
        return v;
    }
    if (startsWithNoCase(raw, "dword:")) {
        std::string h = raw.substr(6);
        // One to eight hex digits; the cast wraps, so "dword:FFFFFFFF" reads as -1.
        if (h.empty() || h.size() > 8) return std::nullopt;
        std::uint32_t u = 0;
        for (char c : h) {
            int d = hexDigit(c);
            if (d < 0) return std::nullopt;
            u = u * 16 + static_cast<std::uint32_t>(d);
        }
        v.kind = ValueKind::Integer;
        v.integer = static_cast<std::int32_t>(u);
        return v;
    }
    // Pairs may be separated by commas or spaces or not at all: "hex:0AB1" gives two bytes. A
    // separator inside a pair or an odd final digit rejects the value.
    if (startsWithNoCase(raw, "hex:")) {
        v.kind = ValueKind::Binary;
        int hi = -1;
        for (std::size_t i = 4; i < raw.size(); ++i) {
            char c = raw[i];
            if (c == ',' || c == ' ') {
                if (hi >= 0) return std::nullopt;
                continue;
            }
            int d = hexDigit(c);
            if (d < 0) return std::nullopt;
            if (hi < 0) {
                hi = d;
            } else {
                v.binary.push_back(static_cast<std::uint8_t>(hi * 16 + d));
                hi = -1;
            }
        }
        if (hi >= 0) return std::nullopt;
        return v;
    }
    // A bare word: a text typed by hand.
    v.kind = ValueKind::Text;
    v.text = raw;
    return v;
}

// Turns forward slashes into backslashes and drops leading, repeated and trailing separators:
// "/a//b/" gives "a\b".
std::string normaliseFolder(const std::string& folder) {
    std::string out;
    for (char c : folder) {
        if (c == '/') c = '\\';
        if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
        out += c;
    }
    while (!out.empty() && out.back() == '\\') out.pop_back();
    return out;
}

// ---- typed helpers ---------------------------------------------------------------

std::optional<std::int32_t> SettingsStore::readInt(const std::string& folder, const std::string& name) const {
    auto v = readValue(folder, name);
    // A value stored as text or binary is not converted; it reads as absent.
    if (!v || v->kind != ValueKind::Integer) return std::nullopt;
    return v->integer;
}

std::optional<bool> SettingsStore::readBool(const std::string& folder, const std::string& name) const {
    auto v = readInt(folder, name);
    if (!v) return std::nullopt;
    // Any non-zero integer is true.
    return *v != 0;
}

std::optional<std::string> SettingsStore::readText(const std::string& folder, const std::string& name) const {
    auto v = readValue(folder, name);
    if (!v || v->kind != ValueKind::Text) return std::nullopt;
    return std::move(v->text);
}

std::optional<std::vector<std::uint8_t>> SettingsStore::readBinary(const std::string& folder,
                                                                  const std::string& name) const {
    auto v = readValue(folder, name);
    if (!v || v->kind != ValueKind::Binary) return std::nullopt;
    return std::move(v->binary);
}

void SettingsStore::writeInt(const std::string& folder, const std::string& name, std::int32_t v) {
    StoreValue sv;
    sv.kind = ValueKind::Integer;
    sv.integer = v;
    writeValue(folder, name, sv);
}

void SettingsStore::writeText(const std::string& folder, const std::string& name, const std::string& v) {
    StoreValue sv;
    sv.kind = ValueKind::Text;
    sv.text = v;
    writeValue(folder, name, sv);
}

void SettingsStore::writeBinary(const std::string& folder, const std::string& name,
                                const std::vector<std::uint8_t>& v) {
    StoreValue sv;
    sv.kind = ValueKind::Binary;
    sv.binary = v;
    writeValue(folder, name, sv);
}

// ---- MemoryStore -------------------------------------------------------------------

struct MemoryStore::Impl {
    CSimpleIniA ini{true /*UTF-8*/, false /*no multi-key*/, false /*no multi-line*/};
    // Values are written as "name=value" without spaces around the equals sign.
    Impl() { ini.SetSpaces(false); }
};

MemoryStore::MemoryStore() : impl_(std::make_unique<Impl>()) {}
MemoryStore::~MemoryStore() = default;

// Parses into a fresh document, so a failed load leaves the current contents untouched; a
// successful one replaces them completely.
bool MemoryStore::loadText(const std::string& text) {
    auto fresh = std::make_unique<Impl>();
    if (fresh->ini.LoadData(text) < 0) return false;
    impl_ = std::move(fresh);
    return true;
}

std::string MemoryStore::toText() const {
    std::string out;
    impl_->ini.Save(out);
    return out;
}

bool MemoryStore::folderExists(const std::string& folder) const {
    // A missing section gives -1; an empty section made by createFolder counts as existing.
    return impl_->ini.GetSectionSize(normaliseFolder(folder).c_str()) >= 0;
}

std::optional<StoreValue> MemoryStore::readValue(const std::string& folder, const std::string& name) const {
    // With a null default, a missing name is told apart from an empty value. A value that fails to
    // decode also reads as absent.
    const char* raw = impl_->ini.GetValue(normaliseFolder(folder).c_str(), name.c_str(), nullptr);
    if (!raw) return std::nullopt;
    return decodeValue(raw);
}

std::vector<std::string> MemoryStore::listFolders() const { return iniNamesInOrder(impl_->ini); }

std::vector<std::string> MemoryStore::listValues(const std::string& folder) const {
    return iniNamesInOrder(impl_->ini, normaliseFolder(folder).c_str());
}

void MemoryStore::createFolder(const std::string& folder) {
    // A null key creates the section without any values.
    impl_->ini.SetValue(normaliseFolder(folder).c_str(), nullptr, nullptr);
}

void MemoryStore::writeValue(const std::string& folder, const std::string& name, const StoreValue& v) {
    impl_->ini.SetValue(normaliseFolder(folder).c_str(), name.c_str(), encodeValue(v).c_str());
}

bool MemoryStore::deleteValue(const std::string& folder, const std::string& name) {
    // The final false keeps the section even when its last value is deleted.
    return impl_->ini.Delete(normaliseFolder(folder).c_str(), name.c_str(), false);
}

// ---- LayeredStore ------------------------------------------------------------------

bool LayeredStore::folderExists(const std::string& folder) const {
    // A folder exists if the top store or any layer has it.
    if (top_->folderExists(folder)) return true;
    return std::any_of(layers_.begin(), layers_.end(), [&](const auto& l) { return l->folderExists(folder); });
}

std::optional<StoreValue> LayeredStore::readValue(const std::string& folder, const std::string& name) const {
    // The top store wins, then later layers override earlier ones. A value that is missing or
    // undecodable in one store falls through to the next.
    if (auto v = top_->readValue(folder, name)) return v;
    for (auto it = layers_.rbegin(); it != layers_.rend(); ++it)
        if (auto v = (*it)->readValue(folder, name)) return v;
    return std::nullopt;
}

namespace {
// Compares names case-insensitively and keeps the first spelling seen. With "Ports" already in
// `out`, "PORTS" is not added; repeats within `add` are caught too, because `out` grows as it
// goes.
void appendUnique(std::vector<std::string>& out, const std::vector<std::string>& add) {
    for (const auto& s : add) {
        bool found = std::any_of(out.begin(), out.end(), [&](const std::string& o) {
            return o.size() == s.size() &&
                   std::equal(o.begin(), o.end(), s.begin(), [](char a, char b) {
                       return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                   });
        });
        if (!found) out.push_back(s);
    }
}
}  // namespace

std::vector<std::string> LayeredStore::listFolders() const {
    std::vector<std::string> out = top_->listFolders();
    // Names come in the same order reads are answered: top store first, then layers from last to
    // first.
    for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) appendUnique(out, (*it)->listFolders());
    return out;
}

std::vector<std::string> LayeredStore::listValues(const std::string& folder) const {
    std::vector<std::string> out = top_->listValues(folder);
    for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) appendUnique(out, (*it)->listValues(folder));
    return out;
}

}  // namespace kr::platform

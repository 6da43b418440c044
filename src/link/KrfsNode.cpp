/*
 * Splits the controller's file-system node text into a KrfsNode. krfsNodeLength finds where the
 * first complete node ends in a receive buffer. decodeKrfsNode cuts the text at that end marker
 * and looks up each tag through item, passing decimal tags through number and the date and time
 * tags through parts. Numbers that do not fit are collected in rejected, while a bad date or time
 * falls back as a whole.
 */
#include "link/KrfsNode.h"

#include <chrono>

#include "link/InfoDecode.h"

namespace kr {

namespace {

// The value of the first ";NN," item of the node: the text up to the next ";".
std::optional<std::string_view> item(std::string_view node, int tag) {
    // The key is ";" plus the tag's two decimal digits plus ",", so tag 42 gives ";42,", and tags
    // must lie in 0..99.
    const char key[] = {';', static_cast<char>('0' + tag / 10), static_cast<char>('0' + tag % 10), ',', '\0'};
    const std::size_t at = node.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    // Skips the four key characters: in ";42,1234;43,A" the value for 42 is "1234", and a last
    // value with no ";" runs to the end.
    const std::string_view rest = node.substr(at + 4);
    return rest.substr(0, rest.find(';'));
}

// A decimal item into `field`; a value without digits keeps the default, one that does not
// fit is recorded as rejected.
template <class T>
void number(std::string_view node, int tag, T& field, std::vector<int>& rejected, long long max = INT32_MAX) {
    const auto v = item(node, tag);
    if (!v) return;
    const std::string digits = info::digitsOf(*v);
    if (digits.empty()) return;
    const auto n = info::digitsToInt(digits);
    // Only a value that fits is written. The CRC passes max 65535, so ";42,70000" keeps the
    // default CRC and adds 42 to rejected.
    if (!n || *n > max) {
        rejected.push_back(tag);
        return;
    }
    field = static_cast<T>(*n);
}

// "d/m/y" or "h:m": each part reduced to its digits; a part without digits keeps its value.
// False when a part is too wide to be a number.
bool parts(std::string_view text, char sep, int* out[], int count) {
    for (int i = 0; i < count; ++i) {
        const std::size_t cut = text.find(sep);
        // The last part takes the whole rest instead of stopping at a separator. So "5/3/2021"
        // gives day 5, month 3, year 2021, and "5/3" leaves the year unchanged.
        const std::string digits = info::digitsOf(i + 1 < count ? text.substr(0, cut) : text);
        if (!digits.empty()) {
            const auto n = info::digitsToInt(digits);
            if (!n) return false;
            *out[i] = *n;
        }
        if (cut == std::string_view::npos) break;
        text.remove_prefix(cut + 1);
    }
    return true;
}

bool validDateTime(const KrfsDateTime& t) {
    using namespace std::chrono;
    // The range checks come first so the casts to unsigned only see positive values. ymd.ok() then
    // rejects days past the month's end, such as 31/4.
    if (t.year < 1 || t.year > 9999 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31) return false;
    const year_month_day ymd{year{t.year}, month{static_cast<unsigned>(t.month)}, day{static_cast<unsigned>(t.day)}};
    return ymd.ok() && t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60;
}

}  // namespace

std::size_t krfsNodeLength(std::string_view rx) {
    const std::size_t end = rx.find(kKrfsNodeEnd);
    return end == std::string_view::npos ? 0 : end + kKrfsNodeEnd.size();
}

KrfsNode decodeKrfsNode(std::string_view node) {
    if (const std::size_t end = node.find(kKrfsNodeEnd); end != std::string_view::npos) node = node.substr(0, end);
    KrfsNode n;
    number(node, 11, n.partNumName, n.rejected);
    number(node, 12, n.partSize, n.rejected);
    if (const auto v = item(node, 13)) n.partTextName = std::string(*v);
    number(node, 14, n.partMaxFiles, n.rejected);
    number(node, 41, n.fileNumName, n.rejected);
    number(node, 42, n.crc, n.rejected, 65535);
    if (const auto v = item(node, 43)) n.fileTextName = std::string(*v);
    number(node, 44, n.length, n.rejected);
    number(node, 47, n.version, n.rejected);
    number(node, 48, n.page, n.rejected);
    number(node, 49, n.position, n.rejected);
    int openMode = 0;
    bool hasOpenMode = item(node, 65).has_value();
    if (hasOpenMode) {
        const std::size_t before = n.rejected.size();
        // Starting at -1 means a value without digits, which number leaves untouched, counts as
        // absent rather than as mode 0.
        openMode = -1;
        number(node, 65, openMode, n.rejected);
        hasOpenMode = n.rejected.size() == before && openMode >= 0;
    }
    if (hasOpenMode) n.openMode = openMode;

    KrfsDateTime& t = n.dateTime;
    bool ok = true;
    if (const auto v = item(node, 45)) {
        int* date[] = {&t.day, &t.month, &t.year};
        // parts comes before && ok so the time is still parsed after a failed date.
        ok = parts(*v, '/', date, 3) && ok;
    }
    if (const auto v = item(node, 46)) {
        int* time[] = {&t.hour, &t.minute};
        ok = parts(*v, ':', time, 2) && ok;
    }
    // The date and time are replaced together. With neither item present, the struct's defaults
    // stay.
    if (!ok || !validDateTime(t)) t = KrfsDateTime{2000, 1, 1, 0, 0};
    return n;
}

}  // namespace kr

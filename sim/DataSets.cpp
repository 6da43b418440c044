/*
 * Keeps the simulated controller's data sets as keyed tables of text rows, and reads, prints and
 * generates its activity log. DataTable holds rows in column order plus an index from each row's
 * normalised key to its position, and put, eraseWhere and reindex keep that index in step with the
 * rows. DataSets owns one table per kind, except display messages, which get one table per bank.
 * loadDataSetFile reads a tab-separated file through readLines, maps its column titles onto the
 * table and enforces the capacity. loadLogFile and parseLogLines turn printed log lines back into
 * entries, which logLine prints exactly as they were read.
 */
#include "DataSets.h"

#include "PcInfoConfig.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <stdexcept>

namespace kr::sim {

namespace {

// Marks a field in a column mapping that belongs to no column, because its title was blank.
constexpr std::size_t kNpos = static_cast<std::size_t>(-1);
constexpr std::size_t kMaxFileLines = 100000;
// Indexed by tm_wday and tm_mon, and by the month parsed from a log line.
const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

const std::map<DataSetKind, DataSetTraits>& allTraits() {
    // Built once on first use and shared. Each entry gives the display name, the default column
    // titles, the key columns, a flag and a limit.
    static const std::map<DataSetKind, DataSetTraits> all = [] {
        std::map<DataSetKind, DataSetTraits> m;
        m.emplace(DataSetKind::CallPoints,
                  DataSetTraits{"call points",
                                {"GROUP", "ID", "NAME", "SMS", "MATCH", "ALERT", "DIAL1", "RING1", "TIMES1", "MEDIA1"},
                                {"ID"},
                                false,
                                2000});
        m.emplace(DataSetKind::IncomingNumbers,
                  DataSetTraits{"incoming numbers",
                                {"CLI", "NAME", "DELAY", "TIMES", "MATCH", "SMSAUTH", "ALERT"},
                                {"CLI"},
                                false,
                                1300});
        m.emplace(DataSetKind::EntryCodes,
                  DataSetTraits{"entry codes",
                                {"TONE", "CODE", "SPECIAL", "NAME", "MATCH", "ALERT", "TIMES", "P0S1RA", "P0S1RB",
                                 "P0S2RA", "P0S2RB"},
                                {"TONE", "CODE", "SPECIAL"},
                                false,
                                500});
        m.emplace(DataSetKind::TimePeriods,
                  DataSetTraits{"time periods",
                                {"PERIOD", "START TIME", "END TIME", "WEEK DAYS", "START DATE", "END DATE"},
                                {"PERIOD"},
                                true,
                                9});
        m.emplace(DataSetKind::DisplayMessages,
                  DataSetTraits{"display messages",
                                {"PANEL", "MESSAGE", "LINE1", "LINE2", "LINE3", "LINE4"},
                                {"PANEL", "MESSAGE"},
                                true,
                                64});
        return m;
    }();
    return all;
}

// Reads a text file into lines; CR, LF and CR LF end a line.
bool readLines(const std::string& path, std::vector<std::string>& lines, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = fmt::format("cannot open \"{}\"", path);
        return false;
    }
    std::string line;
    char c;
    // A CR followed by LF ends only one line, so "a\r\nb" gives two lines, while "a\n\nb" gives
    // three, with an empty one between.
    bool lastCr = false;
    while (in.get(c)) {
        if (c == '\n' && lastCr) {
            lastCr = false;
            continue;
        }
        lastCr = (c == '\r');
        if (c == '\r' || c == '\n') {
            lines.push_back(std::move(line));
            line.clear();
            // Checked after each line is added, so reading stops as soon as the limit is passed.
            // The lines read so far stay in the vector.
            if (lines.size() > kMaxFileLines) {
                error = fmt::format("\"{}\" has more than {} lines", path, kMaxFileLines);
                return false;
            }
        } else {
            line += c;
        }
    }
    // A last line without a line end is kept only when it has text, so a trailing line end adds no
    // empty line.
    if (!line.empty()) lines.push_back(std::move(line));
    if (lines.size() >= 1 && lines[0].rfind("\xEF\xBB\xBF", 0) == 0) lines[0].erase(0, 3);  // UTF-8 mark
    return true;
}

// Leading decimal digits of `s` as a number (at most 9 of them); nothing when there are none.
std::optional<long> leadingNumber(std::string_view s) {
    // At most nine digits always fit in a long, so stol cannot overflow. For example,
    // "123456789012 x" gives 123456789.
    std::size_t n = 0;
    while (n < s.size() && n < 9 && std::isdigit(static_cast<unsigned char>(s[n])) != 0) ++n;
    if (n == 0) return std::nullopt;
    return std::stol(std::string(s.substr(0, n)));
}

// A calendar date and time as civil seconds, when it is a real one.
std::optional<std::int64_t> civil(int y, int mo, int d, int h, int mi, int s) {
    // The bounds keep each value within the digits of the format string: four for the year and two
    // for every other field. The result of parseCivilTime decides whether the date exists.
    if (y < 0 || y > 9999 || mo < 0 || mo > 99 || d < 0 || d > 99 || h < 0 || h > 99 || mi < 0 || mi > 99 || s < 0 ||
        s > 99)
        return std::nullopt;
    return parseCivilTime(fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", y, mo, d, h, mi, s));
}

// gmtime on civil seconds gives the local fields with no time zone applied, in the same way as
// ControllerClock::fields.
std::tm fieldsOf(std::int64_t civilSeconds) {
    const std::time_t t = static_cast<std::time_t>(civilSeconds);
    std::tm out{};
    gmtime_r(&t, &out);
    return out;
}

// The time of a printed log line: ", dd/Mmm/yyyy hh:mm:ss" after the weekday.
std::optional<std::int64_t> logLineTime(const std::string& line) {
    // The first ", " is the one after the weekday. The month name is read with %3c, which writes
    // no terminator, so the zeroed mon buffer and the three-character comparison are both needed.
    // A matched name at index m is passed on as month m + 1, so "Mar" becomes 3.
    const auto comma = line.find(", ");
    if (comma == std::string::npos) return std::nullopt;
    char mon[4] = {};
    int d = 0, y = 0, h = 0, mi = 0, s = 0;
    if (std::sscanf(line.c_str() + comma + 2, "%2d/%3c/%4d %2d:%2d:%2d", &d, mon, &y, &h, &mi, &s) != 6)
        return std::nullopt;
    for (int m = 0; m < 12; ++m)
        if (std::string_view(mon, 3) == kMonths[m]) return civil(y, m + 1, d, h, mi, s);
    return std::nullopt;
}

}  // namespace

// at() throws for a kind that has no entry.
const DataSetTraits& dataSetTraits(DataSetKind kind) { return allTraits().at(kind); }

std::size_t dataSetCapacity(DataSetKind kind, int firmwareRevision) {
    // Firmware revisions below kFullIncomingNumbersFromRevision hold 900 incoming numbers. Every
    // other case takes the limit from the traits.
    if (kind == DataSetKind::IncomingNumbers && firmwareRevision < kFullIncomingNumbersFromRevision) return 900;
    return dataSetTraits(kind).capacity;
}

// All comparisons of titles, keys and values go through this, so they ignore case and surrounding
// blanks. For example, "  id " becomes "ID".
std::string upperTrimmed(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b])) != 0) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1])) != 0) --e;
    std::string out(text.substr(b, e - b));
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::vector<std::string> splitFields(std::string_view line, char sep) {
    // Always returns at least one field. "" gives [""], "a\t\tb" gives ["a","","b"], and a
    // trailing separator adds an empty last field.
    std::vector<std::string> out;
    std::size_t from = 0;
    for (;;) {
        const auto at = line.find(sep, from);
        if (at == std::string_view::npos) {
            out.emplace_back(line.substr(from));
            return out;
        }
        out.emplace_back(line.substr(from, at - from));
        from = at + 1;
    }
}

// ---------------------------------------------------------------- tables

DataTable::DataTable(DataSetKind kind) : kind_(kind), columns_(dataSetTraits(kind).columns) {
    // Key titles are looked up among the default columns and dereferenced unchecked, so each key
    // title must be one of them.
    for (const auto& k : dataSetTraits(kind).key) keyColumns_.push_back(*column(k));
}

// Keeps any columns added by mapColumns; reset also goes back to the default columns.
void DataTable::clear() {
    rows_.clear();
    byKey_.clear();
}

void DataTable::reset() {
    clear();
    columns_ = dataSetTraits(kind_).columns;
}

std::optional<std::size_t> DataTable::column(std::string_view title) const {
    const std::string want = upperTrimmed(title);
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (upperTrimmed(columns_[i]) == want) return i;
    return std::nullopt;
}

// A blank title maps to kNpos, and its field is dropped. A known title maps to its column. An
// unknown title becomes a new column, and every existing row is widened to match. For call points,
// ["id", "", "Extra"] gives [1, kNpos, 10].
std::vector<std::size_t> DataTable::mapColumns(const std::vector<std::string>& titles) {
    std::vector<std::size_t> out;
    for (const auto& t : titles) {
        if (upperTrimmed(t).empty()) {
            out.push_back(kNpos);
            continue;
        }
        if (auto i = column(t)) {
            out.push_back(*i);
            continue;
        }
        columns_.push_back(upperTrimmed(t));
        for (Row& r : rows_) r.resize(columns_.size());
        out.push_back(columns_.size() - 1);
    }
    return out;
}

// When two fields map to the same column, the first one that is not empty wins. Fields beyond the
// end of the mapping are ignored.
Row DataTable::makeRow(const std::vector<std::string>& fields, const std::vector<std::size_t>& mapping) const {
    Row row(columns_.size());
    for (std::size_t i = 0; i < fields.size() && i < mapping.size(); ++i)
        if (mapping[i] != kNpos && row[mapping[i]].empty()) row[mapping[i]] = fields[i];
    return row;
}

// Key values are joined with a separator byte so that ("AB","C") and ("A","BC") differ. A key with
// some blank columns still counts, but one with every key column blank gives nothing.
std::optional<std::string> DataTable::keyOf(const Row& row) const {
    std::string key;
    bool filled = false;
    for (std::size_t c : keyColumns_) {
        const std::string v = c < row.size() ? upperTrimmed(row[c]) : std::string();
        filled = filled || !v.empty();
        key += v;
        key += '\x1F';
    }
    if (!filled) return std::nullopt;
    return key;
}

bool DataTable::hasKey(const Row& row) const { return keyOf(row).has_value(); }

// Unlike hasKey, which needs any key column filled, this needs every key column filled.
bool DataTable::hasFullKey(const Row& row) const {
    return std::all_of(keyColumns_.begin(), keyColumns_.end(),
                       [&](std::size_t c) { return c < row.size() && !upperTrimmed(row[c]).empty(); });
}

std::optional<std::size_t> DataTable::find(const Row& row) const {
    const auto key = keyOf(row);
    if (!key) return std::nullopt;
    const auto it = byKey_.find(*key);
    if (it == byKey_.end()) return std::nullopt;
    return it->second;
}

// A row whose key is already held replaces that row in place, and its index entry stays valid. A
// row with no key is appended without an index entry, so find never returns it and it can never be
// replaced.
void DataTable::put(Row row) {
    row.resize(columns_.size());
    if (auto at = find(row)) {
        rows_[*at] = std::move(row);
        return;
    }
    if (auto key = keyOf(row)) byKey_.emplace(std::move(*key), rows_.size());
    rows_.push_back(std::move(row));
}

std::size_t DataTable::countWhere(std::size_t col, std::string_view value) const {
    const std::string want = upperTrimmed(value);
    return static_cast<std::size_t>(std::count_if(
        rows_.begin(), rows_.end(), [&](const Row& r) { return col < r.size() && upperTrimmed(r[col]) == want; }));
}

void DataTable::eraseWhere(std::size_t col, std::string_view value) {
    const std::string want = upperTrimmed(value);
    rows_.erase(std::remove_if(rows_.begin(), rows_.end(),
                               [&](const Row& r) { return col < r.size() && upperTrimmed(r[col]) == want; }),
                rows_.end());
    // Erasing shifts the positions of later rows, so the whole index is rebuilt.
    reindex();
}

void DataTable::reindex() {
    byKey_.clear();
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (auto key = keyOf(rows_[i])) byKey_.emplace(std::move(*key), i);
}

// ---------------------------------------------------------------- all data sets

DataSets::DataSets() {
    // Display messages have no table here because they are kept per bank in banks.
    for (DataSetKind k : kAllDataSetKinds)
        if (k != DataSetKind::DisplayMessages) tables.emplace(k, DataTable(k));
}

DataTable& DataSets::table(DataSetKind kind) {
    if (kind == DataSetKind::DisplayMessages) throw std::logic_error("display messages are held per bank");
    return tables.at(kind);
}

const DataTable& DataSets::table(DataSetKind kind) const {
    if (kind == DataSetKind::DisplayMessages) throw std::logic_error("display messages are held per bank");
    return tables.at(kind);
}

DataTable& DataSets::messages(int b) {
    // Creates an empty table for the bank on first use; messagesIfAny only looks.
    return banks.try_emplace(b, DataSetKind::DisplayMessages).first->second;
}

const DataTable* DataSets::messagesIfAny(int b) const {
    const auto it = banks.find(b);
    return it == banks.end() ? nullptr : &it->second;
}

bool DataSets::messagesDefined() const {
    // True when any bank's table has been marked defined by a successful load.
    return std::any_of(banks.begin(), banks.end(), [](const auto& b) { return b.second.defined(); });
}

// ---------------------------------------------------------------- log

std::string logLine(const LogEntry& e) {
    // An entry parsed from a file prints its original line, so a log that is loaded and sent again
    // comes out unchanged. An entry without a time prints as "index text". The % 7 and % 12 keep
    // the table indices in range.
    if (!e.printed.empty()) return e.printed;
    if (!e.when) return fmt::format("{} {}", e.index, e.text);
    const std::tm t = fieldsOf(*e.when);
    return fmt::format("{} {}, {:02}/{}/{:04} {:02}:{:02}:{:02} {}", e.index, kDays[t.tm_wday % 7], t.tm_mday,
                       kMonths[t.tm_mon % 12], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec, e.text);
}

std::vector<LogEntry> parseLogLines(const std::vector<std::string>& lines) {
    std::vector<LogEntry> out;
    for (const auto& line : lines) {
        // The start and end markers of a printed log are skipped wherever they appear in a line.
        if (line.find("--- Start of log ---") != std::string::npos || line.find("--- End of log ---") != std::string::npos)
            continue;
        const auto index = leadingNumber(line);
        // A line that does not start with a number is a detail of the entry before it. Empty
        // lines, and detail lines before the first entry, are dropped.
        if (!index) {
            if (!out.empty() && !line.empty()) out.back().details.push_back(line);
            continue;
        }
        LogEntry e;
        e.index = *index;
        e.when = logLineTime(line);
        // The text follows the number and, when there is a time, "Ddd, dd/Mmm/yyyy hh:mm:ss".
        std::string_view rest(line);
        // With a time, four words come before the text: the number, "Ddd,", the date and the clock
        // time. Without one, only the number does. So "12 Door 1 opened" gives the text "Door 1
        // opened", and a line with fewer words gives empty text.
        for (int words = e.when ? 4 : 1; words > 0; --words) {
            const auto blank = rest.find(' ');
            rest.remove_prefix(blank == std::string_view::npos ? rest.size() : blank + 1);
        }
        e.text = std::string(rest);
        e.printed = line;
        out.push_back(std::move(e));
    }
    return out;
}

std::optional<std::int64_t> parseDayMonthYear(std::string_view text) {
    // Only the exact form "dd/mm/yyyy" is accepted, and it gives midnight of that day.
    if (text.size() != 10 || text[2] != '/' || text[5] != '/') return std::nullopt;
    for (std::size_t i : {0u, 1u, 3u, 4u, 6u, 7u, 8u, 9u})
        if (std::isdigit(static_cast<unsigned char>(text[i])) == 0) return std::nullopt;
    const std::string s(text);
    return civil(std::stoi(s.substr(6, 4)), std::stoi(s.substr(3, 2)), std::stoi(s.substr(0, 2)), 0, 0, 0);
}

std::string dayMonthYear(std::int64_t civilSeconds) {
    const std::tm t = fieldsOf(civilSeconds);
    return fmt::format("{:02}/{:02}/{:04}", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900);
}

std::vector<LogEntry> generateLog(int count, std::int64_t now) {
    static const struct {
        const char* text;
        const char* detail;
    } kEvents[] = {
        {"Call from panel 0 to call point 12", "  Dialled 07700900123, answered after 3 rings"},
        {"Entry code used on panel 0", "  Relay P0S1RA pulse 2s"},
        {"Door 1 opened", "  Input 1 active"},
        {"Incoming call 07700900456 accepted", "  Relay P0S1RB latch"},
        {"Mains power restored", "  Battery 12.9V"},
    };
    std::vector<LogEntry> out;
    for (int i = 1; i <= count; ++i) {
        const auto& ev = kEvents[(i - 1) % 5];
        LogEntry e;
        e.index = i;
        // Entries are 37 minutes (2220 s) apart, and the last one falls 60 s before now. With
        // count 3, the entries are at now-4500, now-2280 and now-60. A count below 1 gives an
        // empty log.
        e.when = now - 60 - static_cast<std::int64_t>(count - i) * 37 * 60;
        e.text = ev.text;
        e.details.push_back(ev.detail);
        out.push_back(std::move(e));
    }
    return out;
}

// ---------------------------------------------------------------- preload files

bool loadDataSetFile(const std::string& path, DataTable& table, std::size_t capacity, std::string& error) {
    std::vector<std::string> lines;
    if (!readLines(path, lines, error)) return false;
    std::size_t i = 0;
    while (i < lines.size() && lines[i].empty()) ++i;  // the title line follows
    if (i + 1 >= lines.size()) {
        error = fmt::format("\"{}\": no title line and column titles", path);
        return false;
    }
    // The table is emptied before anything from the file is checked, so any error from here on
    // leaves it empty or partly filled, and not marked defined.
    table.clear();
    const auto mapping = table.mapColumns(splitFields(lines[i + 1], '\t'));
    if (std::all_of(mapping.begin(), mapping.end(), [](std::size_t m) { return m == kNpos; })) {
        // i + 2 is the 1-based number of the line that holds the column titles.
        error = fmt::format("\"{}\": line {} holds no column titles", path, i + 2);
        return false;
    }
    // For display messages, the limit applies to each panel rather than to the whole table.
    const std::size_t panelCol = table.column("PANEL").value_or(kNpos);
    for (std::size_t l = i + 2; l < lines.size(); ++l) {
        auto fields = splitFields(lines[l], '\t');
        // fields[0] always exists, because splitFields returns at least one field. A row whose
        // first field is "END" ends the data.
        if (upperTrimmed(fields[0]) == "END") break;
        for (auto& f : fields)
            if (f == "*") f.clear();
        Row row = table.makeRow(fields, mapping);
        if (std::all_of(row.begin(), row.end(), [](const std::string& f) { return f.empty(); })) continue;
        // When the flag read as keyRequired is set, rows that lack any key value are skipped
        // silently.
        if (dataSetTraits(table.kind()).keyRequired && !table.hasFullKey(row)) continue;
        // A row that replaces one already held does not count against the limit. With 9 of 9 held,
        // a new key fails, but a repeated key succeeds.
        const bool replaces = table.find(row).has_value();
        const std::size_t held = table.kind() == DataSetKind::DisplayMessages && panelCol != kNpos
                                     ? table.countWhere(panelCol, row[panelCol])
                                     : table.size();
        if (!replaces && held >= capacity) {
            error = fmt::format("\"{}\": more than {} {} (line {})", path, capacity,
                                dataSetTraits(table.kind()).name, l + 1);
            return false;
        }
        table.put(std::move(row));
    }
    // Only a complete load marks the table as defined.
    table.markDefined();
    return true;
}

bool loadLogFile(const std::string& path, std::vector<LogEntry>& log, std::string& error) {
    std::vector<std::string> lines;
    if (!readLines(path, lines, error)) return false;
    auto entries = parseLogLines(lines);
    // A file with no numbered lines is an error, and the existing log is left untouched.
    if (entries.empty()) {
        error = fmt::format("\"{}\": no log entries (lines starting with their number)", path);
        return false;
    }
    log = std::move(entries);
    return true;
}

}  // namespace kr::sim
